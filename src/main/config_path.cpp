#include "main/config_path.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace quorvel {

namespace {
constexpr const char* k_local_config = "quorvel.toml";
}

std::vector<std::string> config_places(const std::optional<std::string>& xdg_config_home,
                                       const std::optional<std::string>& home) {
    std::vector<std::string> places = {k_local_config};
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the convention says.
    if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/') {
        places.push_back(*xdg_config_home + "/quorvel/quorvel.toml");
    } else if (home && !home->empty()) {
        places.push_back(*home + "/.config/quorvel/quorvel.toml");
    }
    places.emplace_back("/etc/quorvel/quorvel.toml");
    return places;
}

Result<std::string> resolve_config_path(const cli::Cli& cli) {
    if (cli.config_given) return cli.config;
    const auto places = config_places(platform::get_env("XDG_CONFIG_HOME"), platform::home_folder());
    for (const std::string& place : places) {
        // Present but unreadable still counts: loading it then says why.
        if (platform::path_metadata_readable(place)) return place;
    }
    std::string others;
    for (std::size_t i = 1; i < places.size(); ++i) {
        others += i == 1 ? "" : (i + 1 == places.size() ? " or " : ", ");
        others += places[i];
    }
    return fail("could not read config: " + places.front(),
                "No such file or directory, nor " + others + " (use -c CONFIG, or quorvel init to make one)");
}

}  // namespace quorvel
