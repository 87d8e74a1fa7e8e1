/*
 * Tests the two steps that decide what a content listing reads. content_path turns a typed path
 * into one relative to the snapshot root and refuses any path that could climb out of it.
 * pick_snapshot chooses a name from a DestinationListing: it takes latest when no name or the word
 * latest is given, an exact name when one is listed, and otherwise a name start that matches only
 * one snapshot. Its errors name the target given as the third argument.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <optional>
#include <string>

#include "snapshots/content.hpp"

using quorvel::snapshots::content_path;
using quorvel::snapshots::DestinationListing;
using quorvel::snapshots::pick_snapshot;

// Leading, doubled and trailing slashes and . components are dropped, and empty text, . and / all
// mean the root, given as an empty string. Names that only contain dots (..x, y..), start with a
// dash or hold shell characters pass through unchanged.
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

// Any .. component is refused rather than resolved, even docs/.., which would land back at the
// root. The string_view is given length 3 so that the NUL byte is part of the input rather than
// its end, and such a path is refused.
TEST(ContentPath, NeverLeavesTheSnapshot) {
    for (const char* given : {"..", "../etc", "docs/../../x", "docs/.."}) EXPECT_FALSE(content_path(given)) << given;
    EXPECT_FALSE(content_path(std::string_view("a\0b", 3)));
}

// The listing holds the snapshot names newest first, plus where latest points. With no name asked
// for, latest is taken even though a greater name exists. An asked-for name must be in the list,
// and an empty listing has an error of its own.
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

// A name start is accepted when it matches exactly one snapshot, as 2026-11 and 2026-12-09T09 each
// do. Matching is only at the start, so 12-09 finds nothing. Empty text is not treated as the
// start of every name; it is reported as a missing snapshot, which is why its message has two
// spaces. An ambiguous start lists its matches in listing order.
TEST(PickSnapshot, NameStartLatestOrAmbiguous) {
    // Newest first, as listings come; `latest` points at an older one (the
    // clock was set back), which `-s latest` follows like no `-s` at all.
    const DestinationListing listing{{"2026-12-10T08-00-00", "2026-12-09T18-00-00", "2026-12-09T09-30-00",
                                      "2026-12-09T02-30-00", "2026-11-30T23-00-00"},
                                     "2026-12-09T18-00-00"};
    struct Case {
        std::optional<std::string> given;
        const char* want;  // the snapshot, or the error text
    };
    const Case cases[] = {
        {"latest", "2026-12-09T18-00-00"},
        {"2026-12-10", "2026-12-10T08-00-00"},
        {"2026-11", "2026-11-30T23-00-00"},
        {"2026-12-09T09", "2026-12-09T09-30-00"},
        {"2026-12-09T02-30-00", "2026-12-09T02-30-00"},
        {"2026-12-09",
         "error:'2026-12-09' matches 3 snapshots on target 'nas': 2026-12-09T18-00-00, 2026-12-09T09-30-00, "
         "2026-12-09T02-30-00 — give more of the name"},
        {"2026-12-11", "error:no snapshot 2026-12-11 on target 'nas'"},
        {"", "error:no snapshot  on target 'nas'"},
        {"12-09", "error:no snapshot 12-09 on target 'nas'"},
    };
    for (const Case& c : cases) {
        const auto got = pick_snapshot(listing, c.given, "nas");
        const std::string want = c.want;
        if (want.starts_with("error:")) {
            // Every given in this table holds a value, so *c.given always has something to print.
            ASSERT_FALSE(got) << *c.given;
            EXPECT_EQ(got.error().chain(), want.substr(6)) << *c.given;
        } else {
            ASSERT_TRUE(got) << *c.given << ": " << got.error().chain();
            EXPECT_EQ(*got, want) << *c.given;
        }
    }
}

TEST(PickSnapshot, AnExactNameWinsOverLongerOnesAndManyAreCutAtTen) {
    // A name that is also the start of others (no such names today, but the
    // listing passes any exact snapshot name) is taken as it is.
    DestinationListing listing{{"2026-12-09T18-00-00x", "2026-12-09T18-00-00"}};
    EXPECT_EQ(pick_snapshot(listing, "2026-12-09T18-00-00", "nas").value(), "2026-12-09T18-00-00");

    listing = {};
    // Twenty-four names, hour 23 down to 0, newest first as listings come. The error gives the
    // full count of 24 but lists only the first ten, in that order, and ends with ….
    for (int h = 23; h >= 0; --h) listing.snapshots.push_back(fmt::format("2026-12-09T{:02}-00-00", h));
    const auto many = pick_snapshot(listing, "2026-12-09", "nas");
    ASSERT_FALSE(many);
    EXPECT_EQ(many.error().chain(),
              "'2026-12-09' matches 24 snapshots on target 'nas': 2026-12-09T23-00-00, 2026-12-09T22-00-00, "
              "2026-12-09T21-00-00, 2026-12-09T20-00-00, 2026-12-09T19-00-00, 2026-12-09T18-00-00, "
              "2026-12-09T17-00-00, 2026-12-09T16-00-00, 2026-12-09T15-00-00, 2026-12-09T14-00-00, … — give more "
              "of the name");
    // No snapshots at all: `latest` is the same error as no `-s`.
    EXPECT_EQ(pick_snapshot(DestinationListing{}, "latest", "nas").error().chain(), "no snapshots on target 'nas'");
}
