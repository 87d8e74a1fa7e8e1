/*
 * These tests check the parsers that read rclone's output and the choices built on them. Output
 * from lsf becomes folders and ".incomplete" markers, and features JSON becomes a copy flag and a
 * hash list. The output of check yields a difference count, and stderr yields a failure reason and
 * counts of skipped entries. They also test how a check mode is chosen and turned into a command,
 * and how listing_command and read_listing combine the exit code, stdout and stderr for plain and
 * encrypted targets.
 */
#include <gtest/gtest.h>

#include "rclone/call.hpp"
#include "rclone/check_mode.hpp"
#include "rclone/parse.hpp"

using namespace quorvel;
using rclone::MarkerEntry;

namespace {
// Markers are flattened to (name, has_folder) pairs so a whole listing's markers compare in one
// EXPECT.
std::vector<std::pair<std::string, bool>> markers(const rclone::RemoteListing& l) {
    std::vector<std::pair<std::string, bool>> out;
    for (const auto& m : l.markers) out.emplace_back(m.name, m.has_folder);
    return out;
}
using Folders = std::vector<std::string>;
using Markers = std::vector<std::pair<std::string, bool>>;
}  // namespace

// The 02 snapshot has both a folder and a marker, so it is dropped from folders and its marker
// gets has_folder true. The 03 marker has no folder and gets has_folder false.
TEST(RcloneListing, MarkersHideTheirFolders) {
    const auto l = rclone::parse_listing(
        "2024-05-01T10-00-00/\n2024-05-02T10-00-00/\n2024-05-02T10-00-00.incomplete\n"
        "2024-05-03T10-00-00.incomplete\n");
    EXPECT_EQ(l.folders, (Folders{"2024-05-01T10-00-00"}));
    EXPECT_EQ(markers(l), (Markers{{"2024-05-02T10-00-00", true}, {"2024-05-03T10-00-00", false}}));
}

// Only a plain file named "<snapshot name>.incomplete" counts as a marker. Any line ending in "/"
// is a folder, whatever its name. Lines are trimmed, carriage returns stripped and blank lines
// skipped.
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

// Invalid UTF-8 in a listed name becomes U+FFFD, matching listing_form.
TEST(RcloneListing, EmptyAndInvalidUtf8) {
    EXPECT_TRUE(rclone::parse_listing("").folders.empty());
    const auto l = rclone::parse_listing("caf\xff/\n");
    EXPECT_EQ(l.folders, (Folders{"caf\uFFFD"}));
}

// Only unparsable text gives nullopt. Any valid JSON gives features, but copy is true only for a
// boolean true at Features.Copy, and hashes are counted only from an array.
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
        // The presence check comes first, so f is dereferenced only when a value is expected.
        ASSERT_EQ(f.has_value(), c.copy.has_value());
        if (!f) continue;
        EXPECT_EQ(f->copy, *c.copy);
        EXPECT_EQ(f->hashes.size(), c.hashes);
    }
}

// The first line with a valid unsigned count before "differences found" wins. Lines with no
// number, a minus sign or trailing letters are passed over. A leading "+" is accepted, and a count
// past the uint64 maximum skips to later lines. For example, "first: 2 … second: 5" gives 2.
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

// The first argument is the destination's features, the second those of the storage under the
// crypt remote, and the third whether it is encrypted. A hash on the destination gives Hash. A
// hash only beneath an encrypted destination gives CryptHash. No hash or unknown features give
// Download.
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
    // Every mode checks one way, from source to destination. Download adds "--download", and
    // CryptHash switches the verb to cryptcheck.
    EXPECT_EQ(rclone::check_command(CheckMode::Hash, "/d/a", "r:/x/s/a").args,
              (Args{"check", "/d/a", "r:/x/s/a", "--one-way"}));
    EXPECT_EQ(rclone::check_command(CheckMode::Download, "/d/a", ":ftp:x/a").args,
              (Args{"check", "/d/a", ":ftp:x/a", "--one-way", "--download"}));
    EXPECT_EQ(rclone::check_command(CheckMode::CryptHash, "/d/a", "qcrypt:t/s/a").args,
              (Args{"cryptcheck", "/d/a", "qcrypt:t/s/a", "--one-way"}));
}

// What rclone 1.60 writes when a call fails: the reason is its last error line.
TEST(RcloneFailure, ReasonIsTheLastErrorLine) {
    // The leading date and time are cut off. The last error-level line is preferred over later
    // notices; without one, the last meaningful line is used. The config-file notice, SetModTime
    // errors and "Attempt N/M succeeded" lines never count, so output made only of them gives "".
    struct Case {
        std::string err, reason;
    };
    const Case cases[] = {
        {"2026/12/15 09:50:21 Failed to create file system for \":ftp:x\": NewFs: failed to make FTP connection to "
         "\"127.0.0.1:2199\": 530 Login incorrect.\n",
         "Failed to create file system for \":ftp:x\": NewFs: failed to make FTP connection to \"127.0.0.1:2199\": 530 "
         "Login incorrect."},
        {"2026/12/15 09:50:09 ERROR : : error listing: permission denied\n2026/12/15 09:50:09 NOTICE: later\n",
         "ERROR : : error listing: permission denied"},
        {"2026/12/15 09:50:09 NOTICE: only a notice\n\n", "NOTICE: only a notice"},
        // rclone's notice of a missing configuration file is never the reason.
        {"2026/12/17 06:10:11 NOTICE: Config file \"/h/.config/rclone/rclone.conf\" not found - using defaults\n"
         "2026/12/17 06:10:11 dial tcp 127.0.0.1:1: connect: connection refused\n",
         "dial tcp 127.0.0.1:1: connect: connection refused"},
        {"2026/12/17 06:10:11 NOTICE: Config file \"/h/rclone.conf\" not found - using defaults\n", ""},
        {"no time stamp\r\n", "no time stamp"},
        // A folder time the server cannot keep is no reason.
        {"2026/12/17 08:35:12 ERROR : ftp://127.0.0.1:1/d: SetModTime is not supported\n"
         "2026/12/17 08:35:13 Failed to copy: update stor: connection refused\n",
         "Failed to copy: update stor: connection refused"},
        {"2026/12/17 08:35:12 ERROR : ftp://127.0.0.1:1/d: SetModTime is not supported\n", ""},
        {"", ""},
        // A retry that went well is logged at error level too; the failed
        // attempt's error is the one to give.
        {"2026/12/16 15:00:24 ERROR : big.bin: Failed to copy: chtimes big.bin: no such file or directory\n"
         "2026/12/16 15:00:26 INFO  : big.bin: Copied (new)\n2026/12/16 15:00:26 ERROR : Attempt 2/3 succeeded\n",
         "ERROR : big.bin: Failed to copy: chtimes big.bin: no such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        EXPECT_EQ(rclone::failure_reason(c.err), c.reason);
    }
    // Only lines that report an error are errors.
    EXPECT_EQ(rclone::reported_error("2026/12/15 09:50:09 NOTICE: only a notice\n"), std::nullopt);
    EXPECT_EQ(rclone::reported_error("2026/12/16 15:00:26 ERROR : Attempt 2/3 succeeded\n"), std::nullopt);
    EXPECT_EQ(rclone::reported_error(cases[1].err), cases[1].reason);
}

// A failed call's error has rclone's reason as its cause, and no cause at all
// (never an empty one) when rclone gave none.
TEST(RcloneFailure, ErrorEndsInTheReasonOrInTheExitAlone) {
    // A Completed with exit 1, empty stdout and the given stderr is turned into the error whose
    // chain is compared.
    const auto failed = [](std::string err) {
        return rclone::rclone_failed(platform::Completed{platform::ExitStatus::exited(1), {}, std::move(err)}).chain();
    };
    EXPECT_EQ(failed("2026/12/15 09:50:09 ERROR : : error listing: permission denied\n"),
              "rclone failed (exit 1): ERROR : : error listing: permission denied");
    EXPECT_EQ(failed(""), "rclone failed (exit 1)");
    EXPECT_EQ(failed("2026/12/17 06:10:11 NOTICE: Config file \"/h/rclone.conf\" not found - using defaults\n"),
              "rclone failed (exit 1)");
}

// The two "Can't transfer non file/directory" notices make up the first count and the symlink
// notice the second; INFO lines count in neither.
TEST(RcloneFailure, SkippedEntriesCounted) {
    const std::string err =
        "2026/12/15 09:51:24 NOTICE: fifo: Can't transfer non file/directory\n"
        "2026/12/15 09:51:24 NOTICE: sock: Can't transfer non file/directory\n"
        "2026/12/15 09:51:24 NOTICE: link: Can't follow symlink without -L/--copy-links\n"
        "2026/12/15 09:51:24 INFO  : a.txt: Copied (new)\n";
    EXPECT_EQ(rclone::count_skipped(err), (rclone::SkippedEntries{2, 1}));
    EXPECT_EQ(rclone::count_skipped(""), (rclone::SkippedEntries{}));
}

// A destination folder that does not exist yet (exit 3) has no snapshots;
// every other failure, and names the passphrase cannot decrypt, are errors.
TEST(RcloneListing, ReadFromExitCodeAndOutput) {
    // A plain target lists its snapshot root directly. An encrypted one lists the crypt root two
    // levels deep with -vv, so that rclone's debug lines about undecryptable names reach stderr.
    config::Target plain;
    plain.name = "site";
    plain.backend = config::Backend::Rclone;
    plain.dest = "/b";
    config::Target crypt = plain;
    crypt.crypt_password = "pw";
    EXPECT_EQ(rclone::listing_command(plain), (std::vector<std::string>{"lsf", "/b/site"}));
    EXPECT_EQ(rclone::listing_command(crypt),
              (std::vector<std::string>{"lsf", "-R", "--max-depth", "2", "-vv", "qcrypt:"}));

    const std::string not_found = "2026/12/15 ERROR : : error listing: directory not found\n";
    // Exit 3 means an empty listing for both targets. Any other failure becomes an error carrying
    // rclone's exit code and reason.
    for (const auto* t : {&plain, &crypt}) {
        auto none = rclone::read_listing(*t, 3, "", not_found);
        ASSERT_TRUE(none);
        EXPECT_TRUE(none->folders.empty() && none->markers.empty());
        auto failed =
            rclone::read_listing(*t, 1, "", "2026/12/15 09:50:21 Failed to create file system: 530 Login incorrect.\n");
        ASSERT_FALSE(failed);
        EXPECT_EQ(failed.error().chain(),
                  "cannot list the destination (rclone exit 1): Failed to create file system: 530 Login incorrect.");
    }
    // On exit 0, stdout is parsed as the listing, and the marker hides its folder.
    auto listed = rclone::read_listing(plain, 0, "2024-05-01T10-00-00/\n2024-05-02T10-00-00.incomplete\n", "");
    ASSERT_TRUE(listed);
    EXPECT_EQ(listed->folders, (std::vector<std::string>{"2024-05-01T10-00-00"}));

    // The crypt remote's root, two levels: only entries of this target count.
    const std::string two_levels =
        "other/\nother/2024-05-09T10-00-00/\nsite/\nsite/2024-05-01T10-00-00/\n"
        "site/2024-05-02T10-00-00.incomplete\nsite/2024-05-02T10-00-00/\nsitex/2024-05-03T10-00-00/\n";
    // Only entries directly under "site/" count. "other/" and "sitex/" are ignored even though
    // "sitex" starts with the target name.
    auto mine = rclone::read_listing(crypt, 0, two_levels, "DEBUG : rclone: Version \"v1.60.1\" starting\n");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->folders, (std::vector<std::string>{"2024-05-01T10-00-00"}));
    ASSERT_EQ(mine->markers.size(), 1u);
    EXPECT_TRUE(mine->markers[0].has_folder);
    // A "Skipping undecryptable dir name" debug line turns even exit 0 or 3 into an error that
    // hints at the password or salt.
    for (const int code : {0, 3}) {
        auto wrong = rclone::read_listing(
            crypt, code, "",
            "2026/12/15 09:51:07 DEBUG : 330t83jl2ehvl9jf1rvr8ic8ug: Skipping undecryptable dir name: bad PKCS#7 "
            "padding - too long\n");
        ASSERT_FALSE(wrong);
        EXPECT_NE(wrong.error().chain().find("wrong crypt_password or crypt_salt?"), std::string::npos);
    }
}
