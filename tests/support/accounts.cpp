#include "support/accounts.hpp"

#include <pwd.h>

#include <chrono>
#include <thread>

#include "platform/process.hpp"

namespace quorvel::test {

std::string run_tool(const std::string& program, const std::vector<std::string>& args, const std::string& input) {
    platform::Streams s;
    if (!input.empty()) {
        s.in = platform::Input::Bytes;
        s.in_bytes = input;
    }
    auto r = platform::run(platform::Command{program, args, {}}, s);
    if (!r) return program + ": " + r.error().chain();
    if (!r->status.success()) return program + " failed: " + r->err + r->out;
    return {};
}

// Several test processes may do this at once: useradd and chpasswd lock the
// account files and refuse while another holds them, so both are retried.
std::string ensure_test_account(const std::string& user, const std::string& password) {
    std::string last;
    for (int attempt = 0; attempt < 20; ++attempt) {
        if (!::getpwnam(user.c_str())) {
            last = run_tool("/usr/sbin/useradd", {"-m", "-s", "/bin/sh", user});
            if (!::getpwnam(user.c_str())) {
                std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * attempt));
                continue;
            }
        }
        last = run_tool("/usr/sbin/chpasswd", {}, user + ":" + password + "\n");
        if (last.empty()) return {};
        std::this_thread::sleep_for(std::chrono::milliseconds(100 + 50 * attempt));
    }
    // useradd can report success for an account that still does not show up.
    return last.empty() ? "/usr/sbin/useradd: the account '" + user + "' does not show up" : last;
}

}  // namespace quorvel::test

namespace quorvel::test {

std::string ensure_other_user(LocalUser& user) {
    constexpr const char* k_name = "quorvelother";
    if (!::getpwnam(k_name)) {
        if (auto e = ensure_test_account(k_name, "other user 4 tests"); !e.empty()) return e;
    }
    const struct passwd* pw = ::getpwnam(k_name);
    if (!pw) return std::string("the account '") + k_name + "' does not show up";
    user = {k_name, pw->pw_uid, pw->pw_gid, pw->pw_dir};
    return {};
}

std::vector<std::string> as_user(const LocalUser& user) {
    return {"setpriv", "--reuid=" + std::to_string(user.uid), "--regid=" + std::to_string(user.gid), "--init-groups"};
}

}  // namespace quorvel::test
