#include "services/notify.hpp"

#include "platform/process.hpp"

namespace quorvel::services {

std::vector<std::string> notify_args(const std::string& target_name, bool ok, const std::string& detail) {
    if (ok) return {"-a", "Quorvel", "-u", "normal", "-i", "quorvel", "Backup complete — " + target_name, detail};
    return {"-a", "Quorvel", "-u", "critical", "-i", "dialog-error", "Backup failed — " + target_name, detail};
}

void notify_desktop(const std::string& target_name, bool ok, const std::string& detail) {
    const platform::Streams streams{platform::Input::Inherit, {}, platform::Output::Discard, platform::Output::Discard};
    (void)platform::run({"notify-send", notify_args(target_name, ok, detail), {}}, streams);
}

}  // namespace quorvel::services
