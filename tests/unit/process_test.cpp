#include <gtest/gtest.h>

#include "platform/process.hpp"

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
