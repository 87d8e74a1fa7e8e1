#pragma once
// Shared pieces of the fault, load and hostile-name tests: a seeded random
// source whose seed is printed, a source tree whose every version is known, the
// snapshot names of a `list` output, TOML string quoting, and a search for
// files of a given name.
#include <cstdint>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/sandbox.hpp"

namespace quorvel::test {

// A random engine seeded from QUORVEL_TEST_SEED when set (to replay a run),
// otherwise from the system; the seed is printed so a failure can be replayed.
class SeededRandom {
public:
    explicit SeededRandom(const std::string& what);
    [[nodiscard]] std::uint64_t seed() const { return seed_; }
    // Uniform in [low, high].
    std::int64_t between(std::int64_t low, std::int64_t high);
    bool coin() { return between(0, 1) == 1; }

private:
    std::uint64_t seed_;
    std::mt19937_64 engine_;
};

// Files of a tree (relative path -> contents); folders are not listed.
using FileTree = std::map<std::string, std::string>;
FileTree read_tree(const std::string& folder);

// A source folder of fixed files in a few subfolders (one of them a larger
// binary file) plus "stamp.txt", whose contents name the version. Writing a
// new version changes only the stamp; expected(v) is what a snapshot of
// version v holds. Every stamp has the same size, so each version gets a
// modification time of its own, v seconds after a fixed time a day back: a
// quick check by size and time (in whole seconds for rsync) would otherwise
// take a version written in the same second as the one before for that one
// (a killed run's copy of it, resumed by the next run, would then stay).
class VersionedSources {
public:
    VersionedSources(const Sandbox& sb, std::string folder, int files, std::size_t blob_bytes);
    void write_version(int v) const;
    [[nodiscard]] FileTree expected(int v) const;
    // The version a snapshot copy of the folder claims to be, or -1.
    [[nodiscard]] static int version_of(const FileTree& copy);
    [[nodiscard]] const std::string& folder() const { return folder_; }

private:
    const Sandbox& sb_;
    std::string folder_;
    FileTree fixed_;
    std::filesystem::file_time_type stamp_base_;
};

// The snapshot names in the output of `quorvel list` ("  NAME" lines; none
// for "  (none)").
std::vector<std::string> listed_names(const std::string& list_out);

// A TOML basic string holding the text exactly.
std::string toml_string(const std::string& text);

// Every path below `folder` whose last component is `name` (errors skipped).
std::vector<std::string> find_named(const std::string& folder, const std::string& name);

// Lines of a text, without their line feeds.
std::vector<std::string> lines(const std::string& text);

}  // namespace quorvel::test
