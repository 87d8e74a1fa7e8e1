#pragma once
// Small helpers for servers that tests start on 127.0.0.1.
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::test {

// A loopback TCP port nobody listens on right now (0 when none was found).
std::uint16_t free_loopback_port();
// Something accepts connections on 127.0.0.1:port.
bool loopback_accepts(std::uint16_t port);

// A background server process in its own process group, with stdout and
// stderr appended to a log file. stop() ends the whole group.
class BackgroundProcess {
public:
    BackgroundProcess() = default;
    ~BackgroundProcess() { stop(); }
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    // Starts argv[0] (a full path or a name on PATH); false when it could not start.
    bool start(const std::vector<std::string>& argv, const std::string& log_path);
    // Waits until the port accepts connections; false when the process ended
    // or the deadline passed.
    bool wait_for_port(std::uint16_t port, int seconds = 15);
    [[nodiscard]] bool running() const { return pid_ > 0; }
    void stop();

private:
    int pid_ = -1;
};

std::string read_text_file(const std::string& path);

}  // namespace quorvel::test
