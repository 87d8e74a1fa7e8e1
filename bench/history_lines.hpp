#pragma once
// A run history for the benchmarks of `status`: four targets; a line is a
// good backup, a failed backup with a long error chain, or a prune, about
// 150 bytes each.
#include <cstddef>
#include <optional>
#include <string>

#include "services/history.hpp"

namespace quorvel::bench {

inline std::string history_lines(std::size_t lines) {
    const char* targets[] = {"nas", "usb disk", "cloud", "offsite"};
    std::string out;
    out.reserve(lines * 160);
    for (std::size_t i = 0; i < lines; ++i) {
        const std::string time = "2025-03-" + std::to_string(10 + i % 18) + " 0" + std::to_string(i % 10) + ":00:05";
        services::LogEntry e{time, "backup", targets[i % 4], true, "snapshot 2025-03-10T02-00-00", std::nullopt};
        if (i % 7 == 3) {
            e.ok = false;
            e.detail = "rsync failed (exit 23): some files could not be transferred: /srv/data/a file.txt";
        } else if (i % 11 == 5) {
            e.op = "prune";
            e.detail = "deleted 3, kept 40";
        }
        out += services::serialize_entry(e);
        out += '\n';
    }
    return out;
}

}  // namespace quorvel::bench
