#include "main/label.hpp"

#include "rclone/addressing.hpp"

namespace quorvel {

std::string destination_label(const config::Target& target) {
    if (target.backend == config::Backend::Ssh) return target.user + "@" + target.host;
    return rclone::destination_label(target);
}

std::string target_header(const config::Target& target) {
    return "== " + target.name + " (" + destination_label(target) + ") ==";
}

}  // namespace quorvel
