// One meaning for `exclude` on every backend: each pattern of a table is
// given to the real rsync as the ssh backend gives it, and its rclone
// translation to the real rclone, over the same sources; both must leave
// out exactly the same paths. Patterns rclone cannot be given with rsync's
// meaning are refused by configuration checking.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "config/config.hpp"
#include "platform/text.hpp"
#include "rclone/exclude_rules.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Paths = std::set<std::string>;

// Two folder sources and a file source; names at several depths, a folder
// and a file sharing a name, hidden folders, names with spaces, brackets
// and braces, an empty folder and a link.
void write_sources(const Sandbox& sb) {
    for (const char* file : {"Docs/a.tmp",
                             "Docs/x.tmp/f",
                             "Docs/node_modules/lib/x.js",
                             "Docs/proj/node_modules/lib/x.js",
                             "Docs/proj/readme",
                             "Docs/proj/build/out/o",
                             "Docs/.cache/c",
                             "Docs/sub/.cache/d",
                             "Docs/same",
                             "Docs/deep/same/f",
                             "Docs/deep/er/same",
                             "Docs/b r[1]/q",
                             "Docs/b r1",
                             "Docs/{a,b}",
                             "Docs/a",
                             "Docs/ab",
                             "Docs/y",
                             "Docs/sub/y",
                             "Docs/sub/z/y",
                             "Docs/a b.txt",
                             "Docs/keep/one",
                             "Docs/keep/in/two",
                             "Docs/Pics",
                             "Pics/y",
                             "Pics/.cache/p",
                             "Pics/sub/y",
                             "Pics/Docs/y",
                             "todo.txt"})
        sb.write(std::string("src/") + file, file);
    fs::create_directories(sb.path("src/Docs/empty"));
    fs::create_symlink("a", sb.path("src/Docs/link"));
}

const std::vector<std::string> k_sources = {"Docs", "Pics", "todo.txt"};

// What rsync sends, as the ssh backend calls it: each source by its path,
// so that the transfer's top holds the sources under their own names.
Paths rsync_paths(const Sandbox& sb, const std::vector<std::string>& patterns) {
    std::vector<std::string> args = {"-r", "-l", "--dry-run", "--out-format=%n", "--protect-args"};
    for (const auto& p : patterns) args.push_back("--exclude=" + p);
    args.emplace_back("--");
    for (const auto& s : k_sources) args.push_back(sb.path("src/" + s));
    args.push_back(sb.path("dst/"));
    const RunResult r = run_collected(platform::Command{"rsync", args, sb.env()});
    EXPECT_EQ(r.code, 0) << r.err;
    Paths paths;
    for (const auto& l : text::split_lines(r.out))
        if (!l.empty()) paths.insert(l);
    return paths;
}

// What rclone copies of the same sources with the translated rules, as the
// rclone backends call it: each source into a folder of its name.
Paths rclone_paths(const Sandbox& sb, const std::vector<std::string>& patterns) {
    Paths paths;
    for (const auto& s : k_sources) {
        const bool folder = fs::is_directory(sb.path("src/" + s));
        const rclone::SourceExcludes rules = rclone::source_excludes(patterns, s, folder);
        if (rules.whole_source) continue;
        if (!folder) {
            paths.insert(s);
            continue;
        }
        paths.insert(s + "/");
        std::vector<std::string> args = {"lsf", "-R", "--links"};
        args.insert(args.end(), rules.args.begin(), rules.args.end());
        args.push_back(sb.path("src/" + s));
        const RunResult r = run_rclone_cli(sb, args);
        EXPECT_EQ(r.code, 0) << r.err;
        for (const auto& l : text::split_lines(r.out)) {
            if (l.empty()) continue;
            // A link is listed under its stored name.
            const std::string shown = l.ends_with(".rclonelink") ? l.substr(0, l.size() - 11) : l;
            paths.insert(s + "/" + shown);
        }
    }
    return paths;
}

// The paths only one of the two programs keeps.
std::string differences(const Paths& by_rsync, const Paths& by_rclone) {
    std::string out;
    for (const auto& p : by_rsync)
        if (!by_rclone.contains(p)) out += "  only rsync keeps " + p + "\n";
    for (const auto& p : by_rclone)
        if (!by_rsync.contains(p)) out += "  only rclone keeps " + p + "\n";
    return out;
}

TEST(ExcludeMeaning, RsyncAndRcloneLeaveOutTheSamePaths) {
    Sandbox sb;
    sb.write("rclone.conf", "");
    write_sources(sb);
    const Paths everything = rsync_paths(sb, {});
    ASSERT_EQ(everything, rclone_paths(sb, {})) << differences(everything, rclone_paths(sb, {}));
    // Each row alone, then all of them together.
    const std::vector<std::vector<std::string>> rows = {
        {"*.tmp"},
        {"node_modules"},
        {".cache"},
        {"same"},
        {"same/"},
        {"/Docs/same"},
        {"/Docs/deep/same/"},
        {"deep/same"},
        {"/Docs/deep/*"},
        {"/*/y"},
        {"/**/y"},
        {"**/y"},
        {"sub/**/y"},
        {"proj/**"},
        {"/Docs/**"},
        {"keep/**/"},
        {"keep/***"},
        {"b r[1]"},
        {"b r\\[1]"},
        {"*[1]*"},
        {"{a,b}"},
        {"[!x]b"},
        {"[a-b]"},
        {"?"},
        {"a b.txt"},
        {"Pics"},
        {"/Pics"},
        {"Pics/"},
        {"todo.txt"},
        {"/todo.txt/", "/Pics/y"},
        {"Docs/y"},
        {"/Pics/Docs/y"},
        {"*/y"},
        {"*"},
        {"**"},
        {"/*"},
        {"link"},
        {"empty"},
        {"/Docs/empty/"},
        {"build/out"},
        {"proj/build"},
        {"a"},
        {"/D*/y"},
        {"/[A-E]ocs/y"},
        {"/?ics"},
        {"Doc?"},
        {"/**/Docs"},
        {"/[!D]*/sub/"},
        {"*.tmp", "node_modules", ".cache", "same/", "/Pics/sub", "b r\\[1]"},
    };
    for (const auto& row : rows) {
        const std::string shown = text::display_command("exclude", row);
        for (const auto& p : row) ASSERT_FALSE(rclone::exclude_refusal(p)) << p << ": " << *rclone::exclude_refusal(p);
        const Paths by_rsync = rsync_paths(sb, row);
        // The row leaves something out, so the comparison says something.
        EXPECT_NE(by_rsync, everything) << shown;
        const Paths by_rclone = rclone_paths(sb, row);
        EXPECT_EQ(by_rsync, by_rclone) << shown << ", rules for Docs:"
                                       << text::display_command("", rclone::source_excludes(row, "Docs", true).args)
                                       << "\n"
                                       << differences(by_rsync, by_rclone);
    }
}

// Patterns whose rsync meaning rclone cannot be given: refused for the
// rclone and ftp backends, with the pattern and the reason; the ssh backend
// hands them to rsync itself.
TEST(ExcludeMeaning, PatternsWithoutAnRcloneFormAreRefused) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"+ keep", "as a rule of its own"},
        {"- tmp", "as a rule of its own"},
        {"!", "clearing the exclude list"},
        {"a/***/b", "'***'"},
        {"***", "'***'"},
        {"[[:alpha:]]x", "named classes"},
        {"[]x]", "starts with ']'"},
        {"x[\\]]", "named classes"},
        {"[a/b]", "'/'"},
        {"[é]", "non-ASCII"},
        {"b r[[]1]", "holding '['"},
        {"a[bc", "without its closing ']'"},
        {"[]", "starts with ']'"},
        {"*\\", "ends in an escaping"},
        {"a**/b", "'**' inside the first name"},
        {"**.tmp", "'**' inside the first name"},
        {"/x**", "'**' inside the first name"},
        {"", "empty"},
        {"/", "names no file or folder"},
        {"a//b", "empty name"},
    };
    for (const auto& [pattern, why] : cases) {
        for (const config::Backend backend : {config::Backend::Rclone, config::Backend::Ftp}) {
            config::Config cfg;
            config::Target t;
            t.name = "cloud";
            t.backend = backend;
            t.host = backend == config::Backend::Ftp ? "127.0.0.1" : "";
            t.dest = "/b";
            t.sources = {"/data/Docs"};
            t.exclude = {"*.tmp", pattern};
            cfg.target.push_back(t);
            const auto st = config::validate_config(cfg);
            ASSERT_FALSE(st) << pattern;
            const std::string message = st.error().chain();
            EXPECT_TRUE(message.starts_with("target 'cloud': exclude pattern '" + pattern +
                                            "' has no rclone form with the meaning it has for rsync (" +
                                            std::string(config::file_name(backend)) + " backend): "))
                << message;
            EXPECT_NE(message.find(why), std::string::npos) << message;
            cfg.target.front().backend = config::Backend::Ssh;
            cfg.target.front().host = "127.0.0.1";
            cfg.target.front().user = "me";
            EXPECT_TRUE(config::validate_config(cfg)) << pattern;
        }
    }
}

}  // namespace
}  // namespace quorvel::test
