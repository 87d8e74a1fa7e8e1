#include "config/model.hpp"

namespace quorvel::config {

std::string_view variant_name(Backend b) {
    switch (b) {
        case Backend::Ssh:
            return "Ssh";
        case Backend::Rclone:
            return "Rclone";
        case Backend::Ftp:
            return "Ftp";
    }
    return "Ssh";
}

std::string_view file_name(Backend b) {
    switch (b) {
        case Backend::Ssh:
            return "ssh";
        case Backend::Rclone:
            return "rclone";
        case Backend::Ftp:
            return "ftp";
    }
    return "ssh";
}

std::optional<Backend> backend_named(std::string_view name) {
    for (const Backend b : {Backend::Ssh, Backend::Rclone, Backend::Ftp}) {
        if (name == file_name(b)) return b;
    }
    return std::nullopt;
}

std::string_view file_name(FtpTls mode) {
    switch (mode) {
        case FtpTls::Off:
            return "off";
        case FtpTls::Explicit:
            return "explicit";
        case FtpTls::Implicit:
            return "implicit";
    }
    return "off";
}

std::optional<FtpTls> ftp_tls_named(std::string_view name) {
    for (const FtpTls mode : {FtpTls::Off, FtpTls::Explicit, FtpTls::Implicit}) {
        if (name == file_name(mode)) return mode;
    }
    return std::nullopt;
}

}  // namespace quorvel::config
