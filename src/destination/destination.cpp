#include "destination/destination.hpp"

#include "destination/dest_in_source.hpp"
#include "snapshots/sources.hpp"

namespace quorvel::destination {

Result<snapshots::Made> Destination::backup(bool dry_run, bool progress) {
    if (auto sources = snapshots::check_sources(target_); !sources) return fail(std::move(sources.error()));
    if (const auto inside = dest_inside_source(target_)) return fail(dest_in_source_message(*inside));
    return back_up(dry_run, progress);
}

std::string target_header(const Destination& destination) {
    return "== " + destination.target().name + " (" + destination.label() + ") ==";
}

}  // namespace quorvel::destination
