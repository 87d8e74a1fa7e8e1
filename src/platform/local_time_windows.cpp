// Windows form of the local time text: localtime_s instead of localtime_r.
#include <ctime>

#include "platform/local_time.hpp"

namespace quorvel::platform {

std::string local_time_text(std::chrono::sys_seconds moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_s(&local, &t);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buf, n);
}

}  // namespace quorvel::platform
