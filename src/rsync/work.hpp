#pragma once
// The work folders of an ssh target's backups, and whose each is: a running
// backup (from this HOME, another one, or another machine) keeps a lease in
// its work folder, and every other run and prune leaves that folder alone;
// the work of a backup that no longer runs is resumed or removed.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "platform/heartbeat.hpp"
#include "snapshots/lease.hpp"
#include "ssh/work_folders.hpp"

namespace quorvel::rsync {

struct WorkPlan {
    std::vector<std::pair<std::string, snapshots::Lease>> live;  // other runs' work: left alone
    std::optional<ssh::WorkEntry> newest;                        // the work to resume
    std::vector<ssh::WorkEntry> remove;                          // the rest
};
// Sorts what the destination holds: a folder with a live lease is another
// run's; of the others the newest folder (by name) is the one to resume and
// every other entry goes.
WorkPlan plan_work(std::vector<ssh::WorkEntry> found, const platform::ProcessIdentity& me, std::int64_t now,
                   bool (*pid_alive)(long long));

// The run's work folder, started under `lease` (see start_work).
struct StartedWork {
    std::string timestamp;  // the name may have moved on by a second or more
    bool resumed = false;
    // The resumed work folder's snapshot name before it was taken over.
    std::optional<std::string> resumed_from;
    // Where `latest` pointed as the work began: what the transfer compares with.
    std::optional<std::string> latest;
};
// Before the transfer: reads where `latest` points, leaves other runs' work
// alone (a line each), resumes
// the newest left-over work folder under `.incomplete-{timestamp}` or makes
// a new one, removes older left-overs, and writes the lease into it. When
// another run has just taken the name (started in the same second), waits
// for the next second and takes that one.
Result<StartedWork> start_work(const config::Target& target, std::string timestamp, const snapshots::Lease& lease);
// A prune of its own: the same sorting; the newest left-over stays for the
// next run (said in a line), the others go.
Status clean_work(const config::Target& target);

// Keeps the run's lease renewed while it lives (a helper thread), and
// releases it when the run fails.
class WorkLease {
public:
    WorkLease(const config::Target& target, std::string timestamp, snapshots::Lease lease);
    ~WorkLease();
    WorkLease(const WorkLease&) = delete;
    WorkLease& operator=(const WorkLease&) = delete;
    WorkLease(WorkLease&&) = delete;
    WorkLease& operator=(WorkLease&&) = delete;

    // No renewal after this (before the folder becomes a snapshot).
    void stop();
    // The run failed: its folder is anyone's to resume from now on.
    void release();
    [[nodiscard]] const std::string& run_id() const { return lease_.run_id; }

private:
    void renew();

    const config::Target& target_;
    std::string timestamp_;
    snapshots::Lease lease_;
    std::atomic<bool> lost_{false};
    std::unique_ptr<platform::Heartbeat> heartbeat_;
};

}  // namespace quorvel::rsync
