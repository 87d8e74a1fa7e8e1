/*
 * Looks up a user id with the reentrant getpwuid_r and getgrgid_r, filling an Account from the
 * passwd entry and naming its primary group.
 */
#include "platform/account.hpp"

#include <grp.h>
#include <pwd.h>

#include <vector>

namespace quorvel::platform {

std::optional<Account> account_of(long long uid) {
    // With these fixed 16 KiB buffers, an entry needing more makes the call fail: the user lookup
    // then gives no account, and the group falls back to the decimal gid.
    std::vector<char> buf(16384);
    struct passwd pw {};
    struct passwd* found = nullptr;
    if (::getpwuid_r(static_cast<uid_t>(uid), &pw, buf.data(), buf.size(), &found) != 0 || !found || !found->pw_name) {
        return std::nullopt;
    }
    Account out;
    out.uid = found->pw_uid;
    out.gid = found->pw_gid;
    out.user = found->pw_name;
    out.home = found->pw_dir ? found->pw_dir : "";
    std::vector<char> group_buf(16384);
    struct group gr {};
    struct group* group = nullptr;
    if (::getgrgid_r(found->pw_gid, &gr, group_buf.data(), group_buf.size(), &group) == 0 && group && group->gr_name) {
        out.group = group->gr_name;
    } else {
        out.group = std::to_string(found->pw_gid);
    }
    return out;
}

}  // namespace quorvel::platform
