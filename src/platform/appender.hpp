#pragma once
// A file opened for appending (O_APPEND), with opening and writing reported
// separately so callers can tell "could not open" from "could not write".
#include <string>
#include <string_view>
#include <utility>

#include "platform/error.hpp"
#include "platform/fd.hpp"

namespace quorvel::platform {

class Appender {
public:
    Appender(const Appender&) = delete;
    Appender& operator=(const Appender&) = delete;
    Appender(Appender&& o) noexcept = default;
    Appender& operator=(Appender&& o) noexcept = default;
    ~Appender() = default;

    // Opens for appending, creating the file when missing. The error is the
    // operating system's description.
    static Result<Appender> open(const std::string& path);

    // Appends the bytes with one write call; on regular files the kernel
    // keeps such a write in one piece against other appenders. Only a short
    // write (disk full, a signal) makes it continue with a second call.
    Status write(std::string_view bytes);

private:
    explicit Appender(UniqueFd fd) : fd_(std::move(fd)) {}
    UniqueFd fd_;
};

}  // namespace quorvel::platform
