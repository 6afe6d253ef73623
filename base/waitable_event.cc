/*
 * Signalling sets a flag under the lock and wakes waiters on the condition variable. Both waits
 * first watch the flag without the lock, then take the lock to recheck it, sleep while it is clear
 * and consume it.
 */
#include "base/waitable_event.h"

#include <time.h>

#include "base/spin_wait.h"
#include "base/task_queue.h"

namespace base {
namespace {
int64_t MonotonicUs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}
}  // namespace

WaitableEvent::WaitableEvent(ResetPolicy reset_policy, InitialState initial_state)
    : manual_(reset_policy == ResetPolicy::MANUAL),
      signaled_(initial_state == InitialState::SIGNALED) {}

void WaitableEvent::Signal() {
  AutoLock hold(lock_);
  signaled_ = true;
  // Wake under the lock: once it is released the waiter may free us.
  if (manual_)
    cv_.Broadcast();
  else
    cv_.Signal();
}

void WaitableEvent::Reset() {
  AutoLock hold(lock_);
  signaled_ = false;
}

bool WaitableEvent::IsSignaled() {
  AutoLock hold(lock_);
  return ConsumeLocked();
}

// Needs lock_ held, so that with automatic reset one signal satisfies a single waiter.
bool WaitableEvent::ConsumeLocked() {
  if (!signaled_)
    return false;
  if (!manual_)
    signaled_ = false;
  return true;
}

void WaitableEvent::Wait() {
  // Consumers whose wake-up this thread has put off are woken first: the signal awaited may depend
  // on them.
  internal::WakeDeferredConsumers();
  internal::SpinWait& spin = internal::ThisThreadSpinWait();
  const bool caught =
      spin.Spin([this] { return signaled_.load(std::memory_order_acquire); });
  // Needed even after a successful spin: another waiter may have consumed the signal meanwhile.
  AutoLock hold(lock_);
  while (!signaled_)
    cv_.Wait();
  if (!caught)
    spin.Parked();
  ConsumeLocked();
}

bool WaitableEvent::TimedWait(TimeDelta max_time) {
  internal::WakeDeferredConsumers();
  internal::SpinWait& spin = internal::ThisThreadSpinWait();
  // A wait shorter than the window would only spin; it checks, then parks,
  // and teaches the window nothing.
  const bool spins = max_time.InMicroseconds() > spin.window().count() / 1000;
  // Without a spin, caught counts as true, so Parked() is skipped below.
  const bool caught =
      !spins || spin.Spin([this] { return signaled_.load(std::memory_order_acquire); });
  AutoLock hold(lock_);
  const int64_t deadline = MonotonicUs() + max_time.InMicroseconds();
  while (!signaled_) {
    // Recomputed after each wake-up: of 5000 us, waking after 2000 leaves 3000.
    const int64_t left = deadline - MonotonicUs();
    if (left <= 0)
      break;
    cv_.TimedWait(TimeDelta::FromMicroseconds(left));
  }
  if (!caught)
    spin.Parked();
  return ConsumeLocked();
}

}  // namespace base
