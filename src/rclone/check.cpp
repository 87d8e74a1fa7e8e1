// Comparing one snapshot of an rclone or ftp target with the current sources.
#include <charconv>
#include <limits>

#include "platform/child_errors.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/call.hpp"
#include "rclone/check_mode.hpp"
#include "rclone/probe.hpp"

namespace quorvel::rclone {

namespace {

constexpr std::string_view k_phrase = "differences found";

// An unsigned decimal number with an optional leading "+"; nothing for any
// other character, a sign alone, or a value beyond 64 bits.
std::optional<std::uint64_t> read_count(std::string_view word) {
    if (word.starts_with('+')) word.remove_prefix(1);
    if (word.empty()) return std::nullopt;
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(word.data(), word.data() + word.size(), n);
    if (ec != std::errc() || ptr != word.data() + word.size()) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::uint64_t> parse_difference_count(std::string_view check_stderr) {
    for (const auto& line : text::split_lines(text::decode_lossy(check_stderr))) {
        const auto at = line.find(k_phrase);
        if (at == std::string::npos) continue;
        if (auto n = read_count(text::last_word(std::string_view(line).substr(0, at)))) return n;
    }
    return std::nullopt;
}

Result<std::uint64_t> check_snapshot_rclone(const config::Target& target, const std::string& snapshot) {
    const std::string base = snapshot_path(target, snapshot);
    const platform::EnvAdditions env = rclone_env(target);
    std::optional<CheckMode> mode;  // asked of the destination before the first comparison

    std::uint64_t total = 0;
    for (const auto& source : target.sources) {
        const std::string path = platform::expand_home(source);
        const std::string folder = source_folder_name(source);
        if (source_left_out(target, source)) continue;
        if (!platform::is_directory(path)) {
            out::line("    skipped " + path + " (rclone verify supports directory sources)");
            continue;
        }
        if (!mode) {
            const auto dest = probe_features(feature_remote(target), env);
            std::optional<Features> storage;
            if (target.encrypted() && (!dest || dest->hashes.empty()))
                storage = probe_features(storage_feature_remote(target), env);
            mode = choose_check_mode(dest, storage, target.encrypted());
        }
        RcloneCommand cmd = check_command(*mode, platform::not_an_option(path), base + "/" + folder);
        // The backup left the excluded files out; without the same filters
        // here every one of them would count as a difference.
        const auto rules = target_excludes(target, source).args;
        cmd.args.insert(cmd.args.end(), rules.begin(), rules.end());
        auto done = platform::started(run_rclone(cmd.args, env, platform::collected()), "rclone");
        if (!done) return fail(std::move(done.error()));
        if (auto n = parse_difference_count(done->err)) {
            total = *n > std::numeric_limits<std::uint64_t>::max() - total ? std::numeric_limits<std::uint64_t>::max()
                                                                           : total + *n;
            if (*n != 0) out::line("    " + std::to_string(*n) + " difference(s) under " + folder);
            continue;
        }
        if (!done->status.success()) return fail(platform::child_failure("rclone check failed", *done));
    }
    return total;
}

}  // namespace quorvel::rclone
