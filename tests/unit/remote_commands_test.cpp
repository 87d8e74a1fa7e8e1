// Remote shell command texts: quoting, the snapshot base and every command.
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

TEST(RemoteCommands, ExactTexts) {
    const auto spaced = target("/srv/my backups/", "nas");
    EXPECT_EQ(
        ssh::listing_command(spaced),
        "b='/srv/my backups/nas'; if [ -d \"$b\" ]; then if [ ! -r \"$b\" ] || [ ! -x \"$b\" ]; then echo \"$b: "
        "permission denied (the ssh user cannot look inside it)\" >&2; exit 1; fi; for e in \"$b\"/* "
        "\"$b\"/.deleting-*; do if [ -e "
        "\"$e\" ] || [ -L \"$e\" ]; then printf '%s\\0' \"${e##*/}\"; fi; done; printf '%s\\0' /latest; "
        "l=$(readlink \"$b/latest\" && printf .) && printf '%s\\0' \"${l%?.}\"; exit 0; fi; p=\"$b\"; while [ ! -e "
        "\"$p\" ] && [ ! -L \"$p\" ] && [ \"$p\" != \"$(dirname \"$p\")\" ]; do p=$(dirname \"$p\"); done; if [ "
        "\"$p\" = \"$b\" ]; then echo \"$b is not a folder (check dest)\" >&2; exit 1; fi; if [ ! -d \"$p\" ]; then "
        "echo \"$p is not a folder (check dest)\" >&2; exit 1; fi; if [ ! -x \"$p\" ]; then echo \"$p: permission "
        "denied (the ssh user cannot look inside it)\" >&2; exit 1; fi");
    EXPECT_EQ(ssh::destination_check_command(target("/srv/backups/", "nas")),
              "if [ -e '/srv/backups/' ]; then [ -w '/srv/backups/' ] && echo writable || echo readonly; else "
              "p=$(dirname '/srv/backups/'); [ -w \"$p\" ] && echo parent-writable || echo no-access; fi");
    EXPECT_TRUE(ssh::listing_command(target("/srv/backups", "it's")).starts_with("b='/srv/backups/it'\\''s'; if"));
    EXPECT_EQ(ssh::remove_command({"/srv/nas/.incomplete-T/old music", "-x"}),
              "rm -rf '/srv/nas/.incomplete-T/old music' './-x'");
}

TEST(RemoteCommands, FinalizeRefusesATakenNameOrAnotherRunsLeaseThenRenamesAndLinks) {
    const std::string lease_then_rename_and_link =
        "{ case \"$(cat '/srv/nas/.incomplete-2025-03-09T14-05-00'/.quorvel-lease 2>/dev/null)\" in *' run='"
        "'ab12'' '*) true;; *) false;; esac || exit 5; } && rm -f '/srv/nas/.incomplete-2025-03-09T14-05-00'/"
        ".quorvel-lease '/srv/nas/.incomplete-2025-03-09T14-05-00'/.quorvel-lease.new && ";
    const std::string rename_and_link =
        "mv '/srv/nas/.incomplete-2025-03-09T14-05-00' '/srv/nas/2025-03-09T14-05-00' && "
        "ln -sfn '2025-03-09T14-05-00' '/srv/nas/latest'";
    EXPECT_EQ(ssh::finalize_command(target("/srv/", "nas"), "2025-03-09T14-05-00", false, "ab12"),
              "[ ! -e '/srv/nas/2025-03-09T14-05-00' ] && " + lease_then_rename_and_link + rename_and_link);
    EXPECT_EQ(ssh::finalize_command(target("/srv/", "nas"), "2025-03-09T14-05-00", true, "ab12"),
              "[ ! -e '/srv/nas/2025-03-09T14-05-00' ] && " + lease_then_rename_and_link +
                  "{ find '/srv/nas/.incomplete-2025-03-09T14-05-00' -name "
                  "'.quorvel-partial' -type d -prune -exec rm -rf {} +; true; } && " +
                  rename_and_link);
}

// A fresh folder under the temporary folder ("" when it cannot be made).
std::string scratch_folder() {
    std::string tmpl = (fs::temp_directory_path() / "quorvel-remote-XXXXXX").string();
    return ::mkdtemp(tmpl.data()) == nullptr ? std::string() : tmpl;
}

// The finalisation command run by a real POSIX shell on a scratch folder.
class FinalizeOnShell : public ::testing::Test {
protected:
    void SetUp() override {
        dest_ = scratch_folder();
        ASSERT_FALSE(dest_.empty());
        fs::create_directories(base() + "/2025-01-01T00-00-00");
        fs::create_symlink("2025-01-01T00-00-00", base() + "/latest");
    }
    void TearDown() override { fs::remove_all(dest_); }
    [[nodiscard]] std::string base() const { return dest_ + "/my nas's"; }
    // Finalises the work folder of `t` as the run "r1"; the folder gets that
    // run's lease first when it exists.
    int finalize(const std::string& t, const std::string& lease = "quorvel-lease 1 run=r1 pid=1") const {
        const std::string work = base() + "/.incomplete-" + t;
        if (fs::is_directory(work) && !lease.empty()) std::ofstream(work + "/.quorvel-lease") << lease << "\n";
        auto r = platform::run(
            platform::Command{"sh", {"-c", ssh::finalize_command(target(dest_, "my nas's"), t, true, "r1")}, {}},
            platform::collected());
        return r ? r->status.display_code() : -1;
    }
    [[nodiscard]] std::string latest() const { return fs::read_symlink(base() + "/latest").string(); }

    std::string dest_;
};

// The lease goes with the work folder's name; another work folder (another
// run's, from another HOME or machine) stays as it is.
TEST_F(FinalizeOnShell, RenamesRepointsLatestDropsTheLeaseAndLeavesOtherWork) {
    fs::create_directories(base() + "/.incomplete-2025-01-01T09-00-00");  // another run's
    fs::create_directories(base() + "/.incomplete-2025-01-02T00-00-00/docs");
    std::ofstream(base() + "/.incomplete-2025-01-02T00-00-00/.quorvel-lease.new") << "cut short";
    EXPECT_EQ(finalize("2025-01-02T00-00-00"), 0);
    EXPECT_EQ(latest(), "2025-01-02T00-00-00");
    EXPECT_TRUE(fs::is_directory(base() + "/2025-01-02T00-00-00/docs"));
    EXPECT_FALSE(fs::exists(base() + "/2025-01-02T00-00-00/.quorvel-lease"));
    EXPECT_FALSE(fs::exists(base() + "/2025-01-02T00-00-00/.quorvel-lease.new"));
    EXPECT_TRUE(fs::exists(base() + "/.incomplete-2025-01-01T09-00-00"));
    EXPECT_FALSE(fs::exists(base() + "/.incomplete-2025-01-02T00-00-00"));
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
    void SetUp() override {
        dest_ = scratch_folder();
        ASSERT_FALSE(dest_.empty());
    }
    void TearDown() override { fs::remove_all(dest_); }
    [[nodiscard]] std::string base() const { return dest_ + "/my nas's"; }
    [[nodiscard]] config::Target nas(const std::string& dest = "") const {
        return target(dest.empty() ? dest_ : dest, "my nas's");
    }
    static ShellResult sh(const std::string& command) {
        auto r = platform::run(platform::Command{"sh", {"-c", command}, {}}, platform::collected());
        if (!r) return {-1, "", ""};
        return {r->status.display_code(), r->out, r->err};
    }
    [[nodiscard]] std::vector<std::string> entries() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(base())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    std::string dest_;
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
    const auto without_override = [](const std::string& command) {
        auto r = platform::run(
            platform::Command{"setpriv", {"--bounding-set", "-dac_override,-dac_read_search", "sh", "-c", command}, {}},
            platform::collected());
        return r ? r->status.display_code() : -1;
    };
    EXPECT_EQ(without_override(ssh::delete_command(nas(), {old}, {})), ssh::k_delete_not_removed);
    auto listing = destination::parse_ssh_listing(sh(ssh::listing_command(nas())).out);
    EXPECT_EQ(listing.snapshots, std::vector<std::string>{kept});
    EXPECT_EQ(listing.deleting, std::vector<std::string>{old});
    EXPECT_TRUE(fs::exists(base() + "/.deleting-" + old + "/docs/a.txt"));

    // Still stuck: only the leftover stays, which is the weakest failure.
    EXPECT_EQ(without_override(ssh::delete_command(nas(), {}, listing.deleting)), ssh::k_delete_leftovers_stay);
    fs::permissions(base() + "/.deleting-" + old + "/docs", fs::perms::owner_all);
    EXPECT_EQ(without_override(ssh::delete_command(nas(), {}, listing.deleting)), 0);
    EXPECT_EQ(entries(), (std::vector<std::string>{kept, "latest"}));
}

TEST_F(DestinationOnShell, UnreadableFolderIsAnErrorNotAnEmptyListing) {
    fs::create_directories(base() + "/2026-01-01T00-00-00");
    fs::permissions(base(), fs::perms::owner_exec);
    // Without the capabilities that let root read any folder (the tests run
    // as root), like the ssh user of a NAS.
    auto r = platform::run(
        platform::Command{"setpriv",
                          {"--bounding-set", "-dac_override,-dac_read_search", "sh", "-c", ssh::listing_command(nas())},
                          {}},
        platform::collected());
    fs::permissions(base(), fs::perms::owner_all);
    ASSERT_TRUE(r) << r.error().chain();
    EXPECT_EQ(r->status.display_code(), 1);
    EXPECT_EQ(r->out, "");
    EXPECT_EQ(r->err, base() + ": permission denied (the ssh user cannot look inside it)\n");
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

}  // namespace
}  // namespace quorvel
