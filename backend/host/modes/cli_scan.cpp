/*
 * Runs a scan from the command line and prints it as text or JSON. Arguments, exclusion patterns
 * and the export file are all checked before the walk begins, so that a mistake costs no scan
 * time. During the walk a sink rewrites one progress line on stderr, and a signal handler sets a
 * flag and requests a cancel; afterwards the line is cleared, the flag is tested, any export is
 * finished, and only then is the report written. The number and report formatters have no state of
 * their own, and the commands for saved scans use them too.
 */
#include "modes/cli_scan.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "interchange/scan_export.h"
#include "modes/kept_until_exit.h"
#include "session.h"
#include "version.h"

namespace kelvara::cli {

namespace {

// The handler is the only writer; ProgressLine and run_scan_command read it, the first to repeat a
// cancel and the second to choose exit status 130.
volatile std::sig_atomic_t g_interrupted = 0;

extern "C" void on_sigint(int) {
    g_interrupted = 1;
    kelvara::cancel_scan();  // lock-free atomics: safe in a signal handler
}

}  // namespace

// Builds the text backwards, with a comma before each digit whose count so far is a non-zero
// multiple of 3: 1234567 is collected as "765,432,1" and reversed to "1,234,567". The test on n
// keeps a comma from coming first.
std::string group_digits(std::uint64_t v) {
    std::string s = std::to_string(v), out;
    int n = 0;
    for (auto it = s.rbegin(); it != s.rend(); ++it) {
        if (n && n % 3 == 0) out.push_back(',');
        out.push_back(*it);
        ++n;
    }
    return std::string(out.rbegin(), out.rend());
}

namespace {

// Terminal progress on stderr: one line, rewritten in place.
class ProgressLine : public EventSink {
public:
    // With live false nothing is drawn, which keeps escape codes out of a redirected stderr; the
    // cancel check in emit still runs.
    explicit ProgressLine(bool live) : live_(live) {}
    void emit(std::string_view name, const Json& payload) override {
        // A cancel stops only scans asked for before it: a Ctrl-C that came before the scan took its number
        // is passed on here, so it is never lost.
        if (name == "scan-started" && g_interrupted) kelvara::cancel_scan();
        if (!live_ || name != "scan-progress" || !payload.is_object()) return;
        // Guards the write and shown_ together, so that lines from concurrent calls cannot mix and
        // clear() sees whether one was drawn.
        std::lock_guard lock(mu_);
        // The carriage return and the erase code wipe the old line first, as a shorter text would
        // leave the tail of a longer one behind. Missing payload keys count as 0.
        std::string line = "\r\033[K" + group_digits(payload.value("files_scanned", 0ULL)) + " files, " +
                           format_size(payload.value("bytes_scanned", 0ULL)) + ", top level " +
                           std::to_string(payload.value("top_level_done", 0ULL)) + "/" +
                           std::to_string(payload.value("top_level_total", 0ULL));
        std::fputs(line.c_str(), stderr);
        std::fflush(stderr);
        shown_ = true;
    }
    void clear() {
        std::lock_guard lock(mu_);
        // Erases only when a line was drawn, so a run without progress output leaves stderr
        // untouched.
        if (shown_) std::fputs("\r\033[K", stderr);
        shown_ = false;
    }

private:
    bool live_;
    bool shown_ = false;
    std::mutex mu_;
};

constexpr const char* kUsage =
    "usage: kelvara scan PATH [--json] [--on-disk] [-x|--one-file-system] [--exclude PATTERN]...\n"
    "                         [--exclude-from FILE] [--export FILE]\n"
    "  --on-disk             sizes are space on disk; a file with several hard links counts once\n"
    "  -x, --one-file-system folders on other file systems are shown but not entered\n"
    "  --exclude PATTERN     leave out entries whose name matches the glob (its path below PATH when\n"
    "                        the pattern holds a \"/\"); may be repeated\n"
    "  --exclude-from FILE   the same, one pattern a line (blank lines and # comments skipped)\n"
    "  --export FILE         also write every entry found to FILE in ncdu's JSON export format\n"
    "                        (\"-\": standard output; a name ending in .zst: zstd-compressed)\n";

int usage() {
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace

// Counts bytes, which equals columns for the ASCII sizes passed here. Text that is already wide
// enough is returned whole, never cut.
std::string pad_left(const std::string& s, std::size_t w) {
    return s.size() >= w ? s : std::string(w - s.size(), ' ') + s;
}

std::string human_report(const Json& tree, const ScanCounts& counts, std::uint64_t blocked_ms, double elapsed_s,
                         bool on_disk) {
    std::string out;
    auto line = [&](const std::string& s) { out += s + "\n"; };
    std::uint64_t total = tree.value("size", 0ULL);
    line("Scanned:  " + tree.value("path", std::string()));
    line("Total:    " + format_size(total) + " (" + group_digits(total) + " bytes)" +
         (on_disk ? ", space on disk" : ""));
    line("Files:    " + group_digits(counts.files));
    line("Folders:  " + group_digits(counts.dirs));
    // Only what happened: a plain scan of a readable tree prints none of these.
    if (counts.unreadable) line("Unreadable: " + group_digits(counts.unreadable) + " (could not be read)");
    if (counts.not_entered) line("Not entered: " + group_digits(counts.not_entered) + " (other file systems)");
    if (counts.excluded) line("Excluded: " + group_digits(counts.excluded) + " skipped");
    line("");
    // The tree is const, so operator[] cannot add a missing key: "children" and "type_sizes" must
    // be present, though either may hold null.
    const Json& kids = tree["children"];
    // Takes the first 20 children in the order given. Nothing is sorted here, so the "Largest"
    // heading depends on the tree being ordered by size already.
    std::size_t shown = std::min<std::size_t>(20, kids.is_array() ? kids.size() : 0);
    line("Largest entries (" + std::to_string(shown) + " of " + std::to_string(kids.is_array() ? kids.size() : 0) +
         "):");
    for (std::size_t i = 0; i < shown; ++i) {
        const Json& c = kids[i];
        std::string name = c.value("name", std::string());
        if (c.value("is_dir", false)) name += "/";
        line("  " + pad_left(format_size(c.value("size", 0ULL)), 10) + "  " + name);
    }
    line("");
    line("By category:");
    const Json& ts = tree["type_sizes"];
    // Walks the enum by number, so the categories must stay contiguous from Audio to Other. Names
    // must fit in 10 characters, because the padding below is an unsigned subtraction.
    for (int k = FileType::Audio; k <= FileType::Other; ++k) {
        const std::string cat(FileType(static_cast<FileType::Value>(k)).to_str());
        std::uint64_t v = ts.is_object() ? ts.value(cat, 0ULL) : 0;
        char pct[32];
        // An empty tree has total 0 and would divide by zero, so it shows 0.0% instead. 250 of
        // 1000 bytes prints as 25.0%.
        std::snprintf(pct, sizeof pct, "%5.1f%%", total ? 100.0 * double(v) / double(total) : 0.0);
        line("  " + cat + std::string(10 - cat.size(), ' ') + pad_left(format_size(v), 10) + "  " + pct);
    }
    line("");
    char el[64];
    std::snprintf(el, sizeof el, "%.2f s", elapsed_s);
    line("Elapsed:  " + std::string(el));
    line("Blocked:  " + group_digits(blocked_ms) + " ms");
    return out;
}

namespace {

void write_all(const std::string& s, FILE* to = stdout) {
    std::fwrite(s.data(), 1, s.size(), to);
    std::fflush(to);
}

std::string export_error(const std::string& file, const std::string& why) {
    return "Cannot write the scan export " + (file == "-" ? std::string("to standard output") : debug_quoted(file)) +
           ": " + why;
}

}  // namespace

// Uses steps of 1000, not 1024, and at most two decimals: 1234567 has unit index 2 and scales to
// 1.23, giving "1.23 MB". Rounding does not move on to the next unit, so 999999 bytes reads "1,000
// KB".
std::string format_size(std::uint64_t bytes) {
    // Zero leaves early because its logarithm is minus infinity and cannot be turned into a unit
    // index.
    if (bytes == 0) return "0 B";
    static const char* kUnits[] = {"B", "KB", "MB", "GB", "TB", "PB"};
    int i = static_cast<int>(std::floor(std::log(double(bytes)) / std::log(1000.0)));
    // Sizes beyond the last unit stay in PB with a larger number, instead of indexing past the
    // table.
    i = std::clamp(i, 0, 5);
    double scaled = std::round(double(bytes) / std::pow(1000.0, i) * 100.0) / 100.0;
    auto whole = static_cast<std::uint64_t>(scaled);
    int cents = static_cast<int>(std::llround((scaled - double(whole)) * 100.0));
    if (cents == 100) {
        ++whole;
        cents = 0;
    }
    std::string s = group_digits(whole);
    if (cents) {
        char frac[8];
        std::snprintf(frac, sizeof frac, ".%02d", cents);
        std::string f = frac;
        // Drops one trailing zero, so 1500 bytes goes from "1.50" to "1.5 KB". Whole values never
        // get here, as cents is then 0.
        if (f.back() == '0') f.pop_back();
        s += f;
    }
    return s + " " + kUnits[i];
}

int run_scan_command(int argc, char** argv) {
    std::string path, export_file;
    bool json = false, have_path = false, on_disk = false, exporting = false;
    ScanOptions options;
    std::vector<std::string> patterns;
    // "--opt VALUE" or "--opt=VALUE"; false when the value is missing.
    auto value_of = [&](int& i, const std::string& a, const std::string& opt, std::string& out) {
        // Returns an empty string for "--opt=", and it is up to the caller to accept that;
        // --export refuses it.
        if (a.rfind(opt + "=", 0) == 0) {
            out = a.substr(opt.size() + 1);
            return true;
        }
        // The next argument is taken as the value even when it begins with "-", which lets
        // "--export -" name standard output. Advancing i through the reference keeps the main loop
        // from reading that value again.
        if (a != opt || i + 1 >= argc) return false;
        out = argv[++i];
        return true;
    };
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i], v;
        if (a == "--json") json = true;
        else if (a == "--on-disk") on_disk = true;
        else if (a == "-x" || a == "--one-file-system") options.one_file_system = true;
        else if (a == "-h" || a == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        } else if (a.rfind("--exclude-from", 0) == 0) {
            // This branch must come before the one for --exclude, whose prefix test matches
            // "--exclude-from" as well. Prefix matches that are not the exact option, such as
            // "--exclude-fromx", fail in value_of and end in usage.
            if (!value_of(i, a, "--exclude-from", v)) return usage();
            auto read = read_exclude_file(v);
            if (!read) {
                std::fprintf(stderr, "%s\n", read.error().c_str());
                return 2;
            }
            // Patterns from files and from --exclude go into one list in command-line order and
            // are compiled together after the loop.
            patterns.insert(patterns.end(), read.value().begin(), read.value().end());
        } else if (a.rfind("--export", 0) == 0) {
            if (!value_of(i, a, "--export", export_file) || export_file.empty()) return usage();
            exporting = true;
        } else if (a.rfind("--exclude", 0) == 0) {
            if (!value_of(i, a, "--exclude", v)) return usage();
            patterns.push_back(v);
        } else if (a == "--" && i + 1 < argc && !have_path) {
            // Takes exactly the next argument as the path, so a folder whose name begins with "-"
            // can be scanned. Options may still follow it.
            path = argv[++i];
            have_path = true;
        } else if (a.size() > 1 && a[0] == '-') return usage();
        else if (!have_path) {
            path = a;
            have_path = true;
        } else return usage();
    }
    if (!have_path) return usage();
    // Checked after the loop because the two options may come in either order.
    if (exporting && export_file == "-" && json) {
        std::fputs("kelvara scan: --json and --export - would both write to standard output\n", stderr);
        return 2;
    }
    // A pattern that cannot be used stops before anything is read.
    auto exclusions = Exclusions::compile(patterns);
    if (!exclusions) {
        std::fprintf(stderr, "%s\n", exclusions.error().c_str());
        return 2;
    }
    options.exclusions = std::move(exclusions.value());

    // Opened before the walk, so that a file that cannot be written stops it before it starts.
    std::unique_ptr<interchange::ScanExport> scan_export;
    if (exporting) {
        auto opened = interchange::ScanExport::open(export_file, path, std::string(host::kVersion),
                                                    static_cast<std::uint64_t>(std::time(nullptr)));
        if (!opened) {
            std::fprintf(stderr, "%s\n", export_error(export_file, opened.error()).c_str());
            return 1;
        }
        scan_export = std::move(opened.value());
        // The walk feeds the export through this while it runs, so scan_export has to outlive
        // start_scan.
        options.export_to = scan_export->walk();
    }

    // Set up only now, so until this point Ctrl-C keeps the action the process started with. From
    // here it cancels the scan and lets this function return in the normal way.
    struct sigaction sa {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGINT, &sa, nullptr);
    // A parent may have started us with SIGINT blocked; Ctrl-C must still reach the handler.
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    // The signal mask survives exec, unlike a handler, so it has to be cleared explicitly. This
    // comes after sigaction, so a SIGINT already pending is delivered to the new handler.
    sigprocmask(SIG_UNBLOCK, &interrupt, nullptr);

    ProgressLine progress(isatty(STDERR_FILENO) == 1);
    auto& state = kept_until_exit<ScanResultState>();
    auto t0 = std::chrono::steady_clock::now();
    ScanCounts counts;
    auto result = start_scan(state, progress, path, get_disk_space, &counts, &options);
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    // Removes the progress line before anything else is printed, so that errors and the report
    // start on an empty line.
    progress.clear();

    // Comes before the result is looked at: a cancelled scan must end with 130 and print no
    // report, whatever start_scan returned. It also returns ahead of finish(), so an interrupted
    // export is not completed.
    if (g_interrupted) return 130;
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().c_str());
        return 1;
    }
    if (scan_export) {
        // A file that could not be written leaves nothing behind; its error says why.
        auto done = scan_export->finish();
        if (!done) {
            std::fprintf(stderr, "%s\n", export_error(export_file, done.error()).c_str());
            return 1;
        }
    }
    Json& resp = result.value();
    // Replaces only the tree in the response, rebuilt from the same scan with the other measure;
    // the blocked time and other keys stay as they were.
    if (on_disk && state.tree) resp["tree"] = to_file_node(*state.tree, path, Measure::OnDisk);
    // With the export on standard output, the report goes to standard error.
    FILE* report = exporting && export_file == "-" ? stderr : stdout;
    if (json) {
        // JSON never shares a stream with the export, as that combination was refused earlier;
        // here it therefore goes to stdout.
        write_all(resp.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n", report);
    } else {
        write_all(human_report(resp["tree"], counts, resp.value("blocked_time_ms", 0ULL), elapsed, on_disk), report);
    }
    return 0;
}

}  // namespace kelvara::cli
