#include "base/thread.h"

#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/posix_check.h"
#include "base/task_queue.h"

namespace base {
namespace {

// Held while the hook itself runs, so a hook must not start another thread here or replace itself.
std::mutex g_hook_mutex;
std::function<bool(const std::string&)> g_start_failure;

class ThreadTaskRunner final : public SingleThreadTaskRunner {
 public:
  explicit ThreadTaskRunner(std::shared_ptr<internal::TaskQueue> queue)
      : SingleThreadTaskRunner(std::move(queue)) {}
};

// Carries the arguments through pthread_create, which passes a single pointer. The launcher owns
// it until the create succeeds, the new thread from then on.
struct LaunchState {
  std::string name;
  ThreadPriority priority;
  std::weak_ptr<SingleThreadTaskRunner> runner;
  std::shared_ptr<internal::TaskQueue> queue;
};

// "Not granted" is ordinary for an unprivileged user; the thread then keeps
// the default priority.
void RaisePriority(ThreadPriority priority) {
  if (priority != ThreadPriority::REALTIME_AUDIO)
    return;
  sched_param param{};
  param.sched_priority = 8;
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0)
    return;
  // Linux applies PRIO_PROCESS to a single thread when given a thread id, hence gettid and not the
  // process id.
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

void* ThreadMain(void* argument) {
  std::unique_ptr<LaunchState> state(static_cast<LaunchState*>(argument));
  // Linux refuses names over 15 characters plus the terminator, so "module_message_db" is cut to
  // "module_message_".
  internal::PosixCheck(
      pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str()),
      "pthread_setname_np");
  RaisePriority(state->priority);
  // Only a weak binding: a dedicated runner must be able to die.
  internal::BindRunnerToCurrentThread(std::move(state->runner), state->queue.get());
  // A reference of the thread's own keeps the queue alive during Run, even if the launcher has
  // dropped its copy.
  std::shared_ptr<internal::TaskQueue> queue = std::move(state->queue);
  state.reset();
  queue->Run();
  return nullptr;
}

// The host's signals are not ours to take: a process-directed signal goes
// to any thread that does not block it, so our threads block all but the
// synchronous ones, which must reach the thread at fault (libzmq does the
// same in its own threads). SIGABRT stays open for abort().
sigset_t AsynchronousSignals() {
  sigset_t set;
  sigfillset(&set);
  for (int sync : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT})
    sigdelset(&set, sync);
  return set;
}

// Joins by `deadline` on the monotonic clock, the deadline's own: a wall
// clock set back would stretch the process end.
int TimedJoin(pthread_t thread, EndDeadline deadline) {
  const auto since_epoch =
      std::chrono::duration_cast<std::chrono::nanoseconds>(deadline.time_since_epoch());
  timespec until;
  until.tv_sec = static_cast<time_t>(since_epoch.count() / 1000000000);
  until.tv_nsec = static_cast<long>(since_epoch.count() % 1000000000);
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer does not intercept pthread_clockjoin_np and would take
  // the thread as never joined; its wall-clock cousin it does.
  timespec wall;
  timespec mono;
  clock_gettime(CLOCK_REALTIME, &wall);
  clock_gettime(CLOCK_MONOTONIC, &mono);
  const int64_t left = std::max<int64_t>(
      (until.tv_sec - mono.tv_sec) * 1000000000LL + until.tv_nsec - mono.tv_nsec, 0);
  const int64_t ns = left + wall.tv_nsec;
  wall.tv_sec += static_cast<time_t>(ns / 1000000000);
  wall.tv_nsec = static_cast<long>(ns % 1000000000);
  return pthread_timedjoin_np(thread, nullptr, &wall);
#else
  return pthread_clockjoin_np(thread, nullptr, CLOCK_MONOTONIC, &until);
#endif
}

}  // namespace

namespace internal {

bool LaunchTaskThread(const std::string& name, size_t stack_size, ThreadPriority priority,
                      bool joinable, std::shared_ptr<SingleThreadTaskRunner> runner,
                      std::shared_ptr<TaskQueue> queue, pthread_t* handle) {
  {
    std::lock_guard<std::mutex> hold(g_hook_mutex);
    if (g_start_failure && g_start_failure(name))
      return false;
  }
  pthread_attr_t attributes;
  if (!internal::PosixCheckResources(pthread_attr_init(&attributes), "pthread_attr_init"))
    return false;
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer keeps its own per-thread data on the thread's stack.
  if (stack_size > 0)
    stack_size += 1 << 20;
#endif
  if (stack_size > 0) {
    internal::PosixCheck(pthread_attr_setstacksize(&attributes, stack_size),
                         "pthread_attr_setstacksize");
  }
  if (!joinable) {
    internal::PosixCheck(
        pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED),
        "pthread_attr_setdetachstate");
  }
  auto* state = new LaunchState{name, priority, runner, std::move(queue)};
  pthread_t thread{};
  // The new thread inherits the mask; the caller gets its own back at once.
  static const sigset_t blocked = AsynchronousSignals();
  sigset_t caller_mask;
  internal::PosixCheck(pthread_sigmask(SIG_BLOCK, &blocked, &caller_mask),
                       "pthread_sigmask");
  // A thread that cannot start for want of resources fails the start.
  const bool ok = internal::PosixCheckResources(
      pthread_create(&thread, &attributes, &ThreadMain, state), "pthread_create");
  internal::PosixCheck(pthread_sigmask(SIG_SETMASK, &caller_mask, nullptr),
                       "pthread_sigmask");
  internal::PosixCheck(pthread_attr_destroy(&attributes), "pthread_attr_destroy");
  if (!ok) {
    delete state;
    return false;
  }
  if (handle)
    *handle = thread;
  return true;
}

}  // namespace internal

Thread::Thread(const std::string& name) : name_(name) {}

Thread::~Thread() { Stop(); }

bool Thread::Start() { return StartWithOptions(Options()); }

bool Thread::StartWithOptions(const Options& options) {
  if (running_)
    return false;
  auto queue = std::make_shared<internal::TaskQueue>(options.coalesce_wakes);
  auto runner = std::make_shared<ThreadTaskRunner>(queue);
  // Joinable always: Stop() must be able to wait for the last task.
  if (!internal::LaunchTaskThread(name_, options.stack_size, options.priority,
                                  /*joinable=*/true, runner, queue, &handle_)) {
    return false;
  }
  running_ = true;
  queue_ = std::move(queue);
  AutoLock hold(runner_lock_);
  task_runner_ = std::move(runner);
  return true;
}

void Thread::Stop() {
  if (!running_)
    return;
  std::shared_ptr<SingleThreadTaskRunner> runner;
  {
    AutoLock hold(runner_lock_);
    runner = std::move(task_runner_);
  }
  if (runner->RunsTasksInCurrentSequence()) {
    std::fprintf(stderr, "Thread::Stop called on %s itself\n", name_.c_str());
    std::abort();
  }
  queue_->Close();
  if (detached_)
    queue_->WaitUntilLeft();
  else
    internal::PosixCheck(pthread_join(handle_, nullptr), "pthread_join");
  queue_.reset();
  running_ = false;
  detached_ = false;
}

bool Thread::StopBefore(EndDeadline deadline) {
  if (!running_)
    return true;
  {
    AutoLock hold(runner_lock_);
    if (task_runner_->RunsTasksInCurrentSequence())
      return false;
  }
  queue_->Abandon();  // destroyed here
  if (detached_) {
    // Given up once: it is reaped when it ends, and only waited for here.
    if (!queue_->WaitUntilLeft(deadline))
      return false;
  } else {
    const int joined = TimedJoin(handle_, deadline);
    if (joined == ETIMEDOUT) {
      // Left joinable, a thread that ends before the process does would
      // never be reaped (and ThreadSanitizer reports it as leaked).
      internal::PosixCheck(pthread_detach(handle_), "pthread_detach");
      detached_ = true;
      return false;
    }
    internal::PosixCheck(joined, "pthread_clockjoin_np");
  }
  detached_ = false;
  {
    AutoLock hold(runner_lock_);
    task_runner_.reset();
  }
  queue_.reset();
  running_ = false;
  return true;
}

bool Thread::IsRunning() const { return running_; }

std::shared_ptr<SingleThreadTaskRunner> Thread::task_runner() const {
  AutoLock hold(runner_lock_);
  return task_runner_;
}

void Thread::SetStartFailureForTesting(
    std::function<bool(const std::string& name)> should_fail) {
  std::lock_guard<std::mutex> hold(g_hook_mutex);
  // An empty function removes the hook, since the launch tests it before calling.
  g_start_failure = std::move(should_fail);
}

}  // namespace base
