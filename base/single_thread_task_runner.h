#ifndef BASE_SINGLE_THREAD_TASK_RUNNER_H_
#define BASE_SINGLE_THREAD_TASK_RUNNER_H_

#include <memory>

#include "base/callback.h"
#include "base/location.h"

// Posts tasks to one thread, which runs them one at a time in posting
// order. Held by counted reference (std::shared_ptr); any thread may post.
// A post to a runner whose thread has stopped is refused (false).
namespace base {

namespace internal {
class TaskQueue;
}

class SingleThreadTaskRunner
    : public std::enable_shared_from_this<SingleThreadTaskRunner> {
 public:
  virtual ~SingleThreadTaskRunner();

  bool PostTask(const Location& from_here, OnceClosure task);

  // Runs `task` here, then `reply` on the runner of the posting thread.
  // False when the posting thread runs no tasks or this runner refuses.
  // A reply whose origin has stopped meanwhile is destroyed unrun.
  bool PostTaskAndReply(const Location& from_here, OnceClosure task, OnceClosure reply);

  bool RunsTasksInCurrentSequence() const;

  // The runner of the calling thread, or null when it runs no tasks.
  static std::shared_ptr<SingleThreadTaskRunner> GetCurrent();

 protected:
  explicit SingleThreadTaskRunner(std::shared_ptr<internal::TaskQueue> queue);
  internal::TaskQueue& queue() const { return *queue_; }

 private:
  friend class RunnerExit;
  const std::shared_ptr<internal::TaskQueue> queue_;
};

namespace internal {
// Called by the thread that runs `queue`, before its first task.
void BindRunnerToCurrentThread(std::weak_ptr<SingleThreadTaskRunner> runner,
                               const TaskQueue* queue);
// The queue the calling thread runs, or null.
const TaskQueue* CurrentTaskQueue();
}  // namespace internal

}  // namespace base

#endif  // BASE_SINGLE_THREAD_TASK_RUNNER_H_
