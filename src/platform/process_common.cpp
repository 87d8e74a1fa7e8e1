// The runner's part that is the same on every system: quiet mode.
#include <utility>

#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/run_child.hpp"

namespace quorvel::platform {

void LineSieve::offer(std::string& sink, std::string_view line) {
    if (!kept_(line)) return;
    sink += line;
    sink += '\n';
}

void LineSieve::take(std::string& sink, std::string_view chunk) {
    if (!kept_) {
        sink += chunk;
        return;
    }
    std::size_t start = 0;
    for (std::size_t eol = chunk.find('\n'); eol != std::string_view::npos; eol = chunk.find('\n', start)) {
        if (pending_.empty()) {
            offer(sink, chunk.substr(start, eol - start));
        } else {
            pending_ += chunk.substr(start, eol - start);
            offer(sink, pending_);
            pending_.clear();
        }
        start = eol + 1;
    }
    pending_ += chunk.substr(start);
}

void LineSieve::end(std::string& sink) {
    if (!kept_ || pending_.empty()) return;
    offer(sink, pending_);
    pending_.clear();
}

// In quiet mode the streams a child would share with the program are
// captured and kept for the target's report instead (a teed stream is also
// handed to the caller).
Result<Completed> run(const Command& command, const Streams& streams) {
    if (!out::quiet()) return run_child(command, streams);
    Streams captured = streams;
    const auto shown = [](Output mode) { return mode == Output::Inherit || mode == Output::Tee; };
    if (shown(streams.out)) captured.out = Output::Capture;
    if (shown(streams.err)) captured.err = Output::Capture;
    auto done = run_child(command, captured);
    if (!done) return done;
    if (streams.out == Output::Inherit) out::keep_child_output(std::exchange(done->out, {}));
    if (streams.out == Output::Tee) out::keep_child_output(done->out);
    if (streams.err == Output::Inherit) out::keep_child_output(std::exchange(done->err, {}));
    if (streams.err == Output::Tee) out::keep_child_output(done->err);
    return done;
}

}  // namespace quorvel::platform
