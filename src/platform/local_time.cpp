#include "platform/local_time.hpp"

#include <time.h>

#include <ctime>

namespace quorvel::platform {

std::string local_time_text(std::chrono::sys_seconds moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&t, &local);
    char buf[32];
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buf, n);
}

}  // namespace quorvel::platform
