// Placing files below a folder without going through a link below it: a
// planted link is refused, or replaced itself, and never written through.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.hpp"
#include "platform/place_below.hpp"
#include "support/temp_folder.hpp"

namespace quorvel {
namespace {

namespace fs = std::filesystem;

class PlaceBelow : public ::testing::Test {
protected:
    // Each test starts with tmp/to/docs/evil as a directory link to tmp/elsewhere, where
    // victim.txt holds "precious", and with staged.txt as the file to place. Any write through the
    // link would change elsewhere/victim.txt, so the tests check that it still reads "precious".
    void SetUp() override {
        fs::create_directories(path("to/docs"));
        fs::create_directories(path("elsewhere"));
        fs::create_directory_symlink(path("elsewhere"), path("to/docs/evil"));
        write("elsewhere/victim.txt", "precious");
        write("staged.txt", "new");
    }

    [[nodiscard]] std::string path(const std::string& rel) const { return tmp.path(rel); }
    void write(const std::string& rel, const std::string& text) const { tmp.write(rel, text); }
    [[nodiscard]] std::string read(const std::string& rel) const { return tmp.read(rel); }

    test::TempFolder tmp{"place"};
};

TEST_F(PlaceBelow, RefusesALinkOnTheWayAndNeverWritesThroughIt) {
    const std::string to = path("to");
    // Both settings must refuse, because replace applies only to a link in the last place and not
    // to one on the way. The error names the link by its path relative to the destination.
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace);
        const auto folder = platform::make_folders_below(to, "docs/evil/sub", false);
        ASSERT_FALSE(folder);
        EXPECT_EQ(folder.error().chain(), "docs/evil is a link; not restoring through it");
        const auto moved = platform::move_below(path("staged.txt"), to, "docs/evil/victim.txt", replace);
        ASSERT_FALSE(moved);
        EXPECT_EQ(moved.error().chain(), "docs/evil is a link; not restoring through it");
    }
    // The link itself as the last part: kept, or replaced itself.
    auto kept = platform::move_below(path("staged.txt"), to, "docs/evil", false);
    ASSERT_TRUE(kept) << kept.error().chain();
    // When the link is itself the last part and replace is false, move_below reports Kept and
    // leaves the link standing instead of failing.
    EXPECT_EQ(*kept, platform::Placed::Kept);
    EXPECT_TRUE(fs::is_symlink(path("to/docs/evil")));
    EXPECT_EQ(read("elsewhere/victim.txt"), "precious");

    // With replace_links the link becomes a real folder, made 0700.
    ASSERT_TRUE(platform::make_folders_below(to, "docs/evil/sub", true));
    EXPECT_FALSE(fs::is_symlink(path("to/docs/evil")));
    EXPECT_EQ(fs::status(path("to/docs/evil/sub")).permissions(), fs::perms::owner_all);
    // Now that docs/evil is a real folder, the same path that was refused above succeeds, and the
    // old link target stays untouched.
    auto placed = platform::move_below(path("staged.txt"), to, "docs/evil/victim.txt", false);
    ASSERT_TRUE(placed) << placed.error().chain();
    EXPECT_EQ(*placed, platform::Placed::Done);
    EXPECT_EQ(read("to/docs/evil/victim.txt"), "new");
    EXPECT_EQ(read("elsewhere/victim.txt"), "precious");
}

// docs/file starts as a link to a file outside the destination. Placing "made" there without
// replace keeps the existing link; with replace, the staged file takes the link's own place
// instead of being written to its target.
TEST_F(PlaceBelow, ReplacesALinkInTheLastPlaceItselfAndMakesLinks) {
    const std::string to = path("to");
    fs::create_symlink(path("elsewhere/victim.txt"), path("to/docs/file"));
    // The link's target text is stored as given: "../x" need not exist, and read_symlink returns
    // it unchanged.
    ASSERT_TRUE(platform::make_symbolic_link("../x", path("made")));
    EXPECT_EQ(fs::read_symlink(path("made")).string(), "../x");

    auto linked = platform::move_below(path("made"), to, "docs/file", false);
    ASSERT_TRUE(linked) << linked.error().chain();
    EXPECT_EQ(*linked, platform::Placed::Kept);
    auto renamed = platform::move_below(path("staged.txt"), to, "docs/file", true);
    ASSERT_TRUE(renamed) << renamed.error().chain();
    EXPECT_FALSE(fs::is_symlink(path("to/docs/file")));
    EXPECT_EQ(read("to/docs/file"), "new");
    EXPECT_EQ(read("elsewhere/victim.txt"), "precious");

    // In a free place a link is moved as a link and keeps its target text; it is not followed.
    auto link = platform::move_below(path("made"), to, "docs/link", false);
    ASSERT_TRUE(link) << link.error().chain();
    EXPECT_EQ(fs::read_symlink(path("to/docs/link")).string(), "../x");
}

}  // namespace
}  // namespace quorvel
