#ifndef BASE_WAITABLE_EVENT_H_
#define BASE_WAITABLE_EVENT_H_

#include <atomic>

#include "base/condition_variable.h"
#include "base/lock.h"
#include "base/time.h"

// An event that one thread signals and another waits for. With automatic
// reset a returning wait consumes the signal; signals while already
// signalled are not counted. Time-outs run on the monotonic clock; a waiter
// spins only as long as its thread's SpinWait allows, then parks, and
// Signal() makes a system call only for a parked waiter. Any thread may
// signal or wait; a waiter may destroy the event as soon as its wait has
// returned, since Signal() touches nothing after it releases the event's
// lock.
namespace base {

class WaitableEvent {
 public:
  enum class ResetPolicy { MANUAL, AUTOMATIC };
  enum class InitialState { SIGNALED, NOT_SIGNALED };

  WaitableEvent(ResetPolicy reset_policy, InitialState initial_state);
  WaitableEvent(const WaitableEvent&) = delete;
  WaitableEvent& operator=(const WaitableEvent&) = delete;

  void Signal();
  void Reset();
  bool IsSignaled();
  void Wait();
  // True when signalled within `max_time`; zero or less checks once.
  bool TimedWait(TimeDelta max_time);

 private:
  bool ConsumeLocked();

  const bool manual_;
  Lock lock_;
  ConditionVariable cv_{&lock_};
  std::atomic<bool> signaled_;  // written under lock_, read while spinning
};

}  // namespace base

#endif  // BASE_WAITABLE_EVENT_H_
