// The one place that picks a destination from the target's backend.
#include "destination/destination.hpp"
#include "destination/rclone_destination.hpp"
#include "destination/ssh_destination.hpp"

namespace quorvel::destination {

std::unique_ptr<Destination> open(const config::Target& target) {
    switch (target.backend) {
        case config::Backend::Ssh:
            return std::make_unique<SshDestination>(target);
        case config::Backend::Rclone:
        case config::Backend::Ftp:
            return std::make_unique<RcloneDestination>(target);
    }
    return std::make_unique<SshDestination>(target);
}

}  // namespace quorvel::destination
