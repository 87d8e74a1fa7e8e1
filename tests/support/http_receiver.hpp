#pragma once
// A tiny HTTP server on 127.0.0.1 inside the test process: a thread accepts
// connections one at a time, records each request as "METHOD PATH" and
// answers 200 (or the status set with answer_with) with an empty body. Real
// curl talks to it.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace quorvel::test {

class HttpReceiver {
public:
    // Listens on a free loopback port; started() tells whether it could.
    HttpReceiver();
    ~HttpReceiver();
    HttpReceiver(const HttpReceiver&) = delete;
    HttpReceiver& operator=(const HttpReceiver&) = delete;

    [[nodiscard]] bool started() const { return listen_fd_ >= 0; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    // "http://127.0.0.1:{port}" followed by path.
    [[nodiscard]] std::string url(const std::string& path) const;
    // Requests received so far, in order, as "METHOD PATH".
    [[nodiscard]] std::vector<std::string> requests() const;
    // The HTTP status of every answer from now on (200 until set), such as
    // 404 for a check that the server does not know.
    void answer_with(int status) { status_ = status; }

private:
    void serve();
    void handle(int fd);

    int listen_fd_ = -1;
    std::uint16_t port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> status_{200};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace quorvel::test
