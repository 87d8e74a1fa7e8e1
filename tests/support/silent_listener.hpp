#pragma once
// A loopback TCP port that accepts connections and never says a word: the
// kernel completes each handshake into the listen queue and nothing ever
// reads or writes. What a hung server or a dead link behind a live router
// looks like to a client.
#include <cstdint>
#include <string>

namespace quorvel::test {

class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    [[nodiscard]] bool listening() const { return fd_ >= 0; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string port_text() const { return std::to_string(port_); }
    // Stops listening: later connections are refused.
    void close();

private:
    int fd_ = -1;
    std::uint16_t port_ = 0;
};

}  // namespace quorvel::test
