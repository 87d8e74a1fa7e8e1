#pragma once
// A helper thread that calls a function at a fixed interval while its owner
// works, and stops (waiting for a call in progress) when told or destroyed.
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace quorvel::platform {

class Heartbeat {
public:
    // The first call comes one interval after the start.
    Heartbeat(std::chrono::milliseconds interval, std::function<void()> beat);
    ~Heartbeat();
    Heartbeat(const Heartbeat&) = delete;
    Heartbeat& operator=(const Heartbeat&) = delete;
    Heartbeat(Heartbeat&&) = delete;
    Heartbeat& operator=(Heartbeat&&) = delete;

    // No call starts after this returns; one in progress is waited for.
    void stop();

private:
    void loop();

    std::chrono::milliseconds interval_;
    std::function<void()> beat_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stopping_ = false;
    std::thread thread_;
};

}  // namespace quorvel::platform
