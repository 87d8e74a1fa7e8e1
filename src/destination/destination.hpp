#pragma once
// A target's destination: everything the commands and the run loop do on it,
// whatever the backend. One implementation per backend family (ssh with
// rsync; rclone and ftp with rclone); open() is the only place that looks at
// the target's backend.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "destination/preflight.hpp"
#include "platform/error.hpp"
#include "snapshots/content.hpp"
#include "snapshots/discovery.hpp"
#include "snapshots/source_paths.hpp"
#include "snapshots/unreadable.hpp"

namespace quorvel::destination {

class Destination {
public:
    virtual ~Destination() = default;
    Destination(const Destination&) = delete;
    Destination& operator=(const Destination&) = delete;
    Destination(Destination&&) = delete;
    Destination& operator=(Destination&&) = delete;

    [[nodiscard]] const config::Target& target() const { return target_; }

    // The short text naming the destination in header lines: "{user}@{host}"
    // for ssh, "rclone {remote path}" / "ftp {user}@{host}:{dest}".
    [[nodiscard]] virtual std::string label() const = 0;

    // Checks the sources first, the same way for every backend: a missing or
    // empty source, or a destination inside a source, ends the backup with
    // nothing created on the destination.
    // Then the backend's backup; gives the new snapshot's name and the source
    // files it could not read (a partial snapshot). progress:
    // the transfer shows live progress.
    Result<snapshots::Made> backup(bool dry_run, bool progress = false);

    // The complete snapshots, newest first, and where `latest` points where
    // the destination has that link. A destination without a folder for the
    // target has none; any other failure to read it is an error.
    virtual Result<snapshots::DestinationListing> list_snapshots() = 0;

    // An error when the destination shows no snapshot of the target but
    // its snapshots lie where an older version of the program put them for
    // the same configuration: the run must not start a second set beside
    // them. Nothing to check for most destinations.
    virtual Status check_older_location() { return {}; }

    // Removes what interrupted backups left, before a prune, except what the
    // next run would take over and complete (said in a line). Gives how many
    // interrupted snapshots were removed where the backend can tell (0
    // otherwise); an error when the clean-up could not be done at all.
    virtual Result<std::size_t> clean_interrupted() = 0;

    // Deletes these complete snapshots; the first failure is the error. Each
    // leaves the set of listed snapshots in one step before its files go, so
    // that a deletion cut off never leaves one that lists as complete.
    // `leftovers`: what earlier deletions that were cut off left (the
    // listing's `deleting`), removed too; one that cannot be removed is a
    // warning, and the next prune tries again. Gives how many were removed.
    virtual Result<std::size_t> delete_snapshots(const std::vector<std::string>& names,
                                                 const std::vector<std::string>& leftovers) = 0;

    // Compares the snapshot with the current sources by content. Gives the
    // number of differing paths (one "    differs: {path}" line printed each).
    virtual Result<std::uint64_t> check(const std::string& snapshot) = 0;

    // The read-only checks of `verify` (sources, tools, login, destination),
    // each recorded (and printed when the record prints); true when all
    // passed.
    virtual bool verify(Checks& checks) = 0;

    // Where each source of the target lands in a snapshot, for paths given
    // as this machine names them (see snapshots/source_paths.hpp).
    [[nodiscard]] std::vector<snapshots::SourcePlace> source_places() const;
    // What a snapshot holds at a path (see snapshots::ListRequest).
    virtual Result<std::vector<snapshots::Entry>> list_files(const snapshots::ListRequest& request) = 0;

    // Gives paths of a snapshot back into a local folder.
    virtual Result<snapshots::RestoreCounts> restore(const snapshots::RestoreRequest& request) = 0;

    // Ends what the destination keeps open between its calls (the shared
    // connection of an ssh target); also done when it is destroyed.
    virtual void close() {}

protected:
    // The target outlives its destination (both belong to one command).
    explicit Destination(const config::Target& target) : target_(target) {}

    // The name a source (as configured) has at the top of a snapshot; "" when
    // its entries go to the top themselves.
    [[nodiscard]] virtual std::string stored_name(const std::string& source) const = 0;
    // The backend's part of backup(), after the sources were checked.
    virtual Result<snapshots::Made> back_up(bool dry_run, bool progress) = 0;

private:
    const config::Target& target_;
};

// The destination of the target's backend.
std::unique_ptr<Destination> open(const config::Target& target);

// "== {name} ({label}) ==", the header line of a target.
std::string target_header(const Destination& destination);

}  // namespace quorvel::destination
