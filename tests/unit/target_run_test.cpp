// One target's run with a fake destination and fake services that record
// every call in one list: the order lock → VPN → backup → prune → VPN down →
// report → lock released, and what each failure leaves out or still does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "destination/earlier_snapshots.hpp"
#include "fake_destination.hpp"
#include "jobs/target_run.hpp"
#include "services/history.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

namespace {

// The fake destination lists k_made and k_old. With keep_last = 1 the prune deletes k_old, which
// is where the "delete" step in the expected calls comes from.
constexpr const char* k_made = "2030-01-01T00-00-00";  // what the fake backup makes
constexpr const char* k_old = "2020-01-01T00-00-00";   // an older snapshot, beyond keep_last = 1

// The world one run meets; every field left as it is gives a run that
// succeeds.
struct World {
    std::string dest = "/backups";
    // A VPN name is set by default, so the VPN steps appear. A blank name, as in the "no VPN"
    // case, means no VPN at all.
    std::string vpn = "office";
    bool vpn_active = false;
    std::optional<std::string> vpn_up_error;
    std::optional<std::string> lock_error;
    // The fake destination then lists no snapshots while the history holds a backup of k_old, so
    // the run stops after listing.
    bool made_before = false;  // the history records a backup of the target
    std::optional<std::string> backup_error;
    // Any entry makes the backup partial; such a backup is reported with its count and is not
    // pruned.
    std::vector<std::string> unreadable;
    std::optional<std::string> delete_error;
    // The report and record fakes return this value. false means the history line was not written,
    // and the target then counts as failed.
    bool history_writable = true;
};

class TargetRun : public ::testing::Test {
protected:
    // The source folder gets a file so the source check passes and does not stop a run with an
    // empty-folder failure.
    void SetUp() override { tmp_.write("src/a.txt", "alpha\n"); }

    // The history file's path is derived from this configuration path, so each case can clear it.
    [[nodiscard]] std::string config_path() const { return dir_ + "/quorvel.toml"; }

    [[nodiscard]] config::Target target(const World& world) const {
        config::Target t;
        t.name = "nas";
        t.host = "nas.example";
        t.user = "me";
        t.dest = world.dest;
        t.vpn = world.vpn;
        t.sources = {dir_ + "/src"};
        // keep_last = 1 makes the prune delete exactly k_old after a backup that succeeds.
        t.retention = config::Retention{.keep_last = 1};
        return t;
    }

    // Fakes that append each call to `calls`; the destination's steps go to
    // the same list.
    static jobs::RunServices recording_fakes(const World& world, Calls& calls) {
        jobs::RunServices fake;
        // Each call opens a new fake destination set up from the World. Its steps go to the same
        // list as the service calls, so the test sees one interleaved order.
        fake.open_destination = [&world, &calls](const config::Target& t) {
            auto destination = std::make_unique<fakes::FakeDestination>(t);
            destination->made = k_made;
            destination->listing.snapshots = {k_made, k_old};
            if (world.made_before) destination->listing.snapshots.clear();
            destination->backup_error = world.backup_error;
            destination->unreadable = world.unreadable;
            destination->delete_error = world.delete_error;
            destination->steps = &calls;
            return std::unique_ptr<destination::Destination>(std::move(destination));
        };
        // The lambdas capture world and calls by reference, so both must outlive the RunServices
        // returned; in the test they live inside the loop body. The release callback records
        // "unlock", which the expected lists show as the last step.
        fake.lock = [&world, &calls](const config::Target&) -> Result<jobs::HeldLock> {
            calls.emplace_back("lock");
            if (world.lock_error) return fail(*world.lock_error);
            return jobs::HeldLock(nullptr, [&calls](void*) { calls.emplace_back("unlock"); });
        };
        fake.vpn_is_active = [&world, &calls](const std::string& vpn) {
            calls.push_back("vpn active? " + vpn);
            return world.vpn_active;
        };
        // Returns an error only when vpn_up_error is set, and in that case no backup follows.
        fake.vpn_up = [&world, &calls](const std::string& vpn) -> Status {
            calls.push_back("vpn up " + vpn);
            if (world.vpn_up_error) return fail(*world.vpn_up_error);
            return {};
        };
        fake.vpn_down = [&calls](const std::string& vpn) { calls.push_back("vpn down " + vpn); };
        // ok chooses the prefix of the recorded line; the return value reports whether the history
        // line was written.
        fake.report_outcome = [&world, &calls](const services::ReportContext&, const config::Target&, bool ok,
                                               const std::string& detail, services::Started) {
            calls.push_back(std::string(ok ? "report ok: " : "report failed: ") + detail);
            return world.history_writable;
        };
        fake.report_partial = [&world, &calls](const services::ReportContext&, const config::Target&,
                                               const std::string& detail, const services::PartialBackup& partial,
                                               services::Started) {
            calls.push_back("report partial " + partial.snapshot + " (" + std::to_string(partial.unreadable) +
                            "): " + detail);
            return world.history_writable;
        };
        // Records history lines that are written without a report, such as a failed prune or a
        // lock held elsewhere.
        fake.record = [&world, &calls](const std::string&, const services::LogEntry& entry) {
            calls.push_back("record " + entry.op + (entry.ok ? " ok: " : " failed: ") + entry.detail);
            return world.history_writable;
        };
        return fake;
    }

    test::TempFolder tmp_{"target-run"};
    const std::string dir_ = tmp_.root();
};

TEST_F(TargetRun, StepsInOrderAndWhatEachFailureLeaves) {
    // This is the line reported for a backup that completes, and several cases expect it.
    const std::string made_report = std::string("report ok: snapshot ") + k_made;
    const struct {
        const char* what;
        World world;
        bool dry_run;
        jobs::TargetResult result;
        Calls calls;
    } cases[] = {
        {"everything works",
         {},
         false,
         jobs::TargetResult::Done,
         {"lock", "vpn active? office", "vpn up office", "backup", "clean", "list", "delete", "close",
          "vpn down office", made_report, "unlock"}},
        // Only a VPN this run brought up goes down again.
        {"VPN connected already",
         {.vpn_active = true},
         false,
         jobs::TargetResult::Done,
         {"lock", "vpn active? office", "backup", "clean", "list", "delete", "close", made_report, "unlock"}},
        {"no VPN",
         {.vpn = " "},
         false,
         jobs::TargetResult::Done,
         {"lock", "backup", "clean", "list", "delete", "close", made_report, "unlock"}},
        {"backup fails: no prune, VPN down, failure reported, lock released",
         {.backup_error = "disk full"},
         false,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "backup", "close", "vpn down office",
          "report failed: disk full", "unlock"}},
        {"VPN does not come up: no backup",
         {.vpn_up_error = "could not bring up VPN \"office\""},
         false,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "report failed: could not bring up VPN \"office\"", "unlock"}},
        // The backup is reported as made; the failed prune is a history line
        // of its own, and the target counts as failed.
        {"prune fails after a complete backup",
         {.delete_error = "permission denied"},
         false,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "backup", "clean", "list", "delete", "close",
          "vpn down office", made_report, "record prune failed: permission denied", "unlock"}},
        // Another run holds the lock: a history line, no ping, no notification.
        {"lock held elsewhere: nothing else runs",
         {.lock_error = "target 'nas' is busy"},
         false,
         jobs::TargetResult::Failed,
         {"lock", "record backup failed: target 'nas' is busy"}},
        {"empty dest: refused before the lock",
         {.dest = " \t"},
         false,
         jobs::TargetResult::Failed,
         {"report failed: empty 'dest' — refusing to run"}},
        // The history records a snapshot the destination does not show (a
        // disk not mounted): nothing is written there.
        {"destination shows none of the snapshots made before",
         {.made_before = true},
         false,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "list", "close", "vpn down office",
          "report failed: " + destination::none_shown_message(1), "unlock"}},
        {"partial snapshot: no prune",
         {.unreadable = {"/src/secret"}},
         false,
         jobs::TargetResult::Partial,
         {"lock", "vpn active? office", "vpn up office", "backup", "close", "vpn down office",
          std::string("report partial ") + k_made + " (1): partial snapshot " + k_made +
              ": 1 file(s) could not be read: /src/secret",
          "unlock"}},
        // A backup the history does not record is invisible to `status` and
        // `run --due`.
        {"history line not written",
         {.history_writable = false},
         false,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "backup", "clean", "list", "delete", "close",
          "vpn down office", made_report, "unlock"}},
        {"history line of a partial backup not written",
         {.unreadable = {"/src/secret"}, .history_writable = false},
         false,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "backup", "close", "vpn down office",
          std::string("report partial ") + k_made + " (1): partial snapshot " + k_made +
              ": 1 file(s) could not be read: /src/secret",
          "unlock"}},
        // The VPN and the lock as in a real run; the prune only lists;
        // nothing is reported or recorded.
        {"dry run",
         {},
         true,
         jobs::TargetResult::Done,
         {"lock", "vpn active? office", "vpn up office", "backup (dry run)", "list", "close", "vpn down office",
          "unlock"}},
        {"dry run whose backup fails",
         {.backup_error = "disk full"},
         true,
         jobs::TargetResult::Failed,
         {"lock", "vpn active? office", "vpn up office", "backup (dry run)", "close", "vpn down office", "unlock"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The history file is removed before each case, so a backup recorded by an earlier case
        // cannot count as made before.
        fs::remove(services::history_path(config_path()));
        // Records an earlier backup of k_old that the fake destination will not list.
        if (c.world.made_before)
            ASSERT_TRUE(services::append_history_or_warn(
                config_path(), services::make_entry("backup", "nas", true, std::string("snapshot ") + k_old)));
        Calls calls;
        const jobs::RunServices world = recording_fakes(c.world, calls);
        const jobs::RunSettings run{
            .config_path = config_path(), .context = {config_path(), true}, .dry_run = c.dry_run};

        // Output is captured so that it appears only in the message of a failed check.
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        const jobs::TargetResult result = jobs::run_target(run, world, target(c.world));
        const std::string out = testing::internal::GetCapturedStdout();
        const std::string err = testing::internal::GetCapturedStderr();

        EXPECT_EQ(result, c.result) << out << err;
        // The whole list is compared in order, so a step that is missing, extra or moved fails the
        // case.
        EXPECT_EQ(calls, c.calls) << out << err;
    }
}

}  // namespace
