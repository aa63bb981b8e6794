// Test probe: runs one start_scan in a fresh process, optionally after setting up what a test cannot do
// inside its own process (another user, a private mount, a chroot that makes a folder "/"), and prints
// the reply and any follow-up queries as JSON.
//   probe [--bind SRC DST] [--tmpfs DIR] [--proc DIR] [--chroot DIR] [--as-nobody]
//         [--fake-disk TOTAL AVAIL | --fake-disk-fail] [--nofile N] [--one-fs] [--exclude P]...
//         scan PATH [--children P]...
// --tmpfs mounts a memory file system at DIR holding one 8 KiB file "t.bin"; --proc mounts proc at DIR.
//   probe [--as-nobody] dups PATH          the duplicate groups of a fresh walk
// Exit 77 when the setup is not permitted here (the test then skips).
#include <grp.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "duplicates.h"
#include "session.h"

// Under chroot the leak checker cannot read /proc and would fail the run; leaks are checked in the test
// process itself, which runs the same engine code.
// NOLINTNEXTLINE(bugprone-reserved-identifier): the sanitizer runtime looks this name up
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace {
class NullSink : public kelvara::EventSink {
public:
    void emit(std::string_view, const kelvara::Json&) override {}
};

int unavailable(const char* what) {
    std::fprintf(stderr, "probe: %s: %s\n", what, std::strerror(errno));
    return 77;
}
}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string bind_src, bind_dst, chroot_dir, path, dups_path, tmpfs_dir, proc_dir;
    bool as_nobody = false, fake = false, fake_fail = false;
    kelvara::ScanOptions options;
    std::vector<std::string> patterns;
    std::uint64_t fake_total = 0, fake_avail = 0;
    std::vector<std::string> children;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--bind" && i + 2 < args.size()) {
            bind_src = args[++i];
            bind_dst = args[++i];
        } else if (a == "--chroot" && i + 1 < args.size()) chroot_dir = args[++i];
        else if (a == "--tmpfs" && i + 1 < args.size()) tmpfs_dir = args[++i];
        else if (a == "--proc" && i + 1 < args.size()) proc_dir = args[++i];
        else if (a == "--one-fs") options.one_file_system = true;
        else if (a == "--exclude" && i + 1 < args.size()) patterns.push_back(args[++i]);
        else if (a == "--as-nobody") as_nobody = true;
        else if (a == "--nofile" && i + 1 < args.size()) {
            struct rlimit rl;
            getrlimit(RLIMIT_NOFILE, &rl);
            rl.rlim_cur = std::stoull(args[++i]);
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) return unavailable("setrlimit");
        } else if (a == "--fake-disk" && i + 2 < args.size()) {
            fake = true;
            fake_total = std::stoull(args[++i]);
            fake_avail = std::stoull(args[++i]);
        } else if (a == "--fake-disk-fail") fake = fake_fail = true;
        else if (a == "scan" && i + 1 < args.size()) path = args[++i];
        else if (a == "--children" && i + 1 < args.size()) children.push_back(args[++i]);
        else if (a == "dups" && i + 1 < args.size()) dups_path = args[++i];
        else {
            std::fprintf(stderr, "probe: bad argument %s\n", a.c_str());
            return 2;
        }
    }

    // Mounts are made in a namespace of this process alone, so they vanish with it.
    if (!bind_src.empty() || !tmpfs_dir.empty() || !proc_dir.empty()) {
        if (unshare(CLONE_NEWNS) != 0) return unavailable("unshare");
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return unavailable("private /");
    }
    if (!bind_src.empty() && mount(bind_src.c_str(), bind_dst.c_str(), nullptr, MS_BIND, nullptr) != 0)
        return unavailable("bind");
    if (!tmpfs_dir.empty()) {
        if (mount("tmpfs", tmpfs_dir.c_str(), "tmpfs", 0, "size=1m") != 0) return unavailable("tmpfs");
        std::FILE* f = std::fopen((tmpfs_dir + "/t.bin").c_str(), "wb");
        if (!f) return unavailable("tmpfs file");
        std::string block(8192, 'x');
        std::fwrite(block.data(), 1, block.size(), f);
        std::fclose(f);
    }
    if (!proc_dir.empty() && mount("proc", proc_dir.c_str(), "proc", 0, nullptr) != 0) return unavailable("proc");
    if (!chroot_dir.empty()) {
        if (chroot(chroot_dir.c_str()) != 0 || chdir("/") != 0) return unavailable("chroot");
    }
    if (as_nobody) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            return unavailable("drop privileges");
    }

    if (!dups_path.empty()) {
        kelvara::ScanResultState state;
        std::cout << kelvara::get_duplicate_files(state, dups_path, std::cerr).dump() << "\n";
        return 0;
    }

    kelvara::Json disk_queries = kelvara::Json::array();
    kelvara::DiskSpaceQuery query = kelvara::get_disk_space;
    if (fake) {
        query = [&](const std::string& p) -> kelvara::Expected<kelvara::DiskSpace> {
            disk_queries.push_back(p);
            if (fake_fail)
                return kelvara::Expected<kelvara::DiskSpace>::failure(kelvara::ErrorCode::DiskSpaceFailed,
                                                                      kelvara::kDiskErrStatvfs);
            return kelvara::DiskSpace{fake_total, fake_avail};
        };
    }

    kelvara::ScanResultState state;
    NullSink sink;
    auto exclusions = kelvara::Exclusions::compile(patterns);
    if (!exclusions) {
        std::fprintf(stderr, "probe: %s\n", exclusions.error().c_str());
        return 2;
    }
    options.exclusions = std::move(exclusions.value());
    kelvara::ScanCounts counts;
    auto r = kelvara::start_scan(state, sink, path, query, &counts, &options);
    kelvara::Json out = kelvara::Json::object();
    out["response"] = r ? r.value() : kelvara::Json{{"error", r.error()}};
    kelvara::Json kids = kelvara::Json::object();
    for (const auto& c : children) {
        auto k = kelvara::get_directory_children(state, c);
        kids[c] = k ? k.value() : kelvara::Json{{"error", k.error()}};
    }
    out["children"] = kids;
    out["disk_queries"] = disk_queries;
    out["counts"] = {
        {"unreadable", counts.unreadable}, {"excluded", counts.excluded}, {"not_entered", counts.not_entered}};
    std::cout << out.dump() << "\n";
    return 0;
}
