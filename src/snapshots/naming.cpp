// Snapshot names: the local date and time at which a backup started.
#include "snapshots/naming.hpp"

#include <array>
#include <chrono>
#include <ctime>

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

bool is_snapshot_name(const std::string& name) {
    // One strict rule for reading names, shared with the retention policy.
    return parse_snapshot_time(name).has_value();
}

}  // namespace quorvel::snapshots
