/*
 * Holds the example configuration as a fixed array of lines that example_config_text joins into
 * one string. The text documents the target keys: one ssh target filled in with name, host, user,
 * port, key, dest, sources and exclude, and commented lines for notify, strict_host_key,
 * healthcheck, bwlimit, retention rules, a second ssh target, an rclone target and an FTP target.
 * Lines starting with "#" are TOML comments once written, so only the first target block is active
 * in a fresh file. Editing an entry here changes only the text this function returns.
 */
#include "main/example_config.hpp"

#include <array>
#include <string_view>

namespace quorvel {

namespace {

// The line breaks are added when the text is assembled.
constexpr auto k_lines = std::to_array<std::string_view>({
    "# quorvel.toml — one or more [[target]] blocks.",
    "# Run `quorvel run --dry-run` when you're done editing.",
    "",
    "# Show a desktop notification when a backup finishes (success or failure).",
    "# Optional, default true. Set to false to silence them.",
    "# notify = false",
    "",
    "[[target]]",
    "# Short name. Used as the folder on the target and with --target.",
    "name = \"nas\"",
    "",
    "# IP or hostname.",
    "host = \"192.168.1.50\"",
    "",
    "# SSH user.",
    "user = \"backup\"",
    "",
    "# SSH port. Optional, default 22.",
    "port = 22",
    "",
    "# Path to the private SSH key. Optional — omit to use ssh-agent.",
    "key = \"~/.ssh/backup_ed25519\"",
    "",
    "# Require the host key to already be in known_hosts (StrictHostKeyChecking=yes).",
    "# Default false = accept-new: trust on first connect, reject if it changes.",
    "# Recommended for password logins — accept-new leaves the *first* connection",
    "# open to an impostor server capturing the password. Pin the key first with",
    "# `quorvel verify` (or one manual `ssh user@host`), then enable this.",
    "# strict_host_key = true",
    "",
    "# Root directory on the target. Snapshots go to <dest>/<name>/<timestamp>/.",
    "dest = \"/volume1/backups\"",
    "",
    "# Files and directories on the client to back up.",
    "sources = [",
    "    \"/home/vemil/documents\",",
    "    \"/home/vemil/pictures\",",
    "]",
    "",
    "# rsync exclude patterns. Optional.",
    "exclude = [",
    "    \"*.tmp\",",
    "    \"node_modules\",",
    "    \".cache\",",
    "]",
    "",
    "# \"Dead man's switch\": a URL pinged after each backup of this target — the URL on",
    "# success, <url>/fail on failure (the healthchecks.example.com convention). An uptime",
    "# monitor then alerts you if a scheduled backup silently stops running. Optional.",
    "# healthcheck = \"https://hc-ping.example.com/your-uuid-here\"",
    "",
    "# Bandwidth limit for transfers (rsync/rclone --bwlimit), e.g. \"2M\" or \"500K\".",
    "# Empty/omitted = unlimited. Applies to backup and restore. Optional.",
    "# bwlimit = \"2M\"",
    "",
    "# Which snapshots `prune` (and each run) keeps; a snapshot stays when any rule",
    "# keeps it. Optional — omit it to keep every snapshot. keep_daily keeps one",
    "# snapshot per day, so a manual run replaces that day's nightly snapshot, and a",
    "# file that only the nightly one held would be gone: keep_last and keep_within",
    "# keep the snapshots of the last runs and days whatever the daily rule says.",
    "# [target.retention]",
    "# keep_last = 3          # the newest 3 snapshots",
    "# keep_within = \"2d\"     # every snapshot up to 2 days older than the newest",
    "# keep_daily = 14        # the newest snapshot of each of the last 14 days",
    "# keep_monthly = 12      # the newest snapshot of each of the last 12 months",
    "",
    "# Add more targets by copying the block:",
    "# [[target]]",
    "# name = \"offsite\"",
    "# host = \"offsite.example.net\"",
    "# user = \"vemil\"",
    "# dest = \"/srv/backups\"",
    "# sources = [\"/home/vemil/documents\"]",
    "",
    "# rclone backend (cloud, FTP, SMB, WebDAV ...). First run `rclone config` to",
    "# create a remote, then set backend = \"rclone\" and host = the remote name.",
    "# Works with e.g. ftp, sftp, smb, webdav, s3, drive, b2, ...",
    "# [[target]]",
    "# name = \"cloud\"",
    "# backend = \"rclone\"",
    "# host = \"myremote\"       # rclone remote (empty = local path)",
    "# dest = \"backups\"        # path within the remote",
    "# sources = [\"/home/vemil/documents\"]",
    "#",
    "# [target.retention]",
    "# keep_last = 7",
    "# keep_monthly = 6",
    "",
    "# FTP backend (credentials in the config, no rclone config needed):",
    "# [[target]]",
    "# name = \"ftp\"",
    "# backend = \"ftp\"",
    "# host = \"ftp.example.com\"",
    "# user = \"vemil\"",
    "# password = \"...\"        # stored in plain text — chmod 600 quorvel.toml",
    "# port = 21",
    "# dest = \"backups\"",
    "# sources = [\"/home/vemil/documents\"]",
});

}  // namespace

// Each entry, the empty ones included, becomes one line, so an empty entry yields a blank line;
// the first three entries, for example, give a heading, a hint and a blank line.
std::string example_config_text() {
    std::string out;
    // The views point at string literals with static storage, so taking each view by value is
    // cheap and never dangles.
    for (const auto line : k_lines) {
        out += line;
        // CR LF is appended on every platform instead of a plain newline, so the bytes are the
        // same wherever the text is built; the last line gets it too, so the text ends in a line
        // break.
        out += "\r\n";
    }
    // Each call assembles the text afresh from the array.
    return out;
}

}  // namespace quorvel
