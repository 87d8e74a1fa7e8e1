#include "main/label.hpp"

namespace quorvel {

std::string target_header(const destination::Destination& destination) {
    return "== " + destination.target().name + " (" + destination.label() + ") ==";
}

std::string target_header(const config::Target& target) {
    return target_header(*destination::open(target));
}

}  // namespace quorvel
