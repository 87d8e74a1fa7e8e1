// `list`, `check`, `prune` and retention inside `run` for rclone and ftp
// targets, with the real rclone: a local folder, an encrypted local folder,
// and the real FTP server. Encryption over FTP goes through the same crypt
// remote and is left to the backup tests (every FTP call is slow). Made-up
// snapshots are laid out through rclone itself, so they land where and how
// the target stores them (encrypted names included).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <nlohmann/json.hpp>
#include <stdexcept>

#include "config/config.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "support/backends.hpp"
#include "support/rclone_tools.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* k_crypt_password = "rclone snapshots ✓ secret";

// With keep_last 1 and two each of days, weeks and months, three stay.
const Lines k_made_up = {"2025-03-10T09-00-00", "2025-03-09T21-00-00", "2025-03-09T09-00-00",
                         "2025-03-02T09-00-00", "2025-02-27T09-00-00", "2025-01-15T09-00-00"};
const Lines k_made_up_kept = {"2025-03-10T09-00-00", "2025-03-09T21-00-00", "2025-02-27T09-00-00"};

class RcloneSnapshotCommands : public BackendTest {
protected:
    void SetUp() override {
        write_sample_sources(sb);
        start_backend({.ftp_dest_slash = true, .crypt_password = k_crypt_password, .crypt_salt = ""});
        QUORVEL_REQUIRE_BACKEND(*backend);
    }

    [[nodiscard]] bool ftp() const { return backend->ftp(); }

    // The configuration file with the backend's block, with an optional retention table.
    void write_config(const std::string& retention = "") const {
        sb.write("cfg/quorvel.toml", backend->target_block("site", {sb.path("src/docs")}) + retention);
    }

    // The target as the program reads it from that block.
    [[nodiscard]] config::Target target() const {
        auto parsed = config::parse_config(backend->target_block("site", {sb.path("src/docs")}));
        if (!parsed || parsed->target.size() != 1) throw std::runtime_error("the backend's block does not parse");
        return parsed->target.front();
    }

    // A mistyped FTP password (ftp) or crypt passphrase (crypt), and salt;
    // "" for the right ones.
    void use_secrets(const std::string& password, const std::string& salt) {
        backend->options().password = ftp() ? password : "";
        backend->options().crypt_password = !ftp() && !password.empty() ? password : k_crypt_password;
        backend->options().crypt_salt = salt;
    }

    [[nodiscard]] RunResult quorvel(const Lines& args) const {
        Lines all = {"-c", "cfg/quorvel.toml"};
        all.insert(all.end(), args.begin(), args.end());
        return sb.run(all);
    }

    // Creates files below the target's snapshot root through rclone, with the
    // same remotes and secrets the program uses.
    void touch(const std::string& relative) {
        if (root.empty()) {
            ProcessEnvScope scope(sb);
            env = rclone::rclone_env(target());
            root = rclone::snapshot_root(target());
        }
        const RunResult r = run_rclone_cli(sb, {"touch", root + "/" + relative}, env);
        ASSERT_EQ(r.code, 0) << relative << ": " << r.err;
    }

    // Names listed by `list` (the lines between the header and the blank line).
    [[nodiscard]] Lines listed() const {
        const RunResult r = quorvel({"list", "-t", "site"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        Lines names;
        const Lines lines = text::split_lines(r.out);
        for (std::size_t i = 1; i < lines.size() && !lines[i].empty(); ++i) {
            if (lines[i] != "  (none)") names.push_back(lines[i].substr(2));
        }
        return names;
    }

    [[nodiscard]] std::string header() const {
        const std::string label =
            ftp() ? "ftp " + FtpServer::user() + "@" + backend->ftp_server().host() + ":" + backend->dest()
                  : "rclone " + backend->dest() + "/site";
        return "== site (" + label + ") ==\n";
    }

    // The snapshot root and rclone environment of target(), made once.
    std::string root;
    platform::EnvAdditions env;
};

TEST_P(RcloneSnapshotCommands, ListPruneAndRunWithRetention) {
    write_config();
    EXPECT_EQ(listed(), Lines{});

    for (const auto& name : k_made_up) touch(name + "/docs/a.txt");
    // An interrupted snapshot (folder and marker) and a folder that is no
    // snapshot never show.
    touch("2025-03-11T00-00-00/docs/a.txt");
    touch("2025-03-11T00-00-00.incomplete");
    touch("notes/readme.txt");
    EXPECT_EQ(listed(), k_made_up);

    // The policy comes with the file; a dry run only shows the plan.
    write_config("[target.retention]\nkeep_last = 1\nkeep_daily = 2\nkeep_weekly = 2\nkeep_monthly = 2\n");
    const std::string plan =
        "  prune: deleting 3 of 6 snapshot(s), keeping 3\n    - 2025-03-09T09-00-00\n    - 2025-03-02T09-00-00\n    - "
        "2025-01-15T09-00-00\n";
    RunResult r = quorvel({"prune", "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, header() + plan + "  (dry-run: nothing deleted)\n");
    EXPECT_EQ(listed(), k_made_up);
    EXPECT_FALSE(std::filesystem::exists(sb.path("cfg/history.jsonl")));

    r = quorvel({"prune"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    // Where the next run completes an interrupted snapshot in place (a local
    // folder, crypt over one), a prune of its own leaves it for that run;
    // elsewhere it goes.
    const std::string cleaned =
        ftp() ? "  prune: removed 1 interrupted snapshot(s)\n"
              : "  prune: kept interrupted backup 2025-03-11T00-00-00 for the next run to resume\n";
    EXPECT_NE(r.out.find(header() + cleaned), std::string::npos) << r.out;
    EXPECT_TRUE(r.out.ends_with(plan + "  prune: done\n")) << r.out;
    EXPECT_EQ(listed(), k_made_up_kept);
    const auto history = nlohmann::json::parse(sb.read("cfg/history.jsonl"));
    EXPECT_EQ(history["op"], "prune");
    EXPECT_EQ(history["ok"], true);
    EXPECT_EQ(history["detail"], "deleted 3, kept 3");

    // After a good backup `run` prunes too, and the new snapshot is the one
    // that keep_last keeps.
    write_config("[target.retention]\nkeep_last = 2\n");
    r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string made = completed_snapshot(r.out);
    ASSERT_FALSE(made.empty()) << r.out;
    EXPECT_NE(r.out.find("  prune: deleting 2 of 4 snapshot(s), keeping 2\n    - 2025-03-09T21-00-00\n    - "
                         "2025-02-27T09-00-00\n  prune: done\n"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(listed(), (Lines{made, "2025-03-10T09-00-00"}));

    // The new snapshot matches the sources; a new file is a difference.
    r = quorvel({"check"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "== site — verifying snapshot " + made +
                         " ==\n  ✓ verified — the snapshot matches the current sources\n");
    sb.write("src/docs/new.txt", "new\n");
    r = quorvel({"check"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(
        r.out.ends_with("  ⚠ 1 path(s) differ from the current sources (expected if the sources changed "
                        "since this snapshot was made)\n"))
        << r.out;

    // A snapshot named ahead of today, as one made while the clock was ahead
    // before it was set back: keep_last 1 keeps it for its name, and the last
    // backup the history records, the newest one really made, stays too.
    touch("2099-01-01T00-00-00/docs/a.txt");
    write_config("[target.retention]\nkeep_last = 1\n");
    r = quorvel({"prune"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_TRUE(
        r.out.ends_with("  prune: deleting 1 of 3 snapshot(s), keeping 2\n    - 2025-03-10T09-00-00\n  prune: "
                        "done\n"))
        << r.out;
    EXPECT_EQ(listed(), (Lines{"2099-01-01T00-00-00", made}));
}

// A destination that cannot be read is not an empty one: with a wrong FTP
// password, or a crypt passphrase or salt that cannot decrypt the names in the
// destination folder, list, check, prune and run fail with the reason and
// write nothing. (rclone reports every failure to list a local folder as a
// missing folder, so a plain local folder has no such case.)
class RcloneUnreadable : public RcloneSnapshotCommands {};

TEST_P(RcloneUnreadable, DestinationIsAnErrorNotEmpty) {
    write_config("[target.retention]\nkeep_last = 1\n");
    RunResult r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string made = completed_snapshot(r.out);
    const std::string stored = backend->dest_on_disk();
    const Lines before = tree(stored);

    struct Case {
        const char* what;
        std::string password, salt, reason;
    };
    const std::string wrong_crypt = "wrong crypt_password or crypt_salt?";
    std::vector<Case> cases;
    if (ftp()) {
        cases.push_back({"wrong FTP password", "not the password", "", "530 Login incorrect."});
    } else {
        cases.push_back({"wrong passphrase", "not the passphrase", "", wrong_crypt});
        cases.push_back({"wrong salt", "", "some salt", wrong_crypt});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        use_secrets(c.password, c.salt);
        write_config("[target.retention]\nkeep_last = 1\n");
        for (const Lines& command : {Lines{"list", "-t", "site"}, Lines{"check"}, Lines{"prune"}, Lines{"run"}}) {
            SCOPED_TRACE(command[0]);
            r = quorvel(command);
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_NE(r.err.find(c.reason), std::string::npos) << r.err;
            EXPECT_EQ(r.out.find("0 snapshot(s)"), std::string::npos) << r.out;
            EXPECT_EQ(r.out.find("$ rclone"), std::string::npos) << r.out;
        }
        // verify gives the same reason before any backup is tried.
        r = quorvel({"verify"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.out.find(c.reason), std::string::npos) << r.out;
        EXPECT_EQ(tree(stored), before);
    }

    // With the right secrets everything is as it was.
    use_secrets("", "");
    write_config();
    EXPECT_EQ(listed(), Lines{made});
}

// keep_daily keeps one snapshot per day: a manual run later the same day
// replaces the nightly snapshot, and a file deleted in between lived only in
// that one. keep_within keeps every snapshot near the newest, so it stays.
class RcloneKeepWithin : public RcloneSnapshotCommands {};

TEST_P(RcloneKeepWithin, ASameDayManualRunKeepsTheNightlySnapshot) {
    write_config("[target.retention]\nkeep_daily = 7\nkeep_within = \"1d\"\n");
    sb.write("src/docs/only-tonight.txt", "deleted in the morning\n");
    RunResult r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string nightly = completed_snapshot(r.out);
    ASSERT_FALSE(nightly.empty()) << r.out;

    std::filesystem::remove(sb.path("src/docs/only-tonight.txt"));
    r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.err.find("warning"), std::string::npos) << r.err;  // keep_within is a known key
    const std::string manual = completed_snapshot(r.out);
    ASSERT_FALSE(manual.empty()) << r.out;
    EXPECT_NE(r.out.find("  prune: nothing to delete (2 kept)\n"), std::string::npos) << r.out;
    EXPECT_EQ(listed(), (Lines{manual, nightly}));
    EXPECT_EQ(sb.read(backend->dest_on_disk() + "/site/" + nightly + "/docs/only-tonight.txt"),
              "deleted in the morning\n");

    // The daily rule alone drops it (unless midnight fell between the runs).
    write_config("[target.retention]\nkeep_daily = 7\n");
    r = quorvel({"prune", "--dry-run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    if (nightly.substr(0, 10) == manual.substr(0, 10)) {
        EXPECT_NE(r.out.find("    - " + nightly + "\n"), std::string::npos) << r.out;
    }
}

INSTANTIATE_TEST_SUITE_P(Destinations, RcloneSnapshotCommands,
                         ::testing::Values(BackendKind::Local, BackendKind::LocalCrypt, BackendKind::Ftp),
                         backend_case_name);
INSTANTIATE_TEST_SUITE_P(Destinations, RcloneKeepWithin, ::testing::Values(BackendKind::Local), backend_case_name);
INSTANTIATE_TEST_SUITE_P(Destinations, RcloneUnreadable, ::testing::Values(BackendKind::LocalCrypt, BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test
