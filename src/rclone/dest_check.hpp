#pragma once
// A read-only look at where an rclone or ftp target's snapshots go, for
// `verify`: does the folder exist, or can it be created below its nearest
// existing ancestor, and can it be listed.
#include <optional>
#include <string>
#include <string_view>

#include "config/model.hpp"

namespace quorvel::rclone {

struct DestinationState {
    enum class Kind {
        Readable,       // the folder exists and lists
        WillBeCreated,  // missing; its nearest existing ancestor is a folder
        BelowFile,      // an ancestor (at `where`) is not a folder: nothing can be created
        Unreadable,     // the folder or an ancestor cannot be read; `reason` says why
    };
    Kind kind = Kind::Readable;
    std::string where;   // the location looked at last
    std::string reason;  // rclone's first error line, for Unreadable
};

// The location one level up in rclone's path syntax ("remote:a/b" ->
// "remote:a", ":ftp:a" -> ":ftp:", "/a/b" -> "/a", "/a" -> "/"); nothing at a
// root ("remote:", ":ftp:", "/") or for a single relative name.
std::optional<std::string> parent_location(std::string_view location);

// Walks up from the target's storage folder (the crypt remote's own folder
// for an encrypted target) with `rclone lsjson --stat`, then lists the
// snapshot root. Runs rclone only; changes nothing.
DestinationState inspect_destination(const config::Target& target);

}  // namespace quorvel::rclone
