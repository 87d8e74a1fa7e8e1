/*
 * Supplies helpers for rclone tests. They build expected output text, run the rclone binary with
 * the sandbox's environment, list a folder in sorted order and write a fixed sample source tree.
 * ProcessEnvScope points HOME and RCLONE_CONFIG of the test process at the sandbox and puts the
 * earlier values back when it ends.
 */
#include "support/rclone_tools.hpp"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/environment.hpp"

namespace fs = std::filesystem;

namespace quorvel::test {

std::string joined_lines(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
}

std::string completed_snapshot(const std::string& out) {
    const std::string prefix = "snapshot ";
    const std::string suffix = " complete";
    std::size_t start = 0;
    // Scans line by line and returns the first match. For "snapshot s1 complete" the result is
    // "s1"; "snapshot  complete" has nothing between the two parts and is skipped.
    while (start < out.size()) {
        std::size_t end = out.find('\n', start);
        if (end == std::string::npos) end = out.size();
        const std::string line = out.substr(start, end - start);
        if (line.starts_with(prefix) && line.ends_with(suffix) && line.size() > prefix.size() + suffix.size())
            return line.substr(prefix.size(), line.size() - prefix.size() - suffix.size());
        start = end + 1;
    }
    return {};
}

RunResult run_rclone_cli(const Sandbox& sb, const std::vector<std::string>& args, const platform::EnvAdditions& extra) {
    return run_collected(platform::Command{"/usr/bin/rclone", args, sb.env(extra)});
}

std::vector<std::string> tree(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code ec;
    // An error while opening or advancing the iterator ends the listing quietly with whatever
    // entries were gathered so far.
    for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
        std::string rel = fs::relative(it->path(), folder).string();
        if (it->is_directory()) rel += "/";
        entries.push_back(rel);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

void write_sample_sources(const Sandbox& sb) {
    sb.write("src/docs/a.txt", "alpha\n");
    sb.write("src/docs/sub/b.txt", "bravo bravo\n");
    sb.write("src/notes.txt", "some notes\n");
}

ProcessEnvScope::ProcessEnvScope(const Sandbox& sb) {
    const std::vector<std::pair<std::string, std::string>> set = {{"HOME", sb.home()},
                                                                  {"RCLONE_CONFIG", sb.path("rclone.conf")}};
    for (const auto& [k, v] : set) {
        saved_.emplace_back(k, platform::get_env(k.c_str()));
        platform::set_env(k.c_str(), v);
    }
    // The config is created empty only when it is missing, so a config a test already wrote
    // survives.
    if (!fs::exists(sb.path("rclone.conf"))) sb.write("rclone.conf", "");
}

ProcessEnvScope::~ProcessEnvScope() {
    // A variable that was unset before the scope is unset again rather than set to an empty value.
    for (const auto& [k, v] : saved_) {
        if (v) {
            platform::set_env(k.c_str(), *v);
        } else {
            ::unsetenv(k.c_str());
        }
    }
}

}  // namespace quorvel::test
