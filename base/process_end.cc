/*
 * Keeps the process-wide list of running task queues and lets one call shut them down. A queue
 * joins as its loop starts and leaves as it ends; abandoning sets a flag, empties the listed
 * queues and destroys their tasks, after which a caller can wait for the list to shrink. The
 * registry mutex is taken before a queue's own lock, so code holding a queue's lock must not take
 * it.
 */
#include "base/process_end.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <iterator>
#include <mutex>
#include <vector>

#include "base/single_thread_task_runner.h"
#include "base/task_queue.h"

namespace base {
namespace {

struct Registry {
  std::mutex mutex;
  std::condition_variable queue_left;
  std::vector<internal::TaskQueue*> running;  // guarded by mutex
  bool abandoned = false;                     // guarded by mutex
  std::atomic<size_t> dropped{0};             // also counted under a queue's lock
};

// Leaked on purpose: threads still in a task at exit reach it afterwards.
Registry& GetRegistry() {
  static Registry* registry = new Registry;
  return *registry;
}

}  // namespace

void AbandonTaskThreads() {
  Registry& registry = GetRegistry();
  std::vector<OnceClosure> dropped;
  {
    std::lock_guard<std::mutex> hold(registry.mutex);
    if (registry.abandoned)
      return;
    registry.abandoned = true;
    // While the mutex is held no listed queue can finish leaving, and a queue that starts later
    // sees the flag and is turned away.
    for (internal::TaskQueue* queue : registry.running) {
      std::vector<OnceClosure> tasks = queue->Abandon();
      std::move(tasks.begin(), tasks.end(), std::back_inserter(dropped));
    }
  }
  // Destroyed outside the lock: a bound argument may own a task runner,
  // whose destructor closes another queue.
  dropped.clear();
}

bool TaskThreadsAbandoned() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  return registry.abandoned;
}

size_t WaitForTaskThreads(EndDeadline deadline) {
  Registry& registry = GetRegistry();
  std::unique_lock<std::mutex> hold(registry.mutex);
  const internal::TaskQueue* own = internal::CurrentTaskQueue();
  auto others = [&registry, own] {
    // A task thread that waits here is still listed itself, so its queue is subtracted: with three
    // queues running it waits for two. On other threads own is null and nothing is subtracted.
    return registry.running.size() -
           static_cast<size_t>(
               std::count(registry.running.begin(), registry.running.end(), own));
  };
  registry.queue_left.wait_until(hold, deadline, [&] { return others() == 0; });
  return others();
}

size_t DroppedTaskCount() { return GetRegistry().dropped.load(); }

namespace internal {

bool AddRunningQueue(TaskQueue* queue) {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  if (registry.abandoned)
    return false;
  registry.running.push_back(queue);
  return true;
}

void RemoveRunningQueue(TaskQueue* queue) {
  Registry& registry = GetRegistry();
  {
    std::lock_guard<std::mutex> hold(registry.mutex);
    // The queue must be listed, since erasing the end iterator is undefined; Run gets here only
    // after AddRunningQueue returned true.
    registry.running.erase(
        std::find(registry.running.begin(), registry.running.end(), queue));
  }
  registry.queue_left.notify_all();
}

void NoteDroppedTasks(size_t count) { GetRegistry().dropped += count; }

// Queues already abandoned stay closed; this only lets queues started from now on run.
void ResetTaskThreadsEndForTesting() {
  Registry& registry = GetRegistry();
  std::lock_guard<std::mutex> hold(registry.mutex);
  registry.abandoned = false;
  registry.dropped = 0;
}

}  // namespace internal
}  // namespace base
