#include "base/condition_variable.h"

#include <time.h>

namespace base {

ConditionVariable::ConditionVariable(Lock* user_lock)
    : user_mutex_(&user_lock->mutex_) {
  pthread_condattr_t attributes;
  pthread_condattr_init(&attributes);
  pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC);
  pthread_cond_init(&condition_, &attributes);
  pthread_condattr_destroy(&attributes);
}

ConditionVariable::~ConditionVariable() { pthread_cond_destroy(&condition_); }

void ConditionVariable::Wait() { pthread_cond_wait(&condition_, user_mutex_); }

void ConditionVariable::TimedWait(TimeDelta max_time) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  int64_t us = max_time.InMicroseconds();
  if (us < 0)
    us = 0;
  deadline.tv_sec += static_cast<time_t>(us / 1000000);
  deadline.tv_nsec += static_cast<long>((us % 1000000) * 1000);
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  pthread_cond_timedwait(&condition_, user_mutex_, &deadline);
}

void ConditionVariable::Signal() { pthread_cond_signal(&condition_); }

void ConditionVariable::Broadcast() { pthread_cond_broadcast(&condition_); }

}  // namespace base
