// The man page and the bash completion made from the built program's help:
// they show every command and option the program shows, every key the
// configuration reader reads, the page renders without warnings, and the
// completion offers commands, options and the target names of the
// configuration named on the line.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

using namespace quorvel;
using test::RunResult;
using test::Sandbox;
namespace fs = std::filesystem;

namespace {

std::string read_text(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

std::string help_of(const std::vector<std::string>& args) {
    const RunResult r = test::run_collected({test::quorvel_bin(), args, {}});
    EXPECT_EQ(r.code, 0) << r.err;
    return r.out;
}

// The commands listed under "Subcommands:" of the top help.
std::vector<std::string> commands_of_help() {
    std::istringstream in(help_of({"--help"}));
    std::vector<std::string> out;
    bool listing = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ') {
            listing = line == "Subcommands:";
            continue;
        }
        std::smatch m;
        if (listing && std::regex_search(line, m, std::regex("^  (\\S+)"))) out.push_back(m[1]);
    }
    return out;
}

std::set<std::string> long_options_in(const std::string& text) {
    std::set<std::string> out;
    const std::regex option("(^|[\\s,\\[])(--[a-z][a-z0-9-]*)");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), option); it != std::sregex_iterator(); ++it) {
        out.insert((*it)[2]);
    }
    return out;
}

// "--dry-run" as roff writes it: "\-\-dry\-run".
std::string roff_dashes(const std::string& s) {
    std::string out;
    for (const char c : s) out += c == '-' ? std::string("\\-") : std::string(1, c);
    return out;
}

// The keys the configuration reader asks for (r.text_or("user"), ...), less
// the arrays of tables ([[target]], [[schedule]]), which are tables, not keys.
std::set<std::string> keys_read_by_the_parser() {
    std::set<std::string> keys;
    const std::regex call(R"(\br\.(\w+)(<[^>]*>)?\(\s*"([a-z_]+)\")");
    for (const auto& entry : fs::directory_iterator(std::string(QUORVEL_SOURCE_DIR) + "/src/config")) {
        const std::string text = read_text(entry.path().string());
        for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
            if ((*it)[1] != "tables") keys.insert((*it)[3]);
        }
    }
    return keys;
}

const std::string& man_page() {
    static const std::string text = read_text(QUORVEL_MAN_PAGE);
    return text;
}

}  // namespace

TEST(ManPage, ShowsEveryCommandAndLongOptionOfTheProgramsHelp) {
    const auto commands = commands_of_help();
    ASSERT_FALSE(commands.empty());
    std::set<std::string> options = long_options_in(help_of({"--help"}));
    for (const auto& command : commands) {
        EXPECT_NE(man_page().find(".SS \"quorvel " + command), std::string::npos) << command;
        const auto more = long_options_in(help_of({command, "--help"}));
        options.insert(more.begin(), more.end());
    }
    EXPECT_TRUE(options.contains("--dry-run"));  // the extraction itself works
    for (const auto& option : options) {
        EXPECT_NE(man_page().find("\\fB" + roff_dashes(option) + "\\fR"), std::string::npos) << option;
    }
    EXPECT_NE(man_page().find(".TH QUORVEL 1 "), std::string::npos);
}

TEST(ManPage, ListsEveryKeyTheConfigurationReaderReadsAsDoesTheReadme) {
    const auto keys = keys_read_by_the_parser();
    ASSERT_TRUE(keys.contains("crypt_salt") && keys.contains("keep_monthly") && keys.contains("enabled"));
    const std::string readme = read_text(std::string(QUORVEL_SOURCE_DIR) + "/README.md");
    for (const auto& key : keys) {
        EXPECT_NE(man_page().find(".TP\n\\fB" + roff_dashes(key) + "\\fR\n"), std::string::npos) << key;
        EXPECT_NE(readme.find("| `" + key + "` |"), std::string::npos) << key;
    }
}

TEST(ManPage, RendersWithoutWarnings) {
    const RunResult r = test::run_collected({"groff", {"-man", "-Tutf8", "-ww", "-z", QUORVEL_MAN_PAGE}, {}});
    // groff-base is one of the test packages (scripts/install-deps.sh test): never skipped.
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
}

namespace {

// Runs the completion function in `cwd` for the words of a command line, the
// cursor in the last word, and gives COMPREPLY.
std::vector<std::string> complete(const std::string& cwd, const std::vector<std::string>& words) {
    std::vector<std::string> args = {"--norc",
                                     "--noprofile",
                                     "-c",
                                     "cd \"$1\" && source \"$2\" && shift 2 && COMP_WORDS=(\"$@\") && "
                                     "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _quorvel && "
                                     "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
                                     "bash",
                                     cwd,
                                     QUORVEL_COMPLETION};
    args.insert(args.end(), words.begin(), words.end());
    const RunResult r = test::run_collected({"bash", args, {}});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    std::vector<std::string> out;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

// Target names in the forms such files are written in, and names that are
// not target names: in a sub-table, a schedule, a comment.
constexpr const char* k_config = R"(notify = false

[[target]]
name = "nas"   # the NAS
host = "192.168.1.50"

[target.retention]
name = "not-a-target"
keep_last = 3

[[ target ]]
  name = 'lit one'
# name = "commented"

[[schedule]]
name = "nightly"
target = "nas"

[[target]]
name = "esc\"q"
)";

constexpr const char* k_other_config = R"([[target]]
name = "offsite"
)";

}  // namespace

TEST(Completion, OffersCommandsOptionsAndTargetNamesOfTheConfigurationOnTheLine) {
    Sandbox box;
    box.write("quorvel.toml", k_config);
    box.write("conf/other.toml", k_other_config);
    using Words = std::vector<std::string>;
    const std::vector<std::string> all_targets = {"nas", "lit\\ one", "esc\\\"q"};
    const struct {
        Words line;
        std::vector<std::string> expected;
    } cases[] = {
        {{"quorvel", "-t", "nas", "ru"}, {"run"}},
        {{"quorvel", "run", "-t", ""}, all_targets},
        {{"quorvel", "list", "--target", "l"}, {"lit\\ one"}},
        {{"quorvel", "check", "--target", "=", "n"}, {"nas"}},
        {{"quorvel", "-c", "conf/other.toml", "prune", "-t", ""}, {"offsite"}},
        {{"quorvel", "--config", "=", "conf/other.toml", "run", "--target", "="}, {"offsite"}},
        {{"quorvel", "run", "-c", "conf/other.toml", "-t", ""}, {"offsite"}},
        {{"quorvel", "-c", "missing.toml", "run", "-t", ""}, {}},
        {{"quorvel", "run", "--backend", ""}, {"ssh", "rclone", "ftp"}},
        {{"quorvel", "run", "--host", ""}, {}},
        {{"quorvel", "run", "-t", "nas", "--dry"}, {"--dry-run"}},
        {{"quorvel", "-c", "conf/"}, {"conf/other.toml"}},
        {{"quorvel", "--vers"}, {"--version"}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& w : c.line) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(complete(box.root(), c.line), c.expected);
    }
}

TEST(Completion, FollowsTheProgramsHelpForEveryCommand) {
    Sandbox box;
    const auto commands = commands_of_help();
    EXPECT_EQ(complete(box.root(), {"quorvel", ""}), commands);
    for (const auto& command : commands) {
        SCOPED_TRACE(command);
        const auto offered = complete(box.root(), {"quorvel", command, "--"});
        const std::string help = help_of({command, "--help"});
        for (const auto& option : long_options_in(help)) {
            // Options named in a description (such as "--backend rclone") are offered where they exist.
            if (help.find("  " + option) == std::string::npos && help.find("," + option) == std::string::npos) {
                continue;
            }
            EXPECT_NE(std::ranges::find(offered, option), offered.end()) << option;
        }
        EXPECT_NE(std::ranges::find(offered, "--config"), offered.end());
    }
}
