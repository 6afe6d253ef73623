#ifndef BASE_CONDITION_VARIABLE_H_
#define BASE_CONDITION_VARIABLE_H_

#include <pthread.h>

#include "base/lock.h"
#include "base/time.h"

// A condition variable bound to one Lock, with time-outs on the monotonic
// clock. Wait and TimedWait must be called with the lock held; Signal and
// Broadcast from any thread, with or without it. An error of the pthread
// calls beneath (a misuse) stops the program.
namespace base {

class ConditionVariable {
 public:
  explicit ConditionVariable(Lock* user_lock);
  ~ConditionVariable();
  ConditionVariable(const ConditionVariable&) = delete;
  ConditionVariable& operator=(const ConditionVariable&) = delete;

  void Wait();
  // Waits at most `max_time`; spurious wake-ups are possible.
  void TimedWait(TimeDelta max_time);
  void Signal();
  void Broadcast();

 private:
  pthread_mutex_t* const user_mutex_;
  pthread_cond_t condition_;
};

}  // namespace base

#endif  // BASE_CONDITION_VARIABLE_H_
