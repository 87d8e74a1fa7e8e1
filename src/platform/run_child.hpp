#pragma once
// The system-specific half of the process runner (process.cpp on POSIX,
// process_windows.cpp on Windows): starts the child with exactly the streams
// asked for and waits for it. `run` puts quiet mode on top.
#include <string>
#include <string_view>
#include <utility>

#include "platform/process.hpp"

namespace quorvel::platform {

Result<Completed> run_child(const Command& command, const Streams& streams);

// Where the output of one captured stream goes (see Streams::out_kept): all
// of it, or the lines the function keeps, put together from the chunks as
// they arrive (a line may be split across reads).
class LineSieve {
public:
    // Keeps its own copy of the function: a sieve may outlive what it was
    // made from (a temporary function, a moved Streams).
    explicit LineSieve(LineKept kept) : kept_(std::move(kept)) {}
    void take(std::string& sink, std::string_view chunk);
    // The stream ended: a last line without a line break goes through too.
    void end(std::string& sink);

private:
    void offer(std::string& sink, std::string_view line);
    LineKept kept_;
    std::string pending_;
};

}  // namespace quorvel::platform
