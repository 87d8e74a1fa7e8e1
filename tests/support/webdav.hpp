#pragma once
// A WebDAV server on 127.0.0.1 (`rclone serve webdav`) for end-to-end tests:
// a destination whose features report server-side copy.
//
// The server serves folder() (in the sandbox). add_remote() writes a remote
// of that name into the sandbox's rclone.conf (the file RCLONE_CONFIG names
// for the binary), so a target with host = that name backs up to it.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support/loopback.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {

class WebdavServer {
public:
    explicit WebdavServer(const Sandbox& sb);
    ~WebdavServer() = default;
    WebdavServer(const WebdavServer&) = delete;
    WebdavServer& operator=(const WebdavServer&) = delete;

    [[nodiscard]] bool started() const { return process_.running(); }
    [[nodiscard]] const std::string& error() const { return error_; }
    // The served folder on this machine.
    [[nodiscard]] const std::string& folder() const { return folder_; }
    [[nodiscard]] std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }
    // Appends "[name]" with type webdav and url() to the sandbox's rclone.conf.
    void add_remote(const Sandbox& sb, const std::string& name) const;

private:
    std::string folder_;
    std::string log_;
    std::uint16_t port_ = 0;
    BackgroundProcess process_;
    std::string error_;
};

#define QUORVEL_REQUIRE_WEBDAV(server)                                                                         \
    do {                                                                                                       \
        if (!(server).started()) {                                                                             \
            if (::quorvel::test::in_ci()) FAIL() << "rclone serve webdav did not start: " << (server).error(); \
            GTEST_SKIP() << "rclone serve webdav did not start: " << (server).error();                         \
        }                                                                                                      \
    } while (0)

}  // namespace quorvel::test
