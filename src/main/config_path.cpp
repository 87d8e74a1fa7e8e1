/*
 * Builds the ordered places to look for the configuration: the local file, the user's file when an
 * absolute XDG_CONFIG_HOME or a home folder is known, then /etc. It picks the first whose metadata
 * can be read, unless -c names one. user_config_place serves both that search and the note init
 * adds, so both agree on where the user's file lies.
 */
#include "main/config_path.hpp"

#include "platform/environment.hpp"
#include "platform/files.hpp"

namespace quorvel {

namespace {
constexpr const char* k_local_config = "quorvel.toml";
}

std::optional<std::string> user_config_place(const std::optional<std::string>& xdg_config_home,
                                             const std::optional<std::string>& home) {
    // A relative XDG_CONFIG_HOME is invalid and ignored, as the convention says.
    if (xdg_config_home && !xdg_config_home->empty() && xdg_config_home->front() == '/')
        return *xdg_config_home + "/quorvel/quorvel.toml";
    // An empty HOME counts as no home folder, so no path such as "/.config/..." is made from it.
    if (home && !home->empty()) return *home + "/.config/quorvel/quorvel.toml";
    return std::nullopt;
}

std::vector<std::string> config_places(const std::optional<std::string>& xdg_config_home,
                                       const std::optional<std::string>& home) {
    std::vector<std::string> places = {k_local_config};
    if (auto user = user_config_place(xdg_config_home, home)) places.push_back(std::move(*user));
    places.emplace_back("/etc/quorvel/quorvel.toml");
    return places;
}

std::optional<std::string> found_only_here_note(const std::string& written,
                                                const std::optional<std::string>& user_place,
                                                const std::optional<std::string>& home, const std::string& current) {
    // Any other path is read only when named with -c, which the closing
    // hint of `init` already shows.
    if (written != k_local_config) return std::nullopt;
    // Trailing slashes are trimmed but a lone "/" is kept, so "/home/a/" compares as
    // "/home/a/quorvel.toml" and the root as "/quorvel.toml", never "//quorvel.toml".
    std::string here = current;
    while (here.size() > 1 && here.back() == '/') here.pop_back();
    if (user_place && (here == "/" ? "/" : here + "/") + k_local_config == *user_place) return std::nullopt;
    std::string note = "  note: quorvel finds this file only when it runs in this folder";
    if (!user_place) return note;
    std::string shown = *user_place;
    // For example home "/home/a" turns "/home/a/.config/quorvel/quorvel.toml" into
    // "~/.config/quorvel/quorvel.toml"; a home ending in "/" is never shortened.
    if (home && !home->empty() && home->back() != '/' && shown.starts_with(*home + "/"))
        shown = "~" + shown.substr(home->size());
    return note + "; put it at " + shown + " to use it from anywhere (quorvel init --user writes it there)";
}

Result<std::string> resolve_config_path(const cli::Cli& cli) {
    if (cli.config_given) return cli.config;
    const auto places = config_places(platform::get_env("XDG_CONFIG_HOME"), platform::home_folder());
    for (const std::string& place : places) {
        // Present but unreadable still counts: loading it then says why.
        if (platform::path_metadata_readable(place)) return place;
    }
    std::string others;
    // The places after the first are joined for the message: with three places it reads "B or C",
    // with two just "B".
    for (std::size_t i = 1; i < places.size(); ++i) {
        others += i == 1 ? "" : (i + 1 == places.size() ? " or " : ", ");
        others += places[i];
    }
    return fail("could not read config: " + places.front(),
                "No such file or directory, nor " + others + " (use -c CONFIG, or quorvel init to make one)");
}

}  // namespace quorvel
