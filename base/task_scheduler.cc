#include "base/task_scheduler.h"

#include <atomic>
#include <mutex>

#include "base/task_queue.h"
#include "base/thread.h"

namespace base {
namespace {

std::mutex g_scheduler_mutex;
TaskScheduler* g_scheduler = nullptr;  // created once, lives for the process
std::atomic<bool> g_started{false};
std::atomic<int> g_runner_sequence{0};

// Closing the queue when the last reference goes lets the thread finish
// what is queued and end by itself.
class DedicatedTaskRunner final : public SingleThreadTaskRunner {
 public:
  explicit DedicatedTaskRunner(std::shared_ptr<internal::TaskQueue> queue)
      : SingleThreadTaskRunner(std::move(queue)) {}
  ~DedicatedTaskRunner() override { queue().Close(); }
};

}  // namespace

void TaskScheduler::Create(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_scheduler_mutex);
  if (!g_scheduler)
    g_scheduler = new TaskScheduler(name);
}

TaskScheduler* TaskScheduler::GetInstance() {
  std::lock_guard<std::mutex> hold(g_scheduler_mutex);
  return g_scheduler;
}

void TaskScheduler::Start(const InitParams& /*params*/) {
  g_started.store(true, std::memory_order_release);
}

bool TaskScheduler::started() const { return g_started.load(std::memory_order_acquire); }

std::shared_ptr<SingleThreadTaskRunner> CreateSingleThreadTaskRunnerWithTraits(
    const TaskTraits& /*traits*/, SingleThreadTaskRunnerThreadMode /*thread_mode*/) {
  TaskScheduler* scheduler = TaskScheduler::GetInstance();
  if (!scheduler || !scheduler->started())
    return nullptr;
  auto queue = std::make_shared<internal::TaskQueue>();
  auto runner = std::make_shared<DedicatedTaskRunner>(queue);
  std::string name =
      scheduler->name() + "single_" + std::to_string(g_runner_sequence.fetch_add(1));
  // Task priorities order work within a pool; a dedicated thread has no
  // pool, so its scheduling stays the default.
  if (!internal::LaunchTaskThread(name, 0, ThreadPriority::NORMAL, /*joinable=*/false,
                                  runner, queue, nullptr)) {
    return nullptr;
  }
  return runner;
}

}  // namespace base
