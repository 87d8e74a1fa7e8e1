// A path given as this machine names it, turned into the path a snapshot
// stores it under; a path already in the snapshot's form stays as it is.
#include <gtest/gtest.h>

#include "snapshots/source_paths.hpp"

namespace {

using quorvel::snapshots::SourcePlace;
using quorvel::snapshots::stored_path;

TEST(StoredPath, LocalPathsBecomeSnapshotPaths) {
    // ~/Documents as "Documents"; /srv/www/ with its entries at the root
    // (ssh, trailing "/"); ~/Documents/big inside ~/Documents, by its own
    // name; a file source.
    const std::vector<SourcePlace> places = {
        {"/home/u/Documents", "Documents"},
        {"/srv/www/", ""},
        {"/home/u/Documents/big", "big"},
        {"/home/u/.bashrc", ".bashrc"},
    };
    struct Case {
        const char* given;
        const char* current;
        const char* want;
    };
    const Case cases[] = {
        // Below the home folder.
        {"~/Documents/letters/x.txt", "/tmp", "Documents/letters/x.txt"},
        {"~/Documents", "/tmp", "Documents"},
        {"~/Documents/", "/tmp", "Documents"},
        {"~/.bashrc", "/tmp", ".bashrc"},
        // Absolute, with the parts a shell may leave.
        {"/home/u/Documents/x", "/tmp", "Documents/x"},
        {"/home/u//Documents/./a/../x", "/tmp", "Documents/x"},
        {"/srv/www/index.html", "/tmp", "index.html"},
        {"/srv/www", "/tmp", "/"},
        // The most specific source holds it.
        {"/home/u/Documents/big/iso/a.iso", "/", "big/iso/a.iso"},
        // From the current folder, also up and over.
        {"letters/x.txt", "/home/u/Documents", "Documents/letters/x.txt"},
        {"x.txt", "/home/u/Documents/letters", "Documents/letters/x.txt"},
        {"../Documents/x", "/home/u/Pictures", "Documents/x"},
        {"Documents/x", "/home/u", "Documents/x"},
        {"./a.png", "/srv/www/img", "img/a.png"},
        // Already in the snapshot's form: a source's stored name first (also
        // where the current folder lies in a source), or in no source.
        {"Documents/letters/x.txt", "/home/u/Documents", "Documents/letters/x.txt"},
        {"/Documents/x", "/tmp", "/Documents/x"},
        {"big/a.iso", "/tmp", "big/a.iso"},
        {"index.html", "/tmp", "index.html"},
        {"letters/x.txt", "/home/u", "letters/x.txt"},
        {"/home/u/Pictures/p.jpg", "/tmp", "/home/u/Pictures/p.jpg"},
        {"~/Pictures/p.jpg", "/tmp", "~/Pictures/p.jpg"},
        {"", "/home/u/Documents", ""},
        {"/", "/tmp", "/"},
        // A name that merely begins like a source's folder.
        {"/home/u/Documents-old/x", "/tmp", "/home/u/Documents-old/x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(stored_path(c.given, places, c.current, "/home/u"), c.want) << c.given << " in " << c.current;
}

TEST(StoredPath, ARootSourceAndAnUnknownHome) {
    // "/" backed up with its entries at the root: every absolute path maps to
    // itself without the leading "/".
    EXPECT_EQ(stored_path("/etc/hosts", {{"/", ""}}, "/tmp", "/root"), "etc/hosts");
    EXPECT_EQ(stored_path("hosts", {{"/", ""}}, "/etc", "/root"), "etc/hosts");
    // Without a home folder "~" is no local path.
    EXPECT_EQ(stored_path("~/Documents/x", {{"/home/u/Documents", "Documents"}}, "/tmp", ""), "~/Documents/x");
}

}  // namespace
