#ifndef BASE_TASK_SCHEDULER_H_
#define BASE_TASK_SCHEDULER_H_

#include <memory>
#include <string>

#include "base/single_thread_task_runner.h"
#include "base/time.h"

// The process's task scheduler, as far as this library uses it: created
// and started once, then the source of dedicated single-thread runners.
//
// A dedicated runner owns a thread of its own. It keeps running the tasks
// posted to it after its last reference is dropped; then its thread ends by
// itself. Create/Start belong to start-up; runners may be created from any
// thread once the scheduler has started.
namespace base {

// The traits a runner is created with. Accepted and ignored: neither the
// priority, the shutdown behaviour nor the blocking permissions change how
// a runner's thread runs its tasks.
enum class TaskPriority { BACKGROUND, USER_VISIBLE, USER_BLOCKING };
enum class TaskShutdownBehavior {
  CONTINUE_ON_SHUTDOWN,
  SKIP_ON_SHUTDOWN,
  BLOCK_SHUTDOWN
};
struct MayBlock {};
struct WithBaseSyncPrimitives {};

class TaskTraits {
 public:
  template <typename... Traits>
  constexpr explicit TaskTraits(Traits... traits) {
    (Apply(traits), ...);
  }

  constexpr TaskPriority priority() const { return priority_; }
  constexpr TaskShutdownBehavior shutdown_behavior() const { return shutdown_; }
  constexpr bool may_block() const { return may_block_; }
  constexpr bool with_base_sync_primitives() const { return sync_primitives_; }

 private:
  constexpr void Apply(TaskPriority priority) { priority_ = priority; }
  constexpr void Apply(TaskShutdownBehavior shutdown) { shutdown_ = shutdown; }
  constexpr void Apply(MayBlock) { may_block_ = true; }
  constexpr void Apply(WithBaseSyncPrimitives) { sync_primitives_ = true; }

  TaskPriority priority_ = TaskPriority::USER_VISIBLE;
  TaskShutdownBehavior shutdown_ = TaskShutdownBehavior::SKIP_ON_SHUTDOWN;
  bool may_block_ = false;
  bool sync_primitives_ = false;
};

enum class SingleThreadTaskRunnerThreadMode { SHARED, DEDICATED };

// Accepted and ignored: no worker pool runs tasks here.
class SchedulerWorkerPoolParams {
 public:
  enum class BackwardCompatibility { DISABLED, INIT_COM_STA };

  SchedulerWorkerPoolParams(
      int max_threads, TimeDelta suggested_reclaim_time,
      BackwardCompatibility backward_compatibility = BackwardCompatibility::DISABLED)
      : max_threads_(max_threads),
        suggested_reclaim_time_(suggested_reclaim_time),
        backward_compatibility_(backward_compatibility) {}

  int max_threads() const { return max_threads_; }
  TimeDelta suggested_reclaim_time() const { return suggested_reclaim_time_; }
  BackwardCompatibility backward_compatibility() const { return backward_compatibility_; }

 private:
  int max_threads_;
  TimeDelta suggested_reclaim_time_;
  BackwardCompatibility backward_compatibility_;
};

class TaskScheduler {
 public:
  // Accepted and ignored, like the pool parameters it holds.
  struct InitParams {
    InitParams(const SchedulerWorkerPoolParams& background,
               const SchedulerWorkerPoolParams& background_blocking,
               const SchedulerWorkerPoolParams& foreground,
               const SchedulerWorkerPoolParams& foreground_blocking)
        : background_worker_pool_params(background),
          background_blocking_worker_pool_params(background_blocking),
          foreground_worker_pool_params(foreground),
          foreground_blocking_worker_pool_params(foreground_blocking) {}

    SchedulerWorkerPoolParams background_worker_pool_params;
    SchedulerWorkerPoolParams background_blocking_worker_pool_params;
    SchedulerWorkerPoolParams foreground_worker_pool_params;
    SchedulerWorkerPoolParams foreground_blocking_worker_pool_params;
  };

  // Creates the process's scheduler; a second call keeps the first one.
  static void Create(const std::string& name);
  static TaskScheduler* GetInstance();

  // A second Start() is ignored.
  void Start(const InitParams& params);
  bool started() const;
  const std::string& name() const { return name_; }

 private:
  explicit TaskScheduler(const std::string& name) : name_(name) {}
  const std::string name_;
};

// Null when the scheduler has not been started or the thread cannot start.
// Every mode gives a thread of its own here; the traits are ignored.
std::shared_ptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunnerWithTraits(
    const TaskTraits& traits, SingleThreadTaskRunnerThreadMode thread_mode =
                                  SingleThreadTaskRunnerThreadMode::SHARED);

}  // namespace base

#endif  // BASE_TASK_SCHEDULER_H_
