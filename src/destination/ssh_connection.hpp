#pragma once
// The shared ssh connection of one ssh target (reuse_connection): a private
// folder for its control socket while the target's work runs, and the master
// ended and the folder removed when the target is done.
#include <string>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::destination {

class SharedConnection {
public:
    SharedConnection() = default;
    SharedConnection(const SharedConnection&) = delete;
    SharedConnection& operator=(const SharedConnection&) = delete;
    SharedConnection(SharedConnection&&) = delete;
    SharedConnection& operator=(SharedConnection&&) = delete;
    ~SharedConnection() { close(); }

    // Makes the private folder and gives the control socket's path in it.
    // First ends the masters and removes the folders that killed runs left.
    Result<std::string> open(const config::Target& target);
    // Ends the master (when one was started) and removes the folder.
    void close();

private:
    config::Target target_;  // with the control path, for the exit request
    std::string folder_;
};

}  // namespace quorvel::destination
