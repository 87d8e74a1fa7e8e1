#pragma once
// Folders that existed before a restore, with their modes, owners and times,
// given back to them after it. A restore that does not overwrite leaves
// existing files as they are, and existing folders too: the copy tools set a
// folder's attributes from the snapshot (rsync) or change its times by adding
// entries to it, and neither can be told to spare only the folders that were
// already there.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quorvel::platform {

class KeptFolders {
public:
    // Records `root` and, below it, the folders on the way to each entry
    // ('/'-separated, relative to `root`) and every folder inside an entry
    // that is a folder. Links are never followed; what cannot be looked at is
    // left out.
    static KeptFolders record(const std::string& root, const std::vector<std::string>& entries);

    // Gives each recorded folder that is still the same folder (not replaced,
    // not a link now) its mode, owner and times back, the deepest first.
    // Gives how many could not be given back.
    [[nodiscard]] std::size_t give_back() const;

    [[nodiscard]] std::size_t size() const { return folders_.size(); }

private:
    struct Folder {
        std::string path;
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint32_t mode = 0;
        std::uint32_t uid = 0;
        std::uint32_t gid = 0;
        std::int64_t atime_s = 0;
        std::int64_t atime_ns = 0;
        std::int64_t mtime_s = 0;
        std::int64_t mtime_ns = 0;
    };
    void add(const std::string& path, bool with_contents);

    std::vector<Folder> folders_;
};

// give_back(), with "  warning: {n} existing folder(s) could not get their
// own mode, owner and times back" on standard error for those that could not.
void give_back_or_warn(const KeptFolders& kept);

}  // namespace quorvel::platform
