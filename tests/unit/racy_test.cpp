// Which files a backup compares by content: the moment from which a file is
// racy, the rsync list lines of such files, and the racy pass's command line.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include <date/date.h>

#include "platform/text.hpp"
#include "rsync/rsync.hpp"
#include "snapshots/racy.hpp"
#include "support/scoped_env.hpp"
#include "support/ssh_options.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;
using Lines = std::vector<std::string>;

sys_seconds utc(const std::string& text) {
    sys_seconds t;
    std::istringstream in(text);
    in >> date::parse("%Y-%m-%d %H:%M:%S", t);
    return t;
}

// A zone with daylight saving time as the C library reads it from TZ alone
// (central Europe: clocks back from 03:00 to 02:00 on the last Sunday of
// October), set for the life of the object; call tzset() after it ends.
class CentralEuropeanTime {
public:
    CentralEuropeanTime() {
        env_.set("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
        ::tzset();
    }
    CentralEuropeanTime(const CentralEuropeanTime&) = delete;
    CentralEuropeanTime& operator=(const CentralEuropeanTime&) = delete;
    ~CentralEuropeanTime() = default;

private:
    test::ScopedEnv env_;
};

TEST(RacyFiles, FromTheEarliestStartOfTheComparedCopyLessTheMargin) {
    {
        CentralEuropeanTime zone;
        struct Case {
            std::optional<std::string> compared, resumed;
            std::optional<sys_seconds> since;
        };
        const Case cases[] = {
            // Nothing to compare with: nothing is racy.
            {std::nullopt, std::nullopt, std::nullopt},
            // Summer time: two hours ahead of UTC; winter time: one.
            {"2025-07-01T12-00-00", std::nullopt, utc("2025-07-01 09:59:58")},
            {std::nullopt, "2025-01-10T08-30-15", utc("2025-01-10 07:30:13")},
            // The earlier of the two starts.
            {"2025-07-01T12-00-00", "2025-06-30T12-00-00", utc("2025-06-30 09:59:58")},
            {"2025-06-30T12-00-00", "2025-07-01T12-00-00", utc("2025-06-30 09:59:58")},
            // 02:30 happened twice on 26 October 2025: the first time counts.
            {"2025-10-26T02-30-00", std::nullopt, utc("2025-10-26 00:29:58")},
            // A start that cannot be told: every file is racy.
            {"not-a-snapshot", std::nullopt, sys_seconds::min()},
            {"2025-07-01T12-00-00", "../elsewhere", sys_seconds::min()},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.compared.value_or("-") + " / " + c.resumed.value_or("-"));
            EXPECT_EQ(snapshots::racy_since(c.compared, c.resumed), c.since);
        }
    }
    ::tzset();
}

TEST(RacyFiles, ListLinesPutEachFileWhereTheBackupPutIt) {
    const std::pair<rsync::LocalSource, std::string> cases[] = {
        {{"/home/me/Documents", false}, "home/me/./Documents/sub/a.txt"},
        {{"/home/me/Documents/", false}, "home/me/Documents/./sub/a.txt"},
        {{"/home/me/Linked", true}, "home/me/./Linked/sub/a.txt"},
        {{"/Documents", false}, "./Documents/sub/a.txt"},
        {{"/", false}, "./sub/a.txt"},
    };
    for (const auto& [source, line] : cases)
        EXPECT_EQ(rsync::files_from_line(source, "sub/a.txt"), line) << source.path;
    EXPECT_EQ(rsync::files_from_line({"/home/me/notes.txt", false}, ""), "home/me/./notes.txt");
}

TEST(RacyFiles, OnlyRegularFilesModifiedSinceTheMoment) {
    test::TempFolder sb{"racy"};
    sb.write("docs/old.txt", "old\n");
    sb.write("docs/sub/new.txt", "new\n");
    sb.write("docs/sub/older.txt", "older\n");
    sb.write("notes.txt", "notes\n");
    sb.write("stale.txt", "stale\n");
    fs::create_directory_symlink(sb.path("docs"), sb.path("linked"));
    fs::create_symlink("new.txt", sb.path("docs/sub/link.txt"));
    const auto old_time = fs::file_time_type::clock::now() - hours(48);
    for (const char* file : {"docs/old.txt", "docs/sub/older.txt", "stale.txt"})
        fs::last_write_time(sb.path(file), old_time);
    const sys_seconds since = floor<seconds>(system_clock::now()) - hours(1);

    const std::string root = sb.root().substr(1);  // relative to "/"
    const std::vector<rsync::LocalSource> sources = {{sb.path("docs"), false},      {sb.path("docs/"), false},
                                                     {sb.path("linked"), true},     {sb.path("notes.txt"), false},
                                                     {sb.path("stale.txt"), false}, {sb.path("missing"), false}};
    Lines found = rsync::racy_files(sources, since);
    std::sort(found.begin(), found.end());
    Lines expected = {root + "/./docs/sub/new.txt", root + "/./linked/sub/new.txt", root + "/./notes.txt",
                      root + "/docs/./sub/new.txt"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(found, expected);
    // Before everything: every regular file of the sources.
    EXPECT_EQ(rsync::racy_files({{sb.path("docs/"), false}}, sys_seconds::min()).size(), 3u);
}

TEST(RacyFiles, PassComparesTheListedFilesByContentIntoTheWorkFolder) {
    config::Target t;
    t.name = "nas";
    t.host = "nas.local";
    t.user = "me";
    t.dest = "/volume1/backups";
    t.sources = {"/home/me/Documents"};
    t.exclude = {"*.tmp"};
    t.bwlimit = "2M";
    EXPECT_EQ(text::display_command("rsync", rsync::racy_check_args(t, "/volume1/backups/nas/.incomplete-T/")),
              "rsync -aAX --checksum --protect-args --timeout=300 --from0 --files-from=- --ignore-missing-args "
              "--exclude=*.tmp --bwlimit=2M -e 'quorvel-ssh -p 22 -o StrictHostKeyChecking=accept-new " +
                  test::joined(test::k_ssh_bounds) +
                  "' -- / "
                  "me@nas.local:/volume1/backups/nas/.incomplete-T/");
}

}  // namespace
}  // namespace quorvel
