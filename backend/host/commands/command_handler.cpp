/*
 * Routes a call by name to its registered command and delivers one reply. CommandHandler::handle
 * looks the name up, lets check_args compare the JSON with the command's ArgSpecs, then runs the
 * command at once or queues it on the pool, according to its mode. Args then reads values by key,
 * relying on that check. Unknown names, bad arguments and standard exceptions thrown by a command
 * all become failure results carrying a text.
 */
#include "commands/command_handler.h"

#include <exception>

#include "commands/task_pool.h"
#include "telemetry/telemetry.h"

namespace kelvara::host {

// Throws when the key is absent or holds another type. check_args rules that out for keys listed
// as Text; for others, run_guarded turns the exception into an Internal failure.
std::string Args::text(const std::string& key) const { return j_.at(key).get<std::string>(); }

std::optional<std::string> Args::optional_text(const std::string& key) const {
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return std::nullopt;
    return it->get<std::string>();
}

std::vector<std::string> Args::text_list(const std::string& key) const {
    return j_.at(key).get<std::vector<std::string>>();
}

bool Args::boolean(const std::string& key) const { return j_.at(key).get<bool>(); }

// More lenient than the other optional readers: a value of the wrong type reads as false here
// instead of throwing.
bool Args::optional_boolean(const std::string& key) const {
    auto it = j_.find(key);
    return it != j_.end() && it->is_boolean() && it->get<bool>();
}

std::vector<std::string> Args::optional_text_list(const std::string& key) const {
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return {};
    return it->get<std::vector<std::string>>();
}

// The pointer leads into the call's own JSON, so it must not be kept after the command returns. A
// key that is present with null gives a non-null pointer to a JSON null.
const Json* Args::find(const std::string& key) const {
    auto it = j_.find(key);
    return it == j_.end() ? nullptr : &*it;
}

std::uint64_t Args::unsigned_number(const std::string& key) const { return j_.at(key).get<std::uint64_t>(); }

Json Args::optional_object(const std::string& key) const {
    auto it = j_.find(key);
    if (it == j_.end() || it->is_null()) return Json::object();
    return *it;
}

// The name is copied out to serve as the map key, because the stored command keeps its own for
// error texts.
void CommandRegistry::add(Command command) {
    auto name = command.name;
    commands_.insert_or_assign(std::move(name), std::move(command));
}

// Map nodes do not move when others are added, so the pointer stays valid while later commands are
// registered. A queued call depends on this.
const Command* CommandRegistry::find(std::string_view name) const {
    auto it = commands_.find(name);
    return it == commands_.end() ? nullptr : &it->second;
}

std::vector<std::string> CommandRegistry::names() const {
    std::vector<std::string> out;
    for (const auto& [name, _] : commands_) out.push_back(name);
    return out;
}

namespace {
const char* expected_text(ArgType t) {
    switch (t) {
        case ArgType::Text:
            return "a string";
        case ArgType::OptionalText:
            return "a string or null";
        case ArgType::TextList:
            return "an array of strings";
        case ArgType::Boolean:
            return "a boolean";
        case ArgType::OptionalObject:
            return "an object or null";
        case ArgType::Unsigned:
            return "a non-negative integer";
        case ArgType::OptionalBoolean:
            return "a boolean or null";
        case ArgType::OptionalTextList:
            return "an array of strings or null";
        case ArgType::OptionalSparseTextList:
            return "an array of strings and nulls, or null";
    }
    return "";
}

// Must accept the same values that expected_text describes, since a rejected value is reported in
// those words. An empty array fits every list type; ["a", null] fits OptionalSparseTextList but
// not OptionalTextList.
bool fits(ArgType t, const Json& v) {
    switch (t) {
        case ArgType::Text:
            return v.is_string();
        case ArgType::OptionalText:
            return v.is_string() || v.is_null();
        case ArgType::OptionalBoolean:
            return v.is_boolean() || v.is_null();
        case ArgType::OptionalTextList:
            if (v.is_null()) return true;
            [[fallthrough]];
        case ArgType::TextList:
            if (!v.is_array()) return false;
            for (const auto& e : v) {
                if (!e.is_string()) return false;
            }
            return true;
        case ArgType::OptionalSparseTextList:
            if (v.is_null()) return true;
            if (!v.is_array()) return false;
            for (const auto& e : v) {
                if (!e.is_string() && !e.is_null()) return false;
            }
            return true;
        case ArgType::Boolean:
            return v.is_boolean();
        case ArgType::OptionalObject:
            return v.is_object() || v.is_null();
        case ArgType::Unsigned:
            // The JSON library keeps signed and unsigned integers apart, and a 5 built from a C++
            // int is stored as signed, hence the second test. -1 and 5.0 are both refused.
            return v.is_number_unsigned() || (v.is_number_integer() && v.get<std::int64_t>() >= 0);
    }
    return false;
}
}  // namespace

// Stops at the first problem, in the order the ArgSpecs are listed. Keys the command does not list
// are ignored.
std::optional<std::string> check_args(const Command& command, const Json& args) {
    if (!args.is_object()) {
        return "Invalid arguments for command " + command.name + ": expected an object of named arguments";
    }
    for (const auto& arg : command.args) {
        auto it = args.find(arg.key);
        if (it == args.end()) {
            // Every optional ArgType has to be named here as well as in fits; otherwise null would
            // be accepted while leaving the key out would be an error.
            if (arg.type == ArgType::OptionalText || arg.type == ArgType::OptionalObject ||
                arg.type == ArgType::OptionalBoolean || arg.type == ArgType::OptionalTextList ||
                arg.type == ArgType::OptionalSparseTextList)
                continue;
            return "Invalid arguments for command " + command.name + ": missing required key " + arg.key;
        }
        if (!fits(arg.type, *it)) {
            return "Invalid arguments for command " + command.name + ": key " + arg.key + " must be " +
                   expected_text(arg.type);
        }
    }
    return std::nullopt;
}

std::string unknown_command_error(std::string_view name) { return "Unknown command: " + std::string(name); }

namespace {
CommandResult run_guarded(const Command& cmd, const Json& args, std::uint64_t arrival, CommandEnv& env) {
    // A failure inside a command is an answer, never the end of the process.
    try {
        return cmd.run(Args(args, arrival), env);
    } catch (const std::exception& e) {
        return CommandResult::failure(ErrorCode::Internal, "Command " + cmd.name + " failed: " + e.what());
    }
}
}  // namespace

void CommandHandler::handle(std::string_view name, const Json& args, Reply reply) {
    // Names only: arguments carry the user's paths.
    telemetry::add_breadcrumb("command", name);
    const Command* cmd = registry_.find(name);
    if (cmd == nullptr) {
        reply(CommandResult::failure(ErrorCode::UnknownCommand, unknown_command_error(name)));
        return;
    }
    // A copy, because a queued call can run after the caller's `args` is gone. Null becomes {}
    // here, so a command without required arguments accepts it.
    Json object = args.is_null() ? Json::object() : args;
    if (auto err = check_args(*cmd, object)) {
        reply(CommandResult::failure(ErrorCode::BadArguments, *err));
        return;
    }
    // Taken only after the checks, so a rejected call claims no place in line, and before submit,
    // so the value reflects arrival order whichever pool thread runs first.
    const std::uint64_t arrival = cmd->on_arrival ? cmd->on_arrival() : 0;
    if (cmd->mode == Mode::MainThread) {
        reply(run_guarded(*cmd, object, arrival, env_));
        return;
    }
    // The task owns its arguments and reply but only points at the command and the shared state,
    // so the registry and the CommandEnv must outlive all queued work. Binding env_ directly
    // avoids capturing the handler itself.
    pool_.submit([cmd, object = std::move(object), arrival, reply = std::move(reply), &env = env_]() mutable {
        reply(run_guarded(*cmd, object, arrival, env));
    });
}

}  // namespace kelvara::host
