/*
 * Binds a listening socket on a kernel-chosen loopback port in the constructor and holds it until
 * close() or destruction, never accepting.
 */
#include "support/silent_listener.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace quorvel::test {

SilentListener::SilentListener() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) return;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Room in the queue for every connection a client's retries make.
    if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd_, 128) != 0 ||
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        // On failure fd_ ends at -1 and port_ stays 0, so listening() reports false.
        close();
        return;
    }
    port_ = ntohs(addr.sin_port);
}

SilentListener::~SilentListener() {
    close();
}

void SilentListener::close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

}  // namespace quorvel::test
