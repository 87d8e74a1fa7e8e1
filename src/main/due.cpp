#include "main/due.hpp"

#include "services/history_read.hpp"

namespace quorvel {

Result<std::vector<TargetRef>> due_targets(const config::Config& config, const std::vector<TargetRef>& selected,
                                           const std::string& config_path, schedule::LocalTime now) {
    auto history = services::read_history(config_path);
    if (!history) return fail(std::move(history.error()));
    std::vector<TargetRef> due;
    for (const TargetRef& ref : selected) {
        const config::Target& target = ref.get();
        std::optional<schedule::LocalTime> last_success;
        if (const auto it = history->find(target.name); it != history->end()) {
            if (const auto& success = it->second.last_success) last_success = schedule::parse_local_time(success->time);
        }
        if (schedule::is_due(schedule::schedules_of(config, target.name), last_success, now)) due.push_back(ref);
    }
    return due;
}

}  // namespace quorvel
