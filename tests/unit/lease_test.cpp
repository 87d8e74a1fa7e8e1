// The lease a running backup keeps next to its work on a destination: its
// one line of text, and whether its writer may still run.
#include <gtest/gtest.h>

#include <algorithm>

#include "rsync/work.hpp"
#include "snapshots/lease.hpp"

namespace quorvel {
namespace {

// The identity of the observing process: host, user, pid, boot id and pid space, in the field
// order the read-back checks below confirm.
platform::ProcessIdentity here() {
    return {"laptop", "anna", 4242, "boot-a", "pid:[4026531836]"};
}

// Builds a lease with a fixed run id, renewed at 1'800'000'000 (written out as
// 2027-01-15T08:00:00Z) and valid for 900 seconds unless the caller passes other values.
snapshots::Lease lease_of(platform::ProcessIdentity writer, std::int64_t renewed = 1'800'000'000,
                          std::int64_t valid = 900) {
    return snapshots::Lease{"0123abcd", std::move(writer), renewed, valid};
}

// Reports only pid 4242 (here()'s own) and pid 77 as running, so any other pid counts as gone
// whenever a lease is judged by its process.
bool pid_alive(long long pid) {
    return pid == 4242 || pid == 77;
}

TEST(Lease, OneLineThatReadsBack) {
    const auto lease = lease_of(here());
    const std::string text = snapshots::lease_text(lease);
    EXPECT_EQ(text,
              "quorvel-lease 1 run=0123abcd host=laptop user=anna pid=4242 boot=boot-a pidns=pid:[4026531836] "
              "renewed=2027-01-15T08:00:00Z valid=900");
    // parse_lease accepts the text even when a line break follows it.
    const auto back = snapshots::parse_lease(text + "\n");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->run_id, "0123abcd");
    EXPECT_EQ(back->writer.host, "laptop");
    EXPECT_EQ(back->writer.user, "anna");
    EXPECT_EQ(back->writer.pid, 4242);
    EXPECT_EQ(back->writer.boot_id, "boot-a");
    EXPECT_EQ(back->writer.pid_space, "pid:[4026531836]");
    EXPECT_EQ(back->renewed, 1'800'000'000);
    EXPECT_EQ(back->valid, 900);
    // A leap day and the last second of a year read back too.
    for (const std::int64_t at : {std::int64_t{1'709'164'800}, std::int64_t{1'798'761'599}}) {
        const auto again = snapshots::parse_lease(snapshots::lease_text(lease_of(here(), at)));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->renewed, at);
    }
}

// Names with blanks or control characters stay one word; nothing known
// (no boot id elsewhere than Linux) reads back as nothing.
TEST(Lease, OddNamesStayOneWord) {
    // Blanks and the line break each become one underscore. The empty boot id and pid space are
    // written in a form that reads back as empty strings.
    const auto text = snapshots::lease_text(lease_of({"my pc\n", "Anna Maria", 7, "", ""}));
    EXPECT_EQ(text.find('\n'), std::string::npos);
    const auto back = snapshots::parse_lease(text);
    ASSERT_TRUE(back) << text;
    EXPECT_EQ(back->writer.host, "my_pc_");
    EXPECT_EQ(back->writer.user, "Anna_Maria");
    EXPECT_EQ(back->writer.boot_id, "");
}

// An empty marker (an older version's), a lease cut short, or junk: no lease.
TEST(Lease, DamagedTextIsNoLease) {
    const std::string good = snapshots::lease_text(lease_of(here()));
    // Each of these must be rejected: empty text, a bare line break, a cut-off line, a renewal
    // that is not a timestamp, a negative validity, a day the year lacks, hour 24, and a time
    // without its Z.
    for (const std::string text : {std::string(), std::string("\n"), good.substr(0, 40),
                                   std::string("quorvel-lease 1 run=x pid=1 renewed=soon valid=9"),
                                   std::string("quorvel-lease 1 run=x pid=1 renewed=2027-01-15T08:00:00Z valid=-1"),
                                   std::string("quorvel-lease 1 run=x pid=1 renewed=2027-02-29T08:00:00Z valid=9"),
                                   std::string("quorvel-lease 1 run=x pid=1 renewed=2027-01-15T24:00:00Z valid=9"),
                                   std::string("quorvel-lease 1 run=x pid=1 renewed=2027-01-15T08:00:00 valid=9"),
                                   std::string("something else entirely"), std::string("quorvel-lease 1 junk")}) {
        EXPECT_FALSE(snapshots::parse_lease(text)) << text;
    }
    // Keys of a later version are passed over.
    EXPECT_TRUE(snapshots::parse_lease(good + " extra=1"));
}

TEST(Lease, AliveOrDead) {
    constexpr std::int64_t t = 1'800'000'000;
    // These helpers return copies of here() with the pid, or the host, boot id and pid space,
    // replaced.
    const auto other_pid = [](platform::ProcessIdentity id, long long pid) {
        id.pid = pid;
        return id;
    };
    const auto moved = [](platform::ProcessIdentity id, std::string host, std::string boot, std::string ns) {
        id.host = std::move(host);
        id.boot_id = std::move(boot);
        id.pid_space = std::move(ns);
        return id;
    };
    // The cases show how a lease is judged. With the same host, boot id and pid space, the pid
    // decides whatever the lease's age: pid 77 is alive 5000 s after renewal. A different boot id
    // on the same host means dead at once. Otherwise the lease lives while now minus renewed is at
    // most valid: 900 s after renewal is alive and 901 is not. A now earlier than the renewal time
    // also counts as alive.
    const struct {
        const char* what;
        snapshots::Lease lease;
        std::int64_t now;
        bool alive;
    } cases[] = {
        {"this machine, its process runs", lease_of(other_pid(here(), 77)), t + 5000, true},
        {"this machine, its process is gone", lease_of(other_pid(here(), 78)), t, false},
        {"this machine before its last start (power loss)", lease_of(moved(here(), "laptop", "boot-b", "x")), t, false},
        {"this machine, another pid space: by age", lease_of(moved(other_pid(here(), 78), "laptop", "boot-a", "c")),
         t + 900, true},
        {"this machine, another pid space, expired", lease_of(moved(other_pid(here(), 78), "laptop", "boot-a", "c")),
         t + 901, false},
        {"another machine, fresh", lease_of(moved(here(), "nas", "boot-x", "")), t + 60, true},
        {"another machine, at its limit", lease_of(moved(here(), "nas", "boot-x", "")), t + 900, true},
        {"another machine, expired", lease_of(moved(here(), "nas", "boot-x", "")), t + 901, false},
        {"another machine, its clock ahead", lease_of(moved(here(), "nas", "boot-x", "")), t - 3600, true},
        {"no boot id known: by age", lease_of(moved(other_pid(here(), 78), "laptop", "", "")), t + 10, true},
        {"a lease that would last for ever counts a day", lease_of(moved(here(), "nas", "", ""), t, 1'000'000'000),
         t + 86'401, false},
    };
    // lease_alive takes the observer's identity, the current time and the pid check, so a lease is
    // always judged from the side of the process reading it.
    for (const auto& c : cases) EXPECT_EQ(snapshots::lease_alive(c.lease, here(), c.now, pid_alive), c.alive) << c.what;
}

TEST(Lease, LeftAloneLine) {
    // The lease keeps the default renewal of 1'800'000'000, so a now of 1'800'000'042 gives the 42
    // seconds in the message, and the writer is shown as user@host.
    EXPECT_EQ(snapshots::left_alone_line(".incomplete-2027-01-15T08-00-00", lease_of({"nas", "root", 1, "", ""}),
                                         1'800'000'042),
              "  left .incomplete-2027-01-15T08-00-00 alone: a backup from root@nas is writing it (renewed 42 s ago)");
}

// Which work folders a run resumes, removes or leaves to the runs that write them.
TEST(Lease, WorkPlanLeavesLiveWorkAndResumesTheNewestDead) {
    constexpr std::int64_t t = 1'800'000'000;
    const std::string live = snapshots::lease_text(lease_of({"nas", "root", 9, "b", ""}, t));
    // Renewed 901 seconds before t with the default 900 s validity on a host other than here(),
    // this lease has expired, while the one renewed at t is live.
    const std::string dead = snapshots::lease_text(lease_of({"nas", "root", 9, "b", ""}, t - 901));
    const std::vector<ssh::WorkEntry> found = {
        {".incomplete-2027-01-04T00-00-00", true, live},  // the newest, but another run's
        {".incomplete-2027-01-01T00-00-00", true, ""},    // an older version's, or released
        {".incomplete-2027-01-03T00-00-00", true, dead},
        {".incomplete-2027-01-02T00-00-00", false, ""},  // not a folder
        {".incomplete-2027-01-00T00-00-00", true, "junk"},
    };
    // Live work is kept with its lease. Among the rest, the newest folder by the time in its name
    // (2027-01-03) is resumed even though 2027-01-01 comes earlier in the list. The folder with no
    // lease text, the one with unreadable lease text and the entry that is not a folder are
    // removed.
    const auto plan = rsync::plan_work(found, here(), t, pid_alive);
    ASSERT_EQ(plan.live.size(), 1u);
    EXPECT_EQ(plan.live[0].first, ".incomplete-2027-01-04T00-00-00");
    ASSERT_TRUE(plan.newest);
    EXPECT_EQ(plan.newest->name, ".incomplete-2027-01-03T00-00-00");
    std::vector<std::string> removed;
    for (const auto& e : plan.remove) removed.push_back(e.name);
    std::sort(removed.begin(), removed.end());
    EXPECT_EQ(removed, (std::vector<std::string>{".incomplete-2027-01-00T00-00-00", ".incomplete-2027-01-01T00-00-00",
                                                 ".incomplete-2027-01-02T00-00-00"}));
    // Only live work: nothing to resume, nothing to remove.
    const auto only_live = rsync::plan_work({found[0]}, here(), t, pid_alive);
    EXPECT_FALSE(only_live.newest);
    EXPECT_TRUE(only_live.remove.empty());
}

}  // namespace
}  // namespace quorvel
