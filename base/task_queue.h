#ifndef BASE_TASK_QUEUE_H_
#define BASE_TASK_QUEUE_H_

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

#include "base/callback.h"
#include "base/condition_variable.h"
#include "base/lock.h"

// The first-in, first-out queue behind every task-running thread. Any
// thread may Post(); one thread calls Run(), which takes the whole queue at
// once and runs it outside the lock. An idle runner spins only as long as
// its thread's SpinWait allows (often not at all), then parks; a post wakes
// it only when it finds it parked. Close() refuses further posts; Run()
// then finishes every task already queued and returns.
// Abandon() refuses further posts too, but hands back what is queued, and
// Run() returns after the task it is running (the process is ending).
//
// A queue made with `coalesce_wakes` lets its own tasks put off waking the
// consumers they post to: each consumer found parked is woken once, when
// the batch ends or kMaxWakeDelay after the first wake was put off, and
// before the thread waits on a base event. Posting from such a thread costs
// one system call per consumer and batch instead of one per task; it suits
// only a thread whose tasks never block on another thread. Always held by
// std::shared_ptr.
namespace base::internal {

inline constexpr std::chrono::microseconds kMaxWakeDelay{1000};

class TaskQueue : public std::enable_shared_from_this<TaskQueue> {
 public:
  explicit TaskQueue(bool coalesce_wakes = false) : coalesce_wakes_(coalesce_wakes) {}
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  // False (and the task destroyed) once the queue is closed.
  bool Post(OnceClosure task);
  void Close();
  // The queued tasks, counted as dropped, for the caller to destroy;
  // later calls give none.
  std::vector<OnceClosure> Abandon();
  void Run();
  // Whether Run() has returned by `deadline`: for a thread that is no
  // longer joined.
  bool WaitUntilLeft(std::chrono::steady_clock::time_point deadline =
                         std::chrono::steady_clock::time_point::max());

  // True while Run() is parked waiting for work.
  bool parked_for_testing() {
    AutoLock hold(lock_);
    return sleeping_;
  }

 private:
  friend class DeferredWakes;
  void Wake();
  void MarkLeft();

  const bool coalesce_wakes_;
  Lock lock_;
  ConditionVariable wake_{&lock_};
  std::vector<OnceClosure> incoming_;  // guarded by lock_
  bool closed_ = false;                // guarded by lock_
  bool sleeping_ = false;              // guarded by lock_
  bool left_ = false;                  // guarded by lock_
  ConditionVariable left_cv_{&lock_};
  std::atomic<bool> has_work_{false};   // written under lock_, read while spinning
  std::atomic<bool> abandoned_{false};  // written under lock_, read between tasks
};

// Wakes every consumer whose wake the calling thread has put off; nothing
// on a thread that puts off none. Called before a thread blocks.
void WakeDeferredConsumers();

}  // namespace base::internal

#endif  // BASE_TASK_QUEUE_H_
