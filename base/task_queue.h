#ifndef BASE_TASK_QUEUE_H_
#define BASE_TASK_QUEUE_H_

#include <atomic>
#include <vector>

#include "base/callback.h"
#include "base/condition_variable.h"
#include "base/lock.h"

// The first-in, first-out queue behind every task-running thread. Any
// thread may Post(); one thread calls Run(), which takes the whole queue at
// once and runs it outside the lock. An idle runner spins briefly, then
// parks; a post wakes it only when it finds it parked. Close() refuses
// further posts; Run() then finishes every task already queued and returns.
// Abandon() refuses further posts too, but hands back what is queued, and
// Run() returns after the task it is running (the process is ending).
namespace base::internal {

class TaskQueue {
 public:
  TaskQueue() = default;
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // False (and the task destroyed) once the queue is closed.
  bool Post(OnceClosure task);
  void Close();
  // The queued tasks, counted as dropped, for the caller to destroy;
  // later calls give none.
  std::vector<OnceClosure> Abandon();
  void Run();

 private:
  Lock lock_;
  ConditionVariable wake_{&lock_};
  std::vector<OnceClosure> incoming_;   // guarded by lock_
  bool closed_ = false;                 // guarded by lock_
  bool sleeping_ = false;               // guarded by lock_
  std::atomic<bool> has_work_{false};   // written under lock_, read while spinning
  std::atomic<bool> abandoned_{false};  // written under lock_, read between tasks
};

}  // namespace base::internal

#endif  // BASE_TASK_QUEUE_H_
