#include <string_view>

#include "main/commands.hpp"
#include "main/config_path.hpp"
#include "main/example_config.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "ssh/remote.hpp"

namespace quorvel::commands {

namespace {

// The path as the closing hint shows it on a shell line: quoted when it holds
// anything but the characters a shell leaves alone.
std::string shell_word(const std::string& path) {
    constexpr std::string_view k_plain = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-+=.,/:@%";
    if (!path.empty() && path.find_first_not_of(k_plain) == std::string::npos) return path;
    return ssh::shell_quote(path);
}

}  // namespace

Status init_command(const std::string& config_path, const cli::Init& init) {
    // Anything at the path counts, a folder or a dangling link included; when
    // its metadata cannot be read the write below reports the real problem.
    if (!init.force && platform::path_metadata_readable(config_path)) {
        return fail(config_path + " already exists — use --force to overwrite");
    }
    if (const std::string parent = platform::parent_of(config_path);
        !parent.empty() && !platform::path_metadata_readable(parent)) {
        // The user's configuration folder is private, as the file is.
        const auto access = init.user ? platform::Access::OwnerOnly : platform::Access::AsUmaskAllows;
        if (auto made = platform::create_folders(parent, access); !made) {
            return fail(std::move(made.error()).wrap("could not write " + config_path));
        }
    }
    // The file will hold passwords: readable by its owner only.
    if (auto written = platform::write_file(config_path, example_config_text(), platform::Access::OwnerOnly);
        !written) {
        return fail(std::move(written.error()).wrap("could not write " + config_path));
    }
    out::line("Wrote example config to " + config_path);
    const auto home = platform::home_folder();
    if (auto note = found_only_here_note(config_path, user_config_place(platform::get_env("XDG_CONFIG_HOME"), home),
                                         home, platform::absolute_path(".").value_or("")))
        out::line(*note);
    // Without -c the commands read ./quorvel.toml first, then the user's
    // file; any other path must be named again.
    const std::string config_flag = config_path == "quorvel.toml" || init.user ? "" : " -c " + shell_word(config_path);
    out::line("Edit it, then run: quorvel" + config_flag + " run --dry-run");
    return {};
}

}  // namespace quorvel::commands
