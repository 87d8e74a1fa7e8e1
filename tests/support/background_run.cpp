/*
 * Starts the quorvel binary through env(1) in a session of its own, with standard input from
 * /dev/null and standard output and error in sandbox files, then tracks, signals and reaps it. A
 * BackgroundRun holds the process id and whether quorvel has been reaped. finished, wait and
 * wait_group_empty all reap quorvel through collect, which records how it ended and reads both
 * output files, so later calls return the stored result. The destructor kills the whole process
 * group and waits for it to empty. Free functions read /proc stat files to find direct children or
 * all descendants by parent id.
 */
#include "support/background_run.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace quorvel::test {

namespace {

std::string slurp(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// "pid (comm) state ppid ..." -> ppid and comm; comm may hold spaces and parentheses.
bool read_stat(const std::string& pid, int& ppid, std::string& comm) {
    // A process that ends before its stat file is read gives an empty text, which fails the
    // parenthesis check below.
    const std::string stat = slurp("/proc/" + pid + "/stat");
    const auto open = stat.find('(');
    const auto close = stat.rfind(')');
    // The first '(' and the last ')' bound comm, so a name holding ')' still parses: "42 (a) b) S
    // 1 ..." gives comm "a) b" and ppid 1.
    if (open == std::string::npos || close == std::string::npos || close < open) return false;
    comm = stat.substr(open + 1, close - open - 1);
    std::istringstream rest(stat.substr(close + 1));
    char state = 0;
    rest >> state >> ppid;
    // False when the state letter or the parent id could not be read after the name.
    return static_cast<bool>(rest);
}

}  // namespace

// Orphaned descendants of this process are then re-parented to it rather than to init, which lets
// wait_group_empty reap them.
void become_subreaper() {
    ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
}

std::vector<int> child_pids(int parent) {
    std::vector<int> out;
    std::error_code ec;
    // With the error_code form, an unreadable /proc gives an empty list instead of throwing.
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        // Only all-digit entries are processes; "self" and the like are skipped.
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        int ppid = 0;
        std::string comm;
        if (read_stat(name, ppid, comm) && ppid == parent) out.push_back(std::stoi(name));
    }
    return out;
}

std::vector<std::string> descendant_names(int ancestor) {
    std::vector<std::pair<int, int>> links;  // (pid, ppid)
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        int ppid = 0;
        std::string comm;
        if (!read_stat(name, ppid, comm)) continue;
        links.emplace_back(std::stoi(name), ppid);
        names.push_back(std::move(comm));
    }
    // The ancestor seeds the set but its own name is never added to the result.
    std::vector<int> below{ancestor};
    std::vector<std::string> out;
    // Parents may come after their children in /proc: repeat until nothing new is found.
    for (bool grew = true; grew;) {
        grew = false;
        for (std::size_t i = 0; i < links.size(); ++i) {
            const auto [pid, ppid] = links[i];
            if (std::find(below.begin(), below.end(), ppid) == below.end() ||
                std::find(below.begin(), below.end(), pid) != below.end())
                continue;
            below.push_back(pid);
            out.push_back(names[i]);
            grew = true;
        }
    }
    return out;
}

int read_pid_file(const std::string& path) {
    std::istringstream in(slurp(path));
    int pid = -1;
    in >> pid;
    // A missing file or non-numeric contents leave the stream failed, giving -1.
    return in ? pid : -1;
}

BackgroundRun::~BackgroundRun() {
    // pid_ is -1 when start never succeeded or the object was moved from.
    if (pid_ <= 0) return;
    // A test that ended early: leave nothing of this run behind.
    signal_group(SIGKILL);
    if (!reaped_) {
        int status = 0;
        // Retries only on EINTR; any other error ends the wait.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    // The result is ignored: destruction waits at most five seconds for the group to empty.
    wait_group_empty(std::chrono::seconds(5));
}

// The source is left with pid -1, so its destructor does nothing.
BackgroundRun::BackgroundRun(BackgroundRun&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      reaped_(other.reaped_),
      out_path_(std::move(other.out_path_)),
      err_path_(std::move(other.err_path_)),
      last_(std::move(other.last_)) {}

bool BackgroundRun::start(const Sandbox& sb, const std::string& tag, const std::vector<std::string>& args,
                          const platform::EnvAdditions& extra) {
    fs::create_directories(sb.path("bg"));
    out_path_ = sb.path("bg/" + tag + ".out");
    err_path_ = sb.path("bg/" + tag + ".err");

    // env -C runs quorvel in the sandbox root; each of the four password variables is removed with
    // -u unless the test supplies it in `extra`.
    std::vector<std::string> words = {"env", "-C", sb.root()};
    for (const char* name : {"QUORVEL_ASKPASS", "QUORVEL_SSH_SECRET", "QUORVEL_PASSWORD", "QUORVEL_CRYPT_PASSWORD"}) {
        bool set_by_test = false;
        for (const auto& kv : extra) set_by_test = set_by_test || kv.first == name;
        if (!set_by_test) words.insert(words.end(), {"-u", name});
    }
    words.push_back(quorvel_bin());
    words.insert(words.end(), args.begin(), args.end());

    std::vector<std::string> env_words;
    {
        // The test's environment with the sandbox's entries on top.
        const auto additions = sb.env(extra);
        // Inherited entries whose name also appears in the additions are dropped, so the additions
        // alone set them.
        for (char** e = environ; e && *e; ++e) {
            const std::string entry(*e);
            const std::string name = entry.substr(0, entry.find('='));
            bool replaced = false;
            for (const auto& kv : additions) replaced = replaced || kv.first == name;
            if (!replaced) env_words.push_back(entry);
        }
        // A later entry of the same name wins (the test's extras over the sandbox's).
        for (std::size_t i = 0; i < additions.size(); ++i) {
            bool overridden = false;
            for (std::size_t j = i + 1; j < additions.size(); ++j)
                overridden = overridden || additions[j].first == additions[i].first;
            if (!overridden) env_words.push_back(additions[i].first + "=" + additions[i].second);
        }
    }

    std::vector<char*> argv, envp;
    // argv and envp point into the strings of `words` and `env_words`, which must stay unchanged
    // until posix_spawnp returns.
    for (auto& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (auto& w : env_words) envp.push_back(w.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading from /dev/null gives end of input at once instead of waiting on the test's terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Both files are truncated on each start, so collect reads only this run's output.
    posix_spawn_file_actions_addopen(&actions, 1, out_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, err_path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Default dispositions and no blocked signals, whatever the test runner set.
    sigset_t none, defaults;
    sigemptyset(&none);
    sigfillset(&defaults);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // SETSID makes quorvel the leader of a new process group whose id equals its pid, which is why
    // group calls use -pid_.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = 0;
    const int rc = ::posix_spawnp(&pid, "env", &actions, &attr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // posix_spawnp returns an error number rather than setting errno; on failure pid_ keeps its
    // previous value.
    if (rc != 0) return false;
    pid_ = pid;
    reaped_ = false;
    return true;
}

// A status that is neither an exit nor a signal leaves code -1 and signal 0.
Ended BackgroundRun::collect(int status) {
    reaped_ = true;
    Ended e;
    if (WIFEXITED(status)) {
        e.exited = true;
        e.code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        e.signal = WTERMSIG(status);
    }
    e.out = slurp(out_path_);
    e.err = slurp(err_path_);
    last_ = e;
    return e;
}

bool BackgroundRun::finished() {
    if (reaped_) return true;
    int status = 0;
    // WNOHANG returns 0 while quorvel still runs; an error also returns false here.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        collect(status);
        return true;
    }
    return false;
}

Ended BackgroundRun::wait() {
    // A repeated call returns the stored result without waiting again.
    if (reaped_) return last_;
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0) {
        // Any error other than EINTR gives a default Ended: not exited, code -1, no output.
        if (errno != EINTR) return {};
    }
    return collect(status);
}

void BackgroundRun::signal(int sig) const {
    // No signal after reaping, since the pid may then belong to another process.
    if (pid_ > 0 && !reaped_) ::kill(pid_, sig);
}

void BackgroundRun::signal_group(int sig) const {
    if (pid_ > 0) ::kill(-pid_, sig);
}

bool BackgroundRun::wait_group_empty(std::chrono::milliseconds limit) {
    if (pid_ <= 0) return true;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        // Reap what has ended: quorvel, and children re-parented to this process.
        int status = 0;
        // waitpid on -pid_ reaps any child in quorvel's group, including children re-parented here
        // by the subreaper setting, until none has ended.
        for (pid_t p; (p = ::waitpid(-pid_, &status, WNOHANG)) > 0;) {
            if (p == pid_ && !reaped_) collect(status);
        }
        // Signal 0 only tests for existence; ESRCH means no process of the group is left.
        if (::kill(-pid_, 0) != 0 && errno == ESRCH) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        // Polls every 10 ms until the deadline.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::vector<std::pair<int, std::string>> BackgroundRun::children() const {
    std::vector<std::pair<int, std::string>> out;
    // A child that ends between the two /proc reads is left out.
    for (const int pid : child_pids(pid_)) {
        int ppid = 0;
        std::string comm;
        if (read_stat(std::to_string(pid), ppid, comm)) out.emplace_back(pid, comm);
    }
    return out;
}

}  // namespace quorvel::test
