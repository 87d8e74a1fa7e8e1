// Several processes on one configuration at the same time: four `run`s and
// one `prune`, started together, over five rounds, on three targets (two
// local rclone targets and one ssh target against the real sshd), each with
// a retention policy so that every good backup is followed by a prune.
//
// The evidence that no target is ever worked on by two processes at once
// comes from recording wrappers first on PATH: rclone, rsync and ssh (the
// calls quorvel makes itself) write a "begin" and an "end" line, with the
// target the call touches and the id of the quorvel process behind it, to one
// log, in the order they happen (each line is one append). For every target,
// no two calls are open at once, and the calls of one process form one block
// that no other process's call breaks into. Losers of the lock say "busy".
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "snapshots/naming.hpp"
#include "support/background_run.hpp"
#include "support/fault_fixtures.hpp"
#include "support/sshd.hpp"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr int k_rounds = 5;
constexpr int k_runs = 4;
constexpr std::size_t k_keep_last = 3;
const std::vector<std::string> k_targets = {"alpha", "bravo", "charlie"};  // charlie is the ssh target

std::string busy_line(const std::string& name) {
    return "  target '" + name +
           "' is busy — another Quorvel run (CLI or desktop app) is already backing up or pruning it";
}

// A wrapper that records the calls it passes on. {real} is the program to
// run; {only_from_quorvel} limits the recording to calls quorvel makes
// itself (for ssh: rsync's own ssh is inside rsync's recorded call).
std::string recording_wrapper(const Sandbox& sb, const std::string& name, const std::string& real,
                              bool only_from_quorvel) {
    const std::string log = sb.path("calls.log");
    std::string script = "#!/bin/sh\nk=none\ncase \"$*\" in\n";
    for (const auto& t : k_targets) script += "  *'/dest-" + t + "'*) k=" + t + " ;;\n";
    script += "esac\n";
    if (only_from_quorvel) {
        script += "if [ \"$(cat /proc/$PPID/comm)\" != quorvel ]; then exec '" + real + "' \"$@\"; fi\n";
    }
    script += "echo \"begin $k $PPID $$ " + name + " $1\" >> '" + log + "'\n'" + real +
              "' \"$@\"\nrc=$?\necho \"end $k $PPID $$ " + name + " $1\" >> '" + log + "'\nexit $rc\n";
    return script;
}

struct Event {
    bool begin;
    std::string target;
    std::string process;  // the quorvel process behind the call
    std::string call;     // "rclone lsf" and so on, for messages
};

std::vector<Event> read_events(const std::string& text) {
    std::vector<Event> out;
    for (const auto& line : lines(text)) {
        std::istringstream words(line);
        std::string kind, target, process, own, program, first;
        words >> kind >> target >> process >> own >> program >> first;
        out.push_back({kind == "begin", target, process, program + " " + first});
    }
    return out;
}

// For each target: no call begins while another process's call on it is
// open, and one process's calls are never split by another's. Returns the
// faults found (empty when none).
std::vector<std::string> overlaps(const std::vector<Event>& events) {
    std::vector<std::string> faults;
    std::map<std::string, std::map<std::string, int>> open;  // target -> process -> open calls
    std::map<std::string, std::vector<std::string>> order;   // target -> processes in order of their calls
    for (const auto& e : events) {
        if (e.target == "none") continue;
        auto& here = open[e.target];
        if (e.begin) {
            for (const auto& [process, count] : here) {
                if (process != e.process && count > 0)
                    faults.push_back(e.target + ": " + e.call + " of " + e.process + " while " + process + " works");
            }
            ++here[e.process];
            auto& seq = order[e.target];
            if (seq.empty() || seq.back() != e.process) seq.push_back(e.process);
        } else {
            --here[e.process];
        }
    }
    for (const auto& [target, seq] : order) {
        std::set<std::string> seen;
        for (const auto& process : seq) {
            if (!seen.insert(process).second)
                faults.push_back(target + ": the calls of " + process + " were split by another process's");
        }
    }
    return faults;
}

class ConcurrentRuns : public ::testing::Test {
protected:
    void SetUp() override {
        become_subreaper();
        QUORVEL_REQUIRE_SSHD(server);
        server.install_client(sb);
        server.make_dest(sb.path("dest-charlie"));
        sb.write("src/docs/a.txt", "alpha\n");
        sb.write("src/docs/sub/b.txt", "bravo\n");
        sb.write("src/notes.txt", "notes\n");

        // The sandbox's ssh (known hosts kept in the sandbox) goes on behind the recorder.
        fs::rename(sb.bin_dir() + "/ssh", sb.bin_dir() + "/ssh-inner");
        sb.add_tool("ssh", recording_wrapper(sb, "ssh", sb.bin_dir() + "/ssh-inner", true));
        sb.add_tool("rsync", recording_wrapper(sb, "rsync", "/usr/bin/rsync", false));
        sb.add_tool("rclone", recording_wrapper(sb, "rclone", "/usr/bin/rclone", false));

        std::string toml = "notify = false\n";
        for (const auto& name : k_targets) {
            toml += "\n[[target]]\nname = \"" + name + "\"\n";
            if (name == "charlie") {
                toml += "host = \"127.0.0.1\"\nuser = " + toml_string(SshServer::user()) +
                        "\nport = " + server.port_text() + "\nkey = " + toml_string(server.key_path()) + "\n";
            } else {
                toml += "backend = \"rclone\"\nhost = \"\"\n";
            }
            toml += "dest = " + toml_string(sb.path("dest-" + name)) + "\nsources = [" +
                    toml_string(sb.path("src/docs")) +
                    (name == "bravo" ? ", " + toml_string(sb.path("src/notes.txt")) : std::string()) +
                    "]\n\n[target.retention]\nkeep_last = " + std::to_string(k_keep_last) + "\n";
        }
        sb.write("cfg/quorvel.toml", toml);
    }

    [[nodiscard]] std::string base(const std::string& name) const { return sb.path("dest-" + name + "/" + name); }

    [[nodiscard]] FileTree expected(const std::string& name) const {
        FileTree t = {{"docs/a.txt", "alpha\n"}, {"docs/sub/b.txt", "bravo\n"}};
        if (name == "bravo") t["notes.txt"] = "notes\n";
        return t;
    }

    Sandbox sb;
    SshServer server;
};

// Per target, what one process's output says it did: the snapshot it made,
// or that it found the target busy.
struct Outcome {
    std::map<std::string, std::string> made;  // target -> snapshot
    std::set<std::string> busy;
};

Outcome outcome_of(const Ended& e) {
    Outcome o;
    std::string current;
    for (const auto& line : lines(e.out)) {
        if (line.starts_with("== ")) current = line.substr(3, line.find(' ', 3) - 3);
        if (line.starts_with("snapshot ") && line.find(" complete") != std::string::npos)
            o.made[current] = line.substr(9, 19);
    }
    for (const auto& name : k_targets) {
        if (e.err.find(busy_line(name) + "\n") != std::string::npos) o.busy.insert(name);
    }
    return o;
}

TEST_F(ConcurrentRuns, NeverTwoBackupsOrPrunesOfOneTargetAtOnce) {
    SeededRandom random("ConcurrentRuns");
    std::map<std::string, std::vector<std::string>> made;  // target -> every snapshot made
    std::map<std::string, int> busy_runs, busy_prunes, backups_ok;
    int busy_total = 0;

    // One run alone first: every target has a snapshot (a prune of an ssh
    // target whose folder does not exist yet fails by design).
    const RunResult first = sb.run({"-c", "cfg/quorvel.toml", "run"});
    ASSERT_EQ(first.code, 0) << first.out << first.err;
    for (const auto& [name, snapshot] : outcome_of({true, 0, 0, first.out, first.err}).made) {
        made[name].push_back(snapshot);
        ++backups_ok[name];
    }
    ASSERT_EQ(made.size(), k_targets.size()) << first.out;

    for (int round = 1; round <= k_rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round) + ", seed " + std::to_string(random.seed()));
        fs::remove(sb.path("calls.log"));
        // The prune starts at a random place among the runs, each start a
        // few random milliseconds after the one before.
        const int prune_at = static_cast<int>(random.between(0, k_runs));
        std::vector<std::unique_ptr<BackgroundRun>> runs;
        std::vector<bool> is_prune;
        for (int i = 0; i <= k_runs; ++i) {
            const bool prune = i == prune_at;
            auto run = std::make_unique<BackgroundRun>();
            ASSERT_TRUE(run->start(sb, "r" + std::to_string(round) + "-" + std::to_string(i),
                                   {"-c", "cfg/quorvel.toml", prune ? "prune" : "run"}));
            runs.push_back(std::move(run));
            is_prune.push_back(prune);
            std::this_thread::sleep_for(std::chrono::milliseconds(random.between(0, 20)));
        }

        std::map<std::string, int> made_this_round, busy_this_round;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Ended e = runs[i]->wait();
            ASSERT_TRUE(runs[i]->wait_group_empty(30s));
            ASSERT_TRUE(e.exited) << "ended by signal " << e.signal;
            const Outcome o = outcome_of(e);
            // Every target was either done or found busy, nothing else failed.
            const std::string failed = std::to_string(o.busy.size()) + " target(s) failed";
            EXPECT_EQ(e.code, o.busy.empty() ? 0 : 1) << e.out << e.err;
            if (!o.busy.empty())
                EXPECT_TRUE(e.err.ends_with("error: " + failed + (is_prune[i] ? " to prune\n" : "\n"))) << e.err;
            for (const auto& name : k_targets) {
                if (is_prune[i]) {
                    busy_prunes[name] += o.busy.count(name) ? 1 : 0;
                    EXPECT_FALSE(o.made.count(name));
                    continue;
                }
                EXPECT_NE(o.made.count(name) == 1, o.busy.count(name) == 1) << name << "\n" << e.out << e.err;
                if (o.made.count(name)) {
                    made[name].push_back(o.made.at(name));
                    ++made_this_round[name];
                    ++backups_ok[name];
                }
                busy_runs[name] += o.busy.count(name) ? 1 : 0;
                busy_this_round[name] += o.busy.count(name) ? 1 : 0;
            }
            busy_total += static_cast<int>(o.busy.size());
        }
        for (const auto& name : k_targets) EXPECT_EQ(made_this_round[name] + busy_this_round[name], k_runs) << name;

        // The wrappers saw no two processes on one target at once.
        const auto events = read_events(sb.read("calls.log"));
        EXPECT_FALSE(events.empty());
        const auto faults = overlaps(events);
        EXPECT_TRUE(faults.empty()) << ::testing::PrintToString(faults) << "\n" << sb.read("calls.log");

        // Only complete snapshots, distinct names, the newest ones kept.
        for (const auto& name : k_targets) {
            SCOPED_TRACE(name);
            auto all = made[name];
            std::sort(all.begin(), all.end(), std::greater<>());
            EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "a snapshot name was made twice";
            all.resize(std::min(all.size(), k_keep_last));
            const RunResult listed = sb.run({"-c", "cfg/quorvel.toml", "list", "--target", name});
            ASSERT_EQ(listed.code, 0) << listed.err;
            EXPECT_EQ(listed_names(listed.out), all);
            std::vector<std::string> on_disk;
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(base(name), ec)) {
                const std::string entry = e.path().filename().string();
                if (entry != "latest") on_disk.push_back(entry);
            }
            std::sort(on_disk.begin(), on_disk.end(), std::greater<>());
            EXPECT_EQ(on_disk, all) << "work folders or markers left";
            for (const auto& s : all) EXPECT_EQ(read_tree(base(name) + "/" + s), expected(name)) << s;
        }
    }

    // The losers were there: the lock was contended, not merely never tried.
    EXPECT_GT(busy_total, 0);
    // The history holds one line per backup and per busy target.
    std::map<std::string, int> ok_lines, busy_backup_lines, busy_prune_lines;
    for (const auto& line : lines(sb.read("cfg/history.jsonl"))) {
        const auto j = nlohmann::json::parse(line);
        const std::string target = j["target"], op = j["op"];
        const bool busy = j["detail"] == busy_line(target).substr(2);
        if (op == "backup" && j["ok"] == true) ++ok_lines[target];
        if (op == "backup" && busy) ++busy_backup_lines[target];
        if (op == "prune" && busy) ++busy_prune_lines[target];
    }
    std::string summary;
    for (const auto& name : k_targets) {
        EXPECT_EQ(ok_lines[name], backups_ok[name]) << name;
        EXPECT_EQ(busy_backup_lines[name], busy_runs[name]) << name;
        EXPECT_EQ(busy_prune_lines[name], busy_prunes[name]) << name;
        summary += " " + name + ": " + std::to_string(backups_ok[name]) + " made, " + std::to_string(busy_runs[name]) +
                   "+" + std::to_string(busy_prunes[name]) + " busy;";
    }
    std::printf("[ rounds   ] %d rounds of %d runs + 1 prune:%s\n", k_rounds, k_runs, summary.c_str());
}

}  // namespace
}  // namespace quorvel::test
