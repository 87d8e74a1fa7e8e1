// Windows form of the local time: localtime_s instead of localtime_r.
#include "platform/local_time.hpp"

namespace quorvel::platform {

std::tm local_tm(std::chrono::sys_seconds moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_s(&local, &t);
    return local;
}

}  // namespace quorvel::platform
