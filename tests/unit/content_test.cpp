#include <gtest/gtest.h>

#include "snapshots/content.hpp"

using quorvel::snapshots::content_path;
using quorvel::snapshots::DestinationListing;
using quorvel::snapshots::pick_snapshot;

TEST(ContentPath, NormalisesWhatTheUserTypes) {
    const std::pair<const char*, const char*> cases[] = {
        {"", ""},
        {".", ""},
        {"/", ""},
        {"docs", "docs"},
        {"docs/", "docs"},
        {"/docs//a/./b.txt", "docs/a/b.txt"},
        {"-rf/$(x) 'q'/é", "-rf/$(x) 'q'/é"},
        {"docs/..x/y..", "docs/..x/y.."},
    };
    for (const auto& [given, want] : cases) {
        const auto got = content_path(given);
        ASSERT_TRUE(got.has_value()) << given;
        EXPECT_EQ(*got, want) << given;
    }
}

TEST(ContentPath, NeverLeavesTheSnapshot) {
    for (const char* given : {"..", "../etc", "docs/../../x", "docs/.."}) EXPECT_FALSE(content_path(given)) << given;
    EXPECT_FALSE(content_path(std::string_view("a\0b", 3)));
}

TEST(PickSnapshot, AskedForOrMostRecent) {
    DestinationListing listing{{"2026-12-15-100000", "2026-12-14-100000"}, "2026-12-14-100000"};
    // `latest` wins over the greatest name (the clock was set back).
    EXPECT_EQ(pick_snapshot(listing, std::nullopt, "nas").value(), "2026-12-14-100000");
    EXPECT_EQ(pick_snapshot(listing, "2026-12-15-100000", "nas").value(), "2026-12-15-100000");
    const auto missing = pick_snapshot(listing, "2020-01-01-000000", "nas");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().chain(), "no snapshot 2020-01-01-000000 on target 'nas'");
    const auto none = pick_snapshot(DestinationListing{}, std::nullopt, "nas");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error().chain(), "no snapshots on target 'nas'");
}
