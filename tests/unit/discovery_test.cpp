#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "destination/ssh_listing.hpp"
#include "snapshots/discovery.hpp"

using namespace quorvel;
using Names = std::vector<std::string>;

TEST(Discovery, ListingKeepsOnlySnapshotNamesNewestFirst) {
    const std::string ls_output =
        "2024-04-30T23-59-59\n"
        "2024-05-01T10-00-00\r\n"
        "latest\n"
        ".incomplete-2024-05-02T08-00-00\n"
        "\n"
        "notes.txt\n"
        "  2023-12-31T00-00-00 \n"
        "2025-02-30T10-00-00\n"
        "2024-05-01T10-00-00.bak";
    EXPECT_EQ(snapshots::order_snapshots(snapshots::listing_candidates(ls_output)),
              (Names{"2024-05-01T10-00-00", "2024-04-30T23-59-59", "2023-12-31T00-00-00"}));
}

TEST(Discovery, EmptyListingIsAnEmptyList) {
    EXPECT_TRUE(snapshots::order_snapshots(snapshots::listing_candidates("")).empty());
    EXPECT_TRUE(snapshots::order_snapshots(snapshots::listing_candidates("latest\n")).empty());
}

TEST(Discovery, OrderIsByNameNotByInputOrder) {
    EXPECT_EQ(snapshots::order_snapshots({"2024-01-01T00-00-00", "2025-01-01T00-00-00", "2024-06-01T00-00-00"}),
              (Names{"2025-01-01T00-00-00", "2024-06-01T00-00-00", "2024-01-01T00-00-00"}));
}

TEST(Discovery, SshListingGivesSnapshotsAndWhereLatestPoints) {
    const struct {
        const char* what;
        std::string output;
        Names snapshots;
        std::optional<std::string> latest, recent;
    } cases[] = {
        {"fresh destination", "", {}, std::nullopt, std::nullopt},
        {"folder without latest",
         "2024-01-01T00-00-00\n/latest\n",
         {"2024-01-01T00-00-00"},
         std::nullopt,
         "2024-01-01T00-00-00"},
        {"latest at the newest name",
         "2024-01-01T00-00-00\n2024-01-02T00-00-00\nlatest\n/latest\n2024-01-02T00-00-00\n",
         {"2024-01-02T00-00-00", "2024-01-01T00-00-00"},
         "2024-01-02T00-00-00",
         "2024-01-02T00-00-00"},
        {"clock set back: latest names an older time",
         "2024-01-01T00-00-00\n2024-01-02T00-00-00\nlatest\n/latest\n2024-01-01T00-00-00\n",
         {"2024-01-02T00-00-00", "2024-01-01T00-00-00"},
         "2024-01-01T00-00-00",
         "2024-01-01T00-00-00"},
        {"latest pointing at nothing listed",
         "2024-01-01T00-00-00\nlatest\n/latest\n2023-05-05T00-00-00\n",
         {"2024-01-01T00-00-00"},
         "2023-05-05T00-00-00",
         "2024-01-01T00-00-00"},
    };
    for (const auto& c : cases) {
        const auto listing = destination::parse_ssh_listing(c.output);
        EXPECT_EQ(listing.snapshots, c.snapshots) << c.what;
        EXPECT_EQ(listing.latest, c.latest) << c.what;
        EXPECT_EQ(snapshots::most_recent_snapshot(listing), c.recent) << c.what;
    }
}
