#ifndef TESTS_SUPPORT_WAIT_H_
#define TESTS_SUPPORT_WAIT_H_

#include <chrono>

#include "base/condition_variable.h"
#include "base/time.h"

namespace ykbus_test {

// Waits on `changed` (its lock held by the caller) until `done()` holds or
// `timeout` passes; returns done().
template <typename Predicate>
bool WaitUntil(base::ConditionVariable& changed, std::chrono::milliseconds timeout,
               Predicate done) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    auto left = deadline - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero())
      return done();
    changed.TimedWait(base::TimeDelta::FromMicroseconds(
        std::chrono::duration_cast<std::chrono::microseconds>(left).count()));
  }
  return true;
}

}  // namespace ykbus_test

#endif  // TESTS_SUPPORT_WAIT_H_
