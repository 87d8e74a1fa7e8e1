// `ls` on every backend with the real programs: a tree with names that a
// shell, rsync's wildcards or an option parser would misread is backed up
// over the loopback sshd (key and password login), into a local rclone
// folder, an encrypted one and onto the real FTP server, and listed back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <thread>

#include "platform/text.hpp"
#include "snapshots/naming.hpp"
#include "support/backends.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// The files of the tree (below src/tree), with their contents.
const std::vector<std::pair<std::string, std::string>> k_files = {
    {"a b.txt", "hello"},      {"it's \"q\".txt", "quotes"}, {"$(touch pwned)", "dollar"},  {"-lead", "dash"},
    {"café ✓.txt", "unicode"}, {"[x]*?.txt", "wild"},        {"sub/deep.txt", "deep deep"},
};

// What `ls -t T tree` shows, without the times: type, size and path.
const Lines k_tree = {
    "- 6 tree/$(touch pwned)", "- 4 tree/-lead",      "- 4 tree/[x]*?.txt",
    "- 5 tree/a b.txt",        "- 7 tree/café ✓.txt", "d - tree/empty/",
    "- 6 tree/it's \"q\".txt", "l 7 tree/link",       "d - tree/sub/",
};

class Ls : public BackendTest {
protected:
    void SetUp() override {
        for (const auto& [name, content] : k_files) sb.write("src/tree/" + name, content);
        fs::create_directories(sb.path("src/tree/empty"));
        fs::create_symlink("a b.txt", sb.path("src/tree/link"));
        start_backend({.crypt_password = "ls ✓ secret"});
        QUORVEL_REQUIRE_BACKEND(*backend);
        sb.write("cfg/quorvel.toml", config(sb.path("src/tree")));
    }

    [[nodiscard]] std::string config(const std::string& source) const {
        return "notify = false\n" + backend->target_block("site", {source});
    }

    // Without a terminal, as from a timer: the password login goes through askpass.
    [[nodiscard]] RunResult quorvel(const Lines& args) const {
        Lines all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return run_with_prefix(sb, {"setsid", "--wait"}, all);
    }

    // A backup; returns once the clock has left its snapshot's second.
    std::string backup() const {
        const RunResult r = quorvel({"run", "-t", "site"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        const std::string head = "snapshot ";
        const auto at = r.out.rfind(head);
        const std::string name = at == std::string::npos ? "" : r.out.substr(at + head.size(), 19);
        EXPECT_TRUE(snapshots::is_snapshot_name(name)) << r.out;
        while (snapshots::snapshot_timestamp() <= name) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return name;
    }

    // The lines of an `ls` after its header as "type size path", each
    // checked for the fixed-width form.
    [[nodiscard]] static Lines shown(const RunResult& r, const std::string& header) {
        Lines lines = text::split_lines(r.out);
        EXPECT_FALSE(lines.empty());
        if (lines.empty()) return {};
        EXPECT_EQ(lines.front(), header);
        Lines out;
        static const std::regex form(R"(([-dl?]) +([0-9]+|-)  (\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)  (.+))");
        for (std::size_t i = 1; i < lines.size(); ++i) {
            std::smatch m;
            EXPECT_TRUE(std::regex_match(lines[i], m, form)) << lines[i];
            // The path starts in the same column on every line.
            EXPECT_EQ(lines[i].size() - m[4].length(), 37U) << lines[i];
            if (m.size() == 5) out.push_back(m[1].str() + " " + m[2].str() + " " + m[4].str());
        }
        return out;
    }
};

TEST_P(Ls, ListsEveryBackendAlike) {
    sb.write("src/tree/old.txt", "only in the first snapshot");
    const std::string first = backup();
    fs::remove(sb.path("src/tree/old.txt"));
    const std::string second = backup();
    const std::string header = "Snapshot " + second + " of site (";

    // The snapshot root: one entry per source.
    RunResult r = quorvel({"ls", "-t", "site"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with(header)) << r.out;
    const std::string root_header = text::split_lines(r.out).front();
    EXPECT_EQ(shown(r, root_header), Lines{"d - tree/"});

    // A folder: its own entries, sorted, links as links.
    r = quorvel({"ls", "-t", "site", "tree"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(shown(r, root_header.substr(0, root_header.size() - 1) + ", tree:"), k_tree);

    // Recursive, from the root, and from a path given with extra slashes.
    Lines all = {"d - tree/"};
    for (const auto& line : k_tree) {
        all.push_back(line);
        if (line == "d - tree/sub/") all.emplace_back("- 9 tree/sub/deep.txt");
    }
    r = quorvel({"ls", "-t", "site", "-R"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(shown(r, root_header), all);
    r = quorvel({"ls", "-t", "site", "--recursive", "/tree//sub/"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(shown(r, root_header.substr(0, root_header.size() - 1) + ", tree/sub:"), Lines{"- 9 tree/sub/deep.txt"});

    // A path naming a file (or a link) lists that one entry; the empty folder nothing.
    for (const std::string& line : {"- 4 tree/[x]*?.txt", "- 6 tree/$(touch pwned)", "- 4 tree/-lead", "l 7 tree/link",
                                    "- 7 tree/café ✓.txt", "- 6 tree/it's \"q\".txt"}) {
        const std::string path = line.substr(4);
        r = quorvel({"ls", "-t", "site", path});
        ASSERT_EQ(r.code, 0) << path << r.out << r.err;
        EXPECT_EQ(shown(r, root_header.substr(0, root_header.size() - 1) + ", " + path + ":"), Lines{line});
    }
    r = quorvel({"ls", "-t", "site", "tree/empty"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.ends_with(":\n(empty)\n")) << r.out;
    EXPECT_FALSE(fs::exists(sb.path("pwned")));

    // An older snapshot by name.
    r = quorvel({"ls", "-t", "site", "-s", first, "tree/old.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  tree/old.txt\n"), std::string::npos) << r.out;

    // JSON: the whole tree with exact names, sizes and types.
    r = quorvel({"ls", "-t", "site", "-R", "--json", "tree/"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const auto doc = nlohmann::json::parse(r.out);
    EXPECT_EQ(doc["target"], "site");
    EXPECT_EQ(doc["snapshot"], second);
    EXPECT_EQ(doc["path"], "tree");
    Lines listed;
    for (const auto& e : doc["entries"]) {
        listed.push_back(e["type"].get<std::string>() + " " + std::to_string(e["size"].get<int>()) + " " +
                         e["path"].get<std::string>());
        EXPECT_TRUE(std::regex_match(e["modified"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
            << e;
    }
    EXPECT_EQ(listed,
              (Lines{"file 6 tree/$(touch pwned)", "file 4 tree/-lead", "file 4 tree/[x]*?.txt", "file 5 tree/a b.txt",
                     "file 7 tree/café ✓.txt", "folder 0 tree/empty", "file 6 tree/it's \"q\".txt", "link 7 tree/link",
                     "folder 0 tree/sub", "file 9 tree/sub/deep.txt"}));

    // What is not there is an error, never an empty listing.
    r = quorvel({"ls", "-t", "site", "-s", "2000-01-01T00-00-00"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "error: no snapshot 2000-01-01T00-00-00 on target 'site'\n");
    EXPECT_EQ(r.out, "");
    for (const std::string& path : {"tree/nope", "nope", "tree/a b.txt/x", "tree/old.txt", "tree/a*"}) {
        r = quorvel({"ls", "-t", "site", "-R", path});
        EXPECT_EQ(r.code, 1) << path << r.out << r.err;
        EXPECT_EQ(r.err, "error: no such path '" + path + "' in snapshot " + second + "\n");
        EXPECT_EQ(r.out, "");
    }
}

class LsNotUtf8 : public Ls {};

// A name that is not UTF-8 is shown in one form on ssh and rclone alike (as
// rclone lists it: U+FFFD for each such byte), never as the raw byte.
TEST_P(LsNotUtf8, ShowsTheNameAlikeOnEveryBackend) {
    sb.write("src/tree/bad\xffname.txt", "x");
    backup();
    const RunResult r = quorvel({"ls", "-t", "site", "tree"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  tree/bad\uFFFDname.txt\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find('\xff'), std::string::npos) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, LsNotUtf8, ::testing::Values(BackendKind::SshKey, BackendKind::Local),
                         backend_case_name);

class RealNames : public Ls {};

// A name with a line feed, and one that is not UTF-8, are found by `ls` and
// given back by `restore` under their real names on every backend (rclone
// shows the one as "␊" and the other with U+FFFD), alone and with their
// folder, byte for byte.
TEST_P(RealNames, LsAndRestoreTakeTheRealName) {
    const Lines names = {"tree/a\nb.txt", "tree/bad\xffname.txt"};
    sb.write("src/" + names[0], "line feed\n");
    sb.write("src/" + names[1], "not utf-8\n");
    backup();
    for (const std::string& name : names) {
        RunResult r = quorvel({"ls", "-t", "site", name});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        r = quorvel({"restore", "-t", "site", "--to", sb.path("one"), name});
        ASSERT_EQ(r.code, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("  restored 1 file(s), 0 skipped (already there), 0 failed\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(sb.read("one/" + name), sb.read("src/" + name));
    }
    const RunResult r = quorvel({"restore", "-t", "site", "--to", sb.path("all"), "tree"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(" 0 failed\n"), std::string::npos) << r.out;
    for (const std::string& name : names) EXPECT_EQ(sb.read("all/" + name), sb.read("src/" + name));
}

INSTANTIATE_TEST_SUITE_P(Backends, RealNames,
                         ::testing::Values(BackendKind::SshKey, BackendKind::Local, BackendKind::LocalCrypt,
                                           BackendKind::Ftp),
                         backend_case_name);

class ChosenBy : public Ls {
protected:
    // `quorvel -c CONFIG ARGS` started in `cwd`.
    [[nodiscard]] RunResult quorvel_in(const std::string& cwd, const Lines& args) const {
        Lines all = {"-c", sb.path("cfg/quorvel.toml")};
        all.insert(all.end(), args.begin(), args.end());
        return run_with_prefix(sb, {"setsid", "--wait"}, all, {}, cwd);
    }
};

// `-s` takes `latest` and the start of one snapshot's name in `ls`, `restore`
// and `check`; a start shared by several names is an error naming them. `ls`
// and `restore` take a source's file as this machine names it: below "~",
// absolute, or from the current folder.
TEST_P(ChosenBy, SnapshotNameStartAndTheSourcesOwnPaths) {
    fs::create_directories(sb.home());
    fs::rename(sb.path("src/tree"), sb.home() + "/tree");
    sb.write("cfg/quorvel.toml", config("~/tree"));
    sb.write("home/tree/old.txt", "only in the first snapshot");
    const std::string first = backup();
    fs::remove(sb.home() + "/tree/old.txt");
    const std::string second = backup();
    const auto differ = static_cast<std::size_t>(std::ranges::mismatch(first, second).in1 - first.begin());
    const std::string shared = first.substr(0, differ);
    const std::string first_start = first.substr(0, differ + 1);
    const std::string second_start = second.substr(0, differ + 1);

    RunResult r = quorvel({"ls", "-t", "site", "-s", "latest", "tree/sub"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("Snapshot " + second + " of site (")) << r.out;
    r = quorvel({"ls", "-t", "site", "-s", first_start, "tree/old.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(r.out.starts_with("Snapshot " + first + " of site (")) << r.out;
    r = quorvel({"restore", "-t", "site", "-s", first_start, "--to", sb.path("back"), "tree/old.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(sb.read("back/tree/old.txt"), "only in the first snapshot");
    for (const std::string& given : {second_start, std::string("latest")}) {
        r = quorvel({"check", "-t", "site", "-s", given});
        EXPECT_EQ(r.code, 0) << given << r.out << r.err;
        EXPECT_NE(r.out.find("== site — verifying snapshot " + second + " =="), std::string::npos) << given << r.out;
    }

    const std::string ambiguous =
        "'" + shared + "' matches 2 snapshots on target 'site': " + second + ", " + first + " — give more of the name";
    for (const Lines& args : {Lines{"ls", "-t", "site", "-s", shared},
                              Lines{"restore", "-t", "site", "-s", shared, "--to", sb.path("none")},
                              Lines{"check", "-t", "site", "-s", shared}}) {
        r = quorvel(args);
        EXPECT_EQ(r.code, 1) << args[0] << r.out << r.err;
        EXPECT_NE(r.err.find(ambiguous), std::string::npos) << args[0] << r.err;
    }
    EXPECT_FALSE(fs::exists(sb.path("none")));
    r = quorvel({"ls", "-t", "site", "-s", "1999"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "error: no snapshot 1999 on target 'site'\n");

    // The source's own paths, as the shell leaves them.
    r = quorvel({"ls", "-t", "site", "~/tree/sub"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find(", tree/sub:\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  tree/sub/deep.txt\n"), std::string::npos) << r.out;
    r = quorvel({"restore", "-t", "site", "-s", first_start, "--to", sb.path("abs"), sb.home() + "/tree/old.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(sb.read("abs/tree/old.txt"), "only in the first snapshot");
    r = quorvel_in(sb.home() + "/tree/sub",
                   {"restore", "-t", "site", "--to", sb.path("rel"), "deep.txt", "../a b.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(sb.read("rel/tree/sub/deep.txt"), "deep deep");
    EXPECT_EQ(sb.read("rel/tree/a b.txt"), "hello");
    // A path in the snapshot's form reads as before, also from inside a source.
    r = quorvel_in(sb.home() + "/tree", {"ls", "-t", "site", "tree/sub/deep.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  tree/sub/deep.txt\n"), std::string::npos) << r.out;
    // A place below home that no source holds is said to be one.
    for (const std::string& command : {"ls", "restore"}) {
        Lines args = {command, "-t", "site", "~/Pictures/x.jpg"};
        if (command == "restore") args.insert(args.end(), {"--to", sb.path("none")});
        r = quorvel(args);
        EXPECT_EQ(r.code, 1) << command << r.out << r.err;
        EXPECT_EQ(r.err,
                  "error: '~/Pictures/x.jpg' is in none of the sources of target 'site' (~/tree) — give a path "
                  "inside one of them, or the path as `ls` shows it\n")
            << command;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, ChosenBy, ::testing::Values(BackendKind::SshKey, BackendKind::Local),
                         backend_case_name);

INSTANTIATE_TEST_SUITE_P(Backends, Ls,
                         ::testing::Values(BackendKind::SshKey, BackendKind::SshPassword, BackendKind::Local,
                                           BackendKind::LocalCrypt, BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test
