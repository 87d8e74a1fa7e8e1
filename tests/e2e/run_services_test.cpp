// `run` over configured targets against the real ssh server, rsync and curl:
// the order of the external calls around one target, what each failure
// prints and reports, the history entries, and what a dry run leaves out.
// nmcli and notify-send are recording fakes; curl and rsync are recorded by
// wrappers that then run the real programs.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <regex>
#include <tuple>

#include "config/model.hpp"
#include "platform/text.hpp"
#include "services/lock.hpp"
#include "support/fault_fixtures.hpp"
#include "support/http_receiver.hpp"
#include "support/loopback.hpp"
#include "support/rclone_tools.hpp"
#include "support/recorders.hpp"
#include "support/scoped_env.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

class RunServices : public SshTest {
protected:
    void SetUp() override {
        SshTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(receiver.started());
        sb.write("src/docs/a.txt", "alpha\n");
        server.make_dest(sb.path("dest"));
        add_recording_fake(sb, "notify-send", history());
        add_recording_wrapper(sb, "curl", "/usr/bin/curl", history());
        add_recording_wrapper(sb, "rsync", "/usr/bin/rsync", history());
    }

    [[nodiscard]] std::string history() const { return sb.path("cfg/history.jsonl"); }

    // One [[target]] block for the test server; `extra` adds keys.
    [[nodiscard]] std::string target(const std::string& name, const std::string& dest, const std::string& extra = "",
                                     const std::string& source = "src/docs") const {
        return "[[target]]\nname = \"" + name + "\"\nhost = \"127.0.0.1\"\nuser = \"" + SshServer::user() +
               "\"\nport = " + server.port_text() + "\nkey = \"" + server.key_path() + "\"\ndest = \"" + dest +
               "\"\nsources = [\"" + sb.path(source) + "\"]\n" + extra + "\n";
    }

    void write_config(const std::string& toml) const { sb.write("cfg/quorvel.toml", toml); }

    [[nodiscard]] RunResult run(const std::vector<std::string>& extra_args = {}) const {
        std::vector<std::string> args = {"-c", "cfg/quorvel.toml", "run"};
        args.insert(args.end(), extra_args.begin(), extra_args.end());
        return sb.run(args);
    }

    [[nodiscard]] std::vector<nlohmann::json> history_entries() const {
        std::vector<nlohmann::json> out;
        for (const auto& line : text::split_lines(sb.read(history()))) out.push_back(nlohmann::json::parse(line));
        return out;
    }

    HttpReceiver receiver;
};

std::vector<std::string> lines_of(const std::string& s) {
    return text::split_lines(s);
}

// Standard error without rsync's own notice on a target's first snapshot.
std::vector<std::string> err_lines(const RunResult& r) {
    std::vector<std::string> out;
    for (auto& line : lines_of(r.err)) {
        if (!line.starts_with("--link-dest arg does not exist: ")) out.push_back(std::move(line));
    }
    return out;
}

int hour_now() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    return local.tm_hour;
}

bool has_line(const std::string& output, const std::string& line) {
    for (const auto& l : lines_of(output)) {
        if (l == line) return true;
    }
    return false;
}

TEST_F(RunServices, OneTargetCallsEverythingInOrder) {
    add_fake_nmcli(sb, history(), "activating");
    write_config(
        target("nas", sb.path("dest"), "vpn = \"office vpn\"\nhealthcheck = \"" + receiver.url("/ping/abc") + "\""));

    const RunResult r = run();
    ASSERT_EQ(r.code, 0) << r.out << r.err;
    const auto entries = history_entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0]["op"], "backup");
    EXPECT_EQ(entries[0]["target"], "nas");
    EXPECT_EQ(entries[0]["ok"], true);
    const std::string detail = entries[0]["detail"];
    ASSERT_TRUE(detail.starts_with("snapshot ")) << detail;
    const std::string snapshot = detail.substr(9);
    EXPECT_TRUE(fs::exists(sb.path("dest/nas/" + snapshot + "/docs/a.txt")));

    const auto calls = recorded_calls(sb);
    ASSERT_EQ(calls.size(), 6u) << sb.read(calls_log(sb));
    EXPECT_EQ(calls[0], "nmcli [-g] [GENERAL.STATE] [connection] [show] [id] [office vpn] (history 0)");
    EXPECT_EQ(calls[1], "nmcli [connection] [up] [id] [office vpn] (history 0)");
    EXPECT_TRUE(calls[2].starts_with("rsync [-aAX] ")) << calls[2];
    EXPECT_TRUE(calls[2].ends_with(" (history 0)")) << calls[2];
    EXPECT_EQ(calls[3], "nmcli [connection] [down] [id] [office vpn] (history 0)");
    EXPECT_EQ(calls[4], "curl [-fsS] [-m] [10] [--retry] [2] [-K] [-] (history 1)");
    EXPECT_EQ(calls[5], "notify-send [-a] [Quorvel] [-u] [normal] [-i] [quorvel] [Backup complete — nas] [snapshot " +
                            snapshot + "] (history 1)");
    EXPECT_EQ(receiver.requests(), std::vector<std::string>{"GET /ping/abc"});

    const auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 4u);
    EXPECT_EQ(out[0], "== nas (" + SshServer::user() + "@127.0.0.1) ==");
    EXPECT_EQ(out[1], "  VPN: connecting office vpn…");
    EXPECT_EQ(out[2], "  no earlier snapshot to link against: this one is a full copy");
    EXPECT_TRUE(out[3].starts_with("$ rsync -aAX ")) << out[3];
    EXPECT_TRUE(has_line(r.out, "snapshot " + snapshot + " complete, latest updated")) << r.out;
}

// A health-check URL is a bearer token: it never is an argument of curl,
// where every user of the machine sees it (ps); curl reads it from its
// standard input. The real curl still pings, on success and on failure, with
// the URL exactly as configured (quotes and backslashes included).
TEST_F(RunServices, HealthCheckUrlStaysOffTheCommandLine) {
    const std::string secret = "/ping/s3cr3t-\"tok\\en\"";
    write_config(
        target("good", sb.path("dest"), "healthcheck = " + toml_string(receiver.url(secret))) +
        target("bad", sb.path("dest"), "healthcheck = " + toml_string(receiver.url(secret + "/")), "src/none"));
    const RunResult r = run();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    EXPECT_EQ(receiver.requests(), (std::vector<std::string>{"GET " + secret, "GET " + secret + "/fail"}));
    const std::string calls = sb.read(calls_log(sb));
    EXPECT_NE(calls.find("curl [-fsS] [-m] [10] [--retry] [2] [-K] [-] (history 1)\n"), std::string::npos) << calls;
    EXPECT_EQ(calls.find("s3cr3t"), std::string::npos) << calls;
}

TEST_F(RunServices, FailedBackupIsReportedAndOnlyAVpnBroughtUpHereGoesDown) {
    // "office" is up already; "home" is not.
    add_recording_fake(sb, "nmcli", history(),
                       "case \"$1 $6\" in\n  '-g office') echo ACTIVATED ;;\n  '-g '*) echo activating ;;\nesac");
    const std::string missing = sb.path("src/missing");
    write_config(target("nas", sb.path("dest"),
                        "vpn = \"office\"\nhealthcheck = \"  " + receiver.url("/ping/abc//") + " \"", "src/missing") +
                 target("laptop", sb.path("dest"), "vpn = \"home\"", "src/missing"));

    const RunResult r = run();
    EXPECT_EQ(r.code, 1);
    const auto err = err_lines(r);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_TRUE(err[0].starts_with("  Source not found on this PC: " + missing + ".")) << err[0];
    EXPECT_EQ(err[1], err[0]);
    EXPECT_EQ(err[2], "error: 2 target(s) failed");
    const std::string user_host = SshServer::user() + "@127.0.0.1";
    EXPECT_EQ(lines_of(r.out),
              (std::vector<std::string>{"== nas (" + user_host + ") ==", "  VPN: office already connected",
                                        "== laptop (" + user_host + ") ==", "  VPN: connecting home…"}));

    const std::string detail = err[0].substr(2);
    const auto entries = history_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["op"], "backup");
    EXPECT_EQ(entries[0]["target"], "nas");
    EXPECT_EQ(entries[0]["ok"], false);
    EXPECT_EQ(entries[0]["detail"], detail);

    // "office" is only queried; "home" goes down again although the backup
    // failed. The failure ping has one "/" before "fail".
    const std::string notify_failed =
        "notify-send [-a] [Quorvel] [-u] [critical] [-i] [dialog-error] [Backup failed — ";
    EXPECT_EQ(recorded_calls(sb), (std::vector<std::string>{
                                      "nmcli [-g] [GENERAL.STATE] [connection] [show] [id] [office] (history 0)",
                                      "curl [-fsS] [-m] [10] [--retry] [2] [-K] [-] (history 1)",
                                      notify_failed + "nas] [" + detail + "] (history 1)",
                                      "nmcli [-g] [GENERAL.STATE] [connection] [show] [id] [home] (history 1)",
                                      "nmcli [connection] [up] [id] [home] (history 1)",
                                      "nmcli [connection] [down] [id] [home] (history 1)",
                                      notify_failed + "laptop] [" + detail + "] (history 2)",
                                  }));
    EXPECT_EQ(receiver.requests(), std::vector<std::string>{"GET /ping/abc/fail"});
}

TEST_F(RunServices, VpnBringUpFailureSkipsTheBackupAndNotifyFalseSilencesTheDesktop) {
    add_fake_nmcli(sb, history(), "", "echo 'Error: Connection activation failed.' >&2; exit 4");
    write_config("notify = false\n" +
                 target("nas", sb.path("dest"), "vpn = \"office\"\nhealthcheck = \"" + receiver.url("/hc") + "\"") +
                 target("second", sb.path("dest"), "vpn = \"office\""));

    const RunResult r = run();
    EXPECT_EQ(r.code, 1);
    const std::string failure = "could not bring up VPN \"office\": Error: Connection activation failed.";
    EXPECT_EQ(err_lines(r), (std::vector<std::string>{"  " + failure, "  " + failure, "error: 2 target(s) failed"}));
    const auto entries = history_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["target"], "nas");
    EXPECT_EQ(entries[0]["ok"], false);
    EXPECT_EQ(entries[0]["detail"], failure);
    EXPECT_EQ(entries[1]["target"], "second");

    // The lock of the first target was released: the second one got as far as its own VPN.
    const auto calls = recorded_calls(sb);
    EXPECT_EQ(calls, (std::vector<std::string>{
                         "nmcli [-g] [GENERAL.STATE] [connection] [show] [id] [office] (history 0)",
                         "nmcli [connection] [up] [id] [office] (history 0)",
                         "curl [-fsS] [-m] [10] [--retry] [2] [-K] [-] (history 1)",
                         "nmcli [-g] [GENERAL.STATE] [connection] [show] [id] [office] (history 1)",
                         "nmcli [connection] [up] [id] [office] (history 1)",
                     }));
    EXPECT_EQ(receiver.requests(), std::vector<std::string>{"GET /hc/fail"});
}

TEST_F(RunServices, EmptyDestAndBusyTargetFailWhileTheThirdBacksUp) {
    write_config(target("empty", " \t", "healthcheck = \"" + receiver.url("/hc/empty") + "\"") +
                 target("busy", sb.path("dest") + "/", "healthcheck = \"" + receiver.url("/hc/busy") + "\"") +
                 target("good", sb.path("dest"), "vpn = \"   \"\nhealthcheck = \"" + receiver.url("/hc/good") + "\""));

    // Another process's lock on "busy": this test process holds it (same HOME as the run).
    config::Target busy;
    busy.name = "busy";
    busy.host = "127.0.0.1";
    busy.port = server.port();
    busy.dest = sb.path("dest");
    ScopedEnv env;
    env.set("HOME", sb.home());
    auto held = services::lock_target(busy);
    ASSERT_TRUE(held) << held.error().chain();

    const RunResult r = run();
    EXPECT_EQ(r.code, 1);
    const std::string busy_message =
        "target 'busy' is busy — another Quorvel run (CLI or desktop app) is already backing up or pruning it";
    EXPECT_EQ(err_lines(r), (std::vector<std::string>{"  target 'empty': empty 'dest' — refusing to run",
                                                      "  " + busy_message, "error: 2 target(s) failed"}))
        << r.out;
    const std::string user_host = SshServer::user() + "@127.0.0.1";
    const auto out = lines_of(r.out);
    ASSERT_GE(out.size(), 5u);
    EXPECT_EQ(out[0], "== empty (" + user_host + ") ==");
    EXPECT_EQ(out[1], "== busy (" + user_host + ") ==");
    EXPECT_EQ(out[2], "== good (" + user_host + ") ==");
    EXPECT_TRUE(out[4].starts_with("$ rsync ")) << out[4];

    const auto entries = history_entries();
    ASSERT_EQ(entries.size(), 3u);
    const std::vector<std::tuple<std::string, bool, std::string>> expected = {
        {"empty", false, "empty 'dest' — refusing to run"},
        {"busy", false, busy_message},
        {"good", true, "snapshot "},
    };
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, ok, detail] = expected[i];
        EXPECT_EQ(entries[i]["op"], "backup");
        EXPECT_EQ(entries[i]["target"], name);
        EXPECT_EQ(entries[i]["ok"], ok);
        EXPECT_TRUE(entries[i]["detail"].get<std::string>().starts_with(detail)) << entries[i].dump();
        EXPECT_TRUE(
            std::regex_match(entries[i]["time"].get<std::string>(), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
    }
    EXPECT_FALSE(fs::exists(sb.path("dest/busy")));
    EXPECT_TRUE(fs::exists(sb.path("dest/good/latest/docs/a.txt")));

    // No ping and no notification for the busy target; no nmcli for a blank vpn.
    EXPECT_EQ(receiver.requests(), (std::vector<std::string>{"GET /hc/empty/fail", "GET /hc/good"}));
    std::vector<std::string> notifications;
    for (const auto& call : recorded_calls(sb)) {
        EXPECT_FALSE(call.starts_with("nmcli")) << call;
        if (call.starts_with("notify-send")) notifications.push_back(call);
    }
    ASSERT_EQ(notifications.size(), 2u);
    EXPECT_EQ(notifications[0],
              "notify-send [-a] [Quorvel] [-u] [critical] [-i] [dialog-error] [Backup failed — empty] "
              "[empty 'dest' — refusing to run] (history 1)");
    EXPECT_TRUE(
        notifications[1].starts_with("notify-send [-a] [Quorvel] [-u] [normal] [-i] [quorvel] "
                                     "[Backup complete — good] [snapshot "))
        << notifications[1];
}

TEST_F(RunServices, UnwritableHistoryFailsAGoodBackupAndADeadHealthCheckChangesNoOutcome) {
    // A port nobody listens on: curl fails at once; each ping is one warning.
    const std::uint16_t closed_port = free_loopback_port();
    ASSERT_NE(closed_port, 0);
    const std::string dead_url = "http://127.0.0.1:" + std::to_string(closed_port) + "/hc";
    write_config(target("good", sb.path("dest"), "healthcheck = \"" + dead_url + "\"") +
                 target("bad", sb.path("dest"), "healthcheck = \"" + dead_url + "\"", "src/none"));
    ASSERT_EQ(::chmod(sb.path("cfg").c_str(), 0555), 0);

    // As root the folder stays writable; drop the capability that allows it.
    const std::vector<std::string> prefix =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                         : std::vector<std::string>{"env"};
    const RunResult r = run_with_prefix(sb, prefix, {"-c", "cfg/quorvel.toml", "run"});
    ::chmod(sb.path("cfg").c_str(), 0755);

    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::string warning =
        "  warning: could not write history: could not open cfg/history.jsonl: Permission denied";
    const std::string ping_warning =
        "  warning: health check ping failed (curl exit 7): Failed to connect to "
        "127.0.0.1 port " +
        std::to_string(closed_port) + " after ";
    const auto err = err_lines(r);
    ASSERT_EQ(err.size(), 7u) << r.err;
    EXPECT_EQ(err[0], warning);
    EXPECT_TRUE(err[1].starts_with(ping_warning)) << err[1];
    // A backup that the history does not record is invisible to `status`
    // and `run --due`: the run says so and fails.
    EXPECT_EQ(err[2],
              "  the backup was made, but the history does not record it: `status` and `run --due` cannot see it");
    EXPECT_TRUE(err[3].starts_with("  Source not found on this PC: ")) << err[3];
    EXPECT_EQ(err[4], warning);
    EXPECT_TRUE(err[5].starts_with(ping_warning)) << err[5];
    EXPECT_EQ(err[6], "error: 2 target(s) failed");
    EXPECT_FALSE(fs::exists(history()));
    EXPECT_TRUE(fs::exists(sb.path("dest/good/latest/docs/a.txt")));
    // The ping was still tried, the notification still shown, after each warning.
    int curls = 0;
    int notifications = 0;
    for (const auto& call : recorded_calls(sb)) {
        curls += call.starts_with("curl ") ? 1 : 0;
        notifications += call.starts_with("notify-send ") ? 1 : 0;
    }
    EXPECT_EQ(curls, 2);
    EXPECT_EQ(notifications, 2);
}

// One file the user cannot read stops no backup: the snapshot holds every
// other file and becomes `latest`; the file is named in the output, the
// history, the notification and `status` (never "✓"); the health check hears
// a failure; no prune runs after it; the run exits 3, and a failed target
// still outweighs it (exit 1). Once the file can be read again the next run
// is a plain success.
TEST_F(RunServices, UnreadableFileMakesAPartialSnapshotNamedEverywhere) {
    sb.write("src/other/b.txt", "beta\n");
    write_config(
        target("nas", sb.path("dest"),
               "max_age = \"1d\"\nhealthcheck = \"" + receiver.url("/hc") + "\"\n[target.retention]\nkeep_last = 1") +
        target("good", sb.path("dest"), "", "src/other") + target("empty", "") +
        // Fired about 12 hours ago, long before these runs.
        "[[schedule]]\nname = \"nightly\"\ntarget = \"nas\"\nfrequency = \"daily\"\nhour = " +
        std::to_string((hour_now() + 12) % 24) + "\nminute = 0\n");
    // As root every file is readable; without these capabilities (inherited
    // by rsync) the mode applies.
    const std::vector<std::string> prefix =
        ::geteuid() == 0 ? std::vector<std::string>{"setpriv", "--bounding-set=-dac_override,-dac_read_search"}
                         : std::vector<std::string>{"env"};
    const auto quorvel = [&](std::vector<std::string> args) {
        args.insert(args.begin(), {"-c", "cfg/quorvel.toml"});
        return run_with_prefix(sb, prefix, args);
    };
    const RunResult first = quorvel({"run", "-t", "nas"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string s0 = fs::read_symlink(sb.path("dest/nas/latest")).filename().string();

    const std::string secret = sb.path("src/docs/secret.txt");
    sb.write("src/docs/secret.txt", "hidden\n");
    ASSERT_EQ(::chmod(secret.c_str(), 0), 0);
    const RunResult all = quorvel({"run"});
    EXPECT_EQ(all.code, 1) << all.out << all.err;
    EXPECT_TRUE(all.err.ends_with("\nerror: 1 target(s) failed, 1 backed up in part\n")) << all.err;
    const std::string s1 = fs::read_symlink(sb.path("dest/nas/latest")).filename().string();
    EXPECT_NE(s1, s0);
    EXPECT_TRUE(fs::exists(sb.path("dest/nas/" + s1 + "/docs/a.txt")));
    EXPECT_FALSE(fs::exists(sb.path("dest/nas/" + s1 + "/docs/secret.txt")));
    EXPECT_TRUE(fs::exists(sb.path("dest/nas/" + s0)));  // no prune after a partial snapshot
    EXPECT_TRUE(fs::exists(sb.path("dest/good/latest/other/b.txt")));
    const std::string summary = "1 file(s) could not be read: " + secret;
    EXPECT_TRUE(has_line(all.err, "  warning: 1 file(s) could not be read and are not in snapshot " + s1 + ":"))
        << all.err;
    EXPECT_TRUE(has_line(all.err, "    " + secret)) << all.err;
    EXPECT_TRUE(has_line(all.err, "  partial: " + summary)) << all.err;
    EXPECT_TRUE(has_line(all.out, "snapshot " + s1 + " made without 1 unreadable file(s), latest updated")) << all.out;
    EXPECT_TRUE(
        has_line(all.out, "  prune skipped: the snapshot is partial, and older snapshots may hold the files it lacks"))
        << all.out;

    const auto entries = history_entries();
    ASSERT_EQ(entries.size(), 4u);  // nas, then nas, good, empty
    const nlohmann::json& partial = entries[1];
    EXPECT_EQ(partial["ok"], false);
    EXPECT_EQ(partial["detail"], "partial snapshot " + s1 + ": " + summary);
    EXPECT_EQ(partial["snapshot"], s1);
    EXPECT_EQ(partial["unreadable"], 1);
    EXPECT_EQ(partial["unreadable_files"], nlohmann::json::array({secret}));
    bool notified = false;
    for (const auto& call : recorded_calls(sb))
        notified = notified || call ==
                                   "notify-send [-a] [Quorvel] [-u] [critical] [-i] [dialog-warning] [Backup "
                                   "partial — nas] [partial snapshot " +
                                       s1 + ": " + summary + "] (history 2)";
    EXPECT_TRUE(notified) << sb.read(calls_log(sb));
    EXPECT_EQ(receiver.requests(), (std::vector<std::string>{"GET /hc", "GET /hc/fail"}));

    // Alone, a partial target ends the run with its own exit status.
    const RunResult again = quorvel({"run", "-t", "nas"});
    EXPECT_EQ(again.code, 3) << again.out << again.err;
    EXPECT_TRUE(again.err.ends_with("\nerror: 1 target(s) backed up in part: some files could not be read\n"))
        << again.err;
    const std::string s2 = fs::read_symlink(sb.path("dest/nas/latest")).filename().string();
    const std::string t2 = history_entries().back()["time"];

    // Its snapshot was made: a run at once would meet the same file.
    const RunResult due = quorvel({"run", "--due"});
    EXPECT_EQ(due.code, 0) << due.out << due.err;
    EXPECT_TRUE(has_line(due.out, "No target is due.")) << due.out;

    const RunResult status = quorvel({"status", "-t", "nas"});
    EXPECT_EQ(status.code, 0) << status.out << status.err;
    EXPECT_TRUE(has_line(status.out, "  ! partial: 1 file(s) could not be read at the last backup (" + t2 +
                                         ", snapshot " + s2 + "): " + secret))
        << status.out;
    EXPECT_EQ(status.out.find("✓"), std::string::npos) << status.out;
    EXPECT_NE(status.out.find("  last backup: " + history_entries()[0]["time"].get<std::string>() + ", snapshot " + s0),
              std::string::npos)
        << status.out;

    ASSERT_EQ(::chmod(secret.c_str(), 0644), 0);
    const RunResult fixed = quorvel({"run", "-t", "nas"});
    ASSERT_EQ(fixed.code, 0) << fixed.out << fixed.err;
    EXPECT_EQ(sb.read(sb.path("dest/nas/latest/docs/secret.txt")), "hidden\n");
    const RunResult good = quorvel({"status", "-t", "nas"});
    EXPECT_EQ(good.code, 0) << good.out << good.err;
    EXPECT_TRUE(has_line(good.out, "  ✓ up to date (max age 1d)")) << good.out;
    EXPECT_EQ(good.out.find("partial"), std::string::npos) << good.out;
}

TEST_F(RunServices, DryRunWritesNoHistoryAndSendsNothingButKeepsEverythingElse) {
    add_fake_nmcli(sb, history(), "activating");
    write_config(target("empty", "", "healthcheck = \"" + receiver.url("/hc/empty") + "\"") +
                 target("nas", sb.path("dest"), "vpn = \"office\"\nhealthcheck = \"" + receiver.url("/hc") + "\""));

    const RunResult r = run({"--dry-run"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(err_lines(r), (std::vector<std::string>{"  target 'empty': empty 'dest' — refusing to run",
                                                      "error: 1 target(s) failed"}));
    EXPECT_TRUE(has_line(r.out, "  VPN: connecting office…")) << r.out;
    EXPECT_TRUE(has_line(r.out, "(dry run: no snapshot created)")) << r.out;
    EXPECT_FALSE(fs::exists(history()));
    EXPECT_TRUE(receiver.requests().empty());
    EXPECT_FALSE(fs::exists(sb.path("dest/nas")));

    const auto calls = recorded_calls(sb);
    ASSERT_EQ(calls.size(), 4u) << sb.read(calls_log(sb));
    EXPECT_EQ(calls[1], "nmcli [connection] [up] [id] [office] (history 0)");
    EXPECT_NE(calls[2].find("[--dry-run]"), std::string::npos) << calls[2];
    EXPECT_EQ(calls[3], "nmcli [connection] [down] [id] [office] (history 0)");
}

TEST_F(RunServices, FailedPruneAfterAGoodBackupCountsOnce) {
    // An old snapshot the ssh account cannot delete: root owns its content.
    server.make_dest(sb.path("dest/nas"));
    sb.write("dest/nas/2001-01-01T00-00-00/docs/a.txt", "old\n");
    write_config(target("nas", sb.path("dest"),
                        "healthcheck = \"" + receiver.url("/hc") + "\"\n[target.retention]\nkeep_last = 1"));

    const RunResult r = run();
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const auto err = err_lines(r);
    ASSERT_GE(err.size(), 2u) << r.err;
    EXPECT_TRUE(err[err.size() - 2].starts_with(
        "  prune failed: deletion not finished: the snapshots are out of the list, but some of their files could not "
        "be removed (the next prune tries again): rm: cannot remove "))
        << r.err;
    EXPECT_EQ(err.back(), "error: 1 target(s) failed");

    const auto entries = history_entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0]["op"], "backup");
    EXPECT_EQ(entries[0]["ok"], true);
    EXPECT_EQ(entries[1]["op"], "prune");
    EXPECT_EQ(entries[1]["ok"], false);
    EXPECT_EQ("  prune failed: " + entries[1]["detail"].get<std::string>(), err[err.size() - 2]);
    // The backup itself succeeded: the success ping, not the failure one.
    EXPECT_EQ(receiver.requests(), std::vector<std::string>{"GET /hc"});
}

// A health-check server that answers 404 (a check deleted or mistyped on the
// monitoring side) to the ping and to its /fail form: each failed ping is one
// warning line with curl's reason, and the backup's outcome, its history line
// and the exit status are what they would be without it. Real curl; a local
// folder as the destination.
TEST(RunHealthCheck, PingAnswered404IsOneWarningAndChangesNoOutcome) {
    Sandbox sb;
    HttpReceiver receiver;
    ASSERT_TRUE(receiver.started());
    receiver.answer_with(404);
    sb.write("rclone.conf", "");
    sb.write("src/docs/a.txt", "alpha\n");
    const auto target = [&](const std::string& name, const std::string& source) {
        return "[[target]]\nname = \"" + name +
               "\"\nbackend = \"rclone\"\nhost = \"\"\ndest = " + toml_string(sb.path("dest")) + "\nsources = [" +
               toml_string(sb.path(source)) + "]\nhealthcheck = " + toml_string(receiver.url("/ping/nas")) + "\n\n";
    };
    sb.write("cfg/quorvel.toml", "notify = false\n\n" + target("good", "src/docs") + target("bad", "src/none"));
    const std::string warning =
        "  warning: health check ping failed (curl exit 22): The requested URL returned error: 404";

    // rclone's own report of the copy comes first on standard error.
    const auto warnings = [](const RunResult& run) {
        std::vector<std::string> out;
        for (const std::string& line : text::split_lines(run.err)) {
            if (line.starts_with("  warning: ")) out.push_back(line);
        }
        return out;
    };
    RunResult r = sb.run({"-c", "cfg/quorvel.toml", "run", "-t", "good"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(warnings(r), std::vector<std::string>{warning}) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + warning + "\n")) << r.err;
    EXPECT_FALSE(completed_snapshot(r.out).empty()) << r.out;
    EXPECT_EQ(receiver.requests(), std::vector<std::string>{"GET /ping/nas"});

    // Quiet, as a timer runs it: the target's part is shown for the warning,
    // and the run still succeeds.
    r = sb.run({"-c", "cfg/quorvel.toml", "run", "-t", "good", "--quiet"});
    EXPECT_EQ(r.code, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("== good (rclone ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\n" + warning + "\n")) << r.err;
    EXPECT_EQ(warnings(r), std::vector<std::string>{warning}) << r.err;

    r = sb.run({"-c", "cfg/quorvel.toml", "run", "-t", "bad"});
    EXPECT_EQ(r.code, 1) << r.out << r.err;
    const std::vector<std::string> err = text::split_lines(r.err);
    ASSERT_EQ(err.size(), 3u) << r.err;
    EXPECT_TRUE(err[0].starts_with("  Source not found on this PC: ")) << err[0];
    EXPECT_EQ(err[1], warning);
    EXPECT_EQ(err[2], "error: 1 target(s) failed");
    EXPECT_EQ(receiver.requests(), (std::vector<std::string>{"GET /ping/nas", "GET /ping/nas", "GET /ping/nas/fail"}));

    const std::vector<std::string> history = text::split_lines(sb.read("cfg/history.jsonl"));
    ASSERT_EQ(history.size(), 3u);
    EXPECT_EQ(nlohmann::json::parse(history[0])["ok"], true);
    EXPECT_EQ(nlohmann::json::parse(history[1])["ok"], true);
    EXPECT_EQ(nlohmann::json::parse(history[2])["ok"], false);
}

// Stopped by SIGTERM during the first target's transfer: that target is
// reported as failed and the second one is never started.
TEST(RunStop, StopSignalEndsTheLoopAfterTheCurrentTarget) {
    Sandbox sb;
    sb.write("src/a.txt", "a\n");
    // Stands in for rsync: asks its parent (quorvel) to stop, then waits to be stopped too.
    sb.add_tool("rsync", "#!/bin/sh\nkill -TERM $PPID\nexec sleep 30\n");
    // Stands in for the destination's side of the steps before the transfer:
    // no snapshots, no left-over work to resume, no `latest`.
    sb.add_tool("ssh", "#!/bin/sh\ncase \"$*\" in *quorvel-lease*) printf '\\0';; esac\nexit 0\n");
    std::string toml;
    for (const char* name : {"first", "second"}) {
        toml += std::string("[[target]]\nname = \"") + name +
                "\"\nhost = \"127.0.0.1\"\nuser = \"nobody\"\ndest = \"/srv/backups\"\nsources = [\"" + sb.path("src") +
                "\"]\n";
    }
    sb.write("quorvel.toml", toml);

    const RunResult r = sb.run({"run"});
    EXPECT_EQ(r.code, 128 + 15);  // the shell's convention for a process stopped by SIGTERM
    const auto err = lines_of(r.err);
    ASSERT_EQ(err.size(), 2u) << r.err;
    EXPECT_EQ(err[0], "  stopped by signal 15 — the snapshot was not finalized");
    EXPECT_EQ(err[1], "error: 1 target(s) failed");
    EXPECT_TRUE(has_line(r.out, "== first (nobody@127.0.0.1) ==")) << r.out;
    EXPECT_EQ(r.out.find("== second"), std::string::npos) << r.out;
    const auto history = lines_of(sb.read("history.jsonl"));
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(nlohmann::json::parse(history[0])["target"], "first");
}

}  // namespace
}  // namespace quorvel::test
