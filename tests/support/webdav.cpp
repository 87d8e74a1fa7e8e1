/*
 * Starts `rclone serve webdav` on a loopback port to serve a folder in the sandbox, trying up to
 * five ports until it answers. add_remote() then makes that server reachable as a named rclone
 * remote through the sandbox's rclone.conf.
 */
#include "support/webdav.hpp"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace quorvel::test {

WebdavServer::WebdavServer(const Sandbox& sb) : folder_(sb.path("webdav-root")), log_(sb.path("webdav.log")) {
    fs::create_directories(folder_);
    const std::string config = sb.path("webdav-server.conf");  // an empty rclone config for the server itself
    std::ofstream(config).close();
    // Each attempt takes a new port, and the loop ends as soon as started() is true.
    for (int attempt = 0; attempt < 5 && !started(); ++attempt) {
        port_ = free_loopback_port();
        if (port_ == 0) continue;
        if (!process_.start({"rclone", "serve", "webdav", folder_, "--addr", "127.0.0.1:" + std::to_string(port_),
                             "--config", config},
                            log_)) {
            // A failure to launch rclone returns at once, because picking another port cannot help
            // it.
            error_ = "could not start rclone";
            return;
        }
        if (process_.wait_for_port(port_)) {
            error_.clear();
            break;
        }
        // The failed server is stopped before the next try, and error_ keeps the log of the latest
        // failure.
        process_.stop();
        error_ = "rclone serve webdav did not come up: " + read_text_file(log_);
    }
}

void WebdavServer::add_remote(const Sandbox& sb, const std::string& name) const {
    std::ofstream f(sb.path("rclone.conf"), std::ios::app);
    // Each call appends a new section, with a blank line ending it, so calling it twice with one
    // name leaves two sections of that name.
    f << "[" << name << "]\ntype = webdav\nurl = " << url() << "\nvendor = other\n\n";
}

}  // namespace quorvel::test
