// `verify` of an rclone or ftp target: sources, the rclone tool and the
// destination, in that order.
#include "config/backends.hpp"
#include "destination/preflight.hpp"
#include "destination/rclone_destination.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "rclone/addressing.hpp"
#include "rclone/dest_check.hpp"

namespace quorvel::destination {

namespace {

// Only a destination that cannot work adds a line.
bool check_rclone_destination(Checks& checks, const config::Target& target) {
    const auto problem = rclone_destination_problem(rclone::inspect_destination(target), rclone::remote_path(target));
    if (!problem) return true;
    return checks.report("destination", *problem);
}

// The file of certificates an ftp target trusts, when it names one.
bool check_trusted_certificate(Checks& checks, const config::Target& target) {
    if (!config::backend_row(target.backend).reads.has(config::BackendKey::FtpTlsCa) ||
        target.ftp_tls == config::FtpTls::Off || !target.ftp_tls_ca)
        return true;
    const std::string path = platform::expand_home(*target.ftp_tls_ca);
    Status readable;
    if (auto bytes = platform::read_file(path); !bytes) readable = fail(std::move(bytes.error()));
    return checks.report("certificate", trusted_certificate_check(path, readable));
}

}  // namespace

bool RcloneDestination::verify(Checks& checks) {
    if (const auto warning = plain_ftp_warning(target())) out::err_line(*warning);
    const bool sources_ok = check_sources(checks, target());
    auto version = platform::run({"rclone", {"version"}, {}}, platform::collected());
    const bool installed = version && version->status.success();
    if (!installed) {
        checks.report("rclone", {false, "rclone not installed (" + std::string(k_rclone_install_hint) + ")"});
        return false;
    }
    checks.report("rclone", {true, "rclone backend → " + rclone::remote_path(target())});
    const bool certificate_ok = check_trusted_certificate(checks, target());
    return check_rclone_destination(checks, target()) && certificate_ok && sources_ok;
}

}  // namespace quorvel::destination
