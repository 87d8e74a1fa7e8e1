// The pure parts of the man page and completion generator: reading the help
// text the command-line parser prints, roff escaping, the README's key table
// and the filling of the man page template.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "gen/completion.hpp"
#include "gen/help_page.hpp"
#include "gen/man_page.hpp"
#include "gen/markdown_table.hpp"
#include "gen/roff.hpp"
#include "platform/process.hpp"

using namespace quorvel::docgen;

namespace {

// The shapes the parser prints: a default with type information, a required
// option, a repeatable one, a description on the next line after a long
// left column, an option without description, a named group, subcommands.
constexpr const char* k_help = R"(Run backup for all targets
Usage: quorvel run [OPTIONS]

Options:
  -h,--help                   Print this help message and exit
  -t,--target TARGET REQUIRED 
  --dry-run                   Show what would be done
  --quiet Excludes: --progress
                              Print nothing


Ad-hoc target (no config file):
  --port PORT:INT in [0 - 65535]=22
                              Ad-hoc: SSH/FTP port
  --source SOURCES ...        Ad-hoc: a source. Repeat for several
  --backend BACKEND=ssh       Ad-hoc: backend — ssh (default), rclone or ftp

Subcommands:
  init                        Write an example config
  verify                      Test the SSH connection,
                              key and sources
)";

}  // namespace

// PORT:INT in [0 - 65535]=22 gives value PORT and default 22, with the type detail dropped.
// REQUIRED sets required, a trailing ... sets repeatable, and Excludes: fills excludes. A
// description may sit on the next line when the left column is long. Group titles lose their
// colon, and the two blank lines add no empty group. Subcommands becomes the subcommand list,
// where a wrapped description is joined with one space.
TEST(DocgenHelp, ReadsEveryShapeOfTheParsersHelp) {
    const HelpPage page = parse_help(k_help);
    EXPECT_EQ(page.description, "Run backup for all targets");
    EXPECT_EQ(page.usage, "quorvel run [OPTIONS]");
    ASSERT_EQ(page.groups.size(), 2u);
    EXPECT_EQ(page.groups[0].title, "Options");
    EXPECT_EQ(page.groups[1].title, "Ad-hoc target (no config file)");

    struct Expected {
        std::vector<std::string> names;
        std::string value, default_value;
        bool required, repeatable;
        std::string description;
    };
    const std::vector<Expected> expected = {
        {{"-h", "--help"}, "", "", false, false, "Print this help message and exit"},
        {{"-t", "--target"}, "TARGET", "", true, false, ""},
        {{"--dry-run"}, "", "", false, false, "Show what would be done"},
        {{"--quiet"}, "", "", false, false, "Print nothing"},
        {{"--port"}, "PORT", "22", false, false, "Ad-hoc: SSH/FTP port"},
        {{"--source"}, "SOURCES", "", false, true, "Ad-hoc: a source. Repeat for several"},
        {{"--backend"}, "BACKEND", "ssh", false, false, "Ad-hoc: backend — ssh (default), rclone or ftp"},
    };
    // The two groups are joined so the expected table runs across both; index 3 is then --quiet.
    std::vector<HelpOption> options = page.groups[0].options;
    options.insert(options.end(), page.groups[1].options.begin(), page.groups[1].options.end());
    ASSERT_EQ(options.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].names.back());
        EXPECT_EQ(options[i].names, expected[i].names);
        EXPECT_EQ(options[i].value, expected[i].value);
        EXPECT_EQ(options[i].default_value, expected[i].default_value);
        EXPECT_EQ(options[i].required, expected[i].required);
        EXPECT_EQ(options[i].repeatable, expected[i].repeatable);
        EXPECT_EQ(options[i].description, expected[i].description);
        EXPECT_FALSE(options[i].is_positional());
    }

    EXPECT_EQ(options[3].excludes, std::vector<std::string>{"--progress"});

    ASSERT_EQ(page.subcommands.size(), 2u);
    EXPECT_EQ(page.subcommands[0].name, "init");
    EXPECT_EQ(page.subcommands[1].name, "verify");
    EXPECT_EQ(page.subcommands[1].description, "Test the SSH connection, key and sources");
}

// roff_escape writes hyphens as \-, a backslash as \e, puts \& before a . or ' at the start of any
// line, and turns non-ASCII characters into \[u…] code points, leaving Markdown alone. roff_inline
// escapes the same way and also renders Markdown: backticks give bold, single asterisks italic,
// and double asterisks are dropped with no font change. Asterisks inside backticks stay literal,
// and an unclosed backtick runs bold to the end.
TEST(DocgenRoff, EscapesWhatRoffWouldReadAsMarkup) {
    const struct {
        const char* in;
        const char* escaped;
        const char* inline_markup;
    } cases[] = {
        {"plain text", "plain text", "plain text"},
        {"--dry-run", "\\-\\-dry\\-run", "\\-\\-dry\\-run"},
        {"a\\b", "a\\eb", "a\\eb"},
        {".starts with a dot\n'and a quote", "\\&.starts with a dot\n\\&'and a quote",
         "\\&.starts with a dot\n\\&'and a quote"},
        {"a — b ≥ 0", "a \\[u2014] b \\[u2265] 0", "a \\[u2014] b \\[u2265] 0"},
        {"`code` and **bold**", "`code` and **bold**", "\\fBcode\\fR and bold"},
        {"*(new)* `*.tmp`", "*(new)* `*.tmp`", "\\fI(new)\\fR \\fB*.tmp\\fR"},
        {"`unclosed", "`unclosed", "\\fBunclosed\\fR"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(roff_escape(c.in), c.escaped);
        EXPECT_EQ(roff_inline(c.in), c.inline_markup);
    }
}

// Only the first table after the heading counts. Text in between is skipped, the earlier table is
// ignored and the alignment row is dropped. Cells are trimmed and \| becomes a plain bar. The
// table ends at a blank line, so | c | d | is not part of it. A missing heading fails, and so does
// a heading whose section reaches the next heading before any table.
TEST(DocgenMarkdown, ReadsTheTableUnderItsHeading) {
    const std::string doc =
        "# Title\n\n| not | this |\n|---|---|\n| x | y |\n\n### Keys\n\nSome text.\n\n"
        "| key | meaning |\n|:---|---:|\n| `a` | one \\| two |\n|b|  three  |\n\nAfter.\n| c | d |\n";
    const auto rows = markdown_table(doc, "### Keys");
    ASSERT_TRUE(rows);
    const std::vector<TableRow> expected = {{"key", "meaning"}, {"`a`", "one | two"}, {"b", "three"}};
    EXPECT_EQ(*rows, expected);

    EXPECT_FALSE(markdown_table(doc, "### Missing"));
    EXPECT_FALSE(markdown_table("### Keys\n\nNo table here.\n\n## Next\n| a | b |\n", "### Keys"));
}

// The title takes the upper-cased program name, the version before the parenthesis and the part
// after the comma inside it, and NAME comes from the top-level description. The synopsis shows the
// command with its required option only. A command's -h,--help is left out of its options.
// Defaults, required and excludes become notes in parentheses. The key table's header row is
// skipped, each first cell opens a section, backticks around names are removed, and type and
// meaning cells are escaped and get inline markup.
TEST(DocgenManPage, FillsTheTemplateFromTheHelpAndTheKeyTable) {
    ManInput in;
    in.version = "quorvel 1.2.3 (abcdef0, 2026-01-02)";
    in.top = parse_help(
        "Quorvel\nUsage: quorvel [OPTIONS] SUBCOMMAND\n\nOptions:\n"
        "  -c,--config CONFIG=quorvel.toml\n                              Path to the config file\n\n"
        "Subcommands:\n  list                        List snapshots\n");
    in.commands.emplace_back("list", parse_help("List snapshots on the target\nUsage: quorvel list [OPTIONS]\n\n"
                                                "Options:\n  -h,--help                   Print help\n"
                                                "  -t,--target TARGET REQUIRED \n"
                                                "  --quiet Excludes: --progress\n"
                                                "                              Print nothing\n"));
    in.keys = {{"table", "key", "type", "default", "backends", "meaning"},
               {"top level", "`notify`", "boolean", "true", "all", "show a notification"},
               {"`[[target]]`", "`port`", "integer 0–65535", "22", "ssh, ftp", "port of the *server*"}};
    const std::string templ =
        "@TITLE@\n.SH NAME\n@NAME@\n.SH SYNOPSIS\n@SYNOPSIS@\n.SH OPTIONS\n@OPTIONS@\n"
        ".SH COMMANDS\n@COMMANDS@\n.SH CONFIGURATION\n@KEYS@\n.SH END\n";
    const auto page = man_page(templ, in);
    ASSERT_TRUE(page) << page.error().chain();
    EXPECT_EQ(*page,
              ".TH QUORVEL 1 \"2026-01-02\" \"quorvel 1.2.3\" \"User Commands\"\n"
              ".SH NAME\n"
              "quorvel \\- Quorvel\n"
              ".SH SYNOPSIS\n"
              "\\fBquorvel\\fR [\\fIglobal options\\fR] \\fBlist\\fR \\fB\\-t\\fR \\fITARGET\\fR [\\fIoptions\\fR]\n"
              ".br\n"
              "\\fBquorvel \\-\\-help\\fR | \\fBquorvel \\-\\-version\\fR\n"
              ".SH OPTIONS\n"
              ".TP\n"
              "\\fB\\-c\\fR, \\fB\\-\\-config\\fR \\fICONFIG\\fR\n"
              "Path to the config file (default: quorvel.toml)\n"
              ".SH COMMANDS\n"
              ".SS \"quorvel list [OPTIONS]\"\n"
              "List snapshots on the target\n"
              ".TP\n"
              "\\fB\\-t\\fR, \\fB\\-\\-target\\fR \\fITARGET\\fR\n"
              "(required)\n"
              ".TP\n"
              "\\fB\\-\\-quiet\\fR\n"
              "Print nothing (not with \\-\\-progress)\n"
              ".SH CONFIGURATION\n"
              ".SS \"top level\"\n"
              ".TP\n"
              "\\fBnotify\\fR\n"
              "boolean; default: true; used by: all.\n"
              ".br\n"
              "show a notification\n"
              ".SS \"[[target]]\"\n"
              ".TP\n"
              "\\fBport\\fR\n"
              "integer 0\\[u2013]65535; default: 22; used by: ssh, ftp.\n"
              ".br\n"
              "port of the \\fIserver\\fR\n"
              ".SH END\n");
}

// Every placeholder must fill a line of its own, and a missing one is named in the error. The key
// table must start with the six expected column names, so a four-column header is refused. Each
// row needs all six cells; a short row is reported by its key, backticks kept, together with its
// cell count.
TEST(DocgenManPage, RefusesATemplateOrKeyTableThatDoesNotFit) {
    ManInput in;
    in.keys = {{"table", "key", "type", "default", "backends", "meaning"}};
    const std::string full = "@TITLE@\n@NAME@\n@SYNOPSIS@\n@OPTIONS@\n@COMMANDS@\n@KEYS@\n";
    EXPECT_TRUE(man_page(full, in));

    // A placeholder inside a line, such as in a comment, does not count.
    const auto missing = man_page(".\\\" @TITLE@ is filled\n@NAME@\n@SYNOPSIS@\n@OPTIONS@\n@COMMANDS@\n@KEYS@\n", in);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "the man page template has no line @TITLE@");

    in.keys = {{"key", "type", "default", "meaning"}};
    EXPECT_FALSE(man_page(full, in));
    in.keys = {{"table", "key", "type", "default", "backends", "meaning"}, {"top level", "`notify`", "boolean"}};
    const auto short_row = man_page(full, in);
    ASSERT_FALSE(short_row);
    EXPECT_EQ(short_row.error().message(), "the key table's row of `notify` has 3 cells instead of 6");
}

namespace {

// Runs the completion function of a generated script for the words of a
// command line, the cursor in the last word, and gives COMPREPLY.
std::vector<std::string> complete_with(const std::string& script, const std::vector<std::string>& words) {
    // Bash starts without rc or profile files, so only the generated script is loaded, and it
    // reads that script from standard input. The words follow bash, which fills $0, as positional
    // parameters. COMP_CWORD is the index of the last word, and each COMPREPLY entry is printed on
    // a line of its own. A failure to run, a nonzero status or any stderr output fails the calling
    // test, and a run that did not start gives an empty reply.
    std::vector<std::string> args = {"--norc", "--noprofile", "-c",
                                     "source /dev/stdin && COMP_WORDS=(\"$@\") && "
                                     "COMP_CWORD=$((${#COMP_WORDS[@]} - 1)) && _quorvel && "
                                     "for w in \"${COMPREPLY[@]}\"; do printf '%s\\n' \"$w\"; done",
                                     "bash"};
    args.insert(args.end(), words.begin(), words.end());
    quorvel::platform::Streams streams;
    streams.in = quorvel::platform::Input::Bytes;
    streams.in_bytes = script;
    const auto done = quorvel::platform::run({"bash", args, {}}, streams);
    EXPECT_TRUE(done && done->status.success() && done->err.empty()) << (done ? done->err : done.error().chain());
    std::vector<std::string> out;
    if (!done) return out;
    std::istringstream in(done->out);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

}  // namespace

// value_words supplies choices for a value name whose help lists none, here BACKEND. The cases
// cover subcommands at the top, positional choices after schedule, filtering by the typed start,
// option names, and --mode values even when bash splits --mode=s into three words. An unknown
// command gets nothing. list's help shows only --json, yet -h and --help are offered after it too.
TEST(DocgenCompletion, OffersTheListedValuesOfPositionalsAndOptions) {
    CompletionInput in;
    in.top = parse_help(
        "Tool\nUsage: quorvel [OPTIONS] SUBCOMMAND\n\nOptions:\n  -h,--help                   Print help\n\n"
        "Subcommands:\n  schedule                    Timers\n  list                        List\n");
    in.commands.emplace_back("schedule", parse_help("Timers\nUsage: quorvel schedule [OPTIONS] action\n\n"
                                                    "Positionals:\n"
                                                    "  action ACTION:{show,install,remove} REQUIRED\n"
                                                    "                              show, install or remove\n\n"
                                                    "Options:\n  -h,--help                   Print help\n"
                                                    "  --mode MODE:{user,system}=user\n"
                                                    "                              Where the timers go\n"
                                                    "  --backend BACKEND           Backend\n"));
    in.commands.emplace_back("list", parse_help("List\nUsage: quorvel list [OPTIONS]\n\nOptions:\n"
                                                "  --json                      JSON\n"));
    in.value_words.emplace_back("BACKEND", std::vector<std::string>{"ssh", "rclone"});
    // Positionals is read as a group of its own, first here, and its {show,install,remove} becomes
    // the choices of that option.
    ASSERT_EQ(in.commands[0].second.groups.size(), 2u);
    EXPECT_EQ(in.commands[0].second.groups[0].options[0].choices,
              (std::vector<std::string>{"show", "install", "remove"}));

    const std::string script = bash_completion(in);
    using Words = std::vector<std::string>;
    const struct {
        Words line;
        Words expected;
    } cases[] = {
        {{"quorvel", ""}, {"schedule", "list"}},
        {{"quorvel", "schedule", ""}, {"show", "install", "remove"}},
        {{"quorvel", "schedule", "i"}, {"install"}},
        {{"quorvel", "schedule", "--m"}, {"--mode"}},
        {{"quorvel", "schedule", "--mode", ""}, {"user", "system"}},
        {{"quorvel", "schedule", "--mode", "=", "s"}, {"system"}},
        {{"quorvel", "schedule", "--backend", "r"}, {"rclone"}},
        {{"quorvel", "list", ""}, {"--json", "-h", "--help"}},
        {{"quorvel", "unknown", ""}, {}},
    };
    for (const auto& c : cases) {
        std::string shown;
        for (const auto& w : c.line) shown += "[" + w + "]";
        SCOPED_TRACE(shown);
        EXPECT_EQ(complete_with(script, c.line), c.expected);
    }
}

// A positional's choices appear in the synopsis as bold alternatives joined by |. Its entry shows
// an italic name with one note that gives both required and the allowed values.
TEST(DocgenManPage, ShowsTheAllowedValuesOfAPositional) {
    ManInput in;
    in.keys = {{"table", "key", "type", "default", "backends", "meaning"}};
    in.commands.emplace_back("schedule", parse_help("Timers\nUsage: quorvel schedule [OPTIONS] action\n\n"
                                                    "Positionals:\n  action ACTION:{show,install} REQUIRED\n"
                                                    "                              What to do\n"));
    const auto page = man_page("@TITLE@\n@NAME@\n@SYNOPSIS@\n@OPTIONS@\n@COMMANDS@\n@KEYS@\n", in);
    ASSERT_TRUE(page) << page.error().chain();
    EXPECT_NE(page->find("\\fBschedule\\fR \\fBshow\\fR|\\fBinstall\\fR\n"), std::string::npos) << *page;
    EXPECT_NE(page->find(".TP\n\\fIaction\\fR\nWhat to do (required; one of: show, install)\n"), std::string::npos)
        << *page;
}
