/*
 * Chooses the user and group a scheduled service runs as, and refuses a root-owned configuration
 * whose scheduled targets have sources under "~". run_as falls back to numeric ids for any name
 * that strict_name rejects. system_service_account returns run_as directly for a non-root owner;
 * for root it first searches each schedule's target for a source beginning at home.
 */
#include "schedule/service_account.hpp"

#include "platform/environment.hpp"

namespace quorvel::schedule {

namespace {

bool strict_name(const std::string& name) {
    // The name must be 1 to 31 characters. Its first character must be a letter or "_", and the
    // rest letters, digits, "_" or "-".
    if (name.empty() || name.size() > 31) return false;
    const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    if (!letter(name.front())) return false;
    for (const char c : name) {
        if (!letter(c) && !digit(c) && c != '-') return false;
    }
    return true;
}

// The source as the home folder `home` makes it: "~" alone or "~/rest".
std::string under_home(const std::string& source, const std::string& home) {
    std::string out = home;
    // "~" alone gives the home folder itself. "~/Docs" gives "Docs" after the first two
    // characters, joined with one "/": home "/root" gives "/root/Docs", and home "/" gives
    // "/Docs".
    if (source.size() > 1) {
        if (!out.ends_with('/')) out += '/';
        out += source.substr(2);
    }
    return out;
}

}  // namespace

RunAs run_as(const platform::Account& owner) {
    return {strict_name(owner.user) ? owner.user : std::to_string(owner.uid),
            strict_name(owner.group) ? owner.group : std::to_string(owner.gid)};
}

Result<RunAs> system_service_account(const platform::Account& owner, const config::Config& config,
                                     const std::vector<config::Schedule>& schedules, const std::string& config_path) {
    // Only a root-owned file can be refused; any other owner gets its own account.
    if (owner.uid != 0) return run_as(owner);
    for (const config::Schedule& s : schedules) {
        for (const config::Target& t : config.target) {
            // Schedules are matched to targets by name, and a schedule naming no target adds
            // nothing.
            if (t.name != s.target) continue;
            for (const std::string& source : t.sources) {
                if (!platform::starts_at_home(source)) continue;
                const std::string as_root = under_home(source, owner.home);
                // The first matching source found is the one reported. The message shows both the
                // source as written and the path it would become under root's home.
                return fail("refusing --system for " + config_path +
                            ": the file belongs to root, so the service would run as root, and the source " + source +
                            " of target '" + t.name + "' would be " + as_root +
                            " — chown the file to the user whose home folder is meant (the service then runs as "
                            "that user), or write the source as " +
                            as_root + " if root's own folder is meant");
            }
        }
    }
    return run_as(owner);
}

}  // namespace quorvel::schedule
