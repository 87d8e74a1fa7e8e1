// The parts of the environment that read the same on every system: text
// values, the home folder and "~" expansion.
#include "platform/environment.hpp"
#include "platform/text.hpp"

namespace quorvel::platform {

std::optional<std::string> get_env_text(const char* name) {
    auto v = get_env(name);
    if (!v || !text::is_valid_utf8(*v)) return std::nullopt;
    return v;
}

std::optional<std::string> home_folder() {
    for (const char* name : {"HOME", "USERPROFILE"}) {
        auto v = get_env(name);
        if (v && !v->empty()) return v;
    }
    return std::nullopt;
}

bool starts_at_home(std::string_view path) {
    return path == "~" || (path.size() >= 2 && path[0] == '~' && (path[1] == '/' || path[1] == '\\'));
}

std::string expand_home(const std::string& path) {
    auto home = home_folder();
    if (!home) return path;
    if (path == "~") return *home;
    if (starts_at_home(path)) {
        std::string out = *home;
        if (!out.empty() && out.back() != '/' && out.back() != '\\') out += path_separator();
        out += path.substr(2);
        return out;
    }
    return path;
}

}  // namespace quorvel::platform
