// `restore` against the real programs, one parameterised test per backend:
// ssh with a key and with a password (real sshd, ssh, rsync), a local rclone
// folder, an encrypted one, and the real FTP server. A tree with awkward
// names, a link, an empty folder, modes and a set modification time is backed
// up, then given back whole, as a single file and as a single folder, and
// compared byte for byte with what each backend keeps.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <regex>
#include <thread>

#include "support/backends.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

// This file's names for the local rclone backends in its test names.
const BackendCase k_rclone_local{BackendKind::Local, "RcloneLocal"};
const BackendCase k_rclone_crypt{BackendKind::LocalCrypt, "RcloneCrypt"};

// Names a remote shell, a wildcard matcher or an option parser could take
// for something else; two of them differ only by a pattern that matches the
// other.
const Lines k_names = {"a file.txt", "it's \"quoted\".txt", "$(touch pwned).txt", "-leading.txt",
                       "é ñ 中.txt", "brackets [1].txt",    "brackets 1.txt"};

std::string random_bytes(std::size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(gen());
    return s;
}

std::string read_all(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct Keeps {
    bool modes = false;
    bool times = false;
};

// Every entry below `root`, relative, with what can be compared of it.
struct Node {
    char type = 'f';  // f file, d folder, l link
    std::string content;
    fs::perms mode{};
    long long mtime = 0;
};
std::map<std::string, Node> scan(const std::string& root) {
    std::map<std::string, Node> nodes;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        Node n;
        const auto status = it->symlink_status();
        const std::string rel = it->path().lexically_relative(root).generic_string();
        if (fs::is_symlink(status)) {
            n.type = 'l';
            n.content = fs::read_symlink(it->path()).string();
        } else if (fs::is_directory(status)) {
            n.type = 'd';
        } else {
            n.content = read_all(it->path());
            n.mode = status.permissions();
            n.mtime =
                std::chrono::duration_cast<std::chrono::seconds>(it->last_write_time().time_since_epoch()).count();
        }
        nodes.emplace(rel, n);
    }
    return nodes;
}

void expect_same_tree(const std::string& original, const std::string& restored, Keeps keeps) {
    const auto want = scan(original);
    const auto got = scan(restored);
    Lines want_names, got_names;
    for (const auto& [name, node] : want) want_names.push_back(name);
    for (const auto& [name, node] : got) got_names.push_back(name);
    ASSERT_EQ(got_names, want_names);
    for (const auto& [name, w] : want) {
        SCOPED_TRACE(name);
        const Node& g = got.at(name);
        EXPECT_EQ(g.type, w.type);
        EXPECT_EQ(g.content, w.content);
        if (w.type != 'f') continue;
        if (keeps.modes) EXPECT_EQ(g.mode, w.mode);
        if (keeps.times) EXPECT_EQ(g.mtime, w.mtime);
    }
}

class Restore : public BackendTest {
protected:
    void SetUp() override {
        start_backend({.ftp_dest_slash = true, .crypt_password = "restore ✓ pass", .crypt_salt = "s4lt"});
        QUORVEL_REQUIRE_BACKEND(*backend);
        write_tree();
        write_config();
    }

    [[nodiscard]] bool ssh() const { return backend->ssh(); }
    [[nodiscard]] Keeps keeps() const { return {ssh(), !backend->ftp()}; }

    void write_tree() const {
        sb.write("src/docs/plain.txt", "plain\n", 0644);
        for (std::size_t i = 0; i < k_names.size(); ++i) sb.write("src/docs/" + k_names[i], k_names[i] + "\n", 0644);
        sb.write("src/docs/sub/secret.bin", random_bytes(100 << 10, 1), 0600);
        sb.write("src/docs/sub/run.sh", "#!/bin/sh\necho hi\n", 0755);
        fs::create_directories(sb.path("src/docs/empty"));
        fs::create_symlink("plain.txt", sb.path("src/docs/link"));
        fs::last_write_time(sb.path("src/docs/plain.txt"),
                            fs::file_time_type::clock::now() - std::chrono::hours(24 * 400));
    }

    void write_config() const {
        sb.write("cfg/quorvel.toml", "notify = false\n" + backend->target_block("site", {sb.path("src/docs")}));
    }

    // Without a terminal (setsid), as the askpass road of password logins needs.
    [[nodiscard]] RunResult quorvel(const Lines& args) const {
        Lines all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return run_with_prefix(sb, {"setsid", "--wait"}, all);
    }
    [[nodiscard]] RunResult restore(const Lines& args) const {
        Lines all = {"restore", "-t", "site"};
        all.insert(all.end(), args.begin(), args.end());
        return quorvel(all);
    }

    [[nodiscard]] std::size_t history_lines() const {
        if (!fs::exists(sb.path("cfg/history.jsonl"))) return 0;
        return lines(sb.read("cfg/history.jsonl")).size();
    }
};

TEST_P(Restore, GivesBackWhatTheBackendKept) {
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;

    // All of it, into a folder that does not exist yet.
    const RunResult all = restore({"--to", sb.path("out/all")});
    ASSERT_EQ(all.code, 0) << all.out << all.err;
    EXPECT_NE(all.out.find("  restored 11 file(s), 0 skipped (already there), 0 failed\n"), std::string::npos)
        << all.out;
    expect_same_tree(sb.path("src"), sb.path("out/all"), keeps());
    EXPECT_FALSE(fs::exists(sb.path("pwned")));
    EXPECT_FALSE(fs::exists(sb.path("cfg/pwned")));

    // One file whose name is also a pattern, and one folder: only they, in their place.
    const RunResult file = restore({"--to", sb.path("out/one"), "docs/brackets [1].txt"});
    ASSERT_EQ(file.code, 0) << file.out << file.err;
    EXPECT_EQ(tree(sb.path("out/one")), (Lines{"docs/", "docs/brackets [1].txt"}));
    EXPECT_EQ(sb.read("out/one/docs/brackets [1].txt"), "brackets [1].txt\n");
    const RunResult folder = restore({"--to", sb.path("out/sub"), "/docs/sub/"});
    ASSERT_EQ(folder.code, 0) << folder.out << folder.err;
    EXPECT_EQ(tree(sb.path("out/sub")), (Lines{"docs/", "docs/sub/", "docs/sub/run.sh", "docs/sub/secret.bin"}));
    EXPECT_EQ(sb.read("out/sub/docs/sub/secret.bin"), sb.read("src/docs/sub/secret.bin"));

    // An existing file is kept and counted, unless --overwrite.
    sb.write("out/one/docs/brackets [1].txt", "mine\n");
    const RunResult kept = restore({"--to", sb.path("out/one"), "docs"});
    ASSERT_EQ(kept.code, 0) << kept.out << kept.err;
    EXPECT_NE(kept.out.find("  restored 10 file(s), 1 skipped (already there), 0 failed\n"), std::string::npos)
        << kept.out;
    EXPECT_EQ(sb.read("out/one/docs/brackets [1].txt"), "mine\n");
    sb.write("out/one/docs/brackets [1].txt", "mine\n");
    const RunResult replaced = restore({"--to", sb.path("out/one"), "--overwrite", "docs/brackets [1].txt"});
    ASSERT_EQ(replaced.code, 0) << replaced.out << replaced.err;
    EXPECT_NE(replaced.out.find("  restored 1 file(s), 0 skipped (already there), 0 failed\n"), std::string::npos)
        << replaced.out;
    EXPECT_EQ(sb.read("out/one/docs/brackets [1].txt"), "brackets [1].txt\n");
    EXPECT_EQ(tree(sb.path("out/one")), tree(sb.path("out/all")));  // no staging folder left

    // A dry run names what it would restore and writes nothing.
    const std::size_t logged = history_lines();
    const RunResult dry = restore({"--to", sb.path("out/dry"), "--dry-run", "docs/sub"});
    ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
    EXPECT_NE(dry.out.find("  would restore 2 file(s), 0 skipped (already there)\n"), std::string::npos) << dry.out;
    EXPECT_NE(dry.out.find("secret.bin\n"), std::string::npos) << dry.out;
    EXPECT_FALSE(fs::exists(sb.path("out/dry")));
    EXPECT_EQ(history_lines(), logged);

    // A snapshot or path that is not there.
    const RunResult no_snapshot = restore({"--to", sb.path("out/x"), "-s", "2001-01-01T00-00-00"});
    EXPECT_EQ(no_snapshot.code, 1);
    EXPECT_NE(no_snapshot.err.find("error: no snapshot 2001-01-01T00-00-00 on target 'site'"), std::string::npos)
        << no_snapshot.err;
    const RunResult no_path = restore({"--to", sb.path("out/x"), "docs/nope.txt"});
    EXPECT_EQ(no_path.code, 1);
    EXPECT_NE(no_path.err.find("error: no such path 'docs/nope.txt' in snapshot "), std::string::npos) << no_path.err;
    EXPECT_FALSE(fs::exists(sb.path("out/x/docs")));

    // Restores are in the history, never as backups.
    const std::string history = sb.read("cfg/history.jsonl");
    EXPECT_NE(history.find("\"op\":\"restore\",\"target\":\"site\",\"ok\":true"), std::string::npos) << history;
    EXPECT_NE(history.find("\"op\":\"restore\",\"target\":\"site\",\"ok\":false"), std::string::npos) << history;
    const RunResult status = quorvel({"status"});
    EXPECT_EQ(status.out.find("no such path"), std::string::npos) << status.out;
}

INSTANTIATE_TEST_SUITE_P(Backends, Restore,
                         ::testing::Values(BackendKind::SshKey, BackendKind::SshPassword, k_rclone_local,
                                           k_rclone_crypt, BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The size of the first file below `folder` whose name holds `part` (0 when none).
std::uintmax_t partial_size(const std::string& folder, const std::string& part) {
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->path().filename().string().find(part) == std::string::npos) continue;
        std::error_code size_ec;
        const auto size = fs::file_size(it->path(), size_ec);
        if (!size_ec) return size;
    }
    return 0;
}

class RestoreInterrupted : public Restore {};

// Stopped half-way through a big file (Ctrl-C, then everything killed), a
// restore leaves no file under its final name that is only partly written;
// the next restore completes it and leaves no staging folder behind.
TEST_P(RestoreInterrupted, LeavesNoPartFileUnderItsFinalName) {
    become_subreaper();
    const std::string big = random_bytes(4 << 20, 9);
    sb.write("src/docs/big.bin", big);
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    std::string config = sb.read("cfg/quorvel.toml");
    sb.write("cfg/quorvel.toml", config + "bwlimit = \"1M\"\n");

    for (const int sig : {SIGINT, SIGKILL}) {
        SCOPED_TRACE(sig);
        BackgroundRun run;
        ASSERT_TRUE(run.start(sb, "restore" + std::to_string(sig),
                              {"-c", "cfg/quorvel.toml", "restore", "-t", "site", "--to", sb.path("out")}));
        bool halfway = false;
        for (int i = 0; i < 3000 && !halfway && !run.finished(); ++i) {
            const auto size = partial_size(sb.path("out"), "big.bin");
            halfway = size > 0 && size < big.size();
            if (!halfway) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_TRUE(halfway) << "the transfer never got half-way";
        if (sig == SIGINT) {
            run.signal(SIGINT);
            const Ended ended = run.wait();
            EXPECT_NE(ended.code, 0) << ended.out << ended.err;
        } else {
            run.signal_group(SIGKILL);
            run.wait();
        }
        EXPECT_TRUE(run.wait_group_empty(std::chrono::seconds(30)));
        EXPECT_FALSE(fs::exists(sb.path("out/docs/big.bin")));
    }

    sb.write("cfg/quorvel.toml", config);
    const RunResult next = restore({"--to", sb.path("out")});
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_EQ(sb.read("out/docs/big.bin"), big);
    expect_same_tree(sb.path("src"), sb.path("out"), keeps());
}

INSTANTIATE_TEST_SUITE_P(Backends, RestoreInterrupted, ::testing::Values(BackendKind::SshKey, k_rclone_local),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The summary line of a restore's output ("  restored ...", or "  would
// restore ..." in a dry run).
std::string summary(const std::string& out) {
    for (const auto& line : lines(out))
        if (line.starts_with("  restored ") || line.starts_with("  would restore ")) return line;
    return "";
}

class RestoreProgress : public Restore {
protected:
    // rsync's total progress line, or rclone's statistics lines.
    [[nodiscard]] bool shows_progress(const RunResult& r) const {
        if (ssh()) return std::regex_search(r.out, std::regex(R"(\d+%.*\(xfr#\d+, to-chk=0/\d+\))"));
        return std::regex_search(r.err, std::regex(R"(NOTICE: +[0-9.]+ \w+ / [0-9.]+ \w+, \d+%, .*ETA)"));
    }
};

// With --progress the tools' live progress is shown, the files come back
// byte for byte, and the counts are those of a restore without it, also for
// names that read like progress lines.
TEST_P(RestoreProgress, ShowsLiveProgressAndCountsTheSame) {
    sb.write("src/docs/big.bin", random_bytes(3 << 20, 5));
    sb.write("src/docs/      3,000,000  99%   52.40MBs    0:00:00 (xfr#1, to-chk=0", "p\n");
    sb.write("src/docs/ 1.027 MiB, 36%, 0 Bs, ETA - exists", "q\n");
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;

    const RunResult plain = restore({"--to", sb.path("out/plain")});
    ASSERT_EQ(plain.code, 0) << plain.out << plain.err;
    EXPECT_EQ(summary(plain.out), "  restored 14 file(s), 0 skipped (already there), 0 failed");
    EXPECT_FALSE(shows_progress(plain)) << plain.out << plain.err;
    EXPECT_EQ(plain.out.find("--info=progress2"), std::string::npos) << plain.out;
    EXPECT_EQ(plain.out.find("--stats"), std::string::npos) << plain.out;

    const RunResult shown = restore({"--to", sb.path("out/shown"), "--progress"});
    ASSERT_EQ(shown.code, 0) << shown.out << shown.err;
    EXPECT_TRUE(shows_progress(shown)) << shown.out << shown.err;
    EXPECT_NE(shown.out.find(ssh() ? " --info=progress2 " : " --stats=1s --stats-one-line --stats-log-level=NOTICE "),
              std::string::npos)
        << shown.out;
    EXPECT_EQ(summary(shown.out), summary(plain.out)) << shown.out;
    expect_same_tree(sb.path("src"), sb.path("out/shown"), keeps());

    // Again into the same folder: every file is kept, and counted as such.
    const RunResult again = restore({"--to", sb.path("out/shown"), "--progress"});
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(summary(again.out), "  restored 0 file(s), 14 skipped (already there), 0 failed") << again.out;
    const RunResult plain_again = restore({"--to", sb.path("out/plain")});
    EXPECT_EQ(summary(plain_again.out), summary(again.out)) << plain_again.out;

    // A dry run with progress still writes nothing and counts the same.
    const RunResult dry = restore({"--to", sb.path("out/dry"), "--dry-run", "--progress", "docs"});
    ASSERT_EQ(dry.code, 0) << dry.out << dry.err;
    EXPECT_EQ(summary(dry.out), "  would restore 14 file(s), 0 skipped (already there)") << dry.out;
    EXPECT_NE(dry.out.find("(dry run: nothing restored)"), std::string::npos) << dry.out;
    EXPECT_FALSE(fs::exists(sb.path("out/dry")));

    const RunResult quiet = restore({"--to", sb.path("out/q"), "--progress", "--quiet"});
    EXPECT_EQ(quiet.code, 2) << quiet.out << quiet.err;
    EXPECT_EQ(quiet.out, "");
    EXPECT_FALSE(fs::exists(sb.path("out/q")));
}

INSTANTIATE_TEST_SUITE_P(Backends, RestoreProgress, ::testing::Values(BackendKind::SshKey, k_rclone_local),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// A folder outside every --to that the snapshots point their links at: a
// restore must leave it as it was.
class RestoreStaysInside : public Restore {
protected:
    void SetUp() override {
        Restore::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        sb.write("elsewhere/victim.txt", "precious\n", 0644);
        sb.write("elsewhere/keep/a.txt", "a\n", 0644);
        before = listing(sb.path("elsewhere"));
    }

    // Every entry below the folder with its type, mode and a hash of its
    // contents, one line each.
    [[nodiscard]] static std::string listing(const std::string& root) {
        std::string text;
        for (const auto& [name, node] : scan(root))
            text += name + " " + node.type + " " + std::to_string(static_cast<int>(node.mode)) + " " +
                    std::to_string(std::hash<std::string>{}(node.content)) + "\n";
        return text;
    }
    void expect_elsewhere_unchanged() const { EXPECT_EQ(listing(sb.path("elsewhere")), before); }

    [[nodiscard]] bool rclone() const { return !ssh(); }

    std::string before;
};

// A link that R already holds where the snapshot has a real folder (as an
// earlier restore of a snapshot holding that link leaves it) is never gone
// through: without --overwrite the folder is refused, named, and counted;
// with it the link itself is replaced by the folder.
TEST_P(RestoreStaysInside, PlantedLinkInTheTargetFolderIsNeverFollowed) {
    for (int i = 0; i < 3; ++i) sb.write("src/docs/evil/f" + std::to_string(i) + ".txt", "f\n");
    sb.write("src/docs/evil/victim.txt", "from the snapshot\n");
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;

    fs::create_directories(sb.path("out/docs"));
    fs::create_directory_symlink(sb.path("elsewhere"), sb.path("out/docs/evil"));
    const RunResult kept = restore({"--to", sb.path("out"), "docs"});
    expect_elsewhere_unchanged();
    EXPECT_TRUE(fs::is_symlink(sb.path("out/docs/evil")));
    // rsync refuses to go through it as well ("failed to stat …: Too many
    // levels of symbolic links") and counts the folder as kept.
    EXPECT_EQ(kept.code, 1) << kept.out << kept.err;
    EXPECT_EQ(summary(kept.out), rclone() ? "  restored 11 file(s), 0 skipped (already there), 4 failed"
                                          : "  restored 11 file(s), 1 skipped (already there), 4 failed")
        << kept.out;
    EXPECT_NE(kept.err.find("error: 4 file(s) could not be restored"), std::string::npos) << kept.err;
    if (rclone()) {
        EXPECT_NE(kept.err.find("  could not restore docs/evil/ and everything in it: docs/evil is a link; not "
                                "restoring through it\n"),
                  std::string::npos)
            << kept.err;
    }
    EXPECT_EQ(sb.read("out/docs/plain.txt"), "plain\n");

    const RunResult replaced = restore({"--to", sb.path("out"), "--overwrite", "docs"});
    ASSERT_EQ(replaced.code, 0) << replaced.out << replaced.err;
    expect_elsewhere_unchanged();
    EXPECT_FALSE(fs::is_symlink(sb.path("out/docs/evil")));
    EXPECT_EQ(sb.read("out/docs/evil/victim.txt"), "from the snapshot\n");
    expect_same_tree(sb.path("src"), sb.path("out"), keeps());
}

INSTANTIATE_TEST_SUITE_P(Backends, RestoreStaysInside,
                         ::testing::Values(BackendKind::SshKey, k_rclone_local, k_rclone_crypt, BackendKind::Ftp),
                         backend_case_name);

class RestoreCraftedSnapshot : public RestoreStaysInside {
protected:
    // Puts "docs/evil.rclonelink" (a link to the folder outside) and a real
    // folder "docs/evil/" of many files into the snapshot, as a hostile
    // server would: on the FTP server's disk, or through the crypt remote.
    void craft(const std::string& snapshot) const {
        sb.write("crafted/evil.rclonelink", sb.path("elsewhere"));
        sb.write("crafted/evil/victim.txt", "crafted\n");
        for (int i = 0; i < 15; ++i) sb.write("crafted/evil/f" + std::to_string(i) + ".txt", "crafted\n");
        const std::string docs = "site/" + snapshot + "/docs";
        if (!backend->encrypted()) ASSERT_TRUE(fs::is_directory(backend->dest_on_disk() + "/" + docs)) << docs;
        backend->copy_into_dest(sb.path("crafted"), docs);
    }
};

// A snapshot holding a link and a real folder of one name never gets the
// folder's files written through the link: the link is refused and named,
// the folder restored inside R. Repeated, since rclone copies several files
// at once and a link made among them was a race.
TEST_P(RestoreCraftedSnapshot, LinkAndFolderOfOneNameNeverWriteOutside) {
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    craft(completed_snapshot(backup.out));
    if (HasFatalFailure()) return;

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const std::string to = sb.path("out/" + std::to_string(round));
        for (const bool overwrite : {false, true}) {
            Lines args = {"--to", to};
            if (overwrite) args.emplace_back("--overwrite");
            const RunResult r = restore(args);
            expect_elsewhere_unchanged();
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_NE(r.err.find("  could not restore docs/evil: the snapshot holds a link and also a folder or "
                                 "file of this name; the link is not restored\n"),
                      std::string::npos)
                << r.err;
            EXPECT_EQ(summary(r.out), "  restored 27 file(s), 0 skipped (already there), 1 failed") << r.out;
            EXPECT_TRUE(fs::is_directory(fs::symlink_status(to + "/docs/evil")));
            EXPECT_EQ(sb.read(to.substr(sb.root().size() + 1) + "/docs/evil/victim.txt"), "crafted\n");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, RestoreCraftedSnapshot, ::testing::Values(k_rclone_crypt, BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

constexpr std::string_view k_owner_only_line = "  modes not kept by this backend: files restored owner-only\n";

// Every file and folder below `root` (and `root` itself) whose mode lets its
// group or others in, as "path mode" lines.
Lines open_to_others(const std::string& root) {
    Lines found;
    const auto check = [&](const fs::path& path) {
        const auto status = fs::symlink_status(path);
        if (fs::is_symlink(status)) return;
        if ((status.permissions() & (fs::perms::group_all | fs::perms::others_all)) != fs::perms::none)
            found.push_back(path.string() + " " + std::to_string(static_cast<int>(status.permissions())));
    };
    check(root);
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) check(it->path());
    return found;
}

fs::perms mode_of(const std::string& path) {
    return fs::symlink_status(path).permissions();
}

std::size_t occurrences(const std::string& text, std::string_view part) {
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class RestorePrivate : public Restore {};

// A private folder and key, backed up and given back under the usual umask
// (022): what quorvel and rclone create on this machine is the owner's only
// where the backend keeps no modes, and says so once; ssh gives back the
// modes themselves.
TEST_P(RestorePrivate, PrivateFilesStayPrivate) {
    sb.write("src/docs/secret/id_ed25519", "private key\n", 0600);
    fs::permissions(sb.path("src/docs/secret"), fs::perms::owner_all);
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    if (backend->rclone_local()) EXPECT_EQ(open_to_others(backend->dest_on_disk()), Lines{});

    const RunResult r = restore({"--to", sb.path("out")});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    if (ssh()) {
        EXPECT_EQ(occurrences(r.out, k_owner_only_line), 0U) << r.out;
        EXPECT_EQ(mode_of(sb.path("out/docs/secret")), fs::perms::owner_all);
        EXPECT_EQ(mode_of(sb.path("out/docs/secret/id_ed25519")), fs::perms::owner_read | fs::perms::owner_write);
        expect_same_tree(sb.path("src"), sb.path("out"), keeps());
        return;
    }
    EXPECT_EQ(occurrences(r.out, k_owner_only_line), 1U) << r.out;
    EXPECT_EQ(open_to_others(sb.path("out")), Lines{});
    EXPECT_EQ(mode_of(sb.path("out/docs/secret")), fs::perms::owner_all);
    EXPECT_EQ(mode_of(sb.path("out/docs/secret/id_ed25519")), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(mode_of(sb.path("out/docs/plain.txt")), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(sb.read("out/docs/secret/id_ed25519"), "private key\n");
}

INSTANTIATE_TEST_SUITE_P(Backends, RestorePrivate,
                         ::testing::Values(BackendKind::SshKey, k_rclone_local, k_rclone_crypt, BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test

namespace quorvel::test {
namespace {

// The three counts of a restore's summary line ("  restored R file(s), S
// skipped (already there), F failed"); all -1 when there is none.
struct Summary {
    long long restored = -1, skipped = -1, failed = -1;
};
Summary counts_of(const std::string& out) {
    std::smatch m;
    const std::regex line(R"(\n  restored (\d+) file\(s\), (\d+) skipped \(already there\), (\d+) failed\n)");
    if (!std::regex_search(out, m, line)) return {};
    return {std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3])};
}

std::size_t files_below(const std::string& root) {
    std::size_t n = 0;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec))
        if (!it->is_directory()) ++n;
    return n;
}

class RestoreFullDisk : public Restore {};

// A restore onto a disk that fills up (a 2 MiB tmpfs, a 3 MiB file) fails
// and puts no file in place that is shorter than the snapshot's copy, and
// counts each file once; once there is room, the next restore gives back
// what is missing, the big file whole.
TEST_P(RestoreFullDisk, PutsNoShortFileInPlaceAndTheRetryCompletesIt) {
    const std::string big = random_bytes(3 << 20, 11);
    sb.write("src/docs/big.bin", big);
    const RunResult backup = quorvel({"run"});
    ASSERT_EQ(backup.code, 0) << backup.out << backup.err;
    const std::size_t in_snapshot = 12;  // the tree's 11 entries and big.bin

    const std::string out = sb.path("out");
    fs::create_directories(out);
    ASSERT_EQ(::mount("tmpfs", out.c_str(), "tmpfs", 0, "size=2m"), 0) << "mounting a tmpfs needs root";
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{out};

    const RunResult full = restore({"--to", out});
    EXPECT_EQ(full.code, 1) << full.out << full.err;
    EXPECT_FALSE(fs::exists(out + "/docs/big.bin")) << full.out << full.err;
    for (const auto& entry : tree(out)) EXPECT_FALSE(entry.starts_with(".quorvel-restore")) << entry;
    const std::size_t placed = files_below(out);
    if (!ssh()) {  // rsync stops at the first write that fails, with no summary
        const Summary first = counts_of(full.out);
        EXPECT_EQ(first.restored, static_cast<long long>(placed)) << full.out;
        EXPECT_EQ(first.restored + first.skipped + first.failed, static_cast<long long>(in_snapshot)) << full.out;
        EXPECT_NE(full.err.find("  could not restore docs/big.bin: "), std::string::npos) << full.err;
    }

    ASSERT_EQ(::mount("tmpfs", out.c_str(), "tmpfs", MS_REMOUNT, "size=16m"), 0);
    const RunResult retry = restore({"--to", out});
    ASSERT_EQ(retry.code, 0) << retry.out << retry.err;
    EXPECT_TRUE(sb.read("out/docs/big.bin") == big) << "big.bin differs from the snapshot's";
    expect_same_tree(sb.path("src"), out, keeps());
    const Summary second = counts_of(retry.out);
    EXPECT_EQ(second.restored, static_cast<long long>(in_snapshot - placed)) << retry.out;
    EXPECT_EQ(second.skipped, static_cast<long long>(placed)) << retry.out;
    EXPECT_EQ(second.failed, 0) << retry.out;
}

// rclone writes the restored files with its local backend whatever the
// target's remote (FTP and crypt give the same short file), so one rclone case
// serves them all.
INSTANTIATE_TEST_SUITE_P(Backends, RestoreFullDisk, ::testing::Values(BackendKind::SshKey, k_rclone_local),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test
