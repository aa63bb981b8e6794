// Bridge request lines through the real line parser, argument checks and dispatch. Everything that would
// change the desktop or the disk is a recording fake: the Trash, the window, opening and revealing items,
// the browser; scans only ever read a small fixture tree.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define KELVARA_LSAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KELVARA_LSAN 1
#endif
#endif
#ifdef KELVARA_LSAN
#include <sanitizer/lsan_interface.h>
#endif

#include "commands/commands.h"
#include "commands/task_pool.h"
#include "modes/stdio_bridge.h"
#include "platform/url_opener.h"
#include "scan/classify.h"
#include "scan/duplicates.h"
#include "scan/saved_scans.h"

namespace {

using namespace kelvara;
using namespace kelvara::host;
namespace fs = std::filesystem;

// A fixed place, so that paths in the corpus keep meaning the same tree from run to run.
const std::string kFixture = "/tmp/kelvara-fuzz-tree";

void make_fixture() {
    for (const char* dir : {"", "/a", "/a/deep", "/b", "/b/empty"}) fs::create_directories(kFixture + dir);
    const std::pair<const char*, const char*> files[] = {
        {"/one.txt", "one"},
        {"/a/two.bin", "same bytes"},
        {"/a/deep/three.png", "same bytes"},
        {"/b/four.mp3", "four four four"},
        {"/a/r\xc3\xa9sum\xc3\xa9.txt", "utf8"},
        {"/b/bad\xff.txt", "raw"},
        {"/saved.json",
         "[1,2,{\"timestamp\":1},\n[{\"name\":\"/tmp/kelvara-fuzz-tree\"},"
         "{\"name\":\"one.txt\",\"asize\":3},[{\"name\":\"a\"}]]]\n"}};
    for (const auto& [name, text] : files) {
        if (!fs::exists(kFixture + name)) std::ofstream(kFixture + name) << text;
    }
}

// Only the fixture is ever read as a tree: a path such as "/tmp/kelvara-fuzz-tree/../.." would otherwise walk
// the whole disk.
bool inside_fixture(const std::string& path) {
    const auto rel = fs::path(path).lexically_normal().lexically_relative(kFixture);
    return !rel.empty() && *rel.begin() != "..";
}

class RecordingTrash : public TrashService {
public:
    std::optional<std::string> check(const std::string& path) override {
        if (path.find("refuse") != std::string::npos) return "refused by the fake";
        return std::nullopt;
    }
    std::optional<std::string> trash(const std::string& path) override {
        std::lock_guard lock(mu_);
        moved_.push_back(path);
        if (path.find("fail") != std::string::npos) return "failed in the fake";
        return std::nullopt;
    }

private:
    std::mutex mu_;
    std::vector<std::string> moved_;
};

class RecordingDesktop : public Desktop {
public:
    Expected<std::optional<std::string>> select_directory(const std::optional<std::string>& start) override {
        if (!start) return std::optional<std::string>();
        return std::optional<std::string>(*start);
    }
    Expected<std::optional<std::string>> select_scan_file(bool, const std::optional<std::string>& name) override {
        return name;
    }
    std::optional<std::string> relaunch(const std::string&) override { return "relaunch refused by the fake"; }
};

class CountingSink : public EventSink {
public:
    void emit(std::string_view, const Json& payload) override {
        // Every event must be writable as a line, as the bridge writes it.
        (void)payload.dump(-1, ' ', false, Json::error_handler_t::replace);
    }
};

// The command keeps its name, mode and argument checks; only what it does is replaced.
void replace_run(CommandRegistry& r, const char* name, std::function<CommandResult(const Args&, CommandEnv&)> run) {
    const Command* found = r.find(name);
    if (found == nullptr) std::abort();
    Command c = *found;
    c.run = std::move(run);
    r.add(std::move(c));
}

struct Harness {
    RecordingTrash trash;
    RecordingDesktop desktop;
    CountingSink sink;
    AppMenuState menu;
    ScanResultState state;
    CommandEnv env{state, sink, trash, &desktop, &menu};
    CommandRegistry registry;
    TaskPool pool{4};
    CommandHandler handler{registry, env, pool};

    Harness() {
        // The commands' diagnostic lines would drown the fuzzer's own output.
        std::cerr.setstate(std::ios::badbit);
        make_fixture();
        {
            // GIO loads its MIME database on the first guess and keeps it for the process through pointers
            // LeakSanitizer cannot follow: load it here, outside every input's leak check.
#ifdef KELVARA_LSAN
            __lsan::ScopedDisabler lsan_off;
#endif
            (void)get_extension_kind("png");
        }
        register_core_commands(registry);
        register_update_commands(registry);
        replace_run(registry, "start_scan", [](const Args& a, CommandEnv& env) -> CommandResult {
            const auto path = a.text("path");
            if (!inside_fixture(path)) return CommandResult::failure(ErrorCode::PathNotFound, kErrPathDoesNotExist);
            return start_scan(env.scan, env.events, path);
        });
        replace_run(registry, "get_duplicate_files", [](const Args& a, CommandEnv& env) -> CommandResult {
            const auto path = a.optional_text("path");
            if (path && !inside_fixture(*path)) return Json::array();
            return get_duplicate_files(env.scan, path, std::cerr);
        });
        // Saved scans are read only from the fixture; nothing is written, and the user's history is left alone.
        replace_run(registry, "open_scan", [](const Args& a, CommandEnv& env) -> CommandResult {
            const auto path = a.text("path");
            if (!inside_fixture(path)) return bad_export(path, "outside the fixture");
            return open_saved_scan(env.scan, path);
        });
        replace_run(registry, "compare_scan", [](const Args& a, CommandEnv& env) -> CommandResult {
            const auto old = a.optional_text("old");
            if (!old || !inside_fixture(*old)) return bad_export(old.value_or(""), "outside the fixture");
            return compare_shown_scan(env.scan, old, ScanHistory(kFixture + "/no-history"));
        });
        replace_run(registry, "get_scan_history",
                    [](const Args&, CommandEnv&) -> CommandResult { return Json::array(); });
        const auto recorded = [](const Args&, CommandEnv&) -> CommandResult { return Json(nullptr); };
        replace_run(registry, "export_scan", recorded);
        replace_run(registry, "clear_scan_history", recorded);
        replace_run(registry, "open_item", recorded);
        replace_run(registry, "quicklook_item", recorded);
        replace_run(registry, "quicklook_preview", recorded);
        replace_run(registry, "open_url", [](const Args& a, CommandEnv&) -> CommandResult {
            open_url(a.text("url"), [](const std::string& uri) {
                if (!is_web_address(uri)) std::abort();  // only a web address may reach the launcher
                return true;
            });
            return Json(nullptr);
        });
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static Harness* h = new Harness;
    clear_scan_state(h->state);
    std::mutex mu;
    std::size_t requests = 0, replies = 0;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto write = [&](const Json& line) {
        const auto dumped = line.dump(-1, ' ', false, Json::error_handler_t::replace);
        if (dumped.find('\n') != std::string::npos) std::abort();  // a reply is exactly one line
        std::lock_guard lock(mu);
        ++replies;
    };
    while (!text.empty()) {
        const auto nl = text.find('\n');
        const auto line = text.substr(0, nl);
        text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
        if (line.find_first_not_of(" \t\r") != std::string_view::npos) ++requests;
        serve_request_line(line, h->handler, write);
    }
    h->pool.wait_idle();
    if (replies != requests) std::abort();  // every request gets exactly one reply
    return 0;
}
