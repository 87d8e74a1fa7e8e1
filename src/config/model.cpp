/*
 * Spells the FtpTls modes for the file and reads them back. ftp_tls_named tries each mode against
 * file_name, so the two spellings cannot drift apart and matching is exact.
 */
#include "config/model.hpp"

namespace quorvel::config {

std::string_view file_name(FtpTls mode) {
    switch (mode) {
        case FtpTls::Off:
            return "off";
        case FtpTls::Explicit:
            return "explicit";
        case FtpTls::Implicit:
            return "implicit";
    }
    // Reached only for a value cast in from outside the enum.
    return "off";
}

std::optional<FtpTls> ftp_tls_named(std::string_view name) {
    for (const FtpTls mode : {FtpTls::Off, FtpTls::Explicit, FtpTls::Implicit}) {
        if (name == file_name(mode)) return mode;
    }
    return std::nullopt;
}

}  // namespace quorvel::config
