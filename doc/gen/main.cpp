// Makes the man page and the bash completion of the built program:
//
//   quorvel-docgen PROGRAM TEMPLATE README MAN_OUT COMPLETION_OUT
//
// runs `PROGRAM --version`, `PROGRAM --help` and `PROGRAM COMMAND --help` for
// every command the help lists, reads the configuration key table of README,
// and writes the man page from TEMPLATE and the completion script.
#include <fmt/format.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/backends.hpp"
#include "gen/completion.hpp"
#include "gen/man_page.hpp"
#include "platform/files.hpp"
#include "platform/lowercase.hpp"
#include "platform/process.hpp"

using namespace quorvel;

namespace {

constexpr std::string_view k_key_heading = "### Configuration keys";

// Builds the command line only for error messages. A non-zero exit fails with its code and
// captured stderr, so a broken help stops generation instead of yielding empty sections.
Result<std::string> output_of(const std::string& program, std::vector<std::string> args) {
    std::string shown = program;
    for (const auto& a : args) shown += " " + a;
    auto done = platform::run({program, std::move(args), {}}, platform::collected());
    if (!done) return fail(std::move(done.error()).wrap("could not run " + shown));
    if (!done->status.success())
        return fail(fmt::format("{} failed (exit {}): {}", shown, done->status.display_code(), done->err));
    return std::move(done->out);
}

// "Quorvel — snapshot backup ..." reads "snapshot backup ..." after the name.
std::string without_program_name(std::string description) {
    // Tries the em dash before the hyphen and compares the name in lowercase, so "QUORVEL - x"
    // also gives "x"; without a match the description stays whole.
    for (const std::string_view dash : {" — ", " - "}) {
        const auto at = description.find(dash);
        if (at != std::string::npos && text::to_lower(description.substr(0, at)) == "quorvel") {
            return description.substr(at + dash.size());
        }
    }
    return description;
}

Status generate(const std::string& program, const std::string& templ_path, const std::string& readme_path,
                const std::string& man_path, const std::string& completion_path) {
    auto version = output_of(program, {"--version"});
    if (!version) return fail(std::move(version.error()));
    auto top_text = output_of(program, {"--help"});
    if (!top_text) return fail(std::move(top_text.error()));

    docgen::ManInput man;
    while (!version->empty() && version->back() == '\n') version->pop_back();
    man.version = *version;
    man.top = docgen::parse_help(*top_text);
    man.top.description = without_program_name(man.top.description);
    // Without commands, the synopsis and command sections would be empty, so this is treated as a
    // failure.
    if (man.top.subcommands.empty()) return fail("the help of " + program + " lists no commands");
    // Each command's help is fetched in the top help's order, which sets the order of the synopsis
    // lines and command subsections.
    for (const auto& sub : man.top.subcommands) {
        auto text = output_of(program, {sub.name, "--help"});
        if (!text) return fail(std::move(text.error()));
        man.commands.emplace_back(sub.name, docgen::parse_help(*text));
    }

    auto readme = platform::read_file(readme_path);
    if (!readme) return fail(std::move(readme.error()));
    auto keys = docgen::markdown_table(*readme, k_key_heading);
    if (!keys) return fail(fmt::format("{} has no table under \"{}\"", readme_path, k_key_heading));
    man.keys = std::move(*keys);

    auto templ = platform::read_file(templ_path);
    if (!templ) return fail(std::move(templ.error()));
    auto page = docgen::man_page(*templ, man);
    if (!page) return fail(std::move(page.error()).wrap("could not make the man page"));

    // The completion gets the same parsed pages as the man page, so both describe the same
    // commands and options.
    docgen::CompletionInput completion{man.top, man.commands, {}};
    // Values named BACKEND complete to the backend names from the configuration code.
    completion.value_words.emplace_back("BACKEND", config::backend_names());

    // Every step that can fail runs before this line, so a failure leaves both outputs unwritten;
    // if this write fails, the completion is not written either.
    if (auto s = platform::write_file(man_path, *page); !s) return s;
    return platform::write_file(completion_path, docgen::bash_completion(completion));
}

}  // namespace

int main(int argc, char** argv) {
    // Exit status 2 means a wrong argument count and 1 means failed generation.
    if (argc != 6) {
        std::fputs("usage: quorvel-docgen PROGRAM TEMPLATE README MAN_OUT COMPLETION_OUT\n", stderr);
        return 2;
    }
    const auto done = generate(argv[1], argv[2], argv[3], argv[4], argv[5]);
    if (!done) {
        std::fprintf(stderr, "quorvel-docgen: %s\n", done.error().chain().c_str());
        return 1;
    }
    return 0;
}
