// Windows form: folders have no POSIX mode and owner here, and the copy tools
// do not give them the snapshot's; nothing is recorded or given back.
#include "platform/kept_folders.hpp"

namespace quorvel::platform {

KeptFolders KeptFolders::record(const std::string& /*root*/, const std::vector<std::string>& /*entries*/) {
    return {};
}

std::size_t KeptFolders::give_back() const {
    return 0;
}

}  // namespace quorvel::platform
