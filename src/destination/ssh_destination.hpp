#pragma once
// ssh targets: rsync over the companion ssh client for backups and checks,
// remote shell commands for listing, clean-up and deletion.
#include <optional>

#include "destination/destination.hpp"
#include "destination/ssh_connection.hpp"
#include "ssh/host_keys.hpp"
#include "ssh/unreachable.hpp"

namespace quorvel::destination {

class SshDestination final : public Destination {
public:
    explicit SshDestination(const config::Target& target) : Destination(target) {}

    [[nodiscard]] std::string label() const override;
    Result<snapshots::DestinationListing> list_snapshots() override;
    // The remote clean-up does not say how many work folders it removed: 0.
    // The newest one stays for the next run to resume, with a line naming it.
    Result<std::size_t> clean_interrupted() override;
    Result<std::size_t> delete_snapshots(const std::vector<std::string>& names,
                                         const std::vector<std::string>& leftovers) override;
    Result<std::uint64_t> check(const std::string& snapshot) override;
    bool verify(Checks& checks) override;  // ssh_verify.cpp
    Result<std::vector<snapshots::Entry>> list_files(const snapshots::ListRequest& request) override;
    Result<snapshots::RestoreCounts> restore(const snapshots::RestoreRequest& request) override;
    void close() override { connection_.close(); }

protected:
    [[nodiscard]] std::string stored_name(const std::string& source) const override;
    Result<snapshots::Made> back_up(bool dry_run, bool progress) override;

private:
    // The target every ssh of this destination is built from: with
    // reuse_connection, a copy carrying the shared connection's control
    // socket, opened on first use (a destination made only for its label
    // opens nothing); otherwise the target itself.
    // Before the first contact it also notes the host keys ssh knows, so
    // that contacted() can name a key ssh learnt.
    const config::Target& session();
    // After each contact: warns once when ssh learnt the host's key.
    void contacted() { host_keys_.after_contact(); }
    // The same for a step's outcome; a step that failed because ssh could not
    // reach the server says that first ("cannot reach …").
    template <class T>
    Result<T> contacted(Result<T> outcome) {
        contacted();
        if (!outcome) {
            if (auto away = ssh::unreachable(target(), outcome.error())) return std::unexpected(std::move(*away));
        }
        return outcome;
    }

    std::optional<config::Target> shared_;
    SharedConnection connection_;
    ssh::HostKeyWatch host_keys_;
};

}  // namespace quorvel::destination
