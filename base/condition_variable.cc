/*
 * Wraps a pthread condition variable tied to a Lock's mutex and turns relative time-outs into
 * absolute deadlines. Only a pointer to the mutex is kept, so the Lock must outlive this object.
 */
#include "base/condition_variable.h"

#include <errno.h>
#include <time.h>

#include "base/posix_check.h"

namespace base {

ConditionVariable::ConditionVariable(Lock* user_lock) : user_mutex_(&user_lock->mutex_) {
  pthread_condattr_t attributes;
  internal::PosixCheck(pthread_condattr_init(&attributes), "pthread_condattr_init");
  // pthread measures the deadline against the clock set here, so it must be the one TimedWait
  // reads.
  internal::PosixCheck(pthread_condattr_setclock(&attributes, CLOCK_MONOTONIC),
                       "pthread_condattr_setclock");
  internal::PosixCheck(pthread_cond_init(&condition_, &attributes), "pthread_cond_init");
  internal::PosixCheck(pthread_condattr_destroy(&attributes), "pthread_condattr_destroy");
}

ConditionVariable::~ConditionVariable() {
  internal::PosixCheck(pthread_cond_destroy(&condition_), "pthread_cond_destroy");
}

void ConditionVariable::Wait() {
  internal::PosixCheck(pthread_cond_wait(&condition_, user_mutex_), "pthread_cond_wait");
}

void ConditionVariable::TimedWait(TimeDelta max_time) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  int64_t us = max_time.InMicroseconds();
  if (us < 0)
    us = 0;
  deadline.tv_sec += static_cast<time_t>(us / 1000000);
  deadline.tv_nsec += static_cast<long>((us % 1000000) * 1000);
  // One carry suffices, as both parts are below a second: 700000000 ns plus 500000000 ns from a
  // 1500000 us wait becomes one more second and 200000000 ns.
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  const int result = pthread_cond_timedwait(&condition_, user_mutex_, &deadline);
  // A time-out returns just like a wake-up, so callers must test their condition again.
  if (result != ETIMEDOUT)
    internal::PosixCheck(result, "pthread_cond_timedwait");
}

void ConditionVariable::Signal() {
  internal::PosixCheck(pthread_cond_signal(&condition_), "pthread_cond_signal");
}

void ConditionVariable::Broadcast() {
  internal::PosixCheck(pthread_cond_broadcast(&condition_), "pthread_cond_broadcast");
}

}  // namespace base
