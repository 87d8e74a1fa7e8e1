/*
 * Records each variable's prior value, present or absent, before set() or unset() changes it. The
 * destructor then undoes the changes, newest first.
 */
#pragma once
// Sets or unsets environment variables of the test process for one scope and
// puts the old values back afterwards.
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/environment.hpp"

namespace quorvel::test {

class ScopedEnv {
public:
    ScopedEnv() = default;
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    ~ScopedEnv() {
        // Reverse order matters when a name is saved twice: the oldest saved value is applied
        // last, so the value from before the scope wins.
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                platform::set_env(it->first.c_str(), *it->second);
            } else {
                platform::unset_env(it->first.c_str());
            }
        }
    }

    ScopedEnv& set(const std::string& name, const std::string& value) {
        save(name);
        platform::set_env(name.c_str(), value);
        return *this;
    }
    ScopedEnv& unset(const std::string& name) {
        save(name);
        platform::unset_env(name.c_str());
        return *this;
    }

private:
    void save(const std::string& name) { saved_.emplace_back(name, platform::get_env(name.c_str())); }
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace quorvel::test
