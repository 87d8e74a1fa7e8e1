/*
 * Keeps a target's `verify` lines in order and prints them as they are made when asked.
 * check_sources() judges each source, and whether the destination lies inside one.
 */
#include "destination/preflight.hpp"

#include <utility>

#include "destination/dest_in_source.hpp"
#include "platform/environment.hpp"
#include "platform/output.hpp"
#include "snapshots/sources.hpp"

namespace quorvel::destination {

bool Checks::report(const char* check, const CheckLine& line) {
    if (print_) out::line(check_line(line));
    kept_.push_back({check, line.ok, line.text});
    return line.ok;
}

void Checks::note(const char* check, const std::string& text) {
    if (print_) out::line("  · " + text);
    kept_.push_back({check, true, text});
}

std::vector<VerifyCheck> Checks::take() {
    // Leaves the record empty, so a second call gives nothing.
    return std::exchange(kept_, {});
}

bool check_sources(Checks& checks, const config::Target& target) {
    bool ok = true;
    for (const std::string& source : target.sources) {
        const std::string path = platform::expand_home(source);
        // report() comes before `&& ok`, so a line is kept for every source even after one has
        // failed.
        ok = checks.report("source", source_check(path, snapshots::inspect_source(path), target.allow_empty_sources)) &&
             ok;
    }
    if (const auto inside = dest_inside_source(target))
        ok = checks.report("source", {false, dest_in_source_message(*inside)}) && ok;
    return ok;
}

}  // namespace quorvel::destination
