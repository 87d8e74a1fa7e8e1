// rsync's standard output of a restore with live progress: the message lines
// without the progress reports, and the counts read from them.
#include <cstddef>
#include <cstdint>

#include "fuzz_check.hpp"
#include "rsync/restore.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const auto text = fuzz::as_text(data, size);
    const auto lines = rsync::message_lines(text);
    std::size_t kept = 0;
    for (const auto& line : lines) {
        fuzz::require(!line.empty(), "no empty message lines");
        fuzz::require(line.find_first_of("\r\n") == std::string::npos, "no line break or carriage return in a line");
        kept += line.size();
    }
    fuzz::require(kept <= text.size(), "nothing added to the text");
    const auto outcome = rsync::read_restore_output(text, "", 0);
    fuzz::require(outcome.counts.restored == outcome.restored_paths.size(), "one path per restored file");
    fuzz::require(outcome.counts.restored + outcome.counts.skipped <= lines.size(), "at most one count per line");
    fuzz::require(outcome.counts.failed == 0, "no failure without an error line or status");
    return 0;
}
