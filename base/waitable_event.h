#ifndef BASE_WAITABLE_EVENT_H_
#define BASE_WAITABLE_EVENT_H_

#include <condition_variable>
#include <mutex>

#include "base/time.h"

// An event that one thread signals and another waits for. With automatic
// reset a returning wait consumes the signal; signals while already
// signalled are not counted. Time-outs run on the steady clock. Any thread
// may signal or wait; a waiter may destroy the event as soon as its wait
// has returned, since Signal() touches nothing after it releases the event.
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
  std::mutex mutex_;
  std::condition_variable cv_;
  bool signaled_;
};

}  // namespace base

#endif  // BASE_WAITABLE_EVENT_H_
