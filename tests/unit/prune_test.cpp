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

using namespace quorvel;
namespace fs = std::filesystem;
using Names = std::vector<std::string>;

namespace {

class Prune : public ::testing::Test {
protected:
    void SetUp() override {
        std::string tmpl = (fs::temp_directory_path() / "quorvel-prune-XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir_ = tmpl;
        target_.name = "t";
        target_.retention = config::Retention{.keep_last = 2};
    }
    void TearDown() override { fs::remove_all(dir_); }

    [[nodiscard]] std::string config_path() const { return dir_ + "/quorvel.toml"; }
    [[nodiscard]] std::string history() const {
        std::ifstream f(services::history_path(config_path()), std::ios::binary);
        return {std::istreambuf_iterator<char>(f), {}};
    }

    std::string dir_;
    config::Target target_;
};

const Names k_five = {"2024-01-05T00-00-00", "2024-01-04T00-00-00", "2024-01-03T00-00-00", "2024-01-02T00-00-00",
                      "2024-01-01T00-00-00"};

}  // namespace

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
    for (const auto& c : cases) {
        if (c.last_backup)
            ASSERT_TRUE(services::append_history(
                config_path(), services::make_entry("backup", "t", true, "snapshot " + *c.last_backup)));
        fakes::FakeDestination dest(target_);
        dest.listing = {k_five, c.latest};
        ::testing::internal::CaptureStdout();
        const Status pruned = destination::prune_target(config_path(), dest, false, c.made_by_run);
        const std::string printed = ::testing::internal::GetCapturedStdout();
        ASSERT_TRUE(pruned) << c.what << ": " << pruned.error().chain();
        EXPECT_EQ(dest.deleted, c.deleted) << c.what;
        EXPECT_EQ(dest.clean_calls, 1) << c.what;
        EXPECT_NE(printed.find("  prune: done"), std::string::npos) << c.what << printed;
    }
    EXPECT_NE(history().find(R"("op":"prune","target":"t","ok":true,"detail":"deleted 3, kept 2")"), std::string::npos)
        << history();
}

TEST_F(Prune, AFailedDeletionIsTheErrorAndNotRecordedAsDone) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    dest.delete_error = "deletion failed (exit 1): Permission denied";
    ::testing::internal::CaptureStdout();
    const Status pruned = destination::prune_target(config_path(), dest, false);
    const std::string printed = ::testing::internal::GetCapturedStdout();
    ASSERT_FALSE(pruned);
    EXPECT_EQ(pruned.error().chain(), "deletion failed (exit 1): Permission denied");
    EXPECT_EQ(dest.delete_calls, 1);
    EXPECT_EQ(printed.find("prune: done"), std::string::npos) << printed;
    // The caller records the failure; nothing here claims a prune happened.
    EXPECT_EQ(history(), "");
}

TEST_F(Prune, AnUnreadableDestinationDeletesNothing) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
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
    ASSERT_TRUE(destination::prune_target(config_path(), dest, true));
    const std::string printed = ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(dest.clean_calls, 0);
    EXPECT_EQ(dest.delete_calls, 0);
    EXPECT_EQ(printed,
              "  prune: deleting 3 of 5 snapshot(s), keeping 2\n"
              "    - 2024-01-03T00-00-00\n"
              "    - 2024-01-02T00-00-00\n"
              "    - 2024-01-01T00-00-00\n"
              "  (dry-run: nothing deleted)\n");
    EXPECT_EQ(history(), "");
}

TEST_F(Prune, AFailedCleanUpIsAWarningAndThePruneGoesOn) {
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    dest.clean_error = "cleanup failed (exit 1)";
    ::testing::internal::CaptureStderr();
    ::testing::internal::CaptureStdout();
    ASSERT_TRUE(destination::prune_target(config_path(), dest, false));
    ::testing::internal::GetCapturedStdout();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "  warning: could not clean interrupted snapshot work dirs\n");
    EXPECT_EQ(dest.deleted.size(), 3U);
}

TEST_F(Prune, NoRetentionPolicyTouchesNothing) {
    target_.retention.reset();
    fakes::FakeDestination dest(target_);
    dest.listing = {k_five, std::nullopt};
    ASSERT_TRUE(destination::prune_target(config_path(), dest, false));
    EXPECT_EQ(dest.clean_calls, 0);
    EXPECT_EQ(dest.delete_calls, 0);
}
