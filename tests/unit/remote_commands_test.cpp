// The remote shell commands, run by a real POSIX shell on scratch folders laid
// out like a destination: what each does, and that every name reaches the
// shell as data. Only the quoting itself is checked on its text.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "destination/ssh_listing.hpp"
#include "platform/process.hpp"
#include "ssh/remote.hpp"
#include "ssh/work_folders.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

struct ShellResult {
    int code;
    std::string out;
    std::string err;
};

config::Target target(const std::string& dest, const std::string& name) {
    config::Target t;
    t.name = name;
    t.dest = dest;
    t.host = "h";
    t.user = "u";
    return t;
}

TEST(ShellQuote, SingleQuotesWithEscapedQuote) {
    EXPECT_EQ(ssh::shell_quote(""), "''");
    EXPECT_EQ(ssh::shell_quote("/srv/my backups"), "'/srv/my backups'");
    EXPECT_EQ(ssh::shell_quote("/srv/backups/it's"), "'/srv/backups/it'\\''s'");
    EXPECT_EQ(ssh::shell_quote("$(x) `y` \"z\" \\"), "'$(x) `y` \"z\" \\'");
}

TEST(ShellQuote, ShellReadsBackTheSameText) {
    const std::string nasty[] = {"x'; touch pwned; '", "a\\'b", "''", "$HOME *", "line\nbreak", "é ✓"};
    for (const auto& text : nasty) {
        auto r = platform::run(platform::Command{"sh", {"-c", "printf %s " + ssh::shell_quote(text)}, {}},
                               platform::collected());
        ASSERT_TRUE(r);
        EXPECT_EQ(r->out, text);
    }
}

TEST(SnapshotBase, TrailingSlashesRemovedNameAppended) {
    const struct {
        std::string dest, name, base;
    } cases[] = {
        {"/srv/backups///", "nas", "/srv/backups/nas"},
        {"/", "nas", "/nas"},
        {"backups", "nas", "backups/nas"},
        {"C:\\b\\ ", "nas", "C:\\b\\ /nas"},  // only forward slashes are stripped
    };
    for (const auto& c : cases) EXPECT_EQ(ssh::snapshot_base(target(c.dest, c.name)), c.base) << c.dest;
}

// The command run by `sh -c`, as sshd has the login shell run it; in
// `folder` when one is given, as a login starts in the user's home.
ShellResult sh(const std::string& command, const std::string& folder = "") {
    const std::string script = folder.empty() ? command : "cd " + ssh::shell_quote(folder) + " || exit 99; " + command;
    auto r = platform::run(platform::Command{"sh", {"-c", script}, {}}, platform::collected());
    if (!r) return {-1, "", r.error().chain()};
    return {r->status.display_code(), r->out, r->err};
}

// The same without the capabilities that let root read and write any folder
// (the tests run as root), like the ssh user of a NAS.
ShellResult sh_as_a_user(const std::string& command) {
    auto r = platform::run(
        platform::Command{"setpriv", {"--bounding-set", "-dac_override,-dac_read_search", "sh", "-c", command}, {}},
        platform::collected());
    if (!r) return {-1, "", r.error().chain()};
    return {r->status.display_code(), r->out, r->err};
}

std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// The finalisation command run by a real POSIX shell on a scratch folder.
class FinalizeOnShell : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(base() + "/2025-01-01T00-00-00");
        fs::create_symlink("2025-01-01T00-00-00", base() + "/latest");
    }
    [[nodiscard]] std::string base() const { return dest_ + "/my nas's"; }
    // Finalises the work folder of `t` as the run "r1"; the folder gets that
    // run's lease first when it exists.
    int finalize(const std::string& t, const std::string& lease = "quorvel-lease 1 run=r1 pid=1",
                 bool clear_partials = true) const {
        const std::string work = base() + "/.incomplete-" + t;
        if (fs::is_directory(work) && !lease.empty()) std::ofstream(work + "/.quorvel-lease") << lease << "\n";
        auto r = platform::run(
            platform::Command{
                "sh", {"-c", ssh::finalize_command(target(dest_, "my nas's"), t, clear_partials, "r1")}, {}},
            platform::collected());
        return r ? r->status.display_code() : -1;
    }
    [[nodiscard]] std::string latest() const { return fs::read_symlink(base() + "/latest").string(); }

    test::TempFolder scratch_{"remote"};
    const std::string dest_ = scratch_.root();
};

// The lease goes with the work folder's name; another work folder (another
// run's, from another HOME or machine) stays as it is. The same with or
// without the clearing of partial files.
TEST_F(FinalizeOnShell, RenamesRepointsLatestDropsTheLeaseAndLeavesOtherWork) {
    for (const bool clear_partials : {true, false}) {
        SCOPED_TRACE(clear_partials);
        fs::remove_all(base());
        fs::create_directories(base() + "/2025-01-01T00-00-00");
        fs::create_symlink("2025-01-01T00-00-00", base() + "/latest");
        fs::create_directories(base() + "/.incomplete-2025-01-01T09-00-00");  // another run's
        fs::create_directories(base() + "/.incomplete-2025-01-02T00-00-00/docs");
        std::ofstream(base() + "/.incomplete-2025-01-02T00-00-00/docs/a.txt") << "a";
        std::ofstream(base() + "/.incomplete-2025-01-02T00-00-00/.quorvel-lease.new") << "cut short";
        EXPECT_EQ(finalize("2025-01-02T00-00-00", "quorvel-lease 1 run=r1 pid=1", clear_partials), 0);
        EXPECT_EQ(latest(), "2025-01-02T00-00-00");
        EXPECT_TRUE(fs::is_regular_file(base() + "/2025-01-02T00-00-00/docs/a.txt"));
        EXPECT_FALSE(fs::exists(base() + "/2025-01-02T00-00-00/.quorvel-lease"));
        EXPECT_FALSE(fs::exists(base() + "/2025-01-02T00-00-00/.quorvel-lease.new"));
        EXPECT_TRUE(fs::exists(base() + "/.incomplete-2025-01-01T09-00-00"));
        EXPECT_FALSE(fs::exists(base() + "/.incomplete-2025-01-02T00-00-00"));
        EXPECT_TRUE(fs::is_directory(base() + "/2025-01-01T00-00-00"));
    }
}

// A work folder whose lease is another run's (it took the folder over while
// this run was stopped) or has none is not this run's to finalise.
TEST_F(FinalizeOnShell, WorkFolderOfAnotherRunIsNotFinalised) {
    for (const std::string lease : {"quorvel-lease 1 run=r2 pid=1", "quorvel-lease 1 run=r1x pid=1", ""}) {
        const std::string work = base() + "/.incomplete-2025-01-02T00-00-00";
        fs::remove_all(work);
        fs::create_directories(work + "/docs");
        EXPECT_EQ(finalize("2025-01-02T00-00-00", lease), 5) << lease;
        EXPECT_TRUE(fs::is_directory(work + "/docs")) << lease;
        EXPECT_EQ(latest(), "2025-01-01T00-00-00") << lease;
    }
}

// What rsync kept of files it no longer sends never reaches a snapshot; a
// file of that name is the user's and stays.
TEST_F(FinalizeOnShell, PartialFileFoldersAreRemovedFilesOfTheirNameStay) {
    const std::string work = base() + "/.incomplete-2025-01-02T00-00-00";
    fs::create_directories(work + "/.quorvel-partial");
    std::ofstream(work + "/.quorvel-partial/notes.txt") << "half";
    fs::create_directories(work + "/docs/deep/.quorvel-partial/.quorvel-partial");
    std::ofstream(work + "/docs/deep/.quorvel-partial/big.bin") << "half";
    std::ofstream(work + "/docs/.quorvel-partial") << "a file of the user's";
    EXPECT_EQ(finalize("2025-01-02T00-00-00"), 0);
    const std::string made = base() + "/2025-01-02T00-00-00";
    EXPECT_FALSE(fs::exists(made + "/.quorvel-partial"));
    EXPECT_FALSE(fs::exists(made + "/docs/deep/.quorvel-partial"));
    EXPECT_TRUE(fs::is_directory(made + "/docs/deep"));
    EXPECT_TRUE(fs::is_regular_file(made + "/docs/.quorvel-partial"));
    EXPECT_EQ(latest(), "2025-01-02T00-00-00");
}

TEST_F(FinalizeOnShell, MissingWorkFolderChangesNothing) {
    fs::create_directories(base() + "/.incomplete-2025-01-01T09-00-00");
    EXPECT_NE(finalize("2025-01-02T00-00-00"), 0);
    EXPECT_EQ(latest(), "2025-01-01T00-00-00");
    EXPECT_TRUE(fs::exists(base() + "/.incomplete-2025-01-01T09-00-00"));
}

TEST_F(FinalizeOnShell, TakenNameIsRefusedInsteadOfNestingTheWorkFolder) {
    fs::create_directories(base() + "/.incomplete-2025-01-01T00-00-00/docs");
    EXPECT_NE(finalize("2025-01-01T00-00-00"), 0);
    EXPECT_FALSE(fs::exists(base() + "/2025-01-01T00-00-00/.incomplete-2025-01-01T00-00-00"));
    EXPECT_TRUE(fs::is_directory(base() + "/.incomplete-2025-01-01T00-00-00/docs"));
    EXPECT_EQ(latest(), "2025-01-01T00-00-00");
}

// The listing and the preparation of the work folder run by a real POSIX
// shell on a scratch folder laid out like a destination.
class DestinationOnShell : public ::testing::Test {
protected:
    [[nodiscard]] std::string base() const { return dest_ + "/my nas's"; }
    [[nodiscard]] config::Target nas(const std::string& dest = "") const {
        return target(dest.empty() ? dest_ : dest, "my nas's");
    }
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(base())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    test::TempFolder scratch_{"remote"};
    const std::string dest_ = scratch_.root();
};

TEST_F(DestinationOnShell, ListingGivesEntriesAndWhereLatestPoints) {
    fs::create_directories(base() + "/2025-01-01T00-00-00");
    fs::create_directories(base() + "/.incomplete-2025-01-02T00-00-00");
    auto r = sh(ssh::listing_command(nas()));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "2025-01-01T00-00-00\0/latest\0"s);
    fs::create_symlink("2025-01-01T00-00-00", base() + "/latest");
    r = sh(ssh::listing_command(nas()));
    EXPECT_EQ(r.out,
              "2025-01-01T00-00-00\0latest\0/latest\0"
              "2025-01-01T00-00-00\0"s);
    // An empty folder: the marker alone.
    fs::remove_all(base());
    fs::create_directories(base());
    EXPECT_EQ(sh(ssh::listing_command(nas())).out, "/latest\0"s);
}

// Names a hostile server (or anyone who can add entries to the destination)
// could plant next to real snapshots: each arrives byte for byte, so only the
// real snapshots count, each once, and `latest` protects only the name it
// holds exactly.
TEST_F(DestinationOnShell, CraftedNamesArriveAsTheyAreAndCountNotAsSnapshots) {
    for (const std::string name : {"2026-01-01T00-00-00", "2026-01-02T00-00-00", "2026-01-03T00-00-00"})
        fs::create_directories(base() + "/" + name);
    const std::vector<std::string> crafted = {"2026-01-03T00-00-00 ",
                                              " 2026-01-03T00-00-00",
                                              "junk\n2026-01-03T00-00-00",
                                              "2026-01-04T00-00-00\r\njunk",
                                              "2026-01-04T00-00-00\n",
                                              "-n",
                                              "*"};
    for (const auto& name : crafted) fs::create_directories(base() + "/" + name);
    // latest points at a name with a line break after a snapshot's name.
    fs::create_symlink("2026-01-02T00-00-00\n", base() + "/latest");
    const auto r = sh(ssh::listing_command(nas()));
    ASSERT_EQ(r.code, 0) << r.err;
    auto names = ssh::nul_separated(r.out);
    ASSERT_GE(names.size(), 2u);
    EXPECT_EQ(names[names.size() - 2], "/latest");
    EXPECT_EQ(names.back(), "2026-01-02T00-00-00\n");
    names.resize(names.size() - 2);
    std::sort(names.begin(), names.end());
    std::vector<std::string> all = crafted;
    all.insert(all.end(), {"2026-01-01T00-00-00", "2026-01-02T00-00-00", "2026-01-03T00-00-00", "latest"});
    std::sort(all.begin(), all.end());
    EXPECT_EQ(names, all);

    const auto listing = destination::parse_ssh_listing(r.out);
    EXPECT_EQ(listing.snapshots,
              (std::vector<std::string>{"2026-01-03T00-00-00", "2026-01-02T00-00-00", "2026-01-01T00-00-00"}));
    EXPECT_EQ(listing.latest, "2026-01-02T00-00-00\n");
    EXPECT_EQ(snapshots::most_recent_snapshot(listing), "2026-01-03T00-00-00");
}

// A deletion renames each snapshot out of the set, then removes it, and
// removes what deletions cut off earlier left. Another deleter (a prune from
// another HOME or machine) may have renamed a snapshot first: that one is its
// to remove, and no failure.
TEST_F(DestinationOnShell, DeletionRenamesOutOfTheSetThenRemoves) {
    const std::string a = "2026-01-01T00-00-00", b = "2026-01-02T00-00-00", c = "2026-01-03T00-00-00",
                      d = "2026-01-04T00-00-00";
    const struct {
        const char* what;
        std::vector<std::string> before, names, leftovers;
        int code;
        std::vector<std::string> after;
    } cases[] = {
        {"two snapshots and an earlier leftover", {a, b, c, d, ".deleting-" + a}, {b, c}, {a}, 0, {a, d}},
        {"renamed by another deleter a moment ago", {d, ".deleting-" + c}, {c}, {}, 0, {".deleting-" + c, d}},
        {"gone altogether", {d}, {c}, {}, 0, {d}},
        {"the hidden name is in the way: the snapshot stays whole",
         {c, d, ".deleting-" + c},
         {c, d},
         {},
         ssh::k_delete_not_moved,
         {".deleting-" + c, c}},
    };
    for (const auto& t : cases) {
        fs::remove_all(base());
        for (const auto& name : t.before) {
            fs::create_directories(base() + "/" + name + "/docs");
            std::ofstream(base() + "/" + name + "/docs/a.txt") << name;
        }
        const auto r = sh(ssh::delete_command(nas(), t.names, t.leftovers));
        EXPECT_EQ(r.code, t.code) << t.what << ": " << r.err;
        EXPECT_EQ(entries(), t.after) << t.what;
        for (const auto& name : t.after) EXPECT_TRUE(fs::exists(base() + "/" + name + "/docs/a.txt")) << t.what;
    }
    // The listing counts the leftover of the snapshot that stayed, and
    // nothing else hidden, as a leftover, never as a snapshot.
    fs::create_directories(base() + "/.deleting-junk");
    fs::create_directories(base() + "/.incomplete-" + d);
    const auto listing = destination::parse_ssh_listing(sh(ssh::listing_command(nas())).out);
    EXPECT_EQ(listing.snapshots, std::vector<std::string>{c});
    EXPECT_EQ(listing.deleting, std::vector<std::string>{c});
}

// A deletion cut off midway (here rm cannot remove a folder, as the deleting
// account without the capabilities root has) leaves the rest under the hidden
// name: no listing shows it as a snapshot, and a later deletion removes it.
TEST_F(DestinationOnShell, DeletionCutOffLeavesNoSnapshotAndALeftoverThatGoesLater) {
    const std::string old = "2026-01-01T00-00-00", kept = "2026-01-02T00-00-00";
    for (const auto& name : {old, kept}) fs::create_directories(base() + "/" + name + "/docs");
    fs::create_symlink(kept, base() + "/latest");
    std::ofstream(base() + "/" + old + "/docs/a.txt") << "x";
    const std::string locked = base() + "/" + old + "/docs";
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(sh_as_a_user(ssh::delete_command(nas(), {old}, {})).code, ssh::k_delete_not_removed);
    auto listing = destination::parse_ssh_listing(sh(ssh::listing_command(nas())).out);
    EXPECT_EQ(listing.snapshots, std::vector<std::string>{kept});
    EXPECT_EQ(listing.deleting, std::vector<std::string>{old});
    EXPECT_TRUE(fs::exists(base() + "/.deleting-" + old + "/docs/a.txt"));

    // Still stuck: only the leftover stays, which is the weakest failure.
    EXPECT_EQ(sh_as_a_user(ssh::delete_command(nas(), {}, listing.deleting)).code, ssh::k_delete_leftovers_stay);
    fs::permissions(base() + "/.deleting-" + old + "/docs", fs::perms::owner_all);
    EXPECT_EQ(sh_as_a_user(ssh::delete_command(nas(), {}, listing.deleting)).code, 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{kept, "latest"}));
}

TEST_F(DestinationOnShell, UnreadableFolderIsAnErrorNotAnEmptyListing) {
    fs::create_directories(base() + "/2026-01-01T00-00-00");
    fs::permissions(base(), fs::perms::owner_exec);
    const auto r = sh_as_a_user(ssh::listing_command(nas()));
    fs::permissions(base(), fs::perms::owner_all);
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, base() + ": permission denied (the ssh user cannot look inside it)\n");
}

TEST_F(DestinationOnShell, MissingFolderListsNothingOtherFailuresSayWhy) {
    // Neither the target's folder nor the destination exist yet.
    for (const std::string& dest : {dest_, dest_ + "/not/yet"}) {
        const auto r = sh(ssh::listing_command(nas(dest)));
        EXPECT_EQ(r.code, 0) << dest << r.err;
        EXPECT_EQ(r.out, "") << dest;
        EXPECT_EQ(r.err, "") << dest;
    }
    // A file where a folder should be, itself or further up.
    std::ofstream(dest_ + "/file") << "x";
    fs::create_directories(dest_ + "/d");
    std::ofstream(dest_ + "/d/my nas's") << "x";
    const struct {
        std::string dest, err;
    } cases[] = {
        {dest_ + "/d", dest_ + "/d/my nas's is not a folder (check dest)\n"},
        {dest_ + "/file/sub", dest_ + "/file is not a folder (check dest)\n"},
    };
    for (const auto& c : cases) {
        const auto r = sh(ssh::listing_command(nas(c.dest)));
        EXPECT_EQ(r.code, 1) << c.dest;
        EXPECT_EQ(r.out, "") << c.dest;
        EXPECT_EQ(r.err, c.err) << c.dest;
    }
}

// The work folders and their leases as listed, where `latest` points, and
// the run's own folder started in the same session when there is none.
TEST_F(DestinationOnShell, WorkListingGivesNamesKindsAndLeases) {
    EXPECT_EQ(sh(ssh::list_work_command(nas())).out, "");
    auto r = sh(ssh::scan_or_start_work_command(nas(), "2025-01-04T00-00-00", "quorvel-lease 1 run=me"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "\0"s);
    auto scan = ssh::parse_work_scan(r.out);
    ASSERT_TRUE(scan);
    EXPECT_TRUE(scan->entries.empty());
    EXPECT_FALSE(scan->latest);
    EXPECT_EQ(entries(), (std::vector<std::string>{".incomplete-2025-01-04T00-00-00"}));
    std::ofstream(base() + "/.incomplete-2025-01-01T00-00-00") << "stray";
    fs::create_directories(base() + "/.incomplete-2025-01-02T00-00-00");
    // A link target ending in a line feed is read exactly as stored.
    fs::create_directory_symlink("2025-01-01T00-00-00\n", base() + "/latest");
    r = sh(ssh::scan_or_start_work_command(nas(), "2025-01-05T00-00-00", "quorvel-lease 1 run=other"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out,
              ".incomplete-2025-01-01T00-00-00\0o\0\0"
              ".incomplete-2025-01-02T00-00-00\0d\0\0"
              ".incomplete-2025-01-04T00-00-00\0d\0quorvel-lease 1 run=me\0"
              "2025-01-01T00-00-00\n\0"s);
    scan = ssh::parse_work_scan(r.out);
    ASSERT_TRUE(scan);
    ASSERT_EQ(scan->entries.size(), 3u);
    EXPECT_FALSE(scan->entries[0].is_folder);
    EXPECT_TRUE(scan->entries[1].is_folder);
    EXPECT_EQ(scan->entries[2].lease, "quorvel-lease 1 run=me");
    EXPECT_EQ(scan->latest, "2025-01-01T00-00-00\n");
    EXPECT_EQ(entries().size(), 4u);  // nothing started beside what is there
    // Anything but that shape is no answer: an empty reply, a cut-off one.
    for (const std::string bad : {""s, "x"s, ".incomplete-x\0d\0"s, "a\0b\0"s})
        EXPECT_FALSE(ssh::parse_work_scan(bad)) << bad;
}

// Starting the run's work: what was decided dead goes, but only while its
// lease is still the one listed; the newest dead one is taken over, the
// lease written into it, and its entries named; a name another run holds
// is refused with status 4.
TEST_F(DestinationOnShell, StartWorkRemovesAndTakesOverOnlyWhatIsStillAsListed) {
    const std::string older = ".incomplete-2025-01-01T00-00-00";
    const std::string revived = ".incomplete-2025-01-02T00-00-00";
    const std::string newest = ".incomplete-2025-01-03T00-00-00";
    fs::create_directories(base() + "/" + older + "/old");
    fs::create_directories(base() + "/" + revived);
    std::ofstream(base() + "/" + revived + "/.quorvel-lease") << "renewed since\n";
    fs::create_directories(base() + "/" + newest + "/docs");
    std::ofstream(base() + "/" + newest + "/.quorvel-lease") << "dead\n";
    const std::string mine = "quorvel-lease 1 run=me it's";
    auto r = sh(ssh::start_work_command(nas(), "2025-01-04T00-00-00", mine,
                                        {{older, true, ""}, {revived, true, "listed before"}},
                                        ssh::WorkEntry{newest, true, "dead"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, newest + "\n" + "docs\0.quorvel-lease\0"s);
    const std::string work = base() + "/.incomplete-2025-01-04T00-00-00";
    EXPECT_EQ(entries(), (std::vector<std::string>{revived, ".incomplete-2025-01-04T00-00-00"}));
    std::ifstream lease(work + "/.quorvel-lease");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(lease), {}), mine + "\n");

    // A folder to take over whose lease changed meanwhile stays; a fresh one is made.
    r = sh(ssh::start_work_command(nas(), "2025-01-05T00-00-00", mine, {}, ssh::WorkEntry{revived, true, "old"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(fs::exists(base() + "/" + revived + "/.quorvel-lease"));
    EXPECT_TRUE(fs::is_directory(base() + "/.incomplete-2025-01-05T00-00-00"));

    // The name is another run's already.
    r = sh(ssh::start_work_command(nas(), "2025-01-05T00-00-00", "quorvel-lease 1 run=late", {}, std::nullopt));
    EXPECT_EQ(r.code, ssh::k_work_name_taken);
    r = sh(ssh::start_work_command(nas(), "2025-01-05T00-00-00", "quorvel-lease 1 run=late", {},
                                   ssh::WorkEntry{revived, true, "renewed since"}));
    EXPECT_EQ(r.code, ssh::k_work_name_taken);
    EXPECT_TRUE(fs::exists(base() + "/" + revived));
}

// Renewal and release touch the run's own lease only.
TEST_F(DestinationOnShell, RenewAndReleaseOnlyTheRunsOwnLease) {
    const std::string work = base() + "/.incomplete-2025-01-04T00-00-00";
    fs::create_directories(work);
    const auto lease = [&] {
        std::ifstream in(work + "/.quorvel-lease");
        return std::string(std::istreambuf_iterator<char>(in), {});
    };
    std::ofstream(work + "/.quorvel-lease") << "quorvel-lease 1 run=me renewed=1\n";
    auto r = sh(ssh::renew_lease_command(nas(), "2025-01-04T00-00-00", "me", "quorvel-lease 1 run=me renewed=2"));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(lease(), "quorvel-lease 1 run=me renewed=2\n");
    EXPECT_FALSE(fs::exists(work + "/.quorvel-lease.new"));
    r = sh(ssh::renew_lease_command(nas(), "2025-01-04T00-00-00", "m", "quorvel-lease 1 run=m renewed=3"));
    EXPECT_EQ(r.code, ssh::k_lease_lost);
    EXPECT_EQ(sh(ssh::release_lease_command(nas(), "2025-01-04T00-00-00", "other")).code, 0);
    EXPECT_EQ(lease(), "quorvel-lease 1 run=me renewed=2\n");
    EXPECT_EQ(sh(ssh::release_lease_command(nas(), "2025-01-04T00-00-00", "me")).code, 0);
    EXPECT_FALSE(fs::exists(work + "/.quorvel-lease"));
    EXPECT_TRUE(fs::is_directory(work));
    // The folder gone (taken over and renamed by another run).
    fs::remove_all(work);
    r = sh(ssh::renew_lease_command(nas(), "2025-01-04T00-00-00", "me", "quorvel-lease 1 run=me renewed=4"));
    EXPECT_EQ(r.code, ssh::k_lease_lost);
    EXPECT_FALSE(fs::exists(work));
}

// The destination check before a first backup: whether the folder can be
// written, or, while it does not exist, whether it can be made.
TEST_F(DestinationOnShell, CheckSaysWhetherTheDestinationCanBeWritten) {
    fs::create_directories(dest_ + "/open");
    fs::create_directories(dest_ + "/closed");
    fs::permissions(dest_ + "/closed", fs::perms::owner_read | fs::perms::owner_exec);
    const struct {
        std::string dest, answer;
    } cases[] = {
        {dest_ + "/open", "writable\n"},        {dest_ + "/open/", "writable\n"},
        {dest_ + "/closed", "readonly\n"},      {dest_ + "/open/new", "parent-writable\n"},
        {dest_ + "/closed/new", "no-access\n"}, {dest_ + "/missing/new", "no-access\n"},
    };
    for (const auto& c : cases) {
        const auto r = sh_as_a_user(ssh::destination_check_command(target(c.dest, "nas")));
        EXPECT_EQ(r.code, 0) << c.dest << r.err;
        EXPECT_EQ(r.out, c.answer) << c.dest;
    }
    fs::permissions(dest_ + "/closed", fs::perms::owner_all);
}

// Removing leftovers by path: exactly the paths given, a name with blanks or
// a pattern's characters taken as it is, one beginning with "-" as a path.
TEST_F(DestinationOnShell, RemoveTakesEachPathAsItIs) {
    for (const std::string name : {"old music", "-x", "a*", "ab", "keep"}) {
        fs::create_directories(dest_ + "/" + name + "/sub");
        std::ofstream(dest_ + "/" + name + "/sub/f") << name;
    }
    std::ofstream(dest_ + "/-rf") << "a file";
    const auto r = sh(ssh::remove_command({"old music", "-x", "a*", dest_ + "/keep/sub/f", "-rf"}), dest_);
    EXPECT_EQ(r.code, 0) << r.err;
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(dest_)) left.push_back(e.path().filename().string());
    EXPECT_EQ(sorted(left), (std::vector<std::string>{"ab", "keep"}));
    EXPECT_TRUE(fs::exists(dest_ + "/ab/sub/f"));
    EXPECT_TRUE(fs::is_directory(dest_ + "/keep/sub"));
    EXPECT_FALSE(fs::exists(dest_ + "/keep/sub/f"));
}

// A restore's look-ups in a snapshot folder: the paths asked for that are
// not there (a link is there, even a broken one), and the name of every
// entry, hidden ones included, each byte for byte.
TEST_F(DestinationOnShell, RestoreLookupsNameWhatIsMissingAndEveryEntry) {
    const std::string folder = base() + "/2026-01-01T00-00-00";
    fs::create_directories(folder + "/docs");
    for (const std::string name : {"docs/a b", ".hidden", "..dots", "-x", "line\nbreak", "it's $(x)"})
        std::ofstream(folder + "/" + name) << name;
    fs::create_symlink("nowhere", folder + "/gone");
    auto r = sh(ssh::missing_paths_command(
        folder, {"docs/a b", "docs/none", "-x", "-y", "gone", "line\nbreak", "no dir/x", "it's $(x)", "*"}));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(ssh::nul_separated(r.out), (std::vector<std::string>{"docs/none", "-y", "no dir/x", "*"}));
    r = sh(ssh::entry_names_command(folder));
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(sorted(ssh::nul_separated(r.out)),
              sorted({"docs", ".hidden", "..dots", "-x", "line\nbreak", "it's $(x)", "gone"}));
    // An empty folder has no entries; one that is not there is status 3.
    fs::create_directories(base() + "/empty");
    EXPECT_EQ(sh(ssh::entry_names_command(base() + "/empty")).out, "");
    EXPECT_EQ(sh(ssh::entry_names_command(base() + "/none")).code, 3);
    EXPECT_EQ(sh(ssh::missing_paths_command(base() + "/none", {"docs"})).code, 3);
}

// Removing the work folders a run decided were dead: a folder only while
// its lease is still the one listed (its backup did not come back), anything
// else only while it is still no folder; a link goes, never what it points to.
TEST_F(DestinationOnShell, RemoveWorkTakesOnlyWhatIsStillAsListed) {
    const auto work = [&](const std::string& t) { return base() + "/.incomplete-" + t; };
    fs::create_directories(work("1") + "/docs");
    std::ofstream(work("1") + "/.quorvel-lease") << "dead\n";
    fs::create_directories(work("2") + "/docs");
    std::ofstream(work("2") + "/.quorvel-lease") << "dead\n";
    fs::create_directories(work("3") + "/docs");  // no lease
    std::ofstream(work("4")) << "a stray file";
    fs::create_directories(dest_ + "/elsewhere/docs");
    std::ofstream(dest_ + "/elsewhere/docs/a.txt") << "a";
    fs::create_directory_symlink(dest_ + "/elsewhere", work("5"));
    std::ofstream(work("6")) << "a file that becomes a folder";
    const auto r = sh(ssh::list_work_command(nas()));
    ASSERT_EQ(r.code, 0) << r.err;
    const auto listed = ssh::parse_work_listing(r.out);
    ASSERT_EQ(listed.size(), 6u);
    // Meanwhile the second backup came back and a folder took the file's place.
    std::ofstream(work("2") + "/.quorvel-lease") << "renewed\n";
    fs::remove(work("6"));
    fs::create_directories(work("6") + "/docs");

    const auto removed = sh(ssh::remove_work_command(nas(), listed));
    EXPECT_EQ(removed.code, 0) << removed.err;
    EXPECT_EQ(entries(), (std::vector<std::string>{".incomplete-2", ".incomplete-6"}));
    EXPECT_TRUE(fs::exists(work("2") + "/docs"));
    EXPECT_TRUE(fs::exists(dest_ + "/elsewhere/docs/a.txt"));
}

// Every name reaches the remote shell as data. A destination and a target
// whose names hold quotes, blanks, command substitutions, a line break, a
// pattern or a leading "-" go through two backups, a restore's look-ups and
// a prune; each command does what it does for a plain name, and nothing in a
// name runs (the substitutions would make the file `ran`).
TEST(RemoteCommandsOnShell, HostileNamesAreData) {
    const std::string hostile[] = {
        "it's", "a  b", "$(touch ran)", "`touch ran`", "x';touch ran;'", "x\";touch ran;\"", "line\nbreak",
        "-x",   "*",    "$HOME",        "ends\n"};
    const std::string first = "2026-01-01T00-00-00", second = "2026-01-02T00-00-00";
    for (const auto& name : hostile) {
        SCOPED_TRACE(name);
        const test::TempFolder scratch("remote");
        const std::string home = scratch.root();
        // The destination relative to the login's folder, as a user may write it.
        const config::Target t = target(name, name);
        const std::string base = home + "/" + ssh::snapshot_base(t);
        const auto run = [&](const std::string& command) { return sh(command, home); };

        EXPECT_EQ(run(ssh::destination_check_command(t)).out, "parent-writable\n");
        auto r = run(ssh::listing_command(t));
        EXPECT_EQ(r.code, 0) << r.err;
        EXPECT_EQ(r.out, "");

        // Two backups: each starts its work folder, fills it and finalises it.
        for (const auto& [stamp, run_id] : {std::pair{first, "r1"}, std::pair{second, "r2"}}) {
            r = run(ssh::scan_or_start_work_command(t, stamp, "quorvel-lease 1 run=" + std::string(run_id) + " "));
            EXPECT_EQ(r.code, 0) << r.err;
            std::ofstream(base + "/.incomplete-" + stamp + "/" + name) << stamp;
            r = run(
                ssh::renew_lease_command(t, stamp, run_id, "quorvel-lease 1 run=" + std::string(run_id) + " " + name));
            EXPECT_EQ(r.code, 0) << r.err;
            r = run(ssh::finalize_command(t, stamp, stamp == first, run_id));
            EXPECT_EQ(r.code, 0) << r.err;
        }
        EXPECT_EQ(run(ssh::destination_check_command(t)).out, "writable\n");
        auto listing = destination::parse_ssh_listing(run(ssh::listing_command(t)).out);
        EXPECT_EQ(listing.snapshots, (std::vector<std::string>{second, first}));
        EXPECT_EQ(listing.latest, second);

        // A restore's look-ups in the newest snapshot.
        const std::string snapshot = ssh::snapshot_base(t) + "/" + second;
        EXPECT_EQ(ssh::nul_separated(run(ssh::entry_names_command(snapshot)).out), std::vector<std::string>{name});
        EXPECT_EQ(ssh::nul_separated(run(ssh::missing_paths_command(snapshot, {name, name + "2"})).out),
                  std::vector<std::string>{name + "2"});

        // A prune of the older snapshot, and leftovers removed by path.
        r = run(ssh::delete_command(t, {first}, {}));
        EXPECT_EQ(r.code, 0) << r.err;
        listing = destination::parse_ssh_listing(run(ssh::listing_command(t)).out);
        EXPECT_EQ(listing.snapshots, std::vector<std::string>{second});
        EXPECT_EQ(run(ssh::remove_command({snapshot + "/" + name})).code, 0);
        EXPECT_FALSE(fs::exists(base + "/" + second + "/" + name));

        EXPECT_FALSE(fs::exists(home + "/ran"));
    }
}

}  // namespace
}  // namespace quorvel
