// A small HTTP server on 127.0.0.1 for the tests of the application's web
// requests: it listens on a free port in a thread of its own, counts the
// connections it accepts, keeps the request lines, and answers every request
// the same way (a body with status 200, an error status, or silence until
// the server stops).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kelvane_test {

class HttpTestServer {
public:
    enum class Mode { Reply, Silent };

    HttpTestServer(Mode AMode, int AStatus, std::string ABody)
        : mode_(AMode), status_(AStatus), body_(std::move(ABody)) {
        listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        socklen_t len = sizeof a;
        if (listen_ < 0 || ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::listen(listen_, 8) != 0 || ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~HttpTestServer() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (listen_ >= 0) ::close(listen_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    // 0 when the server could not start.
    int Port() const { return port_; }
    std::string Address() const { return "http://127.0.0.1:" + std::to_string(port_); }
    int Accepted() const { return accepted_; }
    std::vector<std::string> RequestLines() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }

private:
    // Waits up to Ms for fd to be readable, watching the stop flag.
    bool WaitReadable(int fd, int Ms) {
        for (int waited = 0; waited < Ms && !stop_; waited += 20) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 20) > 0) return true;
        }
        return false;
    }
    void Run() {
        std::vector<int> held;
        while (!stop_) {
            if (!WaitReadable(listen_, 1 << 30)) break;
            const int c = ::accept(listen_, nullptr, nullptr);
            if (c < 0) continue;
            ++accepted_;
            std::string request;
            char buf[1024];
            while (request.find("\r\n\r\n") == std::string::npos && WaitReadable(c, 2000)) {
                const ssize_t n = ::recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                requests_.push_back(request.substr(0, request.find("\r\n")));
            }
            if (mode_ == Mode::Silent) {
                held.push_back(c);  // open, unanswered, until the server stops
                continue;
            }
            const std::string head = "HTTP/1.1 " + std::to_string(status_) + (status_ == 200 ? " OK" : " Error") +
                                     "\r\nContent-Type: text/plain\r\nContent-Length: " +
                                     std::to_string(body_.size()) + "\r\nConnection: close\r\n\r\n";
            Send(c, head);
            Send(c, body_);
            ::close(c);
        }
        for (int c : held) ::close(c);
    }
    // Stops early when the client hangs up (a capped reply).
    static void Send(int c, const std::string& s) {
        size_t off = 0;
        while (off < s.size()) {
            const ssize_t n = ::send(c, s.data() + off, s.size() - off, MSG_NOSIGNAL);
            if (n <= 0) return;
            off += static_cast<size_t>(n);
        }
    }

    Mode mode_;
    int status_;
    std::string body_;
    int listen_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> accepted_{0};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace kelvane_test
