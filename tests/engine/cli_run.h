#pragma once
// Runs the real `kelvara` executable (KELVARA_EXE) as a child process, for the command-line suites.
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "test_util.h"

namespace kelvara::test {

struct CliRun {
    int status = -1;  // exit code, or 128 + signal
    std::string out, err;
};

// Starts the executable with stdout and stderr going to files; `while_running` gets the pid.
// `nofile` > 0 sets the descriptor limit (soft and hard); `pending_sigint` starts it with a Ctrl-C waiting.
inline CliRun run_kelvara(const std::vector<std::string>& args, const TempDir& io,
                          const std::function<void(pid_t)>& while_running = {}, rlim_t nofile = 0,
                          bool pending_sigint = false) {
    std::string out = io / "stdout", err = io / "stderr";
    pid_t pid = fork();
    if (pid == 0) {
        freopen(out.c_str(), "w", stdout);
        freopen(err.c_str(), "w", stderr);
        if (nofile > 0) {
            struct rlimit rl {
                nofile, nofile
            };
            if (setrlimit(RLIMIT_NOFILE, &rl) != 0) _exit(126);
        }
        if (pending_sigint) {
            sigset_t set;
            sigemptyset(&set);
            sigaddset(&set, SIGINT);
            sigprocmask(SIG_BLOCK, &set, nullptr);
            raise(SIGINT);
        }
        std::vector<char*> argv{const_cast<char*>(KELVARA_EXE)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(KELVARA_EXE, argv.data());
        _exit(127);
    }
    if (while_running) while_running(pid);
    int st = 0;
    waitpid(pid, &st, 0);
    CliRun r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    auto slurp = [](const std::string& p) {
        std::ifstream f(p);
        return std::string(std::istreambuf_iterator<char>(f), {});
    };
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

// A shell command's exit status; its output and errors go to `out` when given.
inline int sh(const std::string& cmd, std::string* out = nullptr) {
    FILE* p = popen((cmd + " 2>&1").c_str(), "r");
    if (!p) return -1;
    std::string got;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) got.append(buf, n);
    int st = pclose(p);
    if (out) *out = got;
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}
// Quoted for the shell (paths made by the tests hold no single quote).
inline std::string q(const std::string& s) { return "'" + s + "'"; }

// `keys` taken out of every object at any depth, for comparing two outputs on all but those.
inline void drop_keys(Json& j, std::initializer_list<const char*> keys) {
    if (j.is_object()) {
        for (const char* k : keys) j.erase(k);
        for (auto& [k, v] : j.items()) drop_keys(v, keys);
    } else if (j.is_array()) {
        for (auto& v : j) drop_keys(v, keys);
    }
}

}  // namespace kelvara::test
