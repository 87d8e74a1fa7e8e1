/*
 * Tests how a destination's folder names become its snapshots. order_snapshots keeps only names
 * exactly in the snapshot form, each once, newest first. parse_ssh_listing reads the NUL-separated
 * ssh output into those snapshots and the target of latest. most_recent_snapshot then picks
 * latest, else the recorded last backup, else the newest name, and it takes the first two only
 * when they are listed.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "destination/ssh_listing.hpp"
#include "snapshots/discovery.hpp"

using namespace quorvel;
using Names = std::vector<std::string>;

namespace {

// Each name followed by a NUL byte, as the ssh listing prints them.
std::string nul(const Names& names) {
    // Every name ends in a NUL, the last one too, so names that hold spaces or line breaks stay
    // whole.
    std::string out;
    for (const auto& name : names) {
        out += name;
        out.push_back('\0');
    }
    return out;
}

}  // namespace

TEST(Discovery, ListingKeepsOnlyExactSnapshotNamesEachOnceNewestFirst) {
    const Names candidates = {
        "2024-04-30T23-59-59",
        "2024-05-01T10-00-00\r",  // nothing is trimmed: near misses are no snapshots
        "latest",
        ".incomplete-2024-05-02T08-00-00",
        "",
        "notes.txt",
        "  2023-12-31T00-00-00 ",
        "2023-12-31T00-00-00\n",
        "2025-02-30T10-00-00",
        "2024-05-01T10-00-00.bak",
        "2024-05-01T10-00-00",
        "2024-04-30T23-59-59",  // named twice (a remote that reports two stored names alike): one snapshot
    };
    EXPECT_EQ(snapshots::order_snapshots(candidates), (Names{"2024-05-01T10-00-00", "2024-04-30T23-59-59"}));
}

TEST(Discovery, EmptyListingIsAnEmptyList) {
    EXPECT_TRUE(snapshots::order_snapshots({}).empty());
    // latest is only a folder name, not a snapshot, so a listing of just that is still empty.
    EXPECT_TRUE(snapshots::order_snapshots({"latest"}).empty());
}

TEST(Discovery, OrderIsByNameNotByInputOrder) {
    // Descending name order is newest first because every field of the name is zero-padded and the
    // fields run from year down to second.
    EXPECT_EQ(snapshots::order_snapshots({"2024-01-01T00-00-00", "2025-01-01T00-00-00", "2024-06-01T00-00-00"}),
              (Names{"2025-01-01T00-00-00", "2024-06-01T00-00-00", "2024-01-01T00-00-00"}));
}

// The output is NUL-separated names, then a /latest field, then what latest points at if it
// exists; in the folder-without-latest case nothing follows /latest, so latest is absent. A plain
// latest name is dropped, and a name with a line break inside stays one name that is not a
// snapshot. latest is reported verbatim even when it names nothing listed or ends in a newline,
// but most_recent_snapshot then falls back to the newest listed name.
TEST(Discovery, SshListingGivesSnapshotsAndWhereLatestPoints) {
    const struct {
        const char* what;
        std::string output;
        Names snapshots;
        std::optional<std::string> latest, recent;
    } cases[] = {
        {"fresh destination", "", {}, std::nullopt, std::nullopt},
        {"folder without latest",
         nul({"2024-01-01T00-00-00", "/latest"}),
         {"2024-01-01T00-00-00"},
         std::nullopt,
         "2024-01-01T00-00-00"},
        {"latest at the newest name",
         nul({"2024-01-01T00-00-00", "2024-01-02T00-00-00", "latest", "/latest", "2024-01-02T00-00-00"}),
         {"2024-01-02T00-00-00", "2024-01-01T00-00-00"},
         "2024-01-02T00-00-00",
         "2024-01-02T00-00-00"},
        {"clock set back: latest names an older time",
         nul({"2024-01-01T00-00-00", "2024-01-02T00-00-00", "latest", "/latest", "2024-01-01T00-00-00"}),
         {"2024-01-02T00-00-00", "2024-01-01T00-00-00"},
         "2024-01-01T00-00-00",
         "2024-01-01T00-00-00"},
        {"latest pointing at nothing listed",
         nul({"2024-01-01T00-00-00", "latest", "/latest", "2023-05-05T00-00-00"}),
         {"2024-01-01T00-00-00"},
         "2023-05-05T00-00-00",
         "2024-01-01T00-00-00"},
        {"names with line breaks and blanks are one name each, none a snapshot",
         nul({"junk\n2024-01-03T00-00-00", "2024-01-03T00-00-00 ", "2024-01-01T00-00-00", "/latest",
              "2024-01-01T00-00-00\n"}),
         {"2024-01-01T00-00-00"},
         "2024-01-01T00-00-00\n",
         "2024-01-01T00-00-00"},
    };
    for (const auto& c : cases) {
        const auto listing = destination::parse_ssh_listing(c.output);
        EXPECT_EQ(listing.snapshots, c.snapshots) << c.what;
        EXPECT_EQ(listing.latest, c.latest) << c.what;
        EXPECT_EQ(snapshots::most_recent_snapshot(listing), c.recent) << c.what;
    }
}

// The third field of the listing is the snapshot the history recorded as the last backup. Each
// rule counts only if its name is listed. A recorded name that has since been deleted, or a latest
// that points at nothing, falls through to the next rule.
TEST(Discovery, MostRecentIsLatestThenTheHistorysLastBackupThenTheNewestName) {
    const Names listed = {"2024-01-03T00-00-00", "2024-01-02T00-00-00", "2024-01-01T00-00-00"};
    const std::optional<std::string> none;
    const struct {
        const char* what;
        std::optional<std::string> latest, recorded, recent;
    } cases[] = {
        {"neither", none, none, "2024-01-03T00-00-00"},
        {"a run with the clock set ahead made the newest name", none, "2024-01-02T00-00-00", "2024-01-02T00-00-00"},
        {"latest wins over the history", "2024-01-01T00-00-00", "2024-01-02T00-00-00", "2024-01-01T00-00-00"},
        {"recorded snapshot deleted since", none, "2023-12-31T00-00-00", "2024-01-03T00-00-00"},
        {"latest pointing at nothing listed", "2023-05-05T00-00-00", "2024-01-02T00-00-00", "2024-01-02T00-00-00"},
    };
    for (const auto& c : cases) {
        const snapshots::DestinationListing listing{listed, c.latest, c.recorded};
        EXPECT_EQ(snapshots::most_recent_snapshot(listing), c.recent) << c.what;
    }
}
