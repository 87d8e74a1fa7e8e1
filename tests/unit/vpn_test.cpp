/*
 * Tests the NetworkManager VPN helpers: the nmcli argument vectors, the parsing of GENERAL.STATE
 * output, and the status, up and down calls run against a fake nmcli shell script. The fixture
 * makes its temporary folder the whole PATH, writes the script there for each case, and has it
 * append each call's arguments to a calls file, which the tests compare at the end. The saved PATH
 * is set back in TearDown.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "services/vpn.hpp"
#include "support/temp_folder.hpp"

using namespace quorvel::services;
namespace fs = std::filesystem;

TEST(Vpn, ArgumentVectorsKeepTheNameAsWritten) {
    // The name is passed on untrimmed, as one argument.
    const std::string name = "office vpn ";  // trailing space stays
    EXPECT_EQ(vpn_status_args(name),
              (std::vector<std::string>{"-g", "GENERAL.STATE", "connection", "show", "id", "office vpn "}));
    EXPECT_EQ(vpn_up_args(name), (std::vector<std::string>{"connection", "up", "id", "office vpn "}));
    EXPECT_EQ(vpn_down_args(name), (std::vector<std::string>{"connection", "down", "id", "office vpn "}));
}

TEST(Vpn, OnlyTheActivatedStateCountsAsActive) {
    // Output counts as active only when, trimmed of whitespace and compared without case, it is
    // exactly "activated"; a second line or a stray byte makes it false.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"activated\n", true},
        {"ACTIVATED\n", true},
        {"  Activated \r\n", true},
        {"activating\n", false},
        {"deactivated\n", false},
        {"", false},
        {"activated\nactivated\n", false},
        {"\xff"
         "activated",
         false},
    };
    for (const auto& [output, active] : cases) EXPECT_EQ(is_activated_state(output), active) << output;
}

// Runs the nmcli operations against a script named nmcli, alone on PATH.
class VpnWithFakeNmcli : public ::testing::Test {
protected:
    void SetUp() override {
        // The old PATH is kept only when one was set, so TearDown restores only that case.
        if (const char* p = std::getenv("PATH")) old_path_ = p;
        ::setenv("PATH", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (old_path_) ::setenv("PATH", old_path_->c_str(), 1);
    }
    // The script body after "#!/bin/sh"; it records its arguments in ./calls.
    void fake(const std::string& body) const {
        const std::string path = dir_ + "/nmcli";
        // Each call appends one line: every argument followed by "|", then the newline from echo;
        // the body runs after that.
        std::ofstream(path) << "#!/bin/sh\nprintf '%s|' \"$@\" >> " << dir_ << "/calls\necho >> " << dir_ << "/calls\n"
                            << body << "\n";
        ::chmod(path.c_str(), 0755);
    }
    [[nodiscard]] std::string calls() const {
        std::ifstream f(dir_ + "/calls");
        return {std::istreambuf_iterator<char>(f), {}};
    }

    // tmp_ is declared before dir_, so it is built first and root() is ready when dir_ is
    // initialised.
    quorvel::test::TempFolder tmp_{"vpn"};
    const std::string dir_ = tmp_.root();
    std::optional<std::string> old_path_;
};

TEST_F(VpnWithFakeNmcli, StatusQuery) {
    fake("echo ACTIVATED");
    EXPECT_TRUE(vpn_is_active("wg0"));
    fake("echo activating");
    EXPECT_FALSE(vpn_is_active("wg0"));
    // A non-zero exit wins over "activated" on stdout.
    fake("echo activated; exit 10");
    EXPECT_FALSE(vpn_is_active("wg0"));
    EXPECT_EQ(calls(),
              "-g|GENERAL.STATE|connection|show|id|wg0|\n"
              "-g|GENERAL.STATE|connection|show|id|wg0|\n"
              "-g|GENERAL.STATE|connection|show|id|wg0|\n");
}

TEST_F(VpnWithFakeNmcli, BringUpErrors) {
    // The stderr reason is trimmed and 0xff becomes U+FFFD; the name's own quotes are not escaped.
    fake("echo 'Error: Connection activation failed: \xff timeout ' >&2; exit 4");
    auto up = vpn_up("my \"vpn\"");
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().chain(),
              "could not bring up VPN \"my \"vpn\"\": Error: Connection activation failed: "
              "\xEF\xBF\xBD timeout");
    // The reason is part of the message, not a separate cause.
    EXPECT_TRUE(up.error().causes().empty());

    fake("exit 1");
    up = vpn_up("wg0");
    ASSERT_FALSE(up);
    // With no stderr there is no colon and no reason.
    EXPECT_EQ(up.error().chain(), "could not bring up VPN \"wg0\"");  // no empty reason

    // Exit 0 succeeds whatever stderr holds.
    fake("echo ignored >&2; exit 0");
    EXPECT_TRUE(vpn_up("wg0"));
    vpn_down("wg0");  // result ignored
    fake("exit 3");
    vpn_down("wg0");
    EXPECT_EQ(calls(),
              "connection|up|id|my \"vpn\"|\nconnection|up|id|wg0|\nconnection|up|id|wg0|\n"
              "connection|down|id|wg0|\nconnection|down|id|wg0|\n");
}

// No fake is written, so nmcli cannot be found: the status reads as inactive, and bringing up
// fails with the launch error.
TEST_F(VpnWithFakeNmcli, MissingNmcli) {
    EXPECT_FALSE(vpn_is_active("wg0"));
    auto up = vpn_up("wg0");
    ASSERT_FALSE(up);
    EXPECT_EQ(up.error().message(), "could not run nmcli (is NetworkManager installed?): No such file or directory");
    EXPECT_TRUE(up.error().causes().empty());
    // vpn_down reports nothing even when nmcli is missing.
    vpn_down("wg0");  // nothing to report
}
