// Snapshot names read back into the date and time they stand for.
#include <cstddef>
#include <cstdint>
#include <string>

#include <date/date.h>

#include "fuzz_check.hpp"
#include "snapshots/naming.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace quorvel;
    const auto name = fuzz::as_text(data, size);
    const auto time = snapshots::parse_snapshot_time(name);
    // The validity check and the reader must accept exactly the same names; is_snapshot_name takes
    // an owned string, hence the copy.
    fuzz::require(time.has_value() == snapshots::is_snapshot_name(std::string(name)),
                  "the name check and the reader agree");
    if (time) {
        // Writing the time back out must give the input byte for byte, so only one spelling per
        // instant is accepted: no padding, no missing leading zeros.
        fuzz::require(date::format("%Y-%m-%dT%H-%M-%S", *time) == name, "a name read back writes out the same");
    }
    return 0;
}
