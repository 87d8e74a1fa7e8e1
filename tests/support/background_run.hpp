#pragma once
// The built quorvel started in the background, for tests that stop it from
// outside (signals) or run several at once.
//
// Each run starts in a session and process group of its own, so that its
// children (rsync, rclone, ssh) can be found and ended with it; standard
// output and error go to files in the sandbox rather than pipes, so a child
// that outlives quorvel never holds the test up on a pipe. The test process
// makes itself a child subreaper (Linux), so those children are re-parented
// to it when quorvel ends, and reaped here rather than left as zombies
// (the container's init may not reap them).
#include <chrono>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "support/sandbox.hpp"

namespace quorvel::test {

// How a background run ended.
struct Ended {
    bool exited = false;  // exited normally with `code`
    int code = -1;
    int signal = 0;  // the signal that ended it, when it did not exit
    std::string out;
    std::string err;
};

class BackgroundRun {
public:
    BackgroundRun() = default;
    ~BackgroundRun();
    BackgroundRun(const BackgroundRun&) = delete;
    BackgroundRun& operator=(const BackgroundRun&) = delete;
    BackgroundRun(BackgroundRun&& other) noexcept;
    BackgroundRun& operator=(BackgroundRun&&) = delete;

    // Starts quorvel with the arguments the way Sandbox::run does (through
    // env(1), which replaces itself with quorvel, so pid() is quorvel's).
    // `tag` names the output files (sandbox/bg/{tag}.out and .err).
    bool start(const Sandbox& sb, const std::string& tag, const std::vector<std::string>& args,
               const platform::EnvAdditions& extra = {});

    [[nodiscard]] int pid() const { return pid_; }
    // True once quorvel itself has ended (reaped).
    bool finished();
    // Waits for quorvel itself to end (no time limit; the test's own timeout
    // bounds it).
    Ended wait();
    // Sends the signal to quorvel alone / to its whole process group.
    void signal(int sig) const;
    void signal_group(int sig) const;

    // Waits until no process of the group is left (children that outlived
    // quorvel included), reaping them; false when some are still there after
    // `limit`.
    bool wait_group_empty(std::chrono::milliseconds limit);
    // Process ids of quorvel's direct children right now, with their command
    // names (from /proc).
    [[nodiscard]] std::vector<std::pair<int, std::string>> children() const;

private:
    Ended collect(int status);

    int pid_ = -1;
    bool reaped_ = false;
    std::string out_path_;
    std::string err_path_;
    Ended last_;
};

// Makes the test process the subreaper of everything it starts (Linux).
void become_subreaper();

// Process ids whose parent is `parent` (from /proc).
std::vector<int> child_pids(int parent);
// The command names (comm) of every process below `ancestor`, at any depth.
std::vector<std::string> descendant_names(int ancestor);
// The process id written in a pid file, or -1.
int read_pid_file(const std::string& path);

}  // namespace quorvel::test
