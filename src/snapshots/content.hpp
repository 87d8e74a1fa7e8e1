#pragma once
// What a snapshot holds, as `ls` shows it and `restore` gives it back. Paths
// are relative to the snapshot's root, whose first component is a source's
// folder or file name, "/"-separated, never absolute and never with "..".
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/error.hpp"
#include "snapshots/discovery.hpp"

namespace quorvel::snapshots {

enum class EntryType { Folder, File, Link, Other };

struct Entry {
    std::string path;  // relative to the snapshot root, no trailing "/"
    EntryType type = EntryType::File;
    std::uint64_t size = 0;  // bytes; 0 for folders
    std::string modified;    // local time, "%Y-%m-%d %H:%M:%S"

    bool operator==(const Entry&) const = default;
};

// One `ls`: the entries directly in `path` (the snapshot root when empty),
// or every entry below it with `recursive`.
struct ListRequest {
    std::string snapshot;
    std::string path;
    bool recursive = false;
};

// One `restore`: the given paths of the snapshot (all of it when empty) into
// `to`, keeping their place below the snapshot root.
struct RestoreRequest {
    std::string snapshot;
    std::vector<std::string> paths;
    std::string to;
    bool overwrite = false;
    bool dry_run = false;
    bool progress = false;  // the transfers show their live progress
};

struct RestoreCounts {
    std::uint64_t restored = 0;
    std::uint64_t skipped = 0;  // existed in the destination folder, kept
    std::uint64_t failed = 0;

    bool operator==(const RestoreCounts&) const = default;
};

// A path as the user gives it to `ls` or `restore`, in the form the entries
// use: "/"-separated, relative to the snapshot root, without "." components,
// repeated or trailing "/"; "" (or "." or "/") is the root itself. An absolute
// path is taken as relative to the root. ".." and NUL are refused: a path
// never leaves the snapshot.
Result<std::string> content_path(std::string_view given);

// The error text for a content path the snapshot does not hold, the same for
// `ls` and `restore` on every backend.
std::string missing_path(const std::string& path, const std::string& snapshot);

// Where a restore into `to` keeps files while they are being written, so
// that none is ever seen half-written under its final name: a folder inside
// `to` (renames into place stay on one file system), one per target, so that
// what a killed restore left is found and removed by the next one.
std::string restore_staging_folder(const std::string& target_name, const std::string& to);

// What `-s` takes for the most recent complete snapshot.
inline constexpr const char* k_latest_snapshot = "latest";

// True when no snapshot is named, or `latest`: the command works on the most
// recent complete snapshot (and looks up the history's record for it).
bool wants_most_recent(const std::optional<std::string>& wanted);

// The snapshot a command works on, chosen from the listing alone: a name in
// the listing as it is; else the one snapshot whose name begins with what was
// given ("2026-12-09" for that day's only one), an error naming them (newest
// first, at most 10) when several do, the not-found error when none does;
// "latest" or nothing for the most recent complete one.
Result<std::string> pick_snapshot(const DestinationListing& listing, const std::optional<std::string>& wanted,
                                  const std::string& target_name);

}  // namespace quorvel::snapshots
