#pragma once
// Shared helpers of the engine suites: temporary trees, a recording event sink, the probe process.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "events.h"
#include "walker.h"

namespace kelvara::test {

namespace fs = std::filesystem;

// A temporary folder removed with everything below it.
class TempDir {
public:
    explicit TempDir(const fs::path& base = fs::temp_directory_path()) {
        std::string tmpl = (base / "kelvara-test-XXXXXX").string();
        if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~TempDir() {
        std::error_code ec;
        // Put back permissions a test took away, so the whole tree can be removed.
        for (auto it = fs::recursive_directory_iterator(path_, fs::directory_options::skip_permission_denied, ec);
             it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const fs::path& path() const { return path_; }
    std::string str() const { return path_.string(); }
    std::string operator/(const std::string& rel) const { return (path_ / rel).string(); }

    // A file of `size` logical bytes (sparse, nothing written), creating parent folders.
    std::string file(const std::string& rel, std::uint64_t size = 0) const {
        fs::path p = path_ / rel;
        fs::create_directories(p.parent_path());
        int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(size)) != 0)
            throw std::runtime_error("cannot create " + p.string());
        ::close(fd);
        return p.string();
    }
    std::string dir(const std::string& rel) const {
        fs::path p = path_ / rel;
        fs::create_directories(p);
        return p.string();
    }

private:
    fs::path path_;
};

// Records every event; safe to call from walker threads.
class RecordingSink : public EventSink {
public:
    struct Event {
        std::string name;
        Json payload;
    };
    void emit(std::string_view name, const Json& payload) override {
        std::lock_guard lock(mu_);
        events_.push_back({std::string(name), payload});
    }
    std::vector<Event> events() const {
        std::lock_guard lock(mu_);
        return events_;
    }
    std::vector<Event> named(const std::string& name) const {
        std::vector<Event> out;
        for (auto& e : events())
            if (e.name == name) out.push_back(e);
        return out;
    }

private:
    mutable std::mutex mu_;
    std::vector<Event> events_;
};

// Where deep chains go: memory-backed when there is such a place (removing 10,000 folders one by one
// from a busy disk takes minutes).
inline fs::path chain_base() {
    std::error_code ec;
    return fs::is_directory("/dev/shm", ec) && ::access("/dev/shm", W_OK) == 0 ? fs::path("/dev/shm")
                                                                               : fs::temp_directory_path();
}

// A chain of `depth` nested folders named "d" below `top` (which must exist), with one file "f.bin" of
// `file_size` bytes at the bottom. Built and removed name by name, so no path grows past one component
// and no descriptor is held per level. Removed by its destructor.
class DeepChain {
public:
    DeepChain(const std::string& top, int depth, std::uint64_t file_size) : top_(top), depth_(depth) {
        int fd = ::open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; fd >= 0 && i < depth; ++i) {
            if (::mkdirat(fd, "d", 0755) != 0) break;
            int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
            ++built_;
        }
        if (fd < 0 || built_ != depth) throw std::runtime_error("cannot build the chain below " + top);
        int f = ::openat(fd, "f.bin", O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (f < 0 || ::ftruncate(f, static_cast<off_t>(file_size)) != 0)
            throw std::runtime_error("cannot create f.bin");
        ::close(f);
        ::close(fd);
    }
    ~DeepChain() {
        // Down to the bottom, then up through "..", removing one level per step.
        int fd = ::open(top_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        for (int i = 0; fd >= 0 && i < built_; ++i) {
            int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = next;
        }
        if (fd < 0) return;
        ::unlinkat(fd, "f.bin", 0);
        for (int i = 0; i < built_; ++i) {
            int up = ::openat(fd, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            ::close(fd);
            fd = up;
            if (fd < 0 || ::unlinkat(fd, "d", AT_REMOVEDIR) != 0) break;
        }
        if (fd >= 0) ::close(fd);
    }
    DeepChain(const DeepChain&) = delete;
    DeepChain& operator=(const DeepChain&) = delete;

private:
    std::string top_;
    int depth_;
    int built_ = 0;
};

// Runs the probe executable (a fresh process, so no pool threads are inherited) and returns its stdout
// and exit status.
struct ProbeResult {
    int status = -1;
    std::string out;
};
#ifdef KELVARA_PROBE
inline ProbeResult run_probe(const std::vector<std::string>& args) {
    std::string cmd = KELVARA_PROBE;
    for (const auto& a : args) {
        cmd += " '";
        for (char c : a) cmd += (c == '\'') ? std::string("'\\''") : std::string(1, c);
        cmd += "'";
    }
    ProbeResult r;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
    int st = ::pclose(p);
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}
#endif

}  // namespace kelvara::test
