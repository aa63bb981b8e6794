/*
 * Implements the two commands that work on saved scan exports: one prints a loaded export in the
 * layout of a fresh scan, the other compares two sides. Each side of a comparison is turned into a
 * snapshot, from an export or from a folder scanned on the spot, so that the comparison itself
 * need not know where the data came from. Errors go to stderr and set the exit status, while the
 * result is put together in full and then written to stdout. Ctrl-C is handled for comparisons
 * through a flag that the signal handler shares with the scan's event sink.
 */
#include "modes/cli_saved_scans.h"

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "interchange/compare.h"
#include "interchange/engine_tree.h"
#include "modes/cli_scan.h"
#include "modes/kept_until_exit.h"
#include "session.h"

namespace kelvara::cli {

namespace {

using namespace kelvara::interchange;

// Limits the text report only; the JSON output lists every change.
constexpr std::size_t kChangesShown = 30;

// Writes by length, not as a C string, so a NUL byte in the data would not cut the output short.
void write_all(const std::string& s) {
    std::fwrite(s.data(), 1, s.size(), stdout);
    std::fflush(stdout);
}

std::string export_error(const std::string& file, const std::string& why) {
    return "Cannot read the scan export " + (file == "-" ? std::string("from standard input") : debug_quoted(file)) +
           ": " + why;
}

// Options: one flag, --json, and `want` positional arguments ("--" ends the options).
bool parse_args(int argc, char** argv, std::size_t want, std::vector<std::string>& pos, bool& json) {
    // Only the first "--" is consumed; after it even "--json" counts as positional. A lone "-" is
    // always positional, because the option test needs more than one character, and that is how
    // standard input is named.
    bool options = true;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (options && a == "--") options = false;
        else if (options && a == "--json") json = true;
        else if (options && a.size() > 1 && a[0] == '-') return false;
        else pos.push_back(a);
    }
    // Too few and too many positionals are both refused here, so callers can index pos up to
    // `want` - 1 without a check.
    return pos.size() == want;
}

}  // namespace

int run_show_command(int argc, char** argv) {
    const char* kUsage = "usage: kelvara show FILE [--json]\n";
    std::vector<std::string> pos;
    bool json = false;
    // Help is looked for in a pass of its own ahead of parse_args, which would refuse -h as an
    // unknown option and end with status 2.
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    if (!parse_args(argc, argv, 1, pos, json)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string& file = pos[0];
    // Started before the file is opened, so the elapsed time in the report covers opening and
    // loading the export, not a disk scan.
    auto t0 = std::chrono::steady_clock::now();
    auto src = open_export_source(file);
    if (!src) {
        std::fprintf(stderr, "%s\n", export_error(file, src.error()).c_str());
        return 1;
    }
    auto* loaded = &kept_until_exit<Expected<LoadedTree>>(load_engine_tree(*src.value()));
    if (!*loaded) {
        std::fprintf(stderr, "%s\n", export_error(file, loaded->error()).c_str());
        return 1;
    }
    const LoadedTree& t = loaded->value();
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    Json resp = Json::object();
    resp["tree"] = to_file_node(t.root, t.raw_path);
    // No scan ran here, so nothing was blocked; the key stays so that the JSON has the field that
    // the scan report reads as well.
    resp["blocked_time_ms"] = 0;
    // The replace handler puts U+FFFD in place of invalid UTF-8, which file names may contain; the
    // default handler would throw instead.
    if (json) write_all(resp.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
    else
        write_all(human_report(resp["tree"], ScanCounts{t.files, t.dirs, t.unreadable, t.excluded, t.not_entered}, 0,
                               elapsed));
    return 0;
}

namespace {

// A signal handler may portably write only this kind of plain flag, so the handler sets it and
// normal code reads it later.
volatile std::sig_atomic_t g_interrupted = 0;
extern "C" void on_compare_sigint(int) {
    g_interrupted = 1;
    kelvara::cancel_scan();
}

class QuietSink : public EventSink {
public:
    void emit(std::string_view name, const Json&) override {
        // A Ctrl-C before the scan took its number must still stop it.
        if (name == "scan-started" && g_interrupted) kelvara::cancel_scan();
    }
};

struct Side {
    Snapshot tree;
    std::string source;  // "export" or "scan"
    std::string file;    // the export's file name
};

// An export, or a folder scanned now. On failure prints the error and returns the exit code.
std::optional<Side> load_side(const std::string& arg, int& status) {
    struct stat st {};
    Side side;
    // stat follows symbolic links, so a link to a folder is scanned as that folder. A path that
    // does not exist fails the test too and goes on to open_export_source, whose error is then the
    // one reported.
    if (arg != "-" && stat(arg.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        auto& state = kept_until_exit<ScanResultState>();
        QuietSink sink;
        auto r = start_scan(state, sink, arg);
        // Tested before the scan's own result, so an interrupted run ends with 130 whether the
        // scan returned an error or a tree. The flag may also date from the reading of the first
        // side.
        if (g_interrupted) {
            status = 130;
            return std::nullopt;
        }
        if (!r) {
            std::fprintf(stderr, "%s: %s\n", debug_quoted(arg).c_str(), r.error().c_str());
            status = 1;
            return std::nullopt;
        }
        // The tree's mutex is held while the snapshot is taken from the shared scan state.
        std::lock_guard lock(state.tree_mutex);
        side.tree = snapshot_of(*state.tree, arg);
        side.source = "scan";
        return side;
    }
    auto src = open_export_source(arg);
    if (!src) {
        std::fprintf(stderr, "%s\n", export_error(arg, src.error()).c_str());
        status = 1;
        return std::nullopt;
    }
    auto snap = read_snapshot(*src.value());
    if (!snap) {
        std::fprintf(stderr, "%s\n", export_error(arg, snap.error()).c_str());
        status = 1;
        return std::nullopt;
    }
    side.tree = std::move(snap.value());
    side.source = "export";
    side.file = arg;
    return side;
}

Json side_json(const Side& s) {
    Json j = Json::object();
    j["path"] = lossy_utf8(s.tree.root_path);
    j["size"] = s.tree.root().size;
    j["source"] = s.source;
    // Only exports set a file name, so a scanned side reports null here.
    j["file"] = s.file.empty() ? Json(nullptr) : Json(lossy_utf8(s.file));
    // A timestamp of 0 counts as unknown and is reported as null; describe() leaves out the date
    // by the same rule.
    j["timestamp"] = s.tree.meta && s.tree.meta->timestamp ? Json(s.tree.meta->timestamp) : Json(nullptr);
    return j;
}

std::string signed_size(std::int64_t d) {
    // Negating after the conversion to unsigned keeps the smallest int64 value well defined, where
    // -d would overflow. For -1500 the magnitude is 1500 and the result "-1.5 KB"; zero gets no
    // sign.
    std::uint64_t mag = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    return (d < 0 ? "-" : d > 0 ? "+" : "") + format_size(mag);
}
std::string signed_bytes(std::int64_t d) {
    std::uint64_t mag = d < 0 ? 0 - static_cast<std::uint64_t>(d) : static_cast<std::uint64_t>(d);
    return (d < 0 ? "-" : d > 0 ? "+" : "") + group_digits(mag);
}

std::string describe(const Side& s) {
    std::string out = lossy_utf8(s.tree.root_path) + "  " + format_size(s.tree.root().size);
    if (s.source == "scan") return out + "  (scanned now)";
    out += "  (export " + lossy_utf8(s.file);
    if (s.tree.meta && s.tree.meta->timestamp) {
        std::time_t t = static_cast<std::time_t>(s.tree.meta->timestamp);
        char when[64];
        struct tm tm {};
        // A time that cannot be converted or formatted only loses its "taken" part; the rest of
        // the line is still returned.
        if (gmtime_r(&t, &tm) && std::strftime(when, sizeof when, "%Y-%m-%d %H:%M UTC", &tm))
            out += std::string(", taken ") + when;
    }
    return out + ")";
}

}  // namespace

int run_compare_command(int argc, char** argv) {
    const char* kUsage = "usage: kelvara compare OLD NEW [--json]   (each an export or a folder)\n";
    for (int i = 1; i < argc; ++i)
        if (std::string(argv[i]) == "-h" || std::string(argv[i]) == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
    std::vector<std::string> pos;
    bool json = false;
    if (!parse_args(argc, argv, 2, pos, json)) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    // Standard input can be read through once only, so a second "-" would find nothing left.
    if (pos[0] == "-" && pos[1] == "-") {
        std::fputs("kelvara compare: only one side can come from standard input\n", stderr);
        return 2;
    }
    // Installed before either side is loaded, as both may be folders. The handler asks the running
    // scan to stop, and the process then leaves through the normal return path with 130.
    struct sigaction sa {};
    sa.sa_handler = on_compare_sigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);

    int status = 0;
    auto* old_side = &kept_until_exit<std::optional<Side>>(load_side(pos[0], status));
    // When a side is missing, load_side has already printed any error and set status. A failure on
    // the old side ends the command before the new side is touched.
    if (!*old_side) return status;
    auto* new_side = &kept_until_exit<std::optional<Side>>(load_side(pos[1], status));
    if (!*new_side) return status;
    Comparison c = compare_snapshots((*old_side)->tree, (*new_side)->tree);

    if (json) {
        Json j = Json::object();
        j["old"] = side_json(**old_side);
        j["new"] = side_json(**new_side);
        j["total_delta"] = c.total_delta;
        Json changes = Json::array();
        for (const auto& ch : c.changes) {
            Json o = Json::object();
            o["path"] = ch.path;
            o["old_size"] = ch.old_size;
            o["new_size"] = ch.new_size;
            o["delta"] = ch.delta;
            o["status"] = std::string(to_str(ch.status));
            changes.push_back(std::move(o));
        }
        j["changes"] = std::move(changes);
        write_all(j.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n");
        return 0;
    }
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    line("Old:      " + describe(**old_side));
    line("New:      " + describe(**new_side));
    line("Change:   " + signed_size(c.total_delta) + " (" + signed_bytes(c.total_delta) + " bytes)");
    line("");
    // The first entries are taken as they come, so the heading is right only as long as
    // compare_snapshots returns the largest changes first.
    std::size_t shown = std::min(kChangesShown, c.changes.size());
    if (c.changes.empty()) line("No changes.");
    else line("Largest changes (" + std::to_string(shown) + " of " + group_digits(c.changes.size()) + "):");
    for (std::size_t i = 0; i < shown; ++i) {
        const Change& ch = c.changes[i];
        std::string st(to_str(ch.status));
        // Width 11 is one more than the scan report uses, for the sign. The status text must be at
        // most 8 characters, since the subtraction is unsigned and would wrap.
        line("  " + pad_left(signed_size(ch.delta), 11) + "  " + st + std::string(8 - st.size(), ' ') + ch.path +
             (ch.is_dir ? "/" : "") + "  (" + format_size(ch.old_size) + " -> " + format_size(ch.new_size) + ")");
    }
    write_all(out);
    return 0;
}

}  // namespace kelvara::cli
