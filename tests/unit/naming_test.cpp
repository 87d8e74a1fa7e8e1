// Snapshot names: the local start time, and which names count as snapshots.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

#include <date/date.h>

#include "snapshots/naming.hpp"
#include "support/scoped_env.hpp"

namespace quorvel {
namespace {

TEST(SnapshotName, OnlyWholeValidTimestamps) {
    EXPECT_TRUE(snapshots::is_snapshot_name("2024-05-01T10-00-00"));
    // Each rejected name shows that the whole string must be a real calendar moment: month 13 and
    // 30 February fail, and so do any prefix, suffix or missing seconds.
    for (const char* name :
         {"latest", ".incomplete-2024-05-02T08-00-00", "notes.txt", "2025-13-01T00-00-00", "2025-02-30T10-00-00",
          "2024-05-01T10-00-00/", "2024-05-01T10-00-00.old", "2024-05-01T10-00", "2024-05-01"}) {
        EXPECT_FALSE(snapshots::is_snapshot_name(name)) << name;
    }
}

TEST(SnapshotTimestamp, LocalTimeInTheNamePattern) {
    // A zone 5 hours 30 minutes east of UTC, with no daylight saving time.
    test::ScopedEnv env;
    // In POSIX TZ syntax the offset sign is inverted, so "-5:30" is 5:30 ahead of UTC; tzset makes
    // the C library read TZ again now.
    env.set("TZ", "<+0530>-5:30");
    ::tzset();
    using namespace std::chrono;
    // The name is taken between two whole-second readings, so a second boundary crossed during the
    // call leaves two acceptable names.
    const auto before = floor<seconds>(system_clock::now());
    const std::string name = snapshots::snapshot_timestamp();
    const auto after = floor<seconds>(system_clock::now());
    EXPECT_TRUE(snapshots::is_snapshot_name(name)) << name;
    // Adds the fixed offset by hand, so 2024-05-01 04:30:00 UTC formats as 2024-05-01T10-00-00.
    const auto local = [](sys_seconds t) { return date::format("%Y-%m-%dT%H-%M-%S", t + hours(5) + minutes(30)); };
    EXPECT_TRUE(name == local(before) || name == local(after)) << name << " vs " << local(before);
}

TEST(Naming, WaitingForTheNextSecondGivesANewName) {
    const std::string name = snapshots::snapshot_timestamp();
    // Fixed-width fields ordered from year down to seconds make string order equal time order, so
    // the later name compares greater.
    snapshots::wait_for_next_second(name);
    const std::string next = snapshots::snapshot_timestamp();
    EXPECT_LT(name, next);
}

}  // namespace
}  // namespace quorvel
