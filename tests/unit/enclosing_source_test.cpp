// Whether a destination lies inside one of the folders it backs up, judged on
// resolved paths by whole components.
#include <gtest/gtest.h>

#include "snapshots/enclosing_source.hpp"

namespace {

using quorvel::snapshots::enclosing_source;
using quorvel::snapshots::path_is_within;

TEST(EnclosingSource, WholeComponentsDecide) {
    struct Case {
        const char* inner;
        const char* outer;
        bool within;
    };
    const Case cases[] = {
        {"/data/backup", "/data", true},
        {"/data/backup", "/data/", true},
        {"/data/backup/", "/data", true},
        {"/data", "/data", true},
        {"/data/", "/data", true},
        {"/data/a/b/c", "/data/a", true},
        {"/anything", "/", true},
        {"/", "/", true},
        // A name that merely begins the same, a parent, a sibling, nothing.
        {"/database", "/data", false},
        {"/data-old/x", "/data", false},
        {"/data", "/data/backup", false},
        {"/", "/data", false},
        {"/srv/data", "/data", false},
        {"/data", "", false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_is_within(c.inner, c.outer), c.within) << c.inner << " in " << c.outer;
}

TEST(EnclosingSource, TheFirstSourceHoldingTheDestinationIsNamed) {
    const std::vector<std::string> sources = {"/home/me/docs", "/home/me", "/srv"};
    EXPECT_EQ(enclosing_source("/home/me/backups", sources), 1u);
    EXPECT_EQ(enclosing_source("/home/me/docs/store", sources), 0u);
    EXPECT_EQ(enclosing_source("/srv", sources), 2u);
    EXPECT_EQ(enclosing_source("/mnt/disk/backups", sources), std::nullopt);
    EXPECT_EQ(enclosing_source("/home/meg/backups", sources), std::nullopt);
    EXPECT_EQ(enclosing_source("/home/me/backups", {}), std::nullopt);
}

}  // namespace
