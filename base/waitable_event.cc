#include "base/waitable_event.h"

#include <chrono>

namespace base {

WaitableEvent::WaitableEvent(ResetPolicy reset_policy, InitialState initial_state)
    : manual_(reset_policy == ResetPolicy::MANUAL),
      signaled_(initial_state == InitialState::SIGNALED) {}

void WaitableEvent::Signal() {
  std::lock_guard<std::mutex> hold(mutex_);
  signaled_ = true;
  // Notify under the lock: once it is released the waiter may free us.
  if (manual_)
    cv_.notify_all();
  else
    cv_.notify_one();
}

void WaitableEvent::Reset() {
  std::lock_guard<std::mutex> hold(mutex_);
  signaled_ = false;
}

bool WaitableEvent::IsSignaled() {
  std::lock_guard<std::mutex> hold(mutex_);
  return ConsumeLocked();
}

bool WaitableEvent::ConsumeLocked() {
  if (!signaled_)
    return false;
  if (!manual_)
    signaled_ = false;
  return true;
}

void WaitableEvent::Wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  cv_.wait(hold, [this] { return signaled_; });
  ConsumeLocked();
}

bool WaitableEvent::TimedWait(TimeDelta max_time) {
  std::unique_lock<std::mutex> hold(mutex_);
  if (max_time.InMicroseconds() <= 0)
    return ConsumeLocked();
  auto deadline = std::chrono::steady_clock::now() +
                  std::chrono::microseconds(max_time.InMicroseconds());
  if (!cv_.wait_until(hold, deadline, [this] { return signaled_; }))
    return false;
  return ConsumeLocked();
}

}  // namespace base
