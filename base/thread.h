#ifndef BASE_THREAD_H_
#define BASE_THREAD_H_

#include <pthread.h>

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "base/lock.h"
#include "base/process_end.h"
#include "base/single_thread_task_runner.h"

namespace base {

// The loop types callers name. Every thread here runs one task queue,
// whatever type it is given.
class MessageLoop {
 public:
  enum Type { TYPE_DEFAULT, TYPE_UI, TYPE_IO };
};

// REALTIME_AUDIO asks for round-robin real-time scheduling and, where that
// is not granted, a nice value of -10; every other value keeps the default.
enum class ThreadPriority { BACKGROUND, NORMAL, DISPLAY, REALTIME_AUDIO };

// A named thread that runs posted tasks one at a time, in posting order.
// Start/Stop belong to the owning thread; task_runner() may be read from
// any thread. Stop() lets every task already posted run, ends the loop and
// joins; afterwards the thread has no task runner and posts through a runner
// taken earlier are refused. A thread that is not running is left alone.
class Thread {
 public:
  struct Options {
    MessageLoop::Type message_loop_type = MessageLoop::TYPE_DEFAULT;  // ignored
    size_t stack_size = 0;  // 0: the platform's default; else at least PTHREAD_STACK_MIN
    ThreadPriority priority = ThreadPriority::NORMAL;
    bool joinable = true;  // ignored: always joinable, so that Stop() can join
    // The thread's tasks put off waking the consumers they post to until
    // their batch ends (see TaskQueue): for a thread whose tasks never
    // block on another thread.
    bool coalesce_wakes = false;
  };

  explicit Thread(const std::string& name);
  ~Thread();  // Stop()
  Thread(const Thread&) = delete;
  Thread& operator=(const Thread&) = delete;

  // False when already running, or when the thread cannot start for want
  // of resources.
  bool Start();
  bool StartWithOptions(const Options& options);
  void Stop();
  // The process end's stop: what is queued is dropped, the running task
  // finishes, and the thread is joined if it ends by `deadline`. False when
  // it is the calling thread or is still in its task then; it is then
  // detached and left running, and a later Stop() or StopBefore() waits
  // for it to leave its task without joining it.
  bool StopBefore(EndDeadline deadline);
  bool IsRunning() const;

  std::shared_ptr<SingleThreadTaskRunner> task_runner() const;
  const std::string& thread_name() const { return name_; }

  // Test hook: while set, a start for which it returns true fails.
  static void SetStartFailureForTesting(
      std::function<bool(const std::string& name)> should_fail);

 private:
  const std::string name_;
  mutable Lock runner_lock_;
  std::shared_ptr<SingleThreadTaskRunner> task_runner_;  // guarded
  std::shared_ptr<internal::TaskQueue> queue_;
  bool running_ = false;
  bool detached_ = false;  // its join timed out: nothing joins it any more
  pthread_t handle_{};
};

namespace internal {
// Starts a detached or joinable thread named `name` that binds `runner` as
// its current runner, applies `priority` from inside, and runs `queue`.
bool LaunchTaskThread(const std::string& name, size_t stack_size, ThreadPriority priority,
                      bool joinable, std::shared_ptr<SingleThreadTaskRunner> runner,
                      std::shared_ptr<TaskQueue> queue, pthread_t* handle);
}  // namespace internal

}  // namespace base

#endif  // BASE_THREAD_H_
