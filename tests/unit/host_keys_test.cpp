// Naming a host key that ssh learnt: what `ssh -G` says about where keys are
// recorded, and what `ssh-keygen -l -F` says about a file's entries, read
// from the real programs' output.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/process.hpp"
#include "ssh/host_keys.hpp"
#include "support/ssh_options.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

class HostKeys : public ::testing::Test {
protected:
    [[nodiscard]] std::string path(const std::string& name) const { return dir.path(name); }
    void write(const std::string& name, const std::string& text) const { dir.write(name, text); }
    [[nodiscard]] std::string read(const std::string& name) const { return dir.read(name); }
    static std::string run(const std::string& program, const std::vector<std::string>& args) {
        auto r = platform::run(platform::Command{program, args, {}}, platform::collected());
        EXPECT_TRUE(r) << r.error().chain();
        return r ? r->out : "";
    }
    // A fresh ed25519 public key: "ssh-ed25519 AAAA..." and its fingerprint.
    [[nodiscard]] std::pair<std::string, std::string> new_key(const std::string& name) const {
        run("ssh-keygen", {"-q", "-t", "ed25519", "-N", "", "-C", "c", "-f", path(name)});
        std::istringstream pub(read(name + ".pub"));
        std::string type, blob;
        pub >> type >> blob;
        std::istringstream listed(run("ssh-keygen", {"-l", "-f", path(name + ".pub")}));
        std::string bits, fingerprint;
        listed >> bits >> fingerprint;
        return {type + " " + blob, fingerprint};
    }

    test::TempFolder dir{"hostkeys"};
};

config::Target target(const std::string& host, std::uint16_t port) {
    config::Target t;
    t.name = "nas";
    t.host = host;
    t.user = "me";
    t.port = port;
    return t;
}

TEST_F(HostKeys, SettingsCommandAsksSshWithTheTargetsOptions) {
    auto t = target("nas.local", 2222);
    t.password = "pw";
    const auto c = ssh::ssh_settings_command(t);
    EXPECT_EQ(c.program, "ssh");
    EXPECT_EQ(c.args,
              test::concat({{"-p", "2222"}, test::k_ssh_accept_new, test::k_ssh_password, {"-G", "me@nas.local"}}));
    EXPECT_TRUE(c.env.empty());
}

// The real `ssh -G` with a config of the user's: the file it writes and the
// name it records the key under.
TEST_F(HostKeys, SshSettingsGiveTheFileAndTheRecordedName) {
    write("config",
          "Host alias\n  HostKeyAlias Other.Name\nHost *\n  UserKnownHostsFile " + path("kh") + " ~/.ssh/second\n");
    const struct {
        std::string host;
        std::uint16_t port;
        std::string name;
    } cases[] = {
        {"NAS.local", 22, "nas.local"},  // ssh writes host names in lower case
        {"127.0.0.1", 2222, "[127.0.0.1]:2222"},
        {"alias", 2222, "other.name"},
    };
    for (const auto& c : cases) {
        auto cmd = ssh::ssh_settings_command(target(c.host, c.port));
        cmd.args.insert(cmd.args.begin(), {"-F", path("config")});
        const auto setting = ssh::known_hosts_setting(run("ssh", cmd.args));
        ASSERT_TRUE(setting) << c.host;
        EXPECT_TRUE(setting->files.starts_with(path("kh") + " /")) << setting->files;
        EXPECT_EQ(setting->name, c.name) << c.host;
    }
    write("none", "Host *\n  UserKnownHostsFile none\n");
    auto cmd = ssh::ssh_settings_command(target("nas", 22));
    cmd.args.insert(cmd.args.begin(), {"-F", path("none")});
    EXPECT_FALSE(ssh::known_hosts_setting(run("ssh", cmd.args)));
    EXPECT_FALSE(ssh::known_hosts_setting(""));
}

// Plain and hashed entries, of this host and of others: only the entries of
// the host on lines that are new count, with ssh-keygen's fingerprints.
TEST_F(HostKeys, OnlyTheHostsNewEntriesAreLearnt) {
    const auto [old_key, old_print] = new_key("old");
    const auto [other_key, other_print] = new_key("other");
    const auto [new_key_text, new_print] = new_key("new");
    const std::string before = "# comment\n[127.0.0.1]:2222 " + old_key + "\nnas " + other_key + "\n";
    for (const bool hashed : {false, true}) {
        SCOPED_TRACE(hashed ? "hashed" : "plain");
        write("kh", before + "[127.0.0.1]:2222 " + new_key_text + "\n[127.0.0.1]:2200 " + other_key + "\n");
        write("kh.before", before);
        if (hashed) {
            run("ssh-keygen", {"-H", "-f", path("kh")});
            // The old lines as the hashed file holds them.
            std::istringstream lines(read("kh"));
            std::string line, old_lines;
            for (int i = 0; i < 3 && std::getline(lines, line); ++i) old_lines += line + "\n";
            write("kh.before", old_lines);
        }
        const std::string out = run("ssh-keygen", ssh::fingerprint_lookup_args("[127.0.0.1]:2222", path("kh")));
        const auto recorded = ssh::recorded_keys(out);
        ASSERT_EQ(recorded.size(), 2u) << out;
        EXPECT_EQ(recorded[0].line, 2u);
        EXPECT_EQ(recorded[0].fingerprint, old_print);
        const auto learnt = ssh::learnt_keys(recorded, read("kh.before"), read("kh"));
        ASSERT_EQ(learnt.size(), 1u) << out;
        EXPECT_EQ(learnt[0].line, 4u);
        EXPECT_EQ(learnt[0].type, "ED25519");
        EXPECT_EQ(learnt[0].fingerprint, new_print);
        EXPECT_TRUE(ssh::learnt_keys(recorded, read("kh"), read("kh")).empty());
    }
    EXPECT_TRUE(ssh::recorded_keys("").empty());
}

TEST(HostKeyWarning, NamesTheHostAndEachKey) {
    EXPECT_EQ(ssh::learnt_key_warning("nas", 22, {{3, "ED25519", "SHA256:abc"}}),
              "  warning: learnt the host key of nas:22 (ED25519 SHA256:abc) — compare it with the server's");
    EXPECT_EQ(ssh::learnt_key_warning("127.0.0.1", 2222, {{3, "ED25519", "SHA256:abc"}, {4, "RSA", "SHA256:def"}}),
              "  warning: learnt the host key of 127.0.0.1:2222 (ED25519 SHA256:abc, RSA SHA256:def) — compare it "
              "with the server's");
}

}  // namespace
}  // namespace quorvel
