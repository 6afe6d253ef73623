/*
 * Forwards posts to a runner's TaskQueue and remembers, per thread, which runner and queue that
 * thread serves. BindRunnerToCurrentThread must set both before the first task, because
 * GetCurrent, CurrentTaskQueue and RunsTasksInCurrentSequence rely on them.
 */
#include "base/single_thread_task_runner.h"

#include "base/task_queue.h"

namespace base {
namespace {
// Weak, so that a thread does not keep its own runner alive; GetCurrent gives null once the last
// strong reference is gone, even while queued tasks still run.
thread_local std::weak_ptr<SingleThreadTaskRunner> t_current_runner;
thread_local const internal::TaskQueue* t_current_queue = nullptr;
}  // namespace

SingleThreadTaskRunner::SingleThreadTaskRunner(std::shared_ptr<internal::TaskQueue> queue)
    : queue_(std::move(queue)) {}

SingleThreadTaskRunner::~SingleThreadTaskRunner() = default;

bool SingleThreadTaskRunner::PostTask(const Location& /*from_here*/, OnceClosure task) {
  return queue_->Post(std::move(task));
}

bool SingleThreadTaskRunner::PostTaskAndReply(const Location& from_here, OnceClosure task,
                                              OnceClosure reply) {
  std::shared_ptr<SingleThreadTaskRunner> origin = GetCurrent();
  if (!origin)
    return false;
  // Run() destroys the task before the reply is posted, so its bound copies are gone when the
  // reply runs. The wrapper holds origin strongly, keeping that runner alive until then.
  return PostTask(from_here, [task = std::move(task), reply = std::move(reply),
                              origin = std::move(origin), from_here]() mutable {
    std::move(task).Run();
    origin->PostTask(from_here, std::move(reply));
  });
}

bool SingleThreadTaskRunner::RunsTasksInCurrentSequence() const {
  return t_current_queue == queue_.get();
}

std::shared_ptr<SingleThreadTaskRunner> SingleThreadTaskRunner::GetCurrent() {
  return t_current_runner.lock();
}

const internal::TaskQueue* internal::CurrentTaskQueue() { return t_current_queue; }

void internal::BindRunnerToCurrentThread(std::weak_ptr<SingleThreadTaskRunner> runner,
                                         const TaskQueue* queue) {
  t_current_runner = std::move(runner);
  t_current_queue = queue;
}

}  // namespace base
