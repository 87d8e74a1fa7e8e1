#include "main/commands.hpp"
#include "main/example_config.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"

namespace quorvel::commands {

Status init_command(const std::string& config_path, const cli::Init& init) {
    // Anything at the path counts, a folder or a dangling link included; when
    // its metadata cannot be read the write below reports the real problem.
    if (!init.force && platform::path_metadata_readable(config_path)) {
        return fail(config_path + " already exists — use --force to overwrite");
    }
    if (auto written = platform::write_file(config_path, example_config_text()); !written) {
        return fail(std::move(written.error()).wrap("could not write " + config_path));
    }
    out::line("Wrote example config to " + config_path);
    out::line("Edit it, then run: quorvel run --dry-run");
    return {};
}

}  // namespace quorvel::commands
