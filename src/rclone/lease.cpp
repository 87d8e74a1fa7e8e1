#include "rclone/lease.hpp"

#include <chrono>
#include <thread>

#include "platform/child_errors.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/this_process.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/local_folder.hpp"
#include "rclone/parse.hpp"

namespace quorvel::rclone {

namespace {

std::string read_once(const config::Target& target, const std::string& marker) {
    if (local_root(target)) return platform::read_file(marker).value_or("");
    auto done = run_rclone({"cat", marker}, rclone_env(target), platform::collected());
    if (!done || !done->status.success()) return {};
    return done->out;
}

bool holds_run(const std::string& text, const std::string& run_id) {
    const auto lease = snapshots::parse_lease(text);
    return lease && lease->run_id == run_id;
}

}  // namespace

std::string read_marker(const config::Target& target, const std::string& snapshot) {
    const std::string marker = marker_path(target, snapshot);
    std::string text = read_once(target, marker);
    // A remote may show a file while it is being rewritten (FTP replaces
    // its content in place): a marker read empty or cut short is read once
    // more a moment later before it counts as no lease.
    if (!local_root(target) && !snapshots::parse_lease(text)) {
        std::this_thread::sleep_for(std::chrono::seconds(1));
        text = read_once(target, marker);
    }
    return text;
}

Status write_marker_text(const config::Target& target, const std::string& snapshot, const std::string& text,
                         bool background) {
    const std::string marker = marker_path(target, snapshot);
    const std::string line = text.empty() ? std::string() : text + "\n";
    if (local_root(target)) {
        // Written beside it and renamed over it: never read half-written.
        if (auto made = write_local_marker(marker); !made) return made;
        const std::string fresh = marker + ".new";
        if (auto written = platform::write_file(fresh, line); !written) return written;
        return platform::rename_file(fresh, marker);
    }
    platform::Streams streams = platform::collected();
    streams.in = platform::Input::Bytes;
    streams.in_bytes = line;
    auto done = run_rclone({"rcat", marker}, rclone_env(target), streams, background);
    if (!done) return fail(std::move(done.error()).wrap("could not start rclone"));
    if (!done->status.success()) return fail(rclone_failed(*done));
    return {};
}

RemoteListing leave_live_work_alone(const config::Target& target, RemoteListing listing) {
    if (listing.markers.empty()) return listing;
    const platform::ProcessIdentity me = platform::this_process();
    std::erase_if(listing.markers, [&](const MarkerEntry& marker) {
        const auto lease = snapshots::parse_lease(read_marker(target, marker.name));
        const std::int64_t now = snapshots::utc_now();
        if (!lease || !snapshots::lease_alive(*lease, me, now, platform::process_alive)) return false;
        out::line(snapshots::left_alone_line(marker.name, *lease, now));
        return true;
    });
    return listing;
}

MarkerLease::MarkerLease(const config::Target& target, std::string snapshot, snapshots::Lease lease)
    : target_(target), snapshot_(std::move(snapshot)), lease_(std::move(lease)) {
    const auto interval = snapshots::lease_times(true).interval;
    heartbeat_ = std::make_unique<platform::Heartbeat>(interval, [this] { renew(); });
}

MarkerLease::~MarkerLease() {
    stop();
}

void MarkerLease::stop() {
    if (heartbeat_) heartbeat_->stop();
}

// Read, then rewritten only while it is still this run's: a run that took
// the snapshot over (this one stopped for longer than its lease lasts) keeps
// its own lease. A failed renewal is tried again at the next beat.
void MarkerLease::renew() {
    if (lost_) return;
    const std::string marker = marker_path(target_, snapshot_);
    std::string now_there;
    if (local_root(target_)) {
        now_there = platform::read_file(marker).value_or("");
    } else {
        auto done = run_rclone({"cat", marker}, rclone_env(target_), platform::collected(), true);
        if (!done || !done->status.success()) return;
        now_there = done->out;
    }
    if (!holds_run(now_there, lease_.run_id)) {
        lost_ = true;
        return;
    }
    snapshots::Lease renewed = lease_;
    renewed.renewed = snapshots::utc_now();
    (void)write_marker_text(target_, snapshot_, snapshots::lease_text(renewed), true);
}

bool MarkerLease::still_ours() const {
    if (lost_) return false;
    return holds_run(read_once(target_, marker_path(target_, snapshot_)), lease_.run_id);
}

void MarkerLease::release() {
    stop();
    if (still_ours()) (void)write_marker_text(target_, snapshot_, "");
}

}  // namespace quorvel::rclone
