#include <gtest/gtest.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/child_errors.hpp"
#include "platform/process.hpp"
#include "platform/run_child.hpp"
#include "platform/signals.hpp"

using namespace quorvel::platform;

TEST(Process, CapturesBothStreamsWithoutDeadlock) {
    // Well over a pipe buffer on each stream, interleaved.
    Command c{"sh",
              {"-c",
               "i=0; while [ $i -lt 2000 ]; do echo outoutoutoutoutoutoutoutoutoutoutoutout; "
               "echo errerrerrerrerrerrerrerrerrerrerrerrerr >&2; i=$((i+1)); done; exit 3"},
              {}};
    auto r = run(c, collected());
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status.code(), 3);
    EXPECT_FALSE(r->status.success());
    EXPECT_EQ(r->out.size(), 2000u * 40u);
    EXPECT_EQ(r->err.size(), 2000u * 40u);
}

TEST(Process, FeedsStdinAndAddsEnvironment) {
    Command c{"sh", {"-c", "read line; echo \"$line/$QV_TEST\""}, {{"QV_TEST", "added"}}};
    Streams s;
    s.in = Input::Bytes;
    s.in_bytes = "secret\n";
    auto r = run(c, s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->out, "secret/added\n");
}

TEST(Process, EmptyStdinAndDiscardedOutput) {
    Command c{"sh", {"-c", "cat; echo gone; echo kept >&2"}, {}};
    Streams s;
    s.out = Output::Discard;
    auto r = run(c, s);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->status.success());
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, "kept\n");
}

TEST(Process, StartFailureIsDistinctFromExitStatus) {
    auto r = run(Command{"quorvel-no-such-program", {}, {}}, collected());
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "No such file or directory");
}

TEST(Process, EndedBySignalIsAFailure) {
    auto r = run(Command{"sh", {"-c", "kill -9 $$"}, {}}, collected());
    ASSERT_TRUE(r);
    EXPECT_FALSE(r->status.success());
    EXPECT_EQ(r->status.signal(), 9);
    EXPECT_FALSE(r->status.code());
}

namespace {

// Run in a death-test child, so that the lowered limit stays there: lowers
// the descriptor limit, tries to start sh, writes the start failure between
// brackets to standard error and exits 0 (4 when sh started after all).
[[noreturn]] void start_with_descriptor_limit(rlim_t limit, const Streams& streams) {
    const rlimit lowered{limit, limit};
    if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0) std::_Exit(3);
    auto r = run(Command{"sh", {"-c", "echo started"}, {}}, streams);
    if (r) std::_Exit(4);
    std::fprintf(stderr, "[%s]\n", r.error().chain().c_str());
    std::_Exit(0);
}

Streams error_discarded() {
    Streams s = shared();
    s.err = Output::Discard;
    return s;
}

}  // namespace

TEST(Process, SetUpFailureIsAStartFailureWithItsCause) {
    // With the limit at 2, the step that points the child's standard error
    // (descriptor 2) at /dev/null is refused: nothing is started.
    EXPECT_EXIT(start_with_descriptor_limit(2, error_discarded()), ::testing::ExitedWithCode(0),
                "\\[could not prepare to start sh: posix_spawn_file_actions_addopen: Bad file descriptor\\]");
    // A pipe that cannot be made is a start failure too, with its reason.
    EXPECT_EXIT(start_with_descriptor_limit(3, collected()), ::testing::ExitedWithCode(0),
                "\\[could not prepare to start sh: pipe2: Too many open files\\]");
}

TEST(Process, TeeShowsTheStreamAndStillCapturesIt) {
    Command c{"sh", {"-c", "echo shown-and-kept >&2; echo only-kept"}, {}};
    Streams s;
    s.err = Output::Tee;
    testing::internal::CaptureStderr();
    auto r = run(c, s);
    const std::string written = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->err, "shown-and-kept\n");
    EXPECT_EQ(r->out, "only-kept\n");
    EXPECT_EQ(written, "shown-and-kept\n");
}

TEST(Process, KeptLinesAreWholeLinesHoweverTheOutputArrives) {
    // Lines split across reads at every place, an empty line, a last line
    // without a line break: each line is looked at once and whole, and only
    // the kept ones stay, in order.
    const std::string output = "keep one\ndrop two\n\nkeep three and more\ndrop\nkeep last";
    for (std::size_t cut = 0; cut <= output.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<std::string> seen;
        const LineKept kept = [&seen](std::string_view line) {
            seen.emplace_back(line);
            return line.starts_with("keep");
        };
        LineSieve sieve(kept);
        std::string sink;
        sieve.take(sink, std::string_view(output).substr(0, cut));
        sieve.take(sink, std::string_view(output).substr(cut));
        sieve.end(sink);
        EXPECT_EQ(sink, "keep one\nkeep three and more\nkeep last\n");
        EXPECT_EQ(seen,
                  (std::vector<std::string>{"keep one", "drop two", "", "keep three and more", "drop", "keep last"}));
    }
    // Without a function everything stays as it came.
    LineSieve all(LineKept{});
    std::string sink;
    all.take(sink, "a\nb");
    all.end(sink);
    EXPECT_EQ(sink, "a\nb");
}

TEST(Process, AChildsLinesCanBeSievedAsTheyArrive) {
    // Well over a pipe buffer, so the lines come in many reads.
    Command c{"sh",
              {"-c",
               "i=0; while [ $i -lt 3000 ]; do echo \"INFO line $i\" >&2; i=$((i+1)); done; "
               "echo 'ERROR kept' >&2; printf 'out without break'"},
              {}};
    Streams s;
    std::size_t lines = 0;
    s.err_kept = [&lines](std::string_view line) {
        ++lines;
        return !line.starts_with("INFO");
    };
    s.out_kept = [](std::string_view) { return true; };
    auto r = run(c, s);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->err, "ERROR kept\n");
    EXPECT_EQ(lines, 3001u);
    EXPECT_EQ(r->out, "out without break\n");
}

TEST(Process, CheckedRunsNameTheChildInBothFailures) {
    struct Case {
        Command command;
        std::string chain;  // empty: the run succeeds
    };
    const ChildNames names{"the tool", "the step"};
    const std::vector<Case> cases = {
        {{"sh", {"-c", "exit 0"}, {}}, ""},
        {{"sh", {"-c", "echo '  no space left  ' >&2; exit 11"}, {}}, "the step failed (exit 11): no space left"},
        {{"sh", {"-c", "exit 2"}, {}}, "the step failed (exit 2)"},
        {{"sh", {"-c", "kill -TERM $$"}, {}}, "the step failed (exit 143)"},
    };
    for (const auto& c : cases) {
        auto done = run_checked(c.command, collected(), names);
        if (c.chain.empty()) {
            EXPECT_TRUE(done) << c.command.args[1];
        } else {
            ASSERT_FALSE(done) << c.command.args[1];
            EXPECT_EQ(done.error().chain(), c.chain);
        }
    }
    auto missing = run_checked({"quorvel-no-such-program", {}, {}}, collected(), names);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().message(), "could not start the tool");
    EXPECT_FALSE(missing.error().causes().empty());
}

namespace {

// Run in a death-test child, so that the handlers stay there: a stop signal
// arrives at the worst moment, after the child started and before the
// program recorded it, many times over. Exits 0 when every child was
// stopped by it, 1 at the first one that ran to its end.
[[noreturn]] void stop_each_child_as_it_starts() {
    install_stop_handlers();
    set_child_started_hook([] { std::raise(SIGTERM); });
    for (int i = 0; i < 20; ++i) {
        auto r = run(Command{"sleep", {"5"}, {}}, collected());
        if (!r || r->status.signal() != SIGTERM) std::_Exit(1);
    }
    std::_Exit(0);
}

}  // namespace

TEST(Process, StopSignalAtTheChildsStartStillReachesIt) {
    EXPECT_EXIT(stop_each_child_as_it_starts(), ::testing::ExitedWithCode(0), "");
}
