/*
 * Test helpers: a random engine whose seed is printed and can be replayed, a reader that turns a
 * folder into a map of relative path to contents, a source folder whose fixed files are generated
 * the same way every time and whose stamp file alone changes between versions, and small text
 * helpers for list output, TOML quoting and name searches. VersionedSources writes its fixed files
 * when constructed; write_version then rewrites only the stamp, and expected(v) is compared
 * against read_tree of a snapshot copy.
 */
#include "support/fault_fixtures.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.hpp"

namespace fs = std::filesystem;

namespace quorvel::test {

namespace {

std::uint64_t choose_seed() {
    // Base 0 accepts decimal, 0x hex or leading-0 octal; text that does not parse gives seed 0.
    if (const char* given = std::getenv("QUORVEL_TEST_SEED"); given && *given) return std::strtoull(given, nullptr, 0);
    std::random_device rd;
    // Two draws fill both halves of the 64-bit seed.
    return (static_cast<std::uint64_t>(rd()) << 32) ^ rd();
}

std::string slurp(const fs::path& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

}  // namespace

SeededRandom::SeededRandom(const std::string& what) : seed_(choose_seed()), engine_(seed_) {
    // Printed in the same form as the variable, so the line can be pasted to replay the run.
    std::printf("[ seed     ] %s: QUORVEL_TEST_SEED=%llu\n", what.c_str(), static_cast<unsigned long long>(seed_));
    std::fflush(stdout);
}

std::int64_t SeededRandom::between(std::int64_t low, std::int64_t high) {
    // Both ends are included; low must not exceed high.
    return std::uniform_int_distribution<std::int64_t>(low, high)(engine_);
}

FileTree read_tree(const std::string& folder) {
    FileTree out;
    std::error_code ec;
    // The first error ends the walk, returning the files read so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        // Keys are relative to the folder, such as "part1/file-5.txt".
        if (it->is_regular_file()) out[fs::relative(it->path(), folder).string()] = slurp(it->path());
    }
    return out;
}

// The base is floored to whole seconds, so stamp v lands exactly v seconds after a whole second.
VersionedSources::VersionedSources(const Sandbox& sb, std::string folder, int files, std::size_t blob_bytes)
    : sb_(sb),
      folder_(std::move(folder)),
      stamp_base_(std::chrono::floor<std::chrono::seconds>(fs::file_time_type::clock::now() - std::chrono::hours(24))) {
    // Contents from a fixed generator: the same tree every time.
    std::mt19937 gen(7);
    for (int i = 0; i < files; ++i) {
        // i % 4 spreads the files over part0 to part3: i = 5 gives "part1/file-5.txt".
        const std::string rel = "part" + std::to_string(i % 4) + "/file-" + std::to_string(i) + ".txt";
        std::string text;
        // Each file holds between 200 and 8199 lowercase letters.
        const int size = 200 + static_cast<int>(gen() % 8000);
        for (int k = 0; k < size; ++k) text += static_cast<char>('a' + gen() % 26);
        fixed_[rel] = text;
    }
    std::string blob(blob_bytes, '\0');
    // The blob continues the same generator, so equal file counts and blob sizes give identical
    // bytes.
    for (auto& c : blob) c = static_cast<char>(gen());
    fixed_["blob.bin"] = blob;
    for (const auto& [rel, text] : fixed_) sb_.write(folder_ + "/" + rel, text);
}

void VersionedSources::write_version(int v) const {
    sb_.write(folder_ + "/stamp.txt", "version " + std::to_string(v) + "\n");
    fs::last_write_time(sb_.path(folder_ + "/stamp.txt"), stamp_base_ + std::chrono::seconds(v));
}

FileTree VersionedSources::expected(int v) const {
    FileTree t = fixed_;
    t["stamp.txt"] = "version " + std::to_string(v) + "\n";
    return t;
}

int VersionedSources::version_of(const FileTree& copy) {
    const auto it = copy.find("stamp.txt");
    if (it == copy.end() || !it->second.starts_with("version ")) return -1;
    // Parses after the eight characters of "version ": "version 3\n" gives 3.
    return std::atoi(it->second.c_str() + 8);
}

std::vector<std::string> lines(const std::string& text) {
    return text::split_lines(text);
}

std::vector<std::string> listed_names(const std::string& list_out) {
    std::vector<std::string> names;
    for (const auto& line : lines(list_out)) {
        // Only lines indented by two spaces name snapshots; the "(none)" marker is left out.
        if (!line.starts_with("  ") || line == "  (none)") continue;
        names.push_back(line.substr(2));
    }
    return names;
}

// Only quote, backslash, line feed and tab are escaped; every other character is copied unchanged.
std::string toml_string(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

std::vector<std::string> find_named(const std::string& folder, const std::string& name) {
    std::vector<std::string> found;
    std::error_code ec;
    // Unreadable folders are skipped instead of ending the search.
    for (auto it = fs::recursive_directory_iterator(folder, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Folders whose name matches are found as well as files.
        if (it->path().filename() == name) found.push_back(it->path().string());
        // Do not follow into other file systems' special folders.
        if (it->is_symlink()) it.disable_recursion_pending();
    }
    return found;
}

}  // namespace quorvel::test
