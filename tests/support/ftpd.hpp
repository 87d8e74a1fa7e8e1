#pragma once
// A real FTP server (vsftpd) on 127.0.0.1 for end-to-end tests.
//
// FtpServer starts /usr/sbin/vsftpd on a free loopback port with passive
// mode on loopback. It logs in the system account user() with password()
// (created with useradd/chpasswd on first use; the tests run as root) and
// also anonymous logins without a password, whose root is anon_root() with a
// writable folder "pub". Paths of the :ftp: remote are relative to the
// account's home folder (or to anon_root() for anonymous logins).
//
// With TLS the server has a throwaway self-signed certificate (for 127.0.0.1
// and localhost, made with openssl in the sandbox) and refuses a login or a
// transfer of the account without TLS: explicit TLS (AUTH TLS on the port)
// or implicit TLS (TLS from the first byte).
//
// The server's config and log live in the sandbox ("ftpd/"), which is kept
// when a test fails. make_dest() hands out a fresh folder name under the
// account's home, removed again when the server object ends.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/loopback.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {

enum class FtpServerTls { None, Explicit, Implicit };
// vsftpd leaves names starting with "." out of its listings unless told to
// show them (force_dot_files), as most other FTP servers do.
enum class FtpDotNames { Hidden, Listed };

class FtpServer {
public:
    explicit FtpServer(const Sandbox& sb, FtpServerTls tls = FtpServerTls::None,
                       FtpDotNames dot_names = FtpDotNames::Hidden);
    ~FtpServer();
    FtpServer(const FtpServer&) = delete;
    FtpServer& operator=(const FtpServer&) = delete;

    [[nodiscard]] bool started() const { return process_.running(); }
    [[nodiscard]] const std::string& error() const { return error_; }

    [[nodiscard]] std::string host() const { return "127.0.0.1"; }
    [[nodiscard]] std::uint16_t port() const { return port_; }
    [[nodiscard]] std::string port_text() const { return std::to_string(port_); }
    [[nodiscard]] static std::string user();
    [[nodiscard]] static std::string password();
    // The account's home folder on this machine (the FTP login folder).
    [[nodiscard]] static std::string home();
    // Root of anonymous logins; "pub" in it is writable.
    [[nodiscard]] std::string anon_root() const { return dir_ + "/anon"; }
    [[nodiscard]] std::string log() const;
    // The server's certificate (PEM), with TLS.
    [[nodiscard]] std::string certificate() const { return dir_ + "/cert.pem"; }

    // A fresh folder name, relative to home(), that no other test uses.
    std::string make_dest();

private:
    std::string dir_;
    std::uint16_t port_ = 0;
    BackgroundProcess process_;
    std::string error_;
    std::vector<std::string> handed_out_;
};

// Fails the test under CI=true, skips it otherwise, when the server did not start.
#define QUORVEL_REQUIRE_FTPD(server)                                                              \
    do {                                                                                          \
        if (!(server).started()) {                                                                \
            if (::quorvel::test::in_ci()) FAIL() << "vsftpd did not start: " << (server).error(); \
            GTEST_SKIP() << "vsftpd did not start: " << (server).error();                         \
        }                                                                                         \
    } while (0)

}  // namespace quorvel::test
