// The rclone processes one backup with retention starts, for a local, an
// encrypted and an FTP target (real rclone, real vsftpd). A local folder is
// listed, marked and pruned by quorvel itself: rclone starts for the copy
// alone. Elsewhere the destination is listed once before and once after the
// copies, and the prune that follows under the same lock starts from that
// second listing instead of listing the destination again; the feature probe
// runs at most once per backup. The calls are printed, so a run of this test
// also shows what each kind costs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "support/backends.hpp"
#include "support/rclone_tools.hpp"
#include "support/recorders.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {
namespace {

using namespace std::chrono_literals;

class RcloneStarts : public BackendTest {
protected:
    void SetUp() override {
        start_backend(
            {.local_dest = "dest", .ftp_dest_slash = true, .crypt_password = "correct horse", .crypt_salt = ""});
        QUORVEL_REQUIRE_BACKEND(*backend);
        write_sample_sources(sb);
        add_recording_wrapper(sb, "rclone", "/usr/bin/rclone", sb.path("history.log"));
    }

    [[nodiscard]] std::string config() const {
        return "notify = false\n" + backend->target_block("site", {sb.path("src/docs")}) +
               "[target.retention]\nkeep_last = 1\n";
    }

    // The rclone subcommands of one run, e.g. "lsf lsf touch copy ...".
    [[nodiscard]] std::vector<std::string> run_once(const std::string& what) const {
        std::remove(calls_log(sb).c_str());
        const RunResult r = sb.run({"run"});
        EXPECT_EQ(r.code, 0) << r.out << r.err;
        std::vector<std::string> subcommands;
        std::string shown;
        for (const std::string& call : recorded_calls(sb)) {
            // "rclone [sub] [more]…": the first bracket's content.
            const auto open = call.find('[');
            const auto close = call.find(']', open);
            if (open == std::string::npos || close == std::string::npos) continue;
            subcommands.push_back(call.substr(open + 1, close - open - 1));
            shown += " " + subcommands.back();
        }
        std::cout << "rclone starts, " << what << ": " << subcommands.size() << " —" << shown << "\n";
        return subcommands;
    }
};

TEST_P(RcloneStarts, BackupListsTwiceAndThePruneAfterItListsNoMore) {
    sb.write("quorvel.toml", config());
    (void)run_once("first backup");
    std::this_thread::sleep_for(1100ms);
    // Second backup: a previous snapshot (probe), and one snapshot to delete.
    const auto calls = run_once("second backup, deleting one");
    if (backend->kind() == BackendKind::Local) {
        EXPECT_EQ(calls, std::vector<std::string>{"copy"});
        std::this_thread::sleep_for(1100ms);
        EXPECT_EQ(run_once("third backup, deleting one"), std::vector<std::string>{"copy"});
        const RunResult list = sb.run({"list", "-t", "site"});
        EXPECT_NE(list.out.find("1 snapshot(s)"), std::string::npos) << list.out;
        return;
    }
    const auto count = [&](const std::string& sub) { return std::count(calls.begin(), calls.end(), sub); };
    EXPECT_EQ(count("lsf"), 2);
    EXPECT_LE(count("backend"), 1);
    EXPECT_LE(count("obscure"), 1);
    EXPECT_EQ(count("purge"), 1);
    std::this_thread::sleep_for(1100ms);
    // And again, with a destination the earlier prune changed.
    const auto third = run_once("third backup, deleting one");
    EXPECT_EQ(std::count(third.begin(), third.end(), "lsf"), 2);
    // What list shows agrees with the prune's view: one snapshot left.
    const RunResult list = sb.run({"list", "-t", "site"});
    EXPECT_NE(list.out.find("1 snapshot(s)"), std::string::npos) << list.out;
}

INSTANTIATE_TEST_SUITE_P(Kinds, RcloneStarts,
                         ::testing::Values(BackendKind::Local, BackendCase{BackendKind::LocalCrypt, "Crypt"},
                                           BackendKind::Ftp),
                         backend_case_name);

}  // namespace
}  // namespace quorvel::test
