// `schedule show|install|remove` through the built binary: the units pass the
// real systemd-analyze, install and remove touch only this config's units, and
// the command line a unit or crontab line runs really backs up a target.
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include <ctime>
#include <filesystem>

#include "platform/text.hpp"
#include "support/accounts.hpp"
#include "support/http_receiver.hpp"
#include "support/rclone_tools.hpp"
#include "support/recorders.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

// A target name with every character a unit or a shell line must protect.
const std::string k_odd_target = "-odd 100% $HOME 'q' \"d\"";

class Schedule : public ::testing::Test {
protected:
    void SetUp() override {
        sb.write("rclone.conf", "");
        write_sample_sources(sb);
        fs::create_directories(sb.path("backups"));
        fs::create_directories(sb.path("runtime"));
        write_config(schedules());
    }

    [[nodiscard]] std::string config_path() const { return sb.path("my cfg/quorvel.toml"); }
    [[nodiscard]] std::string units() const { return sb.path("units"); }

    static std::string toml_string(const std::string& s) {
        std::string out = "\"";
        for (const char c : s) {
            if (c == '"' || c == '\\') out += '\\';
            out += c;
        }
        return out + "\"";
    }

    [[nodiscard]] std::string target(const std::string& name) const {
        return "[[target]]\nname = " + toml_string(name) + "\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" +
               sb.path("backups") + "\"\nsources = [\"" + sb.path("src/docs") + "\"]\n\n";
    }

    [[nodiscard]] std::string schedules() const {
        return "notify = false\n\n" + target("nas") + target(k_odd_target) +
               "[[schedule]]\nname = \"nightly\"\ntarget = \"nas\"\nfrequency = \"daily\"\nhour = 2\nminute = 30\n\n"
               "[[schedule]]\nname = \"odd/week-ly\"\ntarget = " +
               toml_string(k_odd_target) +
               "\nfrequency = \"weekly\"\nweekday = 0\nhour = 23\nminute = 59\n\n"
               "[[schedule]]\nname = \"hourly\"\ntarget = \"nas\"\nfrequency = \"hourly\"\nminute = 5\n\n"
               "[[schedule]]\nname = \"off\"\ntarget = \"nas\"\nfrequency = \"hourly\"\nenabled = false\n";
    }

    void write_config(const std::string& toml) const { sb.write("my cfg/quorvel.toml", toml); }

    [[nodiscard]] RunResult quorvel(std::vector<std::string> args, platform::EnvAdditions extra = {}) const {
        args.insert(args.begin(), {"-c", config_path()});
        extra.emplace_back("QUORVEL_SYSTEMD_DIR", units());
        return sb.run(args, extra);
    }

    [[nodiscard]] RunResult systemd_analyze(const std::vector<std::string>& args) const {
        return run_collected({"systemd-analyze", args, {{"XDG_RUNTIME_DIR", sb.path("runtime")}}});
    }

    [[nodiscard]] std::vector<std::string> unit_files() const {
        std::vector<std::string> names;
        if (!fs::exists(units())) return names;
        for (const auto& e : fs::directory_iterator(units())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    Sandbox sb;
};

// The words of an ExecStart= line, unquoted by systemd's rules for the forms
// the unit writer uses: double quotes, \\ \" \xNN, %% and $$.
std::vector<std::string> exec_words(const std::string& unit) {
    const std::string key = "\nExecStart=";
    const auto at = unit.find(key);
    if (at == std::string::npos) return {};
    const std::string line = unit.substr(at + key.size(), unit.find('\n', at + 1) - at - key.size());
    std::vector<std::string> words;
    std::string word;
    bool in_quotes = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        const char c = line[i];
        if (c == '"') {
            if (in_quotes) words.push_back(word), word.clear();
            in_quotes = !in_quotes;
        } else if (!in_quotes) {
            continue;
        } else if (c == '\\' && line[i + 1] == 'x') {
            word += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
            i += 3;
        } else if (c == '\\') {
            word += line[++i];
        } else if ((c == '%' || c == '$') && line[i + 1] == c) {
            word += c;
            ++i;
        } else {
            word += c;
        }
    }
    return words;
}

TEST_F(Schedule, UnitsPassSystemdAnalyze) {
    const RunResult show = quorvel({"schedule", "show"});
    ASSERT_EQ(show.code, 0) << show.err;
    const RunResult install = quorvel({"schedule", "install"});
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(unit_files(),
              (std::vector<std::string>{"quorvel-hourly.service", "quorvel-hourly.timer", "quorvel-nightly.service",
                                        "quorvel-nightly.timer", "quorvel-odd-week\\x2dly.service",
                                        "quorvel-odd-week\\x2dly.timer"}));
    // show prints exactly what install writes, each file under its path.
    for (const std::string& name : unit_files()) {
        const std::string path = units() + "/" + name;
        EXPECT_NE(show.out.find("# " + path + "\n" + sb.read("units/" + name)), std::string::npos) << name;
    }

    std::vector<std::string> verify = {"--user", "verify"};
    for (const std::string& name : unit_files()) verify.push_back(units() + "/" + name);
    const RunResult verified = systemd_analyze(verify);
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    for (const std::string& name : unit_files()) {
        if (!name.ends_with(".timer")) continue;
        const std::string text = sb.read("units/" + name);
        const auto at = text.find("OnCalendar=") + 11;
        const std::string expr = text.substr(at, text.find('\n', at) - at);
        const RunResult cal = systemd_analyze({"calendar", expr});
        EXPECT_EQ(cal.code, 0) << expr << cal.err;
        EXPECT_NE(cal.out.find("Normalized form: " + expr + "\n"), std::string::npos) << cal.out;
    }

    // The unit names are what systemd-escape makes of the schedule names.
    const RunResult escaped = run_collected({"systemd-escape", {"odd/week-ly"}, {}});
    EXPECT_EQ(escaped.out, "odd-week\\x2dly\n");
}

TEST_F(Schedule, UnitAndCrontabCommandsReallyBackUp) {
    ASSERT_EQ(quorvel({"schedule", "install"}).code, 0);
    const std::vector<std::string> words = exec_words(sb.read("units/quorvel-odd-week\\x2dly.service"));
    ASSERT_EQ(words.size(), 6u);
    EXPECT_EQ(words[0], quorvel_bin());
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()),
              (std::vector<std::string>{"-c", config_path(), "run", "--target=" + k_odd_target, "--quiet"}));
    // Started by hand, from another folder, as the timer would start it.
    const RunResult unit_run = run_collected({words[0], {words.begin() + 1, words.end()}, sb.env()});
    EXPECT_EQ(unit_run.code, 0) << unit_run.out << unit_run.err;
    EXPECT_EQ(unit_run.out + unit_run.err, "");  // --quiet and all went well
    EXPECT_EQ(tree(sb.path("backups/" + k_odd_target)).size() > 0, true);

    // The crontab line through /bin/sh, after cron's own rule: "\%" is "%".
    const RunResult cron = quorvel({"schedule", "show", "--cron"});
    ASSERT_EQ(cron.code, 0) << cron.err;
    std::string line;
    for (const std::string& l : text::split_lines(cron.out)) {
        if (l.starts_with("59 23 * * 0 ")) line = l.substr(12);
    }
    ASSERT_FALSE(line.empty()) << cron.out;
    std::string shell_line;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '%') continue;
        shell_line += line[i];
    }
    // The store and its history gone, the cron line makes a first backup
    // again (a store gone while the history records backups is refused).
    fs::remove_all(sb.path("backups/" + k_odd_target));
    fs::remove(sb.path("my cfg/history.jsonl"));
    const RunResult cron_run = run_collected({"sh", {"-c", shell_line}, sb.env()});
    EXPECT_EQ(cron_run.code, 0) << shell_line << cron_run.err;
    EXPECT_FALSE(tree(sb.path("backups/" + k_odd_target)).empty()) << shell_line;
}

// Gives a file or folder (and what a folder holds) to the account.
void give_all_to(const std::string& path, const LocalUser& user) {
    ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
    if (!fs::is_directory(fs::symlink_status(path))) return;
    for (const auto& e : fs::recursive_directory_iterator(path)) {
        ASSERT_EQ(::lchown(e.path().c_str(), user.uid, user.gid), 0) << e.path();
    }
}

// A folder in another account's home, removed at the end of the test.
struct FolderInHome {
    std::string path;
    ~FolderInHome() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};

// `schedule install --system` run as root (as sudo runs it) for a user's
// configuration: the service runs as the file's owner, so "~" in the sources,
// HOME, the lock folder and the history are theirs. The units pass the real
// systemd-analyze in system mode, and the ExecStart line, started as systemd
// starts a system service with User= (an empty environment but PATH, HOME,
// USER, LOGNAME and SHELL of the account, in "/", with the account's ids),
// really backs up the user's ~ folder.
TEST_F(Schedule, SystemServiceRunsAsTheConfigOwnerAndBacksUpTheirHome) {
    LocalUser owner;
    QUORVEL_REQUIRE_OTHER_USER(owner);
    const struct passwd* pw = ::getpwnam(owner.name.c_str());
    ASSERT_NE(pw, nullptr);
    const std::string shell = pw->pw_shell;
    const struct group* gr = ::getgrgid(owner.gid);
    ASSERT_NE(gr, nullptr);
    const std::string group = gr->gr_name;

    // The user's files, named from their home with "~".
    const std::string folder = fs::path(sb.root()).filename().string();
    const FolderInHome mine{owner.home + "/" + folder};
    sb.write(mine.path + "/docs/letter.txt", "dear user\n");
    give_all_to(mine.path, owner);
    write_config("notify = false\n\n[[target]]\nname = \"nas\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" +
                 sb.path("user-backups") + "\"\nsources = [\"~/" + folder +
                 "/docs\"]\n\n[[schedule]]\nname = \"nightly\"\ntarget = \"nas\"\nfrequency = \"daily\"\nhour = 2\n");
    fs::create_directories(sb.path("user-backups"));
    give_all_to(sb.path("user-backups"), owner);
    give_all_to(sb.path("my cfg"), owner);

    const RunResult install = quorvel({"schedule", "install", "--system"});
    ASSERT_EQ(install.code, 0) << install.out << install.err;
    EXPECT_NE(install.out.find("    systemctl daemon-reload\n    systemctl enable --now quorvel-nightly.timer\n"),
              std::string::npos)
        << install.out;
    const std::string service = sb.read("units/quorvel-nightly.service");
    EXPECT_NE(service.find("\nType=oneshot\nUser=" + owner.name + "\nGroup=" + group + "\nExecStart="),
              std::string::npos)
        << service;

    const RunResult verified =
        systemd_analyze({"verify", units() + "/quorvel-nightly.service", units() + "/quorvel-nightly.timer"});
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    const std::vector<std::string> words = exec_words(service);
    ASSERT_EQ(words.size(), 6u) << service;
    std::vector<std::string> as_systemd = {"-i",
                                           "-C",
                                           "/",
                                           "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin",
                                           "HOME=" + owner.home,
                                           "USER=" + owner.name,
                                           "LOGNAME=" + owner.name,
                                           "SHELL=" + shell};
    for (const std::string& w : as_user(owner)) as_systemd.push_back(w);
    as_systemd.insert(as_systemd.end(), words.begin(), words.end());
    const RunResult run = run_collected({"env", as_systemd, {}});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> stored = tree(sb.path("user-backups/nas"));
    ASSERT_EQ(stored.size(), 3u) << testing::PrintToString(stored);
    EXPECT_EQ(sb.read("user-backups/nas/" + stored[2]), "dear user\n");
    // The history beside the configuration and the lock folder are the user's.
    struct stat st {};
    ASSERT_EQ(::stat(sb.path("my cfg/history.jsonl").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner.uid);
    ASSERT_EQ(::stat((owner.home + "/.cache/quorvel").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, owner.uid);
}

// A configuration that belongs to root runs as root: fine for absolute
// sources, refused for "~" ones (root's home is rarely what they mean), and
// the message says both ways out. Nothing is written then.
TEST_F(Schedule, SystemUnitsOfARootFileWithHomeSourcesAreRefused) {
    ASSERT_EQ(::chown(config_path().c_str(), 0, 0), 0);
    const RunResult absolute = quorvel({"schedule", "show", "--system"});
    ASSERT_EQ(absolute.code, 0) << absolute.err;
    EXPECT_NE(absolute.out.find("\nType=oneshot\nUser=root\nGroup=root\nExecStart="), std::string::npos)
        << absolute.out;

    write_config(schedules() + "\n[[target]]\nname = \"home\"\nbackend = \"rclone\"\nhost = \"\"\ndest = \"" +
                 sb.path("backups") +
                 "\"\nsources = [\"~/Documents\"]\n\n[[schedule]]\nname = \"home\"\ntarget = \"home\"\n"
                 "frequency = \"daily\"\n");
    ASSERT_EQ(::chown(config_path().c_str(), 0, 0), 0);
    const std::string root_home = ::getpwuid(0)->pw_dir;
    for (const char* action : {"show", "install"}) {
        const RunResult refused = quorvel({"schedule", action, "--system"});
        EXPECT_EQ(refused.code, 1) << action;
        EXPECT_EQ(refused.out, "") << action;
        EXPECT_EQ(refused.err, "error: refusing --system for " + config_path() +
                                   ": the file belongs to root, so the service would run as root, and the source "
                                   "~/Documents of target 'home' would be " +
                                   root_home +
                                   "/Documents — chown the file to the user whose home folder is meant (the service "
                                   "then runs as that user), or write the source as " +
                                   root_home + "/Documents if root's own folder is meant\n")
            << action;
    }
    // The user units of the same file run as whoever installs them: no refusal.
    EXPECT_EQ(quorvel({"schedule", "show"}).code, 0);

    // An owner without an account has no home and no name to run as.
    unsigned orphan = 61000;
    while (::getpwuid(orphan)) ++orphan;
    ASSERT_EQ(::chown(config_path().c_str(), orphan, orphan), 0);
    const RunResult orphaned = quorvel({"schedule", "install", "--system"});
    EXPECT_EQ(orphaned.code, 1);
    EXPECT_EQ(orphaned.err, "error: refusing --system for " + config_path() + ": it belongs to uid " +
                                std::to_string(orphan) +
                                ", which has no account on this machine to run the service as\n");
    EXPECT_TRUE(unit_files().empty());
}

TEST_F(Schedule, InstallAndRemoveTouchOnlyThisConfigsUnits) {
    // A foreign unit with our prefix, and a unit of another configuration.
    sb.write("units/quorvel-mine.timer", "[Timer]\nOnCalendar=daily\n");
    sb.write("units/quorvel-other.timer",
             "# Written by quorvel schedule install for \"/elsewhere/quorvel.toml\"; quorvel schedule remove "
             "deletes it.\n[Timer]\n");
    const RunResult install = quorvel({"schedule", "install"});
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_NE(install.out.find("QUORVEL_SYSTEMD_DIR is set, so systemctl was not called; to activate the change "
                               "run:\n    systemctl --user daemon-reload\n    systemctl --user enable --now "
                               "quorvel-nightly.timer 'quorvel-odd-week\\x2dly.timer' quorvel-hourly.timer\n"),
              std::string::npos)
        << install.out;

    // Dropping a schedule and installing again removes its units.
    std::string fewer = schedules();
    fewer = fewer.substr(0, fewer.find("[[schedule]]\nname = \"hourly\""));
    write_config(fewer);
    const RunResult again = quorvel({"schedule", "install"});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_NE(again.out.find("  removed " + units() + "/quorvel-hourly.timer\n"), std::string::npos) << again.out;
    EXPECT_EQ(unit_files(), (std::vector<std::string>{"quorvel-mine.timer", "quorvel-nightly.service",
                                                      "quorvel-nightly.timer", "quorvel-odd-week\\x2dly.service",
                                                      "quorvel-odd-week\\x2dly.timer", "quorvel-other.timer"}));

    // A schedule named like a foreign unit: nothing is written.
    write_config(schedules() + "\n[[schedule]]\nname = \"mine\"\ntarget = \"nas\"\nfrequency = \"daily\"\n");
    const RunResult refused = quorvel({"schedule", "install"});
    EXPECT_EQ(refused.code, 1);
    EXPECT_EQ(refused.err, "error: refusing to replace " + units() +
                               "/quorvel-mine.timer: it was not written by quorvel schedule install for this "
                               "config\n");
    EXPECT_EQ(sb.read("units/quorvel-mine.timer"), "[Timer]\nOnCalendar=daily\n");

    const RunResult removed = quorvel({"schedule", "remove"});
    ASSERT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(unit_files(), (std::vector<std::string>{"quorvel-mine.timer", "quorvel-other.timer"}));
}

TEST_F(Schedule, ErrorsAndSystemctlWithoutASession) {
    write_config(schedules() + "\n[[schedule]]\nname = \"lost\"\ntarget = \"gone\"\nfrequency = \"daily\"\n");
    const RunResult missing = quorvel({"schedule", "show"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_EQ(missing.err, "error: schedule 'lost' runs target 'gone', which is not in the config\n");
    EXPECT_EQ(missing.out, "");

    const RunResult cron_install = quorvel({"schedule", "install", "--cron"});
    EXPECT_EQ(cron_install.code, 1);
    EXPECT_NE(cron_install.err.find("--cron only prints crontab lines"), std::string::npos);

    const RunResult bad_action = quorvel({"schedule", "start"});
    EXPECT_EQ(bad_action.code, 2);

    // Into the user's own unit folder, where the real systemctl finds no
    // user session here: the units are written and the message says what to run.
    write_config(schedules());
    const RunResult install =
        sb.run({"-c", config_path(), "schedule", "install"}, {{"XDG_RUNTIME_DIR", sb.path("runtime")}});
    EXPECT_EQ(install.code, 1);
    EXPECT_TRUE(fs::exists(sb.home() + "/.config/systemd/user/quorvel-nightly.timer"));
    EXPECT_NE(install.out.find("  systemctl failed; to activate the change run:\n    systemctl --user "
                               "daemon-reload\n    systemctl --user enable --now"),
              std::string::npos)
        << install.out;
    EXPECT_TRUE(install.err.starts_with("error: systemctl --user daemon-reload failed (exit 1): ")) << install.err;
}

// `--overdue-alert` adds a daily `status --alert` pair of units; its command,
// run as the timer would, raises a desktop notification and pings the
// healthcheck's /fail for the overdue target only.
TEST_F(Schedule, OverdueAlertUnitsNotifyAndPingForOverdueTargetsOnly) {
    HttpReceiver receiver;
    ASSERT_TRUE(receiver.started());
    const auto with = [&](const std::string& name) {
        std::string block = target(name);
        block.insert(block.size() - 1, "max_age = \"1d\"\nhealthcheck = \"" + receiver.url("/hc/" + name) + "\"\n");
        return block;
    };
    write_config(with("nas") + with("fresh") +
                 "[[schedule]]\nname = \"nightly\"\ntarget = \"nas\"\nfrequency = \"daily\"\nhour = 2\n");
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char now_text[32];
    ASSERT_GT(std::strftime(now_text, sizeof now_text, "%Y-%m-%d %H:%M:%S", &local), 0u);
    sb.write("my cfg/history.jsonl", std::string(R"({"time":")") + now_text +
                                         R"(","op":"backup","target":"fresh","ok":true,"detail":"snapshot y"})"
                                         "\n");
    add_recording_fake(sb, "notify-send", sb.path("my cfg/history.jsonl"));

    const RunResult install = quorvel({"schedule", "install", "--overdue-alert"});
    ASSERT_EQ(install.code, 0) << install.err;
    EXPECT_EQ(unit_files(), (std::vector<std::string>{"quorvel-nightly.service", "quorvel-nightly.timer",
                                                      "quorvel-overdue-check.service", "quorvel-overdue-check.timer"}));
    const RunResult verified = systemd_analyze(
        {"--user", "verify", units() + "/quorvel-overdue-check.service", units() + "/quorvel-overdue-check.timer"});
    EXPECT_EQ(verified.code, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.err, "");

    const std::vector<std::string> words = exec_words(sb.read("units/quorvel-overdue-check.service"));
    ASSERT_EQ(words.size(), 5u);
    EXPECT_EQ(std::vector<std::string>(words.begin() + 1, words.end()),
              (std::vector<std::string>{"-c", config_path(), "status", "--alert"}));
    const RunResult check = run_collected({words[0], {words.begin() + 1, words.end()}, sb.env()});
    EXPECT_EQ(check.code, 1) << check.out << check.err;  // a target is overdue
    EXPECT_NE(check.out.find("  ✗ overdue: never backed up (max age 1d)\n"
                             "  · alert raised: desktop notification, health check /fail ping\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(check.out.find("alert raised", check.out.find("== fresh")), std::string::npos) << check.out;
    EXPECT_EQ(receiver.requests(), std::vector<std::string>{"GET /hc/nas/fail"});
    EXPECT_EQ(recorded_calls(sb), std::vector<std::string>{"notify-send [-a] [Quorvel] [-u] [critical] [-i] "
                                                           "[dialog-warning] [Backup overdue — nas] [overdue: never "
                                                           "backed up (max age 1d)] (history 1)"});

    // The crontab form, and the units go again with an install without the flag.
    const RunResult cron = quorvel({"schedule", "show", "--cron", "--overdue-alert"});
    EXPECT_NE(cron.out.find("\n0 12 * * * " + words[0] + " -c '" + config_path() + "' status --alert\n"),
              std::string::npos)
        << cron.out;
    ASSERT_EQ(quorvel({"schedule", "install"}).code, 0);
    EXPECT_EQ(unit_files(), (std::vector<std::string>{"quorvel-nightly.service", "quorvel-nightly.timer"}));
    const RunResult remove = quorvel({"schedule", "remove", "--overdue-alert"});
    EXPECT_EQ(remove.code, 1);
    EXPECT_EQ(remove.err,
              "error: --overdue-alert goes with show and install; remove deletes the overdue check with the rest\n");
    // A schedule whose units would take the check's name.
    write_config(with("nas") + "[[schedule]]\nname = \"overdue/check\"\ntarget = \"nas\"\nfrequency = \"daily\"\n");
    const RunResult clash = quorvel({"schedule", "install", "--overdue-alert"});
    EXPECT_EQ(clash.code, 1);
    EXPECT_EQ(clash.err,
              "error: schedule 'overdue/check' would name its units like the daily overdue check "
              "(quorvel-overdue-check) — rename the schedule\n");
}

TEST_F(Schedule, RunDueBacksUpOnlyWhatAScheduleFiredFor) {
    // nas (daily and hourly) was last backed up long ago; the odd target's last
    // backup lies after its last weekly time (it is dated now); "manual" has
    // no schedule.
    write_config(schedules() + "\n" + target("manual"));
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char now_text[32];
    ASSERT_GT(std::strftime(now_text, sizeof now_text, "%Y-%m-%d %H:%M:%S", &local), 0u);
    sb.write("my cfg/history.jsonl",
             R"({"time":"2001-01-01 00:00:00","op":"backup","target":"nas","ok":true,"detail":"snapshot x"})"
             "\n" +
                 std::string(R"({"time":")") + now_text + R"(","op":"backup","target":")" +
                 "-odd 100% $HOME 'q' \\\"d\\\"" +
                 R"(","ok":true,"detail":"snapshot y"})"
                 "\n");
    // The history is made up: its snapshots are not on the destination.
    const RunResult first = quorvel({"run", "--due", "--fresh"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    EXPECT_TRUE(first.out.starts_with("== nas (rclone ")) << first.out;
    EXPECT_EQ(first.out.find("== -odd"), std::string::npos) << first.out;
    EXPECT_EQ(first.out.find("== manual"), std::string::npos) << first.out;
    EXPECT_FALSE(tree(sb.path("backups/nas")).empty());
    EXPECT_FALSE(fs::exists(sb.path("backups/manual")));

    // The backup just made is newer than every time its schedules fired.
    const RunResult second = quorvel({"run", "--due"});
    EXPECT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(second.out, "No target is due.\n");

    const RunResult adhoc = quorvel(
        {"run", "--due", "--backend", "rclone", "--host", "", "--dest", sb.path("x"), "--source", sb.path("src/docs")});
    EXPECT_EQ(adhoc.code, 1);
    EXPECT_EQ(adhoc.err,
              "error: --due picks from the configured targets; it can't be combined with the ad-hoc flags\n");
}

TEST_F(Schedule, ABackupMadeInAnotherTimeZoneIsPlacedRight) {
    // Backed up in Tokyo (UTC+9), then the laptop is in New York (UTC-5): the
    // history's local time lies 14 h "ahead" there unless its offset is read.
    const platform::EnvAdditions tokyo = {{"TZ", "JST-9"}};
    const platform::EnvAdditions new_york = {{"TZ", "EST5"}};
    const RunResult made = quorvel({"run", "-t", "nas", "--fresh"}, tokyo);
    ASSERT_EQ(made.code, 0) << made.out << made.err;
    const std::string line = sb.read("my cfg/history.jsonl");
    EXPECT_NE(line.find(R"("utc_offset":"+09:00","duration_ms":)"), std::string::npos) << line;

    const RunResult status = quorvel({"status", "-t", "nas", "--json"}, new_york);
    EXPECT_EQ(status.code, 0) << status.out << status.err;
    const auto doc = nlohmann::json::parse(status.out);
    const auto& last = doc["targets"][0]["last_success"];
    EXPECT_TRUE(last["ahead_of_clock_seconds"].is_null()) << status.out;
    EXPECT_LT(last["age_seconds"].get<long long>(), 600) << status.out;
    EXPECT_EQ(last["utc_offset"], "+09:00");
    EXPECT_FALSE(doc["targets"][0]["overdue"].get<bool>());
    const RunResult text = quorvel({"status", "-t", "nas"}, new_york);
    EXPECT_NE(text.out.find(" ago, took "), std::string::npos) << text.out;

    const RunResult due = quorvel({"run", "--due", "-t", "nas"}, new_york);
    EXPECT_EQ(due.code, 0) << due.err;
    EXPECT_EQ(due.out, "No target is due.\n") << due.err;
}

TEST_F(Schedule, ConfigFoundInTheUserFolderKeepsItsHistoryBesideIt) {
    const platform::EnvAdditions xdg = {{"XDG_CONFIG_HOME", sb.path("xdg")}};
    sb.write("xdg/quorvel/quorvel.toml", "notify = false\n" + target("nas"));
    const RunResult run = sb.run({"run", "--quiet"}, xdg);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_NE(sb.read("xdg/quorvel/history.jsonl").find(R"("target":"nas","ok":true)"), std::string::npos);
    EXPECT_FALSE(fs::exists(sb.path("history.jsonl")));
    const RunResult status = sb.run({"status"}, xdg);
    EXPECT_EQ(status.code, 0) << status.err;
    EXPECT_NE(status.out.find("== nas (rclone "), std::string::npos) << status.out;

    // ./quorvel.toml, when present, comes first; load errors name the path used.
    sb.write("quorvel.toml", "[[target]\n");
    const RunResult local = sb.run({"status"}, xdg);
    EXPECT_EQ(local.code, 1);
    EXPECT_TRUE(local.err.starts_with("error: invalid TOML in quorvel.toml: ")) << local.err;
}

}  // namespace
}  // namespace quorvel::test
