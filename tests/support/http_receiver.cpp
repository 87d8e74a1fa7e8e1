#include "support/http_receiver.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {

HttpReceiver::HttpReceiver() {
    // On any setup failure listen_fd_ stays -1, no thread starts, and started() reports false.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel pick a free port; getsockname then reads back which one was chosen.
    addr.sin_port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(fd);
        return;
    }
    listen_fd_ = fd;
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { serve(); });
}

HttpReceiver::~HttpReceiver() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (listen_fd_ >= 0) ::close(listen_fd_);
}

std::string HttpReceiver::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> HttpReceiver::requests() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return requests_;
}

void HttpReceiver::serve() {
    while (!stop_) {
        pollfd p{listen_fd_, POLLIN, 0};
        // The 100 ms timeout bounds how long a set stop_ goes unnoticed; a timeout or a poll error
        // simply loops again.
        if (::poll(&p, 1, 100) <= 0) continue;
        const int conn = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (conn < 0) continue;
        handle(conn);
        ::close(conn);
    }
}

void HttpReceiver::handle(int fd) {
    // Read the request head (curl sends no body with GET).
    std::string head;
    char buf[4096];
    // Reading stops at the blank line that ends the head or at 64 KiB. A client that stays silent
    // for 2 s or closes early gets no reply and no record.
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 2000) <= 0) return;
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) return;
        head.append(buf, static_cast<std::size_t>(n));
    }
    const std::string first = head.substr(0, head.find("\r\n"));
    const auto sp1 = first.find(' ');
    // For "GET /x HTTP/1.1" sp1 is 3 and sp2 is 6, so the record is "GET /x". A line without two
    // spaces still gets an answer but is not recorded.
    const auto sp2 = first.find(' ', sp1 == std::string::npos ? 0 : sp1 + 1);
    if (sp1 != std::string::npos && sp2 != std::string::npos) {
        std::lock_guard<std::mutex> guard(mutex_);
        requests_.push_back(first.substr(0, sp2));
    }
    const int status = status_;
    const std::string reply = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Error") +
                              "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
    (void)!::write(fd, reply.data(), reply.size());
}

}  // namespace quorvel::test
