/*
 * Builds the text of preflight check lines from what other programs answered: ssh's standard
 * error, the remote destination check, a source's state, an rclone destination's state, an ftp
 * target's settings and a certificate file's readability. Most functions return a CheckLine that
 * pairs pass or fail with its text, and check_line adds the mark in front. Functions that return
 * an optional return nothing when there is nothing to report.
 */
#include "destination/verify_checks.hpp"

#include "config/backends.hpp"
#include "platform/loopback.hpp"
#include "platform/text.hpp"

namespace quorvel {

std::string check_line(const CheckLine& check) {
    return std::string(check.ok ? "  ✓ " : "  ✗ ") + check.text;
}

std::string login_failure_reason(std::string_view ssh_stderr) {
    // For example, a standard error of "  Permission denied (publickey).\nmore" gives "Permission
    // denied (publickey).".
    const std::string decoded = text::decode_lossy(ssh_stderr);
    // No line at all (nothing written) reads as a plain failure; a first line
    // that is only white space is shown as it trims, like any other.
    if (decoded.empty()) return "failed";
    return std::string(text::trim(text::first_line(decoded)));
}

namespace {

// The folder a missing destination would be made in, as the server's dirname
// gives it.
std::string parent_folder(std::string_view dest) {
    // Worked examples: "/srv/backup/" is stripped to "/srv/backup", whose last slash gives "/srv".
    // "/backup" has its slash at 0, giving "/". "backup" has no slash, giving ".". "/srv//backup"
    // cuts to "/srv/", and stripping that again gives "/srv".
    const std::string_view path = text::strip_trailing_slashes(dest);
    const auto slash = path.rfind('/');
    if (slash == std::string_view::npos) return ".";
    return slash == 0 ? "/" : std::string(text::strip_trailing_slashes(path.substr(0, slash)));
}

}  // namespace

CheckLine destination_check(std::string_view answer, const std::string& dest, const std::string& user) {
    // Only these exact words are recognised. Any other text, with different case or extra words,
    // falls to the generic lines at the end.
    if (answer == "writable") return {true, "dest writable: " + dest};
    if (answer == "parent-writable") return {true, "dest will be created: " + dest};
    if (answer == "readonly") return {false, "dest not writable: " + dest};
    if (answer == "no-access") {
        // An empty user means ssh chose the login, so the text names "the ssh user" instead.
        const std::string who = user.empty() ? "the ssh user" : user;
        const std::string parent = parent_folder(dest);
        return {false, "dest not accessible: " + who + " cannot create " + dest + " (" + parent +
                           " is missing or not writable for " + who + ") — create it on the server and give " + who +
                           " write access to it"};
    }
    // Kept apart from the generic line so an empty answer does not show as empty parentheses.
    if (answer.empty()) return {false, "dest not accessible: " + dest + " (the server gave no answer)"};
    // An unrecognised answer is shown word for word, so the server's own text reaches the user.
    return {false, "dest not accessible (" + std::string(answer) + "): " + dest};
}

CheckLine source_check(const std::string& path, const snapshots::SourceStatus& status, bool allow_empty) {
    using snapshots::SourceState;
    switch (status.state) {
        case SourceState::Ready:
            break;
        case SourceState::Missing:
            return {false, "source " + path + " not found"};
        case SourceState::Empty:
            // An allowed empty folder breaks out of the switch and gets the ✓ line, like Ready.
            if (allow_empty) break;
            return {false, "source " + path + " is empty — is the disk or share mounted?"};
        case SourceState::Unreadable:
            return {false, "source " + path + " cannot be read (" + status.reason + ")"};
    }
    return {true, "source " + path};
}

std::optional<CheckLine> rclone_destination_problem(const rclone::DestinationState& state, const std::string& remote) {
    using Kind = rclone::DestinationState::Kind;
    switch (state.kind) {
        case Kind::Readable:
        case Kind::WillBeCreated:
            return std::nullopt;
        case Kind::BelowFile:
            return CheckLine{false, "dest not writable: " + remote + " (" + state.where + " is not a folder)"};
        case Kind::Unreadable:
            return CheckLine{false, "dest not accessible (" + state.reason + "): " + remote};
    }
    return std::nullopt;
}

std::optional<std::string> plain_ftp_warning(const config::Target& target) {
    // The warning applies only to backends whose row reads the FtpTls key and only when it is Off.
    // Any TLS mode, or any other backend, gives nothing.
    if (!config::backend_row(target.backend).reads.has(config::BackendKey::FtpTls) ||
        target.ftp_tls != config::FtpTls::Off)
        return std::nullopt;
    // A loopback host is skipped because its traffic stays on this machine.
    if (platform::is_loopback_host(target.host)) return std::nullopt;
    // The host is trimmed only for the text; the check above uses it as configured.
    return "  warning: FTP to " + std::string(text::trim(target.host)) +
           " sends the password and the files unencrypted — set ftp_tls = \"explicit\" (or \"implicit\") if the "
           "server offers TLS";
}

CheckLine trusted_certificate_check(const std::string& path, const Status& readable) {
    // A truthy Status means the file could be read; otherwise its error chain becomes the reason.
    if (readable) return {true, "trusted TLS certificate: " + path};
    return {false, "trusted TLS certificate cannot be read: " + path + ": " + readable.error().chain()};
}

CheckLine companion_missing(const std::string& folder) {
    return {false, "quorvel-ssh not found (it belongs beside quorvel in " + folder +
                       ") — rsync needs it for every backup of this target; reinstall Quorvel"};
}

}  // namespace quorvel
