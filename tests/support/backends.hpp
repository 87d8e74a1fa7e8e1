#pragma once
// One fixture for the tests that run the same behaviour across backends.
//
// A TestBackend starts what its kind needs (the loopback sshd with the
// client installed in the sandbox, or vsftpd; nothing for a local rclone
// folder), writes the `[[target]]` block that points at it, and tells where
// the stored snapshots are on this machine, so that a test can look at them
// or plant what a hostile server would.
//
// Typical use, parameterised over backends:
//   class MyTest : public BackendTest {
//       void SetUp() override { start_backend(); QUORVEL_REQUIRE_BACKEND(*backend); ... }
//   };
//   TEST_P(MyTest, X) { sb.write("q.toml", backend->target_block("site", {sb.path("src")})); ... }
//   INSTANTIATE_TEST_SUITE_P(Backends, MyTest, ::testing::Values(BackendKind::SshKey, BackendKind::Ftp),
//                            backend_case_name);
//
// Adding a backend: a value in BackendKind, a row in the traits table of
// backends.cpp, and its server start and block in the switches there.
#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/ftpd.hpp"
#include "support/sandbox.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {

enum class BackendKind { SshKey, SshPassword, Local, LocalCrypt, Ftp };

// How the program reaches the destination.
enum class BackendFamily { Ssh, Rclone, Ftp };

// A parameter of a backend-matrix test: the backend and the name the test
// carries it under. A bare BackendKind converts with its default name (the
// enumerator's); a suite whose tests already have names of their own gives
// them, as in BackendCase{BackendKind::SshKey, "Ssh"}.
struct BackendCase {
    BackendCase(BackendKind k);  // NOLINT(google-explicit-constructor): ::testing::Values(BackendKind::Ftp, ...)
    BackendCase(BackendKind k, const char* n) : kind(k), name(n) {}
    BackendKind kind;
    const char* name;
};
std::string backend_case_name(const ::testing::TestParamInfo<BackendCase>& info);
void PrintTo(const BackendCase& c, std::ostream* os);

// What may differ between test files; the defaults suit most.
struct BackendOptions {
    // Destination folders below the sandbox, for ssh (the server runs on this
    // machine) and for local rclone folders.
    std::string ssh_dest = "remote";
    std::string local_dest = "backups";
    // The FTP destination as written: the fresh folder name, with a "/" after it when set.
    bool ftp_dest_slash = false;
    FtpServerTls ftp_tls = FtpServerTls::None;
    FtpDotNames ftp_dot_names = FtpDotNames::Hidden;
    // The login password written for a password login; "" for the account's own.
    std::string password;
    std::string crypt_password = "crypt ✓ secret";
    std::string crypt_salt = "s";  // "" leaves crypt_salt out of the block
};

class TestBackend {
public:
    // Starts what the kind needs; started() tells whether it came up.
    TestBackend(const Sandbox& sb, BackendKind kind, BackendOptions options = {});
    ~TestBackend();
    TestBackend(const TestBackend&) = delete;
    TestBackend& operator=(const TestBackend&) = delete;

    [[nodiscard]] bool started() const { return error_.empty(); }
    // Why it did not start, naming the server.
    [[nodiscard]] const std::string& error() const { return error_; }

    [[nodiscard]] BackendKind kind() const { return kind_; }
    [[nodiscard]] BackendFamily family() const;
    [[nodiscard]] bool ssh() const { return family() == BackendFamily::Ssh; }
    [[nodiscard]] bool ftp() const { return family() == BackendFamily::Ftp; }
    [[nodiscard]] bool rclone_local() const { return family() == BackendFamily::Rclone; }
    [[nodiscard]] bool encrypted() const;
    // Changing the secrets here changes the blocks written after.
    [[nodiscard]] BackendOptions& options() { return options_; }
    [[nodiscard]] const BackendOptions& options() const { return options_; }

    // The servers; only for the kinds that start them.
    [[nodiscard]] const SshServer& ssh_server() const;
    [[nodiscard]] const FtpServer& ftp_server() const;

    // The destination as written in the block.
    [[nodiscard]] const std::string& dest() const { return dest_; }
    // The same folder on this machine (encrypted names in it for an encrypted kind).
    [[nodiscard]] std::string dest_on_disk() const;

    // A `[[target]]` block for this backend: name, sources, the keys that
    // reach the destination, then `extra_keys` (TOML lines, each ending in a
    // line feed) as they are. `dest` replaces dest() when given (a test of
    // where other destinations on the same server land).
    [[nodiscard]] std::string target_block(const std::string& name, const std::vector<std::string>& sources,
                                           const std::string& extra_keys = "", const std::string& dest = "") const;

    // Copies a local folder's contents to `rel` below the destination, as the
    // stored form: plainly, or through the crypt remote for an encrypted kind
    // (as a server that holds the files, or someone with the passphrase, could).
    void copy_into_dest(const std::string& from, const std::string& rel) const;

private:
    [[nodiscard]] std::string login_password(const std::string& account_password) const;

    const Sandbox& sb_;
    BackendKind kind_;
    BackendOptions options_;
    std::unique_ptr<SshServer> ssh_;
    std::unique_ptr<FtpServer> ftp_;
    std::string dest_;
    std::string error_;
};

// Fails the test under CI=true, skips it otherwise, when the backend did not start.
#define QUORVEL_REQUIRE_BACKEND(backend)                               \
    do {                                                               \
        if (!(backend).started()) {                                    \
            if (::quorvel::test::in_ci()) FAIL() << (backend).error(); \
            GTEST_SKIP() << (backend).error();                         \
        }                                                              \
    } while (0)

// A sandbox per test and the backend of the test's parameter.
class BackendTest : public ::testing::TestWithParam<BackendCase> {
protected:
    [[nodiscard]] BackendKind kind() const { return GetParam().kind; }
    // Starts the parameter's backend; follow with QUORVEL_REQUIRE_BACKEND(*backend).
    void start_backend(BackendOptions options = {}) {
        backend = std::make_unique<TestBackend>(sb, kind(), std::move(options));
    }

    Sandbox sb;
    std::unique_ptr<TestBackend> backend;
};

}  // namespace quorvel::test
