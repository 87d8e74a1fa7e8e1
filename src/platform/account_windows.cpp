// Windows form: files carry no POSIX owner here (see file_owner_windows.cpp),
// so no account is looked up.
#include "platform/account.hpp"

namespace quorvel::platform {

std::optional<Account> account_of(long long /*uid*/) {
    return std::nullopt;
}

}  // namespace quorvel::platform
