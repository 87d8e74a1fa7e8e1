/*
 * Holds the parts of Destination shared by every backend: backup() refuses bad sources or a
 * destination inside a source before calling the backend's back_up(), source_places() pairs each
 * source's local path with its stored name, and target_header() builds the header line.
 */
#include "destination/destination.hpp"

#include "destination/dest_in_source.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "snapshots/sources.hpp"

namespace quorvel::destination {

Result<snapshots::Made> Destination::backup(bool dry_run, bool progress) {
    if (auto sources = snapshots::check_sources(target_); !sources) return fail(std::move(sources.error()));
    if (const auto inside = dest_inside_source(target_)) return fail(dest_in_source_message(*inside));
    return back_up(dry_run, progress);
}

std::vector<snapshots::SourcePlace> Destination::source_places() const {
    std::vector<snapshots::SourcePlace> places;
    for (const std::string& source : target_.sources) {
        // A source whose absolute path cannot be made is left out instead of failing the whole
        // list.
        auto local = platform::absolute_path(platform::expand_home(source));
        if (local) places.push_back({std::move(*local), stored_name(source)});
    }
    return places;
}

std::string target_header(const Destination& destination) {
    return "== " + destination.target().name + " (" + destination.label() + ") ==";
}

}  // namespace quorvel::destination
