/*
 * Asks the runner's shared queue whether its Run() has ended.
 */
#include "base/runner_exit.h"

#include <chrono>

#include "base/task_queue.h"

namespace base {

RunnerExit::RunnerExit(const SingleThreadTaskRunner& runner) : queue_(runner.queue_) {}

bool RunnerExit::HasLeft() const {
  // The clock's epoch has already passed, so this never blocks.
  return queue_->WaitUntilLeft(std::chrono::steady_clock::time_point());
}

void RunnerExit::Wait() const { queue_->WaitUntilLeft(); }

}  // namespace base
