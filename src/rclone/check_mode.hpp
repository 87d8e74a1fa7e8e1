#pragma once
// How a snapshot entry is compared with its source folder.
#include <optional>
#include <string>

#include "rclone/parse.hpp"
#include "rclone/rclone.hpp"

namespace quorvel::rclone {

// `rclone check` compares by hash only when both sides share a hash type; with
// none in common (FTP, crypt) it compares sizes alone, so a changed file of the
// same size would pass as verified. Such destinations are compared by content:
// `cryptcheck` for a crypt remote whose storage has hashes (it encrypts the
// source with each file's nonce and compares hashes of the stored data), else
// `check --download`.
enum class CheckMode { Hash, CryptHash, Download };

// dest: features of the snapshot side; storage: of the storage under the
// crypt remote (only asked for an encrypted destination). An unknown answer
// chooses the content comparison.
CheckMode choose_check_mode(const std::optional<Features>& dest, const std::optional<Features>& storage,
                            bool encrypted);

RcloneCommand check_command(CheckMode mode, const std::string& source_path, const std::string& snapshot_entry);

}  // namespace quorvel::rclone
