#pragma once
// What a backup made: its snapshot, and the source files it could not read
// (a file without read permission, one that kept changing while it was
// copied, an entry the copying tool cannot take). A snapshot with such files
// holds everything else: one bad file does not stop every backup of a
// target, and the files missing from it are named wherever the run is
// reported.
#include <cstddef>
#include <string>
#include <vector>

namespace quorvel::snapshots {

struct Made {
    std::string snapshot;
    // Local paths, in the order the copying tool reported them, each once.
    std::vector<std::string> unreadable;

    [[nodiscard]] bool partial() const { return !unreadable.empty(); }
};

// How many names a message shows before "… and N more".
inline constexpr std::size_t k_unreadable_named = 10;

// "2 file(s) could not be read: /a, /b" (the first k_unreadable_named names,
// then ", … and N more").
std::string unreadable_summary(const std::vector<std::string>& files);
// The run's lines about them: "  warning: N file(s) could not be read and are
// not in snapshot S:", one "    {path}" per named file, "    … and N more".
std::vector<std::string> unreadable_lines(const std::string& snapshot, const std::vector<std::string>& files);
// Adds the name unless it is there already (a tool reports a file once per
// attempt and sometimes twice in one).
void add_unreadable(std::vector<std::string>& files, std::string name);

}  // namespace quorvel::snapshots
