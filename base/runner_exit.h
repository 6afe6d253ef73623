#ifndef BASE_RUNNER_EXIT_H_
#define BASE_RUNNER_EXIT_H_

#include <memory>

#include "base/single_thread_task_runner.h"

// Tells when a runner's thread has left its loop: the runner was released
// and every task it had taken has run (or the process end dropped them).
// It holds the thread's queue, not the runner, so it keeps no runner open
// and its thread ends as it would without it. Any thread may copy it, test
// it or wait on it; a thread must not wait for its own runner's exit.
namespace base {

namespace internal {
class TaskQueue;
}

class RunnerExit {
 public:
  explicit RunnerExit(const SingleThreadTaskRunner& runner);

  bool HasLeft() const;
  void Wait() const;

 private:
  std::shared_ptr<internal::TaskQueue> queue_;
};

}  // namespace base

#endif  // BASE_RUNNER_EXIT_H_
