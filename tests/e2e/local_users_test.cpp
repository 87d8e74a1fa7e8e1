// What another user of the same machine can do to a user of quorvel, played
// by a second real account ("quorvelother"):
// - a configuration file found by the search path in a folder others can
//   write (a folder like /tmp) is used only when it is the caller's own or
//   root's and nobody else can change it, and a command from another user's
//   file never runs, even when the file is named with -c; a marker file that
//   the command would create shows whether it ran;
// - the lock folder and lock files are closed to other users, a folder that
//   is a link or someone else's is refused, the lock of a run without HOME
//   lies in the account's home folder, and a history lock held without end
//   neither keeps a run from ending nor from being stopped.
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <thread>

#include "support/accounts.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

void give_to(const std::string& path, const LocalUser& user) {
    ASSERT_EQ(::lchown(path.c_str(), user.uid, user.gid), 0) << path;
}

// A local rclone target on the sandbox, optionally encrypted with a
// passphrase from a command that leaves a marker file when it runs.
std::string local_target(const Sandbox& sb, const std::string& name, const std::string& marker = "") {
    std::string toml = "notify = false\n\n[[target]]\nname = " + toml_string(name) +
                       "\nbackend = \"rclone\"\nhost = \"\"\ndest = " + toml_string(sb.path("dest-" + name)) +
                       "\nsources = [" + toml_string(sb.path("src")) + "]\n";
    if (!marker.empty()) {
        toml += "crypt_password_command = [\"/bin/sh\", \"-c\", " + toml_string("touch '" + marker + "'; echo secret") +
                "]\n";
    }
    return toml + "\n[target.retention]\nkeep_last = 1\n";
}

class OtherUsersConfig : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEL_REQUIRE_OTHER_USER(other);
        sb.write("src/a.txt", "alpha\n");
        // A folder every user may write, like /tmp.
        fs::create_directories(sb.path("shared"));
        ::chmod(sb.path("shared").c_str(), 01777);
    }

    Sandbox sb;
    LocalUser other;
};

TEST_F(OtherUsersConfig, FoundFileMustBeYoursAndClosedToOthers) {
    struct Case {
        const char* what;
        bool others_file;
        unsigned mode;
        bool in_user_folder;  // $XDG_CONFIG_HOME/quorvel/quorvel.toml instead of ./quorvel.toml
        const char* refusal;  // "" when the file is used
    };
    const Case cases[] = {
        {"another user's file in the current folder", true, 0644, false, "not yours"},
        {"another user's file as the user's configuration", true, 0600, true, "not yours"},
        {"own file its group can change", false, 0664, false, "its group or others can change it"},
        {"own file everyone can change", false, 0646, false, "its group or others can change it"},
        {"own file, owner only", false, 0600, false, ""},
        {"own file others may read", false, 0644, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string marker = sb.path("shared/ran");
        fs::remove(marker);
        fs::remove_all(sb.path("xdg"));
        fs::remove(sb.path("shared/quorvel.toml"));
        const std::string file =
            c.in_user_folder ? sb.path("xdg/quorvel/quorvel.toml") : sb.path("shared/quorvel.toml");
        sb.write(file, local_target(sb, "vault", marker), static_cast<int>(c.mode));
        ::chmod(file.c_str(), c.mode);
        if (c.others_file) give_to(file, other);

        const auto r = sb.run({"verify"}, {{"XDG_CONFIG_HOME", sb.path("xdg")}}, sb.path("shared"));
        const std::string shown = c.in_user_folder ? file : "quorvel.toml";
        if (std::string(c.refusal).empty()) {
            EXPECT_EQ(r.code, 0) << r.out << r.err;
            EXPECT_TRUE(fs::exists(marker)) << "the command of a trusted file runs";
        } else {
            char mode_text[8];
            std::snprintf(mode_text, sizeof mode_text, "%04o", c.mode);
            const std::string owner =
                c.others_file ? other.name + " (uid " + std::to_string(other.uid) + ")" : "root (uid 0)";
            const std::string how = std::string(c.refusal) == "not yours"
                                        ? "not yours; use -c " + shown + " to read it on purpose"
                                        : std::string(c.refusal) + "; chmod go-w " + shown + ", or use -c " + shown +
                                              " to read it on purpose";
            EXPECT_EQ(r.code, 1) << r.out << r.err;
            EXPECT_EQ(r.err, "error: refusing config " + shown + ": owned by " + owner + ", mode " + mode_text + " — " +
                                 how + "\n");
            EXPECT_FALSE(fs::exists(marker)) << "the command of a refused file ran";
            EXPECT_FALSE(fs::exists(sb.path("dest-vault")));
        }
    }
}

TEST_F(OtherUsersConfig, NamedFileOfAnotherUserIsReadButItsCommandsNeverRun) {
    const std::string marker = sb.path("shared/ran");
    const std::string plain = sb.path("shared/plain.toml");
    const std::string with_command = sb.path("shared/with-command.toml");
    sb.write(plain, local_target(sb, "plain"), 0644);
    sb.write(with_command, local_target(sb, "vault", marker), 0644);
    give_to(plain, other);
    give_to(with_command, other);

    const auto read = sb.run({"-c", plain, "verify"});
    EXPECT_EQ(read.code, 0) << read.out << read.err;

    const auto refused = sb.run({"-c", with_command, "verify"});
    EXPECT_EQ(refused.code, 1) << refused.out << refused.err;
    EXPECT_EQ(refused.err, "error: refusing crypt_password_command of target 'vault' in " + with_command +
                               ": the file is owned by " + other.name + " (uid " + std::to_string(other.uid) +
                               "), and a command from another user's file would run as you; put the secret in a "
                               "file of your own or use your own copy of the configuration\n");
    EXPECT_FALSE(fs::exists(marker)) << "another user's password command ran";

    // The same file as the caller's own runs its command.
    give_to(with_command, LocalUser{"root", 0, 0, "/root"});
    const auto own = sb.run({"-c", with_command, "verify"});
    EXPECT_EQ(own.code, 0) << own.out << own.err;
    EXPECT_TRUE(fs::exists(marker));
}

class OtherUsersLocks : public ::testing::Test {
protected:
    void SetUp() override {
        QUORVEL_REQUIRE_OTHER_USER(other);
        become_subreaper();
        sb.write("src/a.txt", "alpha\n");
        sb.write("quorvel.toml", local_target(sb, "shared"));
    }

    [[nodiscard]] std::string lock_folder() const { return sb.home() + "/.cache/quorvel"; }
    // The one lock file of the folder.
    [[nodiscard]] std::string lock_file(const std::string& folder) const {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().starts_with("quorvel-shared-")) return entry.path().string();
        return {};
    }
    // Runs a program as the other user; its exit code (-1 when it could not start).
    RunResult as_other(const std::vector<std::string>& program) const {
        auto words = as_user(other);
        words.insert(words.end(), program.begin(), program.end());
        const std::string first = words.front();
        words.erase(words.begin());
        return run_collected(platform::Command{first, words, {}});
    }

    Sandbox sb;
    LocalUser other;
};

TEST_F(OtherUsersLocks, LockFolderAndFilesAreClosedToOtherUsers) {
    const auto first = sb.run({"run"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    const std::string file = lock_file(lock_folder());
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(mode_of(lock_folder()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(sb.path("history.jsonl.lock")), 0600u);

    // The other user can neither look into the folder nor lock the file, as
    // before they could with a read-only lock that made every run "busy".
    EXPECT_NE(as_other({"ls", lock_folder()}).code, 0);
    const auto held = as_other({"flock", "-n", "-s", file, "true"});
    EXPECT_NE(held.code, 0) << held.err;
    const auto history_held = as_other({"flock", "-n", "-s", sb.path("history.jsonl.lock"), "true"});
    EXPECT_NE(history_held.code, 0) << history_held.err;

    // What an older version left open to others is closed by the next run.
    ::chmod(lock_folder().c_str(), 0755);
    ::chmod(file.c_str(), 0644);
    ::chmod(sb.path("history.jsonl.lock").c_str(), 0644);
    const auto again = sb.run({"run"});
    ASSERT_EQ(again.code, 0) << again.out << again.err;
    EXPECT_EQ(mode_of(lock_folder()), 0700u);
    EXPECT_EQ(mode_of(file), 0600u);
    EXPECT_EQ(mode_of(sb.path("history.jsonl.lock")), 0600u);
}

TEST_F(OtherUsersLocks, LockFolderThatIsALinkOrSomeoneElsesIsRefused) {
    struct Case {
        const char* what;
        bool link;
        const char* reason;
    };
    const std::string uid_text = std::to_string(other.uid);
    const std::string belongs = "it belongs to another user (uid " + uid_text + ")";
    const Case cases[] = {
        {"a link to a folder elsewhere", true, "it is a symbolic link; not following it"},
        {"a folder of another user", false, belongs.c_str()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(sb.home() + "/.cache");
        fs::remove_all(sb.path("elsewhere"));
        fs::create_directories(sb.path("elsewhere"));
        fs::create_directories(sb.home() + "/.cache");
        if (c.link) {
            fs::create_directory_symlink(sb.path("elsewhere"), lock_folder());
        } else {
            fs::create_directories(lock_folder());
            give_to(lock_folder(), other);
        }
        const auto r = sb.run({"prune"});
        EXPECT_EQ(r.code, 1) << r.out << r.err;
        EXPECT_NE(r.err.find("  could not use the lock folder " + lock_folder() + ": " + c.reason + "\n"),
                  std::string::npos)
            << r.err;
        EXPECT_TRUE(fs::is_empty(sb.path("elsewhere")));
        if (!c.link) {
            EXPECT_TRUE(fs::is_empty(lock_folder()));
        }
    }
}

TEST_F(OtherUsersLocks, WithoutHomeTheLockLiesInTheAccountsHome) {
    // The other user runs a prune with no HOME, as a system service may; its
    // configuration and history lie in a folder of its own.
    fs::create_directories(sb.path("theirs"));
    sb.write("theirs/quorvel.toml", local_target(sb, "homeless"), 0600);
    give_to(sb.path("theirs"), other);
    give_to(sb.path("theirs/quorvel.toml"), other);
    const std::string account_folder = other.home + "/.cache/quorvel";
    std::vector<std::string> words = {"env",         "-u",   "HOME", "-u", "XDG_CONFIG_HOME", "-C", sb.path("theirs"),
                                      quorvel_bin(), "prune"};
    const auto r = as_other(words);
    EXPECT_EQ(r.code, 0) << r.out << r.err;

    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(account_folder)) {
        if (!entry.path().filename().string().starts_with("quorvel-homeless-")) continue;
        found.push_back(entry.path().filename().string());
        EXPECT_EQ(mode_of(entry.path().string()), 0600u);
        fs::remove(entry.path());
    }
    EXPECT_FALSE(found.empty()) << "no lock file in " << account_folder;
    EXPECT_EQ(mode_of(account_folder), 0700u);
    // The same lock (its name holds a hash of this sandbox's destination) is
    // not in the shared temporary folder, where older versions put it.
    for (const auto& name : found) EXPECT_FALSE(fs::exists(fs::temp_directory_path() / name)) << name;
}

// Holds the history lock of the sandbox's configuration exclusively, as a
// process that never lets go would.
class HeldHistoryLock {
public:
    explicit HeldHistoryLock(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600)) {
        held_ = fd_ >= 0 && ::flock(fd_, LOCK_EX | LOCK_NB) == 0;
    }
    ~HeldHistoryLock() {
        if (fd_ >= 0) ::close(fd_);
    }
    HeldHistoryLock(const HeldHistoryLock&) = delete;
    HeldHistoryLock& operator=(const HeldHistoryLock&) = delete;
    [[nodiscard]] bool held() const { return held_; }

private:
    int fd_;
    bool held_ = false;
};

// Waits until the run ends, at most `limit`; ends it when it does not.
bool ends_within(BackgroundRun& run, std::chrono::seconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!run.finished()) {
        if (std::chrono::steady_clock::now() > deadline) {
            run.signal_group(SIGKILL);
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// True once the process has the file open.
bool has_open(int pid, const std::string& path) {
    std::error_code ec;
    for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        if (fs::read_symlink(fd.path(), ec) == path) return true;
    }
    return false;
}

TEST_F(OtherUsersLocks, HistoryLockHeldWithoutEndNeitherHoldsTheRunNorItsStop) {
    const std::string lock = sb.path("history.jsonl.lock");
    HeldHistoryLock holder(lock);
    ASSERT_TRUE(holder.held());

    // The wait ends after its limit with a warning, and the line is written.
    {
        BackgroundRun run;
        ASSERT_TRUE(run.start(sb, "bounded", {"run"}, {{"QUORVEL_HISTORY_LOCK_WAIT", "1"}}));
        ASSERT_TRUE(ends_within(run, 120s)) << "the run waited for the history lock without end";
        const Ended ended = run.wait();
        EXPECT_TRUE(ended.exited && ended.code == 0) << ended.out << ended.err;
        const std::string warning =
            "  warning: the history lock history.jsonl.lock"
            " was held by another process for 1 s — writing the history line without it\n";
        EXPECT_NE(ended.err.find(warning), std::string::npos) << ended.err;
        const std::string history = sb.read("history.jsonl");
        EXPECT_NE(history.find("\"op\":\"backup\",\"target\":\"shared\",\"ok\":true"), std::string::npos);
    }

    // A stop signal ends a long wait at once.
    {
        fs::remove(sb.path("history.jsonl"));
        BackgroundRun run;
        ASSERT_TRUE(run.start(sb, "stopped", {"run"}, {{"QUORVEL_HISTORY_LOCK_WAIT", "600"}}));
        const auto deadline = std::chrono::steady_clock::now() + 60s;
        while (!has_open(run.pid(), lock) && !run.finished() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        ASSERT_TRUE(has_open(run.pid(), lock)) << "the run never came to the history lock";
        run.signal(SIGTERM);
        ASSERT_TRUE(ends_within(run, 60s)) << "SIGTERM did not end the wait for the history lock";
        const Ended ended = run.wait();
        EXPECT_TRUE(ended.exited && ended.code == 128 + SIGTERM)
            << ended.code << " signal " << ended.signal << ended.out << ended.err;
        EXPECT_NE(sb.read("history.jsonl").find("\"target\":\"shared\""), std::string::npos);
    }
}

}  // namespace
}  // namespace quorvel::test
