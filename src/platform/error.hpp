#pragma once
// One error value for the whole program: a message and the ordered messages of
// its causes. Wrapping adds a new outer message; the old error becomes the
// first cause. Rendering joins everything with ": ".
#include <expected>
#include <string>
#include <utility>
#include <vector>

namespace quorvel {

class Error {
public:
    explicit Error(std::string message) : message_(std::move(message)) {}
    Error(std::string message, std::string cause) : message_(std::move(message)) {
        causes_.push_back(std::move(cause));
    }

    // A new error whose first cause is this one.
    [[nodiscard]] Error wrap(std::string outer) && {
        Error e(std::move(outer));
        e.causes_.reserve(causes_.size() + 1);
        e.causes_.push_back(std::move(message_));
        for (auto& c : causes_) e.causes_.push_back(std::move(c));
        return e;
    }

    // The program's exit status when this error ends it: 1, or another
    // number for an outcome that callers must tell apart from a failure.
    [[nodiscard]] Error with_exit_status(int status) && {
        exit_status_ = status;
        return std::move(*this);
    }
    [[nodiscard]] int exit_status() const { return exit_status_; }

    [[nodiscard]] const std::string& message() const { return message_; }
    [[nodiscard]] const std::vector<std::string>& causes() const { return causes_; }

    // "{message}: {cause 1}: {cause 2}..."
    [[nodiscard]] std::string chain() const {
        std::string out = message_;
        for (const auto& c : causes_) {
            out += ": ";
            out += c;
        }
        return out;
    }

private:
    std::string message_;
    std::vector<std::string> causes_;
    int exit_status_ = 1;
};

// Exit status of a run whose snapshots were made, some of them without
// files that could not be read, and no target failed.
inline constexpr int k_exit_partial = 3;

template <class T>
using Result = std::expected<T, Error>;
using Status = std::expected<void, Error>;

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(std::string message, std::string cause) {
    return std::unexpected(Error(std::move(message), std::move(cause)));
}
inline std::unexpected<Error> fail(Error e) {
    return std::unexpected(std::move(e));
}

}  // namespace quorvel
