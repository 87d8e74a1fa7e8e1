#include "platform/heartbeat.hpp"

#include <utility>

#include "platform/signals.hpp"

namespace quorvel::platform {

Heartbeat::Heartbeat(std::chrono::milliseconds interval, std::function<void()> beat)
    : interval_(interval), beat_(std::move(beat)), thread_([this] { loop(); }) {}

Heartbeat::~Heartbeat() {
    stop();
}

void Heartbeat::stop() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void Heartbeat::loop() {
    // Ctrl-C and the stop signals belong to the thread that runs the steps.
    keep_stop_signals_away();
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, interval_, [this] { return stopping_; })) {
        lock.unlock();
        beat_();
        lock.lock();
    }
}

}  // namespace quorvel::platform
