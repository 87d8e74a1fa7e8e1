#include "destination/destination.hpp"

#include "snapshots/sources.hpp"

namespace quorvel::destination {

Result<snapshots::Made> Destination::backup(bool dry_run, bool progress) {
    if (auto sources = snapshots::check_sources(target_); !sources) return fail(std::move(sources.error()));
    return back_up(dry_run, progress);
}

std::string target_header(const Destination& destination) {
    return "== " + destination.target().name + " (" + destination.label() + ") ==";
}

}  // namespace quorvel::destination
