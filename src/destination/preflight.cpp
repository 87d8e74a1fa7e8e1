#include "destination/preflight.hpp"

#include "platform/environment.hpp"
#include "platform/output.hpp"
#include "snapshots/sources.hpp"

namespace quorvel::destination {

bool report(const CheckLine& check) {
    out::line(check_line(check));
    return check.ok;
}

bool check_sources(const config::Target& target) {
    bool ok = true;
    for (const std::string& source : target.sources) {
        const std::string path = platform::expand_home(source);
        ok = report(source_check(path, snapshots::inspect_source(path), target.allow_empty_sources)) && ok;
    }
    return ok;
}

}  // namespace quorvel::destination
