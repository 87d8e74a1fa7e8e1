// The one place that picks a destination: the family the table of backends
// names for the target's backend.
#include "config/backends.hpp"
#include "destination/destination.hpp"
#include "destination/rclone_destination.hpp"
#include "destination/ssh_destination.hpp"

namespace quorvel::destination {

std::unique_ptr<Destination> open(const config::Target& target) {
    switch (config::backend_row(target.backend).family) {
        case config::Family::SshRsync:
            return std::make_unique<SshDestination>(target);
        case config::Family::Rclone:
            return std::make_unique<RcloneDestination>(target);
    }
    return std::make_unique<SshDestination>(target);
}

}  // namespace quorvel::destination
