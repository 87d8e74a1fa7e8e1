// Windows form: files have no POSIX owner and mode here, so every file counts
// as the caller's own and closed to others; only the content is read.
#include "platform/file_owner.hpp"
#include "platform/files.hpp"

namespace quorvel::platform {

Result<OwnedFile> read_file_with_owner(const std::string& path) {
    auto bytes = read_file(path);
    if (!bytes) return std::unexpected(std::move(bytes.error()));
    OwnedFile out;
    out.bytes = std::move(*bytes);
    out.owner.name = "you";
    out.owner.mode = 0600;
    return out;
}

}  // namespace quorvel::platform
