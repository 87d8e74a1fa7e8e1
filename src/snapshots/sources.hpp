#pragma once
// The local sources of a target, looked at before a backup starts: every
// source must exist, and a source folder must hold something. An empty
// folder is most often a disk or network share that is not mounted, its
// mount point left behind; backing it up would give an empty snapshot that
// looks good, and retention would then delete the good ones.
#include <string>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::snapshots {

enum class SourceState {
    Ready,       // a folder with entries, or anything that is not a folder
    Missing,     // nothing at the path (a broken link counts as missing)
    Empty,       // a folder without entries
    Unreadable,  // a folder whose entries cannot be read
};

struct SourceStatus {
    SourceState state = SourceState::Ready;
    std::string reason;  // the operating system's description, for Unreadable
};

// Looks at one source path, already home-expanded.
SourceStatus inspect_source(const std::string& path);

// Checks every source of the target (missing ones first, all named in one
// message; then empty and unreadable folders). An empty folder passes when
// the target sets allow_empty_sources.
Status check_sources(const config::Target& target);

}  // namespace quorvel::snapshots
