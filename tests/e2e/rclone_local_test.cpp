// Backups of an rclone target with an empty host: a folder on the local disk.
// Through the built binary's ad-hoc `run`, with the real rclone.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "rclone/addressing.hpp"
#include "rclone/probe.hpp"
#include "rclone/rclone.hpp"
#include "support/backends.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace fs = std::filesystem;
using namespace quorvel;
using namespace quorvel::test;
using Lines = std::vector<std::string>;

namespace {

// The local time `seconds` from now in the snapshot pattern.
std::string timestamp_in(int seconds) {
    const std::time_t t = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()) + seconds;
    std::tm tm{};
    ::localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H-%M-%S", &tm);
    return buf;
}

// Drops the capabilities that let root read and delete whatever it likes, so
// that file modes stop rclone the way they stop everybody else.
const std::vector<std::string> k_without_root_powers = {"setpriv", "--bounding-set", "-dac_override,-dac_read_search"};

class RcloneLocal : public ::testing::Test {
protected:
    void SetUp() override {
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        fs::create_directories(dest());
    }

    std::string dest() const { return sb.path("backups"); }
    std::string root() const { return dest() + "/adhoc"; }

    std::vector<std::string> args(bool dry_run = false) const {
        std::vector<std::string> a = {"run", "--backend", "rclone", "--host", "", "--dest", dest() + "/"};
        for (const char* source : {"src/docs", "src/notes.txt"}) {
            a.emplace_back("--source");
            a.push_back(sb.path(source));
        }
        if (dry_run) a.emplace_back("--dry-run");
        return a;
    }

    config::Target target() const {
        config::Target t;
        t.name = "adhoc";
        t.backend = config::Backend::Rclone;
        t.dest = dest();
        t.sources = {sb.path("src/docs"), sb.path("src/notes.txt")};
        return t;
    }

    std::vector<std::string> folders() const {
        ProcessEnvScope env(sb);
        auto f = rclone::list_snapshot_folders(target());
        return f ? *f : std::vector<std::string>{"<listing failed>"};
    }

    Sandbox sb;
};

}  // namespace

TEST_F(RcloneLocal, BacksUpFoldersAndFilesWithTheMarkerFirstAndLast) {
    const auto r = sb.run(args());
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string s = completed_snapshot(r.out);
    ASSERT_FALSE(s.empty()) << r.out;
    const std::string snap = root() + "/" + s;
    EXPECT_EQ(r.out,
              joined_lines({
                  "== adhoc (rclone " + root() + ") ==",
                  "  marker " + snap + ".incomplete written",
                  "$ rclone copy -v --links --create-empty-src-dirs -- " + sb.path("src/docs") + " " + snap + "/docs",
                  "$ rclone copyto -v -- " + sb.path("src/notes.txt") + " " + snap + "/notes.txt",
                  "  marker " + snap + ".incomplete removed",
                  "snapshot " + s + " complete",
              }));
    EXPECT_EQ(tree(root()), (Lines{s + "/", s + "/docs/", s + "/docs/a.txt", s + "/docs/sub/", s + "/docs/sub/b.txt",
                                   s + "/notes.txt"}));
    EXPECT_EQ(sb.read(root() + "/" + s + "/docs/sub/b.txt"), "bravo bravo\n");
    EXPECT_EQ(folders(), (Lines{s}));
}

TEST_F(RcloneLocal, DryRunShowsTheCopiesAndWritesNothing) {
    const auto r = sb.run(args(true));
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // The name is printed with the commands; take it from the first copy line.
    const std::string marker =
        "$ rclone copy --dry-run -v --links --create-empty-src-dirs -- " + sb.path("src/docs") + " " + root() + "/";
    const auto at = r.out.find(marker);
    ASSERT_NE(at, std::string::npos) << r.out;
    const std::string s = r.out.substr(at + marker.size(), 19);
    const std::string snap = root() + "/" + s;
    EXPECT_EQ(r.out, joined_lines({
                         "== adhoc (rclone " + root() + ") ==",
                         "$ rclone copy --dry-run -v --links --create-empty-src-dirs -- " + sb.path("src/docs") + " " +
                             snap + "/docs",
                         "$ rclone copyto --dry-run -v -- " + sb.path("src/notes.txt") + " " + snap + "/notes.txt",
                         "(dry run: no snapshot created)",
                     }));
    EXPECT_TRUE(tree(dest()).empty());
}

// Two runs of one target in the same second used to get the same name, and
// the second wrote the marker of the first, finished snapshot. Names already
// on the destination are never taken again.
TEST_F(RcloneLocal, NoTwoSnapshotsShareAName) {
    // Complete snapshots named after this second and the next two.
    std::vector<std::string> existing;
    for (int k = 0; k <= 2; ++k) {
        existing.push_back(timestamp_in(k));
        sb.write(root() + "/" + existing.back() + "/docs/old.txt", "old\n");
    }
    const auto first = sb.run(args());
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const auto second = sb.run(args());
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    const std::string a = completed_snapshot(first.out), b = completed_snapshot(second.out);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    EXPECT_NE(a, b);
    for (const auto& name : existing) {
        EXPECT_NE(a, name);
        EXPECT_NE(b, name);
        EXPECT_EQ(sb.read(root() + "/" + name + "/docs/old.txt"), "old\n");
    }
    // Every snapshot is complete and listed; no marker is left anywhere.
    auto listed = folders();
    std::sort(listed.begin(), listed.end());
    auto expected = existing;
    expected.push_back(a);
    expected.push_back(b);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    for (const auto& entry : tree(root())) EXPECT_FALSE(entry.ends_with(".incomplete")) << entry;
}

// A copy that fails half-way leaves its marker: the partial snapshot is never
// listed. The next run removes older interrupted snapshots before its
// transfer and completes the newest one in place (a local folder keeps
// modification times, so rclone tells changed files from unchanged ones
// there). A clean-up that cannot remove a snapshot warns, keeps its marker,
// and does not fail the backup.
TEST_F(RcloneLocal, InterruptedRunIsHiddenAndCompletedByTheNextRun) {
    const auto good = sb.run(args());
    ASSERT_EQ(good.code, 0) << good.out << good.err;
    const std::string s1 = completed_snapshot(good.out);

    // A destination that cannot take a file (here the file size limit: rclone
    // gets "file too large" writing it) makes the copy fail after other files
    // were copied.
    const std::string big(32768, 'x');
    sb.write("src/docs/secret.txt", big);
    const auto broken = run_with_prefix(sb, {"prlimit", "--fsize=16384"}, args());
    ASSERT_EQ(broken.code, 1) << broken.out << broken.err;
    EXPECT_NE(broken.err.find("error: rclone failed (exit "), std::string::npos) << broken.err;
    EXPECT_EQ(completed_snapshot(broken.out), "");
    const auto touch = broken.out.find("  marker " + root() + "/");
    ASSERT_NE(touch, std::string::npos);
    const std::string s2 = broken.out.substr(touch + ("  marker " + root() + "/").size(), 19);
    EXPECT_TRUE(fs::exists(root() + "/" + s2 + ".incomplete"));
    EXPECT_TRUE(fs::exists(root() + "/" + s2 + "/docs/a.txt"));  // partly written
    EXPECT_EQ(folders(), (Lines{s1}));

    // A run that stopped before copying anything left only its marker. A third
    // interrupted snapshot cannot be deleted (a folder without write permission).
    sb.write(root() + "/2020-01-01T00-00-00.incomplete", "");
    sb.write(root() + "/2020-01-02T00-00-00.incomplete", "");
    sb.write(root() + "/2020-01-02T00-00-00/docs/stuck.txt", "stuck");
    ::chmod((root() + "/2020-01-02T00-00-00/docs").c_str(), 0555);
    EXPECT_EQ(folders(), (Lines{s1}));
    // What the interrupted snapshot holds but the sources no longer have goes.
    sb.write(root() + "/" + s2 + "/docs/gone.txt", "gone");

    const auto next = run_with_prefix(sb, k_without_root_powers, args());
    ::chmod((root() + "/2020-01-02T00-00-00/docs").c_str(), 0755);
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    const std::string s3 = completed_snapshot(next.out);
    EXPECT_NE(next.out.find("  removed 1 interrupted snapshot(s)\n  resuming interrupted snapshot " + s2 + "\n"),
              std::string::npos)
        << next.out;
    EXPECT_NE(next.out.find("$ rclone moveto " + root() + "/" + s2 + " " + root() + "/" + s3 + "\n"), std::string::npos)
        << next.out;
    EXPECT_NE(next.out.find("$ rclone sync -v --links --create-empty-src-dirs -- " + sb.path("src/docs")),
              std::string::npos)
        << next.out;
    EXPECT_NE(
        next.err.find("  warning: could not remove interrupted snapshot 2020-01-02T00-00-00: Permission denied\n"),
        std::string::npos)
        << next.err;
    EXPECT_FALSE(fs::exists(root() + "/" + s2));
    EXPECT_FALSE(fs::exists(root() + "/" + s2 + ".incomplete"));
    EXPECT_FALSE(fs::exists(root() + "/2020-01-01T00-00-00.incomplete"));
    EXPECT_TRUE(fs::exists(root() + "/2020-01-02T00-00-00.incomplete"));  // still hides what is left
    auto expected = tree(root() + "/" + s1);
    expected.push_back("docs/secret.txt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(tree(root() + "/" + s3), expected) << "the same entries as a fresh copy";
    EXPECT_EQ(sb.read(root() + "/" + s3 + "/docs/secret.txt"), big);
    EXPECT_FALSE(fs::exists(root() + "/" + s3 + "/docs/gone.txt"));
    auto listed = folders();
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (Lines{s1, s3}));
}

// A file that cannot be read and one whose name rclone takes for a stored
// link ("*.rclonelink", which it fails to read as one) stop no backup: the
// snapshot holds every other file, lists, and both are named; the run exits
// 3. With both dealt with, the next run is a plain success.
TEST_F(RcloneLocal, UnreadableFilesMakeAPartialSnapshotThatLists) {
    const std::string secret = sb.path("src/docs/secret.txt");
    const std::string link_named = sb.path("src/docs/x.rclonelink");
    sb.write("src/docs/secret.txt", "hidden");
    ::chmod(secret.c_str(), 0);
    sb.write("src/docs/x.rclonelink", "not a link");
    const auto partial = run_with_prefix(sb, k_without_root_powers, args());
    ::chmod(secret.c_str(), 0644);
    EXPECT_EQ(partial.code, 3) << partial.out << partial.err;
    const Lines listed = folders();
    ASSERT_EQ(listed.size(), 1u) << partial.out << partial.err;
    const std::string s1 = listed[0];
    EXPECT_FALSE(fs::exists(root() + "/" + s1 + ".incomplete"));
    EXPECT_NE(partial.out.find("snapshot " + s1 + " made without 2 unreadable file(s)\n"), std::string::npos)
        << partial.out;
    EXPECT_NE(partial.err.find("  warning: 2 file(s) could not be read and are not in snapshot " + s1 + ":\n"),
              std::string::npos)
        << partial.err;
    EXPECT_NE(partial.err.find("\n    " + secret + "\n"), std::string::npos) << partial.err;
    EXPECT_NE(partial.err.find("\n    " + link_named + "\n"), std::string::npos) << partial.err;
    EXPECT_NE(partial.err.find("\nerror: snapshot " + s1 + " backed up in part: 2 file(s) could not be read: "),
              std::string::npos)
        << partial.err;
    const auto stored = tree(root() + "/" + s1);
    EXPECT_NE(std::find(stored.begin(), stored.end(), "docs/a.txt"), stored.end());
    EXPECT_NE(std::find(stored.begin(), stored.end(), "notes.txt"), stored.end());
    for (const auto& entry : stored)
        EXPECT_TRUE(!entry.starts_with("docs/secret") && !entry.starts_with("docs/x.")) << entry;

    fs::remove(link_named);
    const auto fixed = run_with_prefix(sb, k_without_root_powers, args());
    ASSERT_EQ(fixed.code, 0) << fixed.out << fixed.err;
    EXPECT_EQ(sb.read(root() + "/" + completed_snapshot(fixed.out) + "/docs/secret.txt"), "hidden");
}

TEST_F(RcloneLocal, CheckComparesByHash) {
    const auto r = sb.run(args());
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string s = completed_snapshot(r.out);
    ProcessEnvScope env(sb);
    auto same = rclone::check_snapshot_rclone(target(), s);
    ASSERT_TRUE(same) << same.error().chain();
    EXPECT_EQ(*same, 0u);

    // Same size, same time, other content; and a new file.
    const auto mtime = fs::last_write_time(sb.path("src/docs/a.txt"));
    std::ofstream(sb.path("src/docs/a.txt"), std::ios::trunc) << "ALPHA\n";
    fs::last_write_time(sb.path("src/docs/a.txt"), mtime);
    sb.write("src/docs/new.txt", "new\n");
    auto changed = rclone::check_snapshot_rclone(target(), s);
    ASSERT_TRUE(changed) << changed.error().chain();
    EXPECT_EQ(*changed, 2u);

    // A snapshot that is not there: every source file is missing from it.
    auto missing = rclone::check_snapshot_rclone(target(), "2020-01-01T00-00-00");
    ASSERT_TRUE(missing) << missing.error().chain();
    EXPECT_EQ(*missing, 3u);
}

// What a local folder, plain or encrypted, is known to support without asking
// is what rclone reports for it.
TEST_F(RcloneLocal, KnownFeaturesAreWhatRcloneReports) {
    ProcessEnvScope env(sb);
    for (const bool encrypted : {false, true}) {
        config::Target t = target();
        if (encrypted) t.crypt_password = "correct horse";
        const auto probed = rclone::probe_features(rclone::feature_remote(t), rclone::rclone_env(t));
        const auto known = rclone::destination_features(t);
        ASSERT_TRUE(probed && known) << encrypted;
        EXPECT_EQ(known->copy, probed->copy) << encrypted;
        EXPECT_EQ(known->dir_move, probed->dir_move) << encrypted;
        EXPECT_EQ(known->precision_ns, probed->precision_ns) << encrypted;
        EXPECT_EQ(known->hashes.empty(), probed->hashes.empty()) << encrypted;
        for (const auto& hash : known->hashes)
            EXPECT_NE(std::find(probed->hashes.begin(), probed->hashes.end(), hash), probed->hashes.end()) << hash;
    }
}

// A local folder is listed and marked by quorvel itself, and its features
// are known without asking: rclone starts for the copies alone, also when a
// previous snapshot is there (a local folder has no server-side copy).
TEST_F(RcloneLocal, RcloneStartsOnlyForTheCopies) {
    sb.add_tool("rclone",
                "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + sb.path("calls.log") + "'\nexec /usr/bin/rclone \"$@\"\n");
    const auto first = sb.run(args());
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_EQ(sb.read("calls.log"), "copy\ncopyto\n");
    const auto second = sb.run(args());
    ASSERT_EQ(second.code, 0) << second.out << second.err;
    EXPECT_EQ(sb.read("calls.log"), "copy\ncopyto\ncopy\ncopyto\n");
    EXPECT_EQ(second.out.find("--copy-dest"), std::string::npos) << second.out;
    EXPECT_EQ(folders().size(), 2u);
}

// A destination folder that cannot be read is not an empty one: the run
// fails before anything is written, and the snapshots there stay as they are.
TEST_F(RcloneLocal, UnreadableDestinationIsAnError) {
    const auto first = sb.run(args());
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    ::chmod(root().c_str(), 0);
    const auto r = run_with_prefix(sb, k_without_root_powers, args());
    ::chmod(root().c_str(), 0755);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(r.err, "error: cannot list the destination " + root() + ": Permission denied\n");
    EXPECT_EQ(r.out.find("marker"), std::string::npos) << r.out;
    EXPECT_EQ(folders(), Lines{completed_snapshot(first.out)});
    EXPECT_EQ(tree(root()).size(), 6u);
}

TEST_F(RcloneLocal, WithoutRclone) {
    // Only the sandbox's own tools on PATH: no rclone anywhere.
    const platform::EnvAdditions no_rclone = {{"PATH", sb.bin_dir()}};
    auto r = sb.run(args(), no_rclone);
    EXPECT_EQ(r.code, 1);
    // Nothing is written to the destination without rclone to copy.
    EXPECT_EQ(r.out, "== adhoc (rclone " + root() + ") ==\n");
    EXPECT_EQ(r.err, "error: could not start rclone: No such file or directory\n");

    r = sb.run(args(), {{"PATH", sb.bin_dir()}, {"QUORVEL_CRYPT_PASSWORD", "pw"}});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "error: could not obscure the encryption passphrase — is rclone installed and working?\n");
    EXPECT_TRUE(tree(dest()).empty());
}

// rclone creates no snapshot folder when it copies nothing (every entry
// excluded, or an empty source): the run fails instead of reporting a
// snapshot that is not there, its marker stays, and the next run removes it.
TEST_F(RcloneLocal, NothingCopiedIsNoSnapshot) {
    auto a = args();
    a.erase(a.end() - 2, a.end());  // the folder source alone
    a.emplace_back("--exclude");
    a.emplace_back("*");
    const auto r = sb.run(a);
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(completed_snapshot(r.out), "");
    EXPECT_NE(r.err.find(" was not written: rclone copied nothing (are the sources empty, or is everything "
                         "excluded?)"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.out.find(".incomplete removed"), std::string::npos) << r.out;
    EXPECT_EQ(folders(), Lines{});
    const auto left = tree(root());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_TRUE(left[0].ends_with(".incomplete"));

    const auto next = sb.run(args());
    ASSERT_EQ(next.code, 0) << next.out << next.err;
    EXPECT_NE(next.out.find("  removed 1 interrupted snapshot(s)\n"), std::string::npos) << next.out;
    EXPECT_EQ(folders(), Lines{completed_snapshot(next.out)});
}

// Symbolic links (dangling ones too) and empty folders are kept; a FIFO
// cannot be stored by rclone, and the run says so.
TEST_F(RcloneLocal, LinksAndEmptyFoldersKeptSpecialFilesCounted) {
    fs::create_symlink("a.txt", sb.path("src/docs/link"));
    fs::create_symlink("/nonexistent/x", sb.path("src/docs/dangling"));
    fs::create_directories(sb.path("src/docs/empty"));
    ASSERT_EQ(::mkfifo(sb.path("src/docs/fifo").c_str(), 0644), 0);
    const auto r = sb.run(args());
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string snap = root() + "/" + completed_snapshot(r.out);
    EXPECT_NE(r.err.find("fifo: Can't transfer non file/directory"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("  warning: 1 special file(s) not stored (FIFOs, sockets and devices cannot be copied by "
                         "rclone)\n"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(fs::read_symlink(snap + "/docs/link"), "a.txt");
    EXPECT_EQ(fs::read_symlink(snap + "/docs/dangling"), "/nonexistent/x");
    EXPECT_TRUE(fs::is_directory(snap + "/docs/empty"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(snap + "/docs/fifo")));
}

// A deletion cut off midway (here a folder of the old snapshot that cannot be
// emptied, which stops it as a kill would) leaves the snapshot under its
// marker: `list`, `ls` and `restore` know only the complete ones, and the
// clean-up of the next prune removes what is left.
TEST_F(RcloneLocal, DeletionCutOffLeavesNoHalfSnapshotAndTheNextPruneRemovesIt) {
    const std::string old = "2001-01-01T00-00-00", kept = "2001-01-02T00-00-00";
    const TestBackend local(sb, BackendKind::Local);
    sb.write("cfg/quorvel.toml",
             local.target_block("site", {sb.path("src/docs")}, "[target.retention]\nkeep_last = 1\n", dest()));
    const std::string site = dest() + "/site";
    for (const auto& file : {old + "/docs/a.txt", old + "/stuck/f", kept + "/docs/a.txt"})
        sb.write("backups/site/" + file, "x\n");
    fs::permissions(site + "/" + old + "/stuck", fs::perms::owner_read | fs::perms::owner_exec);
    const auto quorvel = [&](const Lines& args) {
        Lines all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return sb.run(all);
    };

    RunResult r = run_with_prefix(sb, k_without_root_powers, {"-c", "cfg/quorvel.toml", "prune"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_TRUE(fs::exists(site + "/" + old + ".incomplete"));
    EXPECT_TRUE(fs::exists(site + "/" + old + "/stuck/f"));
    r = quorvel({"list", "-t", "site"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out.find(old), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(kept), std::string::npos) << r.out;
    for (const Lines& args :
         {Lines{"ls", "-t", "site", "-s", old}, Lines{"restore", "-t", "site", "-s", old, "--to", sb.path("back")}}) {
        r = quorvel(args);
        EXPECT_EQ(r.code, 1) << args[0] << r.out;
        EXPECT_NE(r.err.find("no snapshot " + old + " on target 'site'"), std::string::npos) << args[0] << r.err;
    }

    fs::permissions(site + "/" + old + "/stuck", fs::perms::owner_all);
    r = quorvel({"prune"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  prune: removed 1 interrupted snapshot(s)\n"), std::string::npos) << r.out;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(site)) left.push_back(e.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{kept});
}
