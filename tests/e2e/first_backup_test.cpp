// A new user's first backup, as the README's step-by-step walk takes it,
// against the real sshd on loopback: `init --user`, the example's target
// edited as the walk says, `verify`, `run`, `list`, `check`, `ls` and
// `restore` by the file's own path, `schedule install --overdue-alert` and
// `status`. Every command runs from a folder of its own, as a user's would.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using Lines = std::vector<std::string>;

class FirstBackup : public SshTest {
protected:
    // quorvel started in a folder that holds no configuration.
    [[nodiscard]] RunResult quorvel(const Lines& args) const {
        return sb.run(args, {{"QUORVEL_SYSTEMD_DIR", sb.path("units")}}, sb.path("elsewhere"));
    }
};

// Replaces the one line `from` of the text with `to` (the example's lines end
// in CR LF on every system).
void set_line(std::string& text, const std::string& from, const std::string& to) {
    const auto at = text.find("\n" + from + "\r\n");
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at + 1, from.size(), to);
}

TEST_F(FirstBackup, FromInitToAVerifiedScheduledBackupAndARestore) {
    sb.write("home/Documents/letters/x.txt", "dear reader\n");
    sb.write("home/Pictures/cat.jpg", "not really a picture");
    fs::create_directories(sb.path("elsewhere"));
    server.copy_key_to(sb.home() + "/.ssh/backup_ed25519");  // the key step 2 makes
    server.make_dest(sb.path("volume1/backups"));

    // 3. The configuration, edited where the walk says.
    RunResult r = quorvel({"init", "--user"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const std::string rel = "home/.config/quorvel/quorvel.toml";
    std::string toml = sb.read(rel);
    set_line(toml, "host = \"192.168.1.50\"", "host = \"127.0.0.1\"");
    set_line(toml, "user = \"backup\"", "user = \"" + SshServer::user() + "\"");
    set_line(toml, "port = 22", "port = " + server.port_text());
    set_line(toml, "dest = \"/volume1/backups\"", "dest = \"" + sb.path("volume1/backups") + "\"");
    const auto sources = toml.find("sources = [");
    ASSERT_NE(sources, std::string::npos);
    toml.replace(sources, toml.find(']', sources) + 1 - sources, "sources = [\"~/Documents\", \"~/Pictures\"]");
    for (const std::string& line : {"max_age = \"26h\"", "[target.retention]", "[[schedule]]", "name = \"nightly\"",
                                    "target = \"nas\"", "hour = 2", "minute = 30"}) {
        set_line(toml, "# " + line, line);
    }
    for (const std::string& line : {"keep_last = 3          # the newest 3 snapshots",
                                    "keep_daily = 14        # the newest snapshot of each of the last 14 days",
                                    "frequency = \"daily\"    # hourly, daily or weekly"}) {
        set_line(toml, "# " + line, line);
    }
    sb.write(rel, toml);

    // 4. to 7.
    r = quorvel({"verify"});
    ASSERT_EQ(r.code, 0) << toml << r.out << r.err;
    EXPECT_EQ(r.out.find("✗"), std::string::npos) << r.out;
    r = quorvel({"run"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  no earlier snapshot to link against: this one is a full copy\n"), std::string::npos)
        << r.out;
    r = quorvel({"list", "-t", "nas"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    r = quorvel({"check", "-t", "nas"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    r = quorvel({"ls", "-t", "nas", "~/Documents"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Documents/letters"), std::string::npos) << r.out;
    r = quorvel({"restore", "-t", "nas", "--to", sb.home() + "/restored", "~/Documents/letters/x.txt"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(sb.read("home/restored/Documents/letters/x.txt"), "dear reader\n");
    EXPECT_FALSE(fs::exists(sb.home() + "/restored/Pictures"));

    r = quorvel({"schedule", "install", "--overdue-alert"});
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    for (const std::string& unit : {"quorvel-nightly.timer", "quorvel-nightly.service", "quorvel-overdue-check.timer",
                                    "quorvel-overdue-check.service"}) {
        EXPECT_TRUE(fs::exists(sb.path("units/" + unit))) << unit;
    }
    r = quorvel({"status"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("  ✓ up to date (max age 26h)\n"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace quorvel::test
