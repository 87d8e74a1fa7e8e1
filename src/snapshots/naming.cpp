// Snapshot names: the local date and time at which a backup started.
#include "snapshots/naming.hpp"

#include <array>
#include <chrono>
#include <ctime>
#include <thread>

namespace quorvel::snapshots {

std::string snapshot_timestamp() {
    // Local time with the machine's current offset; the program is
    // single-threaded, so the shared buffer of localtime is safe here.
    const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    const std::tm* local = std::localtime(&now);
    std::array<char, 32> buf{};
    if (!local || std::strftime(buf.data(), buf.size(), "%Y-%m-%dT%H-%M-%S", local) == 0) return {};
    return buf.data();
}

void wait_for_next_second(const std::string& name) {
    using namespace std::chrono;
    // One sleep to the next second boundary normally suffices; the bound is
    // only a safeguard.
    for (int i = 0; i < 40 && snapshot_timestamp() == name; ++i) {
        const auto now = system_clock::now();
        const auto next_second = ceil<seconds>(now + milliseconds(1));
        std::this_thread::sleep_for(duration_cast<milliseconds>(next_second - now) + milliseconds(5));
    }
}

bool is_snapshot_name(const std::string& name) {
    // One strict rule for reading names, shared with the retention policy.
    return parse_snapshot_time(name).has_value();
}

}  // namespace quorvel::snapshots
