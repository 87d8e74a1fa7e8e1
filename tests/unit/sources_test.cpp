// The source check that every backup runs before anything is started.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.hpp"
#include "snapshots/enclosing_source.hpp"
#include "snapshots/sources.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using snapshots::SourceState;

// SetUp builds a small tree covering each kind of source: a full folder, an empty folder, a folder
// holding only an empty folder, a zero-byte file, links to the full and empty folders, and a link
// to a path that is never created.
class Sources : public ::testing::Test {
protected:
    void SetUp() override {
        fs::create_directories(root_ / "full/sub");
        std::ofstream(root_ / "full/a.txt") << "a";
        fs::create_directories(root_ / "empty");
        // A folder holding only an empty folder is not empty: it has an entry.
        fs::create_directories(root_ / "only_folder/inner");
        std::ofstream(root_ / "zero_bytes.txt");
        fs::create_directory_symlink(root_ / "full", root_ / "link_to_full");
        fs::create_directory_symlink(root_ / "empty", root_ / "link_to_empty");
        // "gone" is never created, so this link points at nothing.
        fs::create_symlink(root_ / "gone", root_ / "broken_link");
    }

    [[nodiscard]] std::string path(const std::string& rel) const { return (root_ / rel).string(); }

    // Builds a target named "nas" whose sources are absolute paths inside the temporary tree, in
    // the order given.
    [[nodiscard]] config::Target target(std::initializer_list<std::string> rels) const {
        config::Target t;
        t.name = "nas";
        for (const auto& rel : rels) t.sources.push_back(path(rel));
        return t;
    }

private:
    test::TempFolder tmp_{"sources"};
    // root_ is declared after tmp_, so tmp_ is constructed first and root_ can be read from it.
    fs::path root_ = tmp_.root();
};

// A trailing slash does not change the state. A link is judged by what it points to, and a broken
// link counts as missing. A zero-byte file is ready, because only an empty folder counts as empty.
TEST_F(Sources, EachKindOfPath) {
    const struct {
        const char* rel;
        SourceState state;
    } cases[] = {
        {"full", SourceState::Ready},         {"full/", SourceState::Ready},
        {"only_folder", SourceState::Ready},  {"zero_bytes.txt", SourceState::Ready},
        {"link_to_full", SourceState::Ready}, {"empty", SourceState::Empty},
        {"empty/", SourceState::Empty},       {"link_to_empty", SourceState::Empty},
        {"missing", SourceState::Missing},    {"broken_link", SourceState::Missing},
    };
    for (const auto& c : cases) EXPECT_EQ(snapshots::inspect_source(path(c.rel)).state, c.state) << c.rel;
}

// "/" exists and the empty folder would fail too, but the message names only the two missing
// sources, in the order given and joined with ", ".
TEST_F(Sources, MissingSourcesAreAllNamedBeforeAnyEmptyOne) {
    config::Target t;
    t.sources = {"/nonexistent/a", "/", path("empty"), "/nonexistent/b"};
    auto r = snapshots::check_sources(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "Source not found on this PC: /nonexistent/a, /nonexistent/b. Check the exact path.");
}

// Every empty source is named in one message, the link to the empty folder included.
// allow_empty_sources turns that failure into success.
TEST_F(Sources, EmptyFoldersFailTheTargetUnlessAllowed) {
    auto t = target({"full", "empty", "link_to_empty"});
    auto r = snapshots::check_sources(t);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().chain(), "Source folder is empty: " + path("empty") + ", " + path("link_to_empty") +
                                     " — is the disk or share mounted? Nothing was backed up and the existing "
                                     "snapshots are kept. If the folder may be empty, set allow_empty_sources = "
                                     "true for this target.");

    t.allow_empty_sources = true;
    EXPECT_TRUE(snapshots::check_sources(t));
    EXPECT_TRUE(snapshots::check_sources(target({"full", "zero_bytes.txt", "only_folder"})));
}

// A link in the existing part of a path is followed, the part that does not
// exist yet is taken by name: a store reached through a link to a source is
// found inside it.
TEST_F(Sources, LinksInTheExistingPartOfADestinationAreResolved) {
    // The expected value is canonicalized too, because the temporary root may itself lie behind a
    // link.
    const std::string real = fs::canonical(path("full"));
    // "new" does not exist, so "new/.." is removed by name, leaving "store" inside the real full
    // folder.
    EXPECT_EQ(platform::resolved_path(path("link_to_full/new/../store")), real + "/store");
    EXPECT_EQ(platform::resolved_path(path("link_to_full")), real);
    EXPECT_TRUE(snapshots::path_is_within(platform::resolved_path(path("link_to_full/store")),
                                          platform::resolved_path(path("full"))));
    // link_to_empty resolves to the empty folder, which is not inside full.
    EXPECT_FALSE(snapshots::path_is_within(platform::resolved_path(path("link_to_empty/store")),
                                           platform::resolved_path(path("full"))));
}

}  // namespace
}  // namespace quorvel
