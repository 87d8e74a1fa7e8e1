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

}  // namespace quorvel::config
