// A target's `exclude` patterns mean what rsync reads them as, on every
// backend. rclone reads the same text differently (a bare name is a file
// only, `{a,b}` is a choice, a character class is a regular expression, and
// it never sees the name of the source folder it copies), so for the rclone
// and ftp backends each pattern is rewritten into rclone filter rules with
// the rsync meaning, per source: a snapshot holds each source as a folder of
// its own name, and a pattern anchored with a leading '/' starts at the top
// of the snapshot, as on the ssh backend, where rsync's transfer root is the
// folder that holds the source.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvel::rclone {

// Why `pattern` cannot be given to rclone with the meaning rsync gives it;
// nothing when it can.
std::optional<std::string> exclude_refusal(std::string_view pattern);

// What the patterns mean for one source, named `folder` in the snapshot.
struct SourceExcludes {
    // A pattern matches the source itself: rsync leaves it out entirely.
    bool whole_source = false;
    // rclone's options ("--exclude=RULE") for what the source folder holds.
    std::vector<std::string> args;
};

// Patterns with a refusal are skipped here: configuration checking refuses
// them before any command is built.
SourceExcludes source_excludes(const std::vector<std::string>& patterns, std::string_view folder, bool is_folder);

}  // namespace quorvel::rclone
