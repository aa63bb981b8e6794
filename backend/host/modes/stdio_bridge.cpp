#include "modes/stdio_bridge.h"

#include <iostream>
#include <mutex>
#include <string>

#include "commands/commands.h"
#include "commands/task_pool.h"
#include "platform/gio_actions.h"

namespace kelvara::host {

namespace {

// Lines may be written by the reading thread, pool threads and walker threads at once; one lock keeps
// each line whole and each sender's lines in order.
class LineWriter {
public:
    explicit LineWriter(std::ostream& out) : out_(out) {}
    void write(const Json& j) {
        std::string line = j.dump(-1, ' ', false, Json::error_handler_t::replace);
        std::lock_guard lock(mu_);
        out_ << line << '\n';
        out_.flush();
    }

private:
    std::mutex mu_;
    std::ostream& out_;
};

class LineSink : public EventSink {
public:
    explicit LineSink(LineWriter& w) : w_(w) {}
    void emit(std::string_view name, const Json& payload) override {
        Json line = Json::object();
        line["event"] = std::string(name);
        line["payload"] = payload;
        w_.write(line);
    }

private:
    LineWriter& w_;
};

Json reply_line(const Json& id, const CommandResult& r) {
    Json line = Json::object();
    line["id"] = id;
    line["ok"] = r.has_value();
    if (r.has_value()) {
        line["result"] = r.value();
    } else {
        line["error"] = r.error();
        line["code"] = error_code_name(r.code());
    }
    return line;
}

}  // namespace

void serve_request_line(std::string_view line, CommandHandler& handler, const std::function<void(const Json&)>& write) {
    if (line.find_first_not_of(" \t\r") == std::string_view::npos) return;
    Json request = Json::parse(line, nullptr, false);
    if (request.is_discarded()) {
        write(reply_line(nullptr, CommandResult::failure(ErrorCode::BadRequest, "Malformed request: not valid JSON")));
        return;
    }
    if (!request.is_object()) {
        write(reply_line(nullptr,
                         CommandResult::failure(ErrorCode::BadRequest, "Malformed request: expected a JSON object")));
        return;
    }
    Json id = request.contains("id") ? request["id"] : Json(nullptr);
    auto cmd = request.find("cmd");
    if (cmd == request.end() || !cmd->is_string()) {
        write(reply_line(id,
                         CommandResult::failure(ErrorCode::BadRequest, "Malformed request: \"cmd\" must be a string")));
        return;
    }
    Json args = request.contains("args") ? request["args"] : Json(nullptr);
    handler.handle(cmd->get<std::string>(), args, [write, id](const CommandResult& r) { write(reply_line(id, r)); });
}

int run_stdio_bridge(std::istream& in, std::ostream& out) {
    // std::cin flushes std::cout before every read, from the reading thread and outside the writer's lock;
    // racing a pool thread's write, that flush sent lines twice. Every line is flushed when written anyway.
    in.tie(nullptr);
    // std::cerr flushes std::cout before every write in the same way, and the commands write their
    // diagnostics there from pool threads: that flush broke and doubled reply lines.
    if (std::cerr.tie() == &out) std::cerr.tie(nullptr);
    LineWriter writer(out);
    LineSink sink(writer);
    AppMenuState menu;
    ScanResultState state;
    GioTrash trash;
    CommandEnv env{state, sink, trash, nullptr, &menu};
    CommandRegistry registry;
    register_core_commands(registry);
    // The same names as the app; without a window or an installation they answer their errors.
    register_update_commands(registry);
    TaskPool pool;
    CommandHandler handler(registry, env, pool);

    std::string line;
    while (std::getline(in, line)) serve_request_line(line, handler, [&writer](const Json& j) { writer.write(j); });
    pool.wait_idle();
    return 0;
}

}  // namespace kelvara::host
