#include <gtest/gtest.h>

#include "rclone/check.hpp"
#include "rclone/parse.hpp"

using namespace quorvel;
using rclone::MarkerEntry;

namespace {
std::vector<std::pair<std::string, bool>> markers(const rclone::RemoteListing& l) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& m : l.markers) out.emplace_back(m.name, m.has_folder);
    return out;
}
using Folders = std::vector<std::string>;
using Markers = std::vector<std::pair<std::string, bool>>;
}  // namespace

TEST(RcloneListing, MarkersHideTheirFolders) {
    const auto l = rclone::parse_listing(
        "2024-05-01T10-00-00/\n2024-05-02T10-00-00/\n2024-05-02T10-00-00.incomplete\n"
        "2024-05-03T10-00-00.incomplete\n");
    EXPECT_EQ(l.folders, (Folders{"2024-05-01T10-00-00"}));
    EXPECT_EQ(markers(l), (Markers{{"2024-05-02T10-00-00", true}, {"2024-05-03T10-00-00", false}}));
}

TEST(RcloneListing, WhatIsAndIsNotAMarker) {
    const auto l = rclone::parse_listing(
        "old.incomplete/\n"            // a folder with that name, not a marker
        "notes.incomplete\n"           // not a snapshot name: ignored
        "notes/\n"                     // folders are not filtered here
        ".incomplete\n"                // empty name: dropped
        "readme.txt\n"                 // plain file: ignored
        "  2024-05-04T10-00-00/ \r\n"  // trimmed, CR removed
        "\n   \n"
        "2024-05-05T10-00-00.incomplete/\n");
    EXPECT_EQ(l.folders, (Folders{"old.incomplete", "notes", "2024-05-04T10-00-00", "2024-05-05T10-00-00.incomplete"}));
    EXPECT_TRUE(l.markers.empty());
}

TEST(RcloneListing, EmptyAndInvalidUtf8) {
    EXPECT_TRUE(rclone::parse_listing("").folders.empty());
    const auto l = rclone::parse_listing("caf\xff/\n");
    EXPECT_EQ(l.folders, (Folders{"caf\uFFFD"}));
}

TEST(RcloneFeatures, ReadsCopyAndHashes) {
    struct Case {
        std::string json;
        std::optional<bool> copy;  // nothing: not JSON
        std::size_t hashes;
    };
    const Case cases[] = {
        {R"({"Name":"x","Hashes":["md5","sha1"],"Features":{"Copy":true,"Move":true}})", true, 2},
        {R"({"Hashes":[],"Features":{"Copy":false}})", false, 0},
        {R"({"Features":{"Copy":"true"}})", false, 0},
        {R"({"Features":{}})", false, 0},
        {R"({"Features":true,"Hashes":null})", false, 0},
        {R"([1,2])", false, 0},
        {"not json", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        const auto f = rclone::parse_features(c.json);
        ASSERT_EQ(f.has_value(), c.copy.has_value());
        if (!f) continue;
        EXPECT_EQ(f->copy, *c.copy);
        EXPECT_EQ(f->hashes.size(), c.hashes);
    }
}

TEST(RcloneCheckOutput, DifferenceCount) {
    struct Case {
        std::string err;
        std::optional<std::uint64_t> count;
    };
    const Case cases[] = {
        {"2024/01/01 NOTICE: Local file system at /x: 0 differences found\n", 0},
        {"NOTICE: x: 3 differences found\r\nFailed to check with 3 errors: last error was: 3 differences found\n", 3},
        {"first: 2 differences found\nsecond: 5 differences found\n", 2},
        {"differences found\nsome differences found\nthen: 4 differences found\n", 4},
        {"+ differences found\n- differences found\n-1 differences found\n", std::nullopt},
        {"x: +7 differences found\n", 7},
        {"x: 7a differences found\n", std::nullopt},
        {"x: 18446744073709551616 differences found\nlater 1 differences found\n", 1},
        {"x: 18446744073709551615 differences found\n", 18446744073709551615ULL},
        {"x:\u00A09\u3000differences found", 9},  // Unicode white space around the number
        {"ERROR : directory not found\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(rclone::parse_difference_count(c.err), c.count);
    }
}

TEST(RcloneCheckMode, ContentComparisonWhereNoHashIsShared) {
    using rclone::CheckMode;
    const rclone::Features local{false, {"md5", "sha1"}};
    const rclone::Features none{false, {}};
    EXPECT_EQ(rclone::choose_check_mode(local, std::nullopt, false), CheckMode::Hash);
    EXPECT_EQ(rclone::choose_check_mode(none, std::nullopt, false), CheckMode::Download);  // FTP
    EXPECT_EQ(rclone::choose_check_mode(none, local, true), CheckMode::CryptHash);         // crypt over a disk
    EXPECT_EQ(rclone::choose_check_mode(none, none, true), CheckMode::Download);           // crypt over FTP
    EXPECT_EQ(rclone::choose_check_mode(std::nullopt, std::nullopt, false), CheckMode::Download);
    EXPECT_EQ(rclone::choose_check_mode(std::nullopt, std::nullopt, true), CheckMode::Download);

    using Args = std::vector<std::string>;
    EXPECT_EQ(rclone::check_command(CheckMode::Hash, "/d/a", "r:/x/s/a").args,
              (Args{"check", "/d/a", "r:/x/s/a", "--one-way"}));
    EXPECT_EQ(rclone::check_command(CheckMode::Download, "/d/a", ":ftp:x/a").args,
              (Args{"check", "/d/a", ":ftp:x/a", "--one-way", "--download"}));
    EXPECT_EQ(rclone::check_command(CheckMode::CryptHash, "/d/a", "qcrypt:t/s/a").args,
              (Args{"cryptcheck", "/d/a", "qcrypt:t/s/a", "--one-way"}));
}
