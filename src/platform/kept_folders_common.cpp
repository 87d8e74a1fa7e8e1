// What is the same on every system around the kept folders.
#include "platform/kept_folders.hpp"
#include "platform/output.hpp"

namespace quorvel::platform {

void give_back_or_warn(const KeptFolders& kept) {
    if (const std::size_t failed = kept.give_back(); failed > 0)
        out::err_line("  warning: " + std::to_string(failed) +
                      " existing folder(s) could not get their own mode, owner and times back");
}

}  // namespace quorvel::platform
