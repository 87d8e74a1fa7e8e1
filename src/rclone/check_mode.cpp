#include "rclone/check_mode.hpp"

namespace quorvel::rclone {

namespace {
// The local disk supports every hash type, so any hash of the other side is one in common.
bool has_hash(const std::optional<Features>& features) {
    return features && !features->hashes.empty();
}
}  // namespace

CheckMode choose_check_mode(const std::optional<Features>& dest, const std::optional<Features>& storage,
                            bool encrypted) {
    if (has_hash(dest)) return CheckMode::Hash;
    if (encrypted && has_hash(storage)) return CheckMode::CryptHash;
    return CheckMode::Download;
}

RcloneCommand check_command(CheckMode mode, const std::string& source_path, const std::string& snapshot_entry) {
    RcloneCommand cmd;
    cmd.args = {mode == CheckMode::CryptHash ? "cryptcheck" : "check", source_path, snapshot_entry, "--one-way"};
    if (mode == CheckMode::Download) cmd.args.emplace_back("--download");
    return cmd;
}

}  // namespace quorvel::rclone
