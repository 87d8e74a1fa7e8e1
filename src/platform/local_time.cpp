/*
 * POSIX form of local_tm: localtime_r fills a caller-owned struct instead of sharing static
 * storage.
 */
#include <time.h>

#include "platform/local_time.hpp"

namespace quorvel::platform {

std::tm local_tm(std::chrono::sys_seconds moment) {
    const std::time_t t = std::chrono::system_clock::to_time_t(moment);
    std::tm local{};
    localtime_r(&t, &local);
    return local;
}

}  // namespace quorvel::platform
