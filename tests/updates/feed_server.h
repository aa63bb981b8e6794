/*
 * Runs a one-thread HTTP server whose answers a test can change while a client talks to it. The
 * constructor takes a free loopback port and starts the thread; serve() accepts connections one
 * after another, and handle() reads a request, records its headers by path and sends the answer
 * set for that path, or a 404. A stalled answer just parks the socket, so the thread stays free
 * for the next request. The mutex guards the answers, headers and parked sockets, which the test
 * thread and the server thread share.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the updater tests: fixed answers by path, the request headers it
// saw, and a path that never answers (to see time-outs).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelvara::test {

class FeedServer {
public:
    struct Answer {
        int status = 200;
        std::string body;
        std::string location;  // for redirects
        bool stall = false;    // accept and never answer
    };
    static Answer reply(int status, std::string body) { return Answer{status, std::move(body), "", false}; }
    static Answer redirect(std::string to) { return Answer{302, "", std::move(to), false}; }
    static Answer stalled() { return Answer{200, "", "", true}; }

    // The port in `addr` stays zero, so the system picks a free one and getsockname reads it back
    // for url(). The thread starts last, when the socket is listening and the members it uses are
    // ready.
    FeedServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 16) != 0 ||
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
            throw std::runtime_error("cannot start the feed server");
        }
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~FeedServer() {
        // The order matters: the flag makes serve() leave its loop, join waits for that, and then
        // the sockets can be closed with no thread still using them.
        stop_ = true;
        thread_.join();
        ::close(fd_);
        for (int c : stalled_) ::close(c);
    }

    std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
    void set(const std::string& path, Answer a) {
        std::lock_guard lock(mu_);
        answers_[path] = std::move(a);
    }
    // Ends every request left waiting so far: the client sees the connection close without an answer.
    void release_stalled() {
        std::lock_guard lock(mu_);
        for (int c : stalled_) ::close(c);
        // Emptying the list keeps the destructor from closing the same descriptors a second time.
        stalled_.clear();
    }
    // Header lines (lower-case names) of the last request for `path`.
    std::map<std::string, std::string> last_headers(const std::string& path) {
        std::lock_guard lock(mu_);
        // A path that was never requested gives an empty map, which tests read as proof that
        // nobody asked.
        return seen_[path];
    }

private:
    void serve() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            // The 50 ms limit lets the loop look at stop_ again even when no client connects.
            if (::poll(&p, 1, 50) <= 0) continue;
            int c = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (c >= 0) handle(c);
        }
    }

    void handle(int c) {
        std::string req;
        char buf[4096];
        while (req.find("\r\n\r\n") == std::string::npos) {
            pollfd p{c, POLLIN, 0};
            if (::poll(&p, 1, 2000) <= 0) break;
            ssize_t n = ::read(c, buf, sizeof buf);
            if (n <= 0) break;
            req.append(buf, static_cast<size_t>(n));
        }
        const auto sp1 = req.find(' ');
        const auto sp2 = req.find(' ', sp1 + 1);
        // For `GET /api/update HTTP/1.1` the spaces are at 3 and 15, so the path is the 11
        // characters from 4 on.
        const std::string path = sp1 == std::string::npos ? "" : req.substr(sp1 + 1, sp2 - sp1 - 1);
        std::map<std::string, std::string> headers;
        for (size_t at = req.find("\r\n"); at != std::string::npos && at + 2 < req.size();) {
            const auto end = req.find("\r\n", at + 2);
            const std::string line = req.substr(at + 2, end - at - 2);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
                headers[name] = line.substr(line.find_first_not_of(' ', colon + 1));
            }
            at = end;
        }
        Answer a;
        bool found = false;
        {
            std::lock_guard lock(mu_);
            // Recorded before the answer goes out or the socket is parked, so a test can poll
            // last_headers() to learn that a request has arrived.
            seen_[path] = headers;
            if (auto it = answers_.find(path); it != answers_.end()) {
                a = it->second;
                found = true;
            }
        }
        if (!found) a = reply(404, "not found");
        if (a.stall) {
            std::lock_guard lock(mu_);
            // The list now owns the socket; release_stalled() or the destructor closes it.
            stalled_.push_back(c);
            return;
        }
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " X\r\nConnection: close\r\n";
        if (!a.location.empty()) out += "Location: " + a.location + "\r\n";
        out += "Content-Length: " + std::to_string(a.body.size()) + "\r\n";
        out += "\r\n" + a.body;
        // One write may take just part of the data, so the loop goes on from where the last one
        // ended.
        for (size_t off = 0; off < out.size();) {
            ssize_t n = ::write(c, out.data() + off, out.size() - off);
            if (n <= 0) break;
            off += static_cast<size_t>(n);
        }
        ::close(c);
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::thread thread_;
    std::mutex mu_;
    std::map<std::string, Answer> answers_;
    std::map<std::string, std::map<std::string, std::string>> seen_;
    std::vector<int> stalled_;
};

}  // namespace kelvara::test
