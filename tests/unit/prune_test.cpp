// Pruning through the destination interface: the retention plan applied to
// what the destination lists, with a fake destination.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "destination/prune.hpp"
#include "fake_destination.hpp"
#include "services/history.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

// The fixture sets up target "t", which keeps the last two snapshots, and a config path in a temp
// folder. History entries land beside that path; history() reads the history file whole, or gives
// "" when it was never written.
class Prune : public ::testing::Test {
protected:
    void SetUp() override {
        target_.name = "t";
        // With k_five this rule alone drops three snapshots and keeps the two newest.
        target_.retention = config::Retention{.keep_last = 2};
    }

    // The tests never write this file; the path only locates the history file.
    [[nodiscard]] std::string config_path() const { return dir_ + "/quorvel.toml"; }
    [[nodiscard]] std::string history() const {
        std::ifstream f(services::history_path(config_path()), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    quorvel::test::TempFolder tmp_{"prune"};
    const std::string dir_ = tmp_.root();
    config::Target target_;
};

// The names are one day apart and listed newest first, so list order is also time order.
const Names k_five = {"2024-01-05T00-00-00", "2024-01-04T00-00-00", "2024-01-03T00-00-00", "2024-01-02T00-00-00",
                      "2024-01-01T00-00-00"};

}  // namespace

// Besides the two newest kept by the rule, the prune spares the snapshot `latest` points to, the
// one this run made, and otherwise the last backup in the history, each of which may carry an old
// name. For example, with latest at 01-02 it keeps 05 and 04 by rule plus 02, and deletes only 03
// and 01.
TEST_F(Prune, DeletesWhatTheRulesDropButNeverTheRunsOwnLatestOrLastRecorded) {
    const struct {
        const char* what;
        std::optional<std::string> latest, made_by_run;
        Names deleted;
        std::optional<std::string> last_backup = std::nullopt;  // a successful backup in the history
    } cases[] = {
        {"rules only",
         std::nullopt,
         std::nullopt,
         {"2024-01-03T00-00-00", "2024-01-02T00-00-00", "2024-01-01T00-00-00"}},
        // After the clock was set back the newest backup can carry an old name.
        {"latest at an old name", "2024-01-02T00-00-00", std::nullopt, {"2024-01-03T00-00-00", "2024-01-01T00-00-00"}},
        {"the run's own snapshot at an old name",
         std::nullopt,
         "2024-01-01T00-00-00",
         {"2024-01-03T00-00-00", "2024-01-02T00-00-00"}},
        {"both", "2024-01-03T00-00-00", "2024-01-01T00-00-00", {"2024-01-02T00-00-00"}},
        // Without `latest` (rclone), the history's last backup is the record
        // of the newest one; from here on the history holds it.
        {"the last backup in the history at an old name",
         std::nullopt,
         std::nullopt,
         {"2024-01-03T00-00-00", "2024-01-01T00-00-00"},
         "2024-01-02T00-00-00"},
        // In a run the history still names the backup before this one.
        {"the run's own snapshot, not the history's",
         std::nullopt,
         "2024-01-01T00-00-00",
         {"2024-01-03T00-00-00", "2024-01-02T00-00-00"},
         "2024-01-02T00-00-00"},
    };
    // All cases share one config path, so history entries pile up. The fifth case's backup record
    // is still present in the sixth, where the run's own snapshot is spared instead and 2024-01-02
    // is deleted.
    for (const auto& c : cases) {
        if (c.last_backup)
            ASSERT_TRUE(services::append_history(
                config_path(), services::make_entry("backup", "t", true, "snapshot " + *c.last_backup)));
        // A fresh fake for each case, so deleted and clean_calls count that case alone.
        fakes::FakeDestination dest(target_);
        // The listing pairs the snapshot names with the optional name that `latest` points to.
        dest.listing = {k_five, c.latest};
        ::testing::internal::CaptureStdout();
        const Status pruned = destination::prune_target(config_path(), dest, false, c.made_by_run);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(pruned) << c.what << ": " << pruned.error().chain();
        EXPECT_EQ(dest.deleted, c.deleted) << c.what;
        // A real prune cleans interrupted work folders exactly once, whichever snapshots it
        // spares.
        EXPECT_EQ(dest.clean_calls, 1) << c.what;
        EXPECT_NE(printed.find("  prune: done"), std::string::npos) << c.what << printed;
    }
    // Only the first case deletes three, so this finds that case's record among the entries the
    // loop appended.
    EXPECT_NE(history().find(R"("op":"prune","target":"t","ok":true,"detail":"deleted 3, kept 2")"), std::string::npos)
        << history();
}

TEST_F(Prune, AFailedDeletionIsTheErrorAndNotRecordedAsDone) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    // The fake's deletion fails with this text, and prune_target returns it unchanged as its own
    // error.
    dest.delete_error = "deletion failed (exit 1): Permission denied";
    ::testing::internal::CaptureStdout();
    const Status pruned = destination::prune_target(config_path(), dest, false);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(pruned);
    EXPECT_EQ(pruned.error().chain(), "deletion failed (exit 1): Permission denied");
    // A single deletion call was made and then the prune stopped without retrying.
    EXPECT_EQ(dest.delete_calls, 1);
    EXPECT_EQ(printed.find("prune: done"), std::string::npos) << printed;
    // The caller records the failure; nothing here claims a prune happened.
    EXPECT_EQ(history(), "");
}

TEST_F(Prune, AnUnreadableDestinationDeletesNothing) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    // A listing failure is returned before any deletion is tried, since the plan depends on the
    // listing.
    dest.listing_error = "ssh failed (exit 255): Connection refused";
    const Status pruned = destination::prune_target(config_path(), dest, false);
    ASSERT_FALSE(pruned);
    EXPECT_EQ(pruned.error().chain(), "ssh failed (exit 255): Connection refused");
    EXPECT_EQ(dest.delete_calls, 0);
}

TEST_F(Prune, DryRunNeitherCleansNorDeletes) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    ::testing::internal::CaptureStdout();
    // A dry run only prints the plan: counts from the listing, then the names to delete in listing
    // order.
    ASSERT_TRUE(destination::prune_target(config_path(), dest, true));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dest.clean_calls, 0);
    EXPECT_EQ(dest.delete_calls, 0);
    // "3 of 5, keeping 2" follows from keep_last 2 applied to k_five.
    EXPECT_EQ(printed,
              "  prune: deleting 3 of 5 snapshot(s), keeping 2\n"
              "    - 2024-01-03T00-00-00\n"
              "    - 2024-01-02T00-00-00\n"
              "    - 2024-01-01T00-00-00\n"
              "  (dry-run: nothing deleted)\n");
    // Nothing happened, so nothing is recorded.
    EXPECT_EQ(history(), "");
}

TEST_F(Prune, AFailedCleanUpIsAWarningAndThePruneGoesOn) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    // A cleaning failure is only warned about on standard error; the three deletions still happen
    // and the prune succeeds.
    dest.clean_error = "cleanup failed (exit 1)";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(destination::prune_target(config_path(), dest, false));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  warning: could not clean interrupted snapshot work dirs\n");
    EXPECT_EQ(dest.deleted.size(), 3U);
}

// What deletions that were cut off left goes with the next deletion, or on
// its own when nothing is to be deleted; failing to remove it then is a
// warning, never the prune's failure.
TEST_F(Prune, LeftoversOfACutOffDeletionGoWithTheNextPruneAndNeverFailIt) {
    // Names under listing.deleting are what an earlier, cut-off deletion left; they are swept
    // separately from the snapshots the rules drop.
    const Names leftovers = {"2023-12-01T00-00-00"};
    const struct {
        const char* what;
        Names listed;
        bool dry_run;
        std::optional<std::string> delete_error;
        Names deleted, swept;
        std::string out, err;
    } cases[] = {
        {"with a deletion",
         k_five,
         false,
         std::nullopt,
         {"2024-01-03T00-00-00", "2024-01-02T00-00-00", "2024-01-01T00-00-00"},
         leftovers,
         "  prune: removed 1 leftover(s) of an interrupted deletion\n  prune: done\n",
         ""},
        {"nothing else to delete",
         {"2024-01-05T00-00-00"},
         false,
         std::nullopt,
         {},
         leftovers,
         "  prune: nothing to delete (1 kept)\n  prune: removed 1 leftover(s) of an interrupted deletion\n",
         ""},
        {"nothing else to delete, and the removal fails",
         {"2024-01-05T00-00-00"},
         false,
         "deletion failed (ssh exit 255)",
         {},
         {},
         "  prune: nothing to delete (1 kept)\n",
         "  warning: could not remove the leftovers of an interrupted deletion (the next prune tries again): "
         "deletion failed (ssh exit 255)\n"},
        {"dry run", {"2024-01-05T00-00-00"}, true, std::nullopt, {}, {}, "  prune: nothing to delete (1 kept)\n", ""},
    };
    // Traced cases: with three deletions the leftovers are swept as well and "done" follows. With
    // a single snapshot there is nothing to delete, and the leftovers are swept on their own. When
    // that sweep fails, the delete error becomes a warning, nothing counts as swept, and the prune
    // still succeeds. A dry run sweeps nothing.
    for (const auto& c : cases) {
        fakes::FakeDestination dest(target_);
        dest.listing.snapshots = c.listed;
        dest.listing.deleting = leftovers;
        dest.delete_error = c.delete_error;
        ::testing::internal::CaptureStderr();
        ::testing::internal::CaptureStdout();
        const Status pruned = destination::prune_target(config_path(), dest, c.dry_run);
        const std::string out = ::testing::internal::GetCapturedStdout();
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.err) << c.what;
        EXPECT_TRUE(pruned) << c.what;
        EXPECT_EQ(dest.deleted, c.deleted) << c.what;
        EXPECT_EQ(dest.swept, c.swept) << c.what;
        // ends_with is used because plan lines are printed before the checked tail.
        EXPECT_TRUE(out.ends_with(c.out)) << c.what << ": " << out;
    }
}

TEST_F(Prune, NoRetentionPolicyTouchesNothing) {
    // With no retention policy the prune succeeds without cleaning or deleting anything, even
    // though five snapshots are listed.
    target_.retention.reset();
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    ASSERT_TRUE(destination::prune_target(config_path(), dest, false));
    EXPECT_EQ(dest.clean_calls, 0);
    EXPECT_EQ(dest.delete_calls, 0);
}
