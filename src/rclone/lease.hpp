#pragma once
// The lease of an rclone or ftp backup: the text of its snapshot's marker
// (`{snapshot}.incomplete`), which older versions write empty and read by
// its name alone. While the backup runs it renews the text; every other run
// and prune leaves a snapshot whose marker holds a live lease alone.
#include <atomic>
#include <memory>
#include <string>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "platform/heartbeat.hpp"
#include "rclone/rclone.hpp"
#include "snapshots/lease.hpp"

namespace quorvel::rclone {

// The marker's text ("" when it cannot be read or is empty).
std::string read_marker(const config::Target& target, const std::string& snapshot);
// Writes the marker with this text (one line), replacing what it held.
// background: from the renewal thread.
Status write_marker_text(const config::Target& target, const std::string& snapshot, const std::string& text,
                         bool background = false);

// The listing without the interrupted snapshots whose marker holds a live
// lease (another run is writing them), with a line for each: they are
// neither resumed nor removed.
RemoteListing leave_live_work_alone(const config::Target& target, RemoteListing listing);

// Keeps the run's lease in its marker renewed while it lives (a helper
// thread). A renewal that finds the marker no longer the run's stops
// renewing and is reported by still_ours().
class MarkerLease {
public:
    MarkerLease(const config::Target& target, std::string snapshot, snapshots::Lease lease);
    ~MarkerLease();
    MarkerLease(const MarkerLease&) = delete;
    MarkerLease& operator=(const MarkerLease&) = delete;
    MarkerLease(MarkerLease&&) = delete;
    MarkerLease& operator=(MarkerLease&&) = delete;

    [[nodiscard]] std::string text() const { return snapshots::lease_text(lease_); }
    // No renewal after this.
    void stop();
    // The marker still holds this run's lease (read again now).
    [[nodiscard]] bool still_ours() const;
    // The run failed: the marker stays, empty, so its snapshot is anyone's
    // to resume or remove at once.
    void release();

private:
    void renew();

    const config::Target& target_;
    std::string snapshot_;
    snapshots::Lease lease_;
    std::atomic<bool> lost_{false};
    std::unique_ptr<platform::Heartbeat> heartbeat_;
};

}  // namespace quorvel::rclone
