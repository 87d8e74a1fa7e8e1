#pragma once
// Who owns a file and who may change it, read from the same open file as its
// content, so that what was checked is what is used.
#include <string>

#include "platform/error.hpp"

namespace quorvel::platform {

struct FileOwner {
    long long uid = 0;
    // The owner's account name; the uid in decimal when the account has none.
    std::string name;
    unsigned mode = 0;  // permission bits, e.g. 0644
    bool is_caller = true;
    bool is_root = false;
    // The file's group or everyone may write it.
    bool writable_by_others = false;
};

struct OwnedFile {
    std::string bytes;
    FileOwner owner;
};

// Reads the whole file (links followed) and its owner. On Windows every file
// counts as the caller's own, with no write bits for others. The error is the
// operating system's description, as for read_file.
Result<OwnedFile> read_file_with_owner(const std::string& path);

}  // namespace quorvel::platform
