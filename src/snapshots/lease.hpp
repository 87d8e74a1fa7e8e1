#pragma once
// A lease marks work in progress on a destination (an ssh work folder, an
// rclone snapshot under its marker) as a running backup's, so that any other
// run or prune of the same target, from another HOME or another machine,
// leaves it alone while the backup lives, and still resumes or removes it
// once the backup is gone (killed, crashed, the machine's power lost).
//
// It is one line of text that the backup writes next to its work and renews
// at an interval; whoever finds it decides from its content alone whether
// its writer still runs (see lease_alive).
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/this_process.hpp"

namespace quorvel::snapshots {

struct Lease {
    std::string run_id;  // random, one per backup
    platform::ProcessIdentity writer;
    std::int64_t renewed = 0;  // the writer's UTC clock at the last renewal, seconds since 1970
    std::int64_t valid = 0;    // seconds after `renewed` in which the writer promised to renew it
};

// "quorvel-lease 1 run=… host=… user=… pid=… boot=… pidns=… renewed=2026-12-16T18:30:00Z valid=900".
// Blanks and control characters in names become "_", so the line stays one line of words.
std::string lease_text(const Lease& lease);
// Nothing for an empty or damaged text (a marker of an older version, a lease
// cut short): no lease.
std::optional<Lease> parse_lease(std::string_view text);

// How long a lease lasts: renewed every `interval`, dead `valid` seconds
// after its last renewal as the writer's clock read it.
struct LeaseTimes {
    std::chrono::seconds interval;
    std::chrono::seconds valid;
};
// ssh: a renewal costs one short remote command (or a session on the shared
// connection): every minute, dead after 15 minutes. rclone and ftp: a
// renewal reads and rewrites a small file, a request or two that some
// services count and bill: every 5 minutes, dead after 30. The margin
// beyond the interval covers renewals that fail for a while (a slow link)
// and clocks of two machines that differ by up to about ten minutes.
// QUORVEL_LEASE_SECONDS (tests only) sets the interval; the lease is then
// valid for three intervals.
LeaseTimes lease_times(bool remote_files);

// A fresh lease of this process.
Lease new_lease(const platform::ProcessIdentity& me, std::int64_t now, std::chrono::seconds valid);
// Seconds since 1970 by this machine's UTC clock.
std::int64_t utc_now();

// Whether the writer of the lease may still run, decided by the reader
// `me` at `now`:
// - on the reader's own machine and boot (same host, boot id and pid
//   space): alive exactly while its pid is (pid_alive);
// - on the reader's machine, started before the machine's last start
//   (another boot id): dead at once (power loss, crash, reboot);
// - elsewhere: alive until `valid` seconds after its renewal. A renewal
//   dated in the future (the writer's clock ahead) counts as alive.
// A lease no one could still renew (valid beyond a day) counts only a day.
bool lease_alive(const Lease& lease, const platform::ProcessIdentity& me, std::int64_t now,
                 bool (*pid_alive)(long long));

// "  left {name} alone: a backup from {user}@{host} is writing it (renewed {N} s ago)".
std::string left_alone_line(const std::string& name, const Lease& lease, std::int64_t now);

// The name of the ssh lease file inside a work folder.
inline constexpr std::string_view k_lease_file = ".quorvel-lease";

// Releases a run's lease (held in an optional, set once the work exists)
// when the run ends on any other way than through succeeded(): the next
// run, from wherever, may then resume or remove that work at once.
template <class Held>
class ReleaseOnFailure {
public:
    explicit ReleaseOnFailure(std::optional<Held>& lease) : lease_(lease) {}
    ~ReleaseOnFailure() {
        if (lease_ && !succeeded_) lease_->release();
    }
    ReleaseOnFailure(const ReleaseOnFailure&) = delete;
    ReleaseOnFailure& operator=(const ReleaseOnFailure&) = delete;
    ReleaseOnFailure(ReleaseOnFailure&&) = delete;
    ReleaseOnFailure& operator=(ReleaseOnFailure&&) = delete;

    void succeeded() { succeeded_ = true; }

private:
    std::optional<Held>& lease_;
    bool succeeded_ = false;
};

}  // namespace quorvel::snapshots
