#include "base/task_queue.h"

#include "base/process_end.h"
#include "base/spin_wait.h"

namespace base::internal {

// The consumers that the running batch of a coalescing queue has posted to
// and found parked. Lives in that queue's Run() frame; only its thread
// touches it.
class DeferredWakes {
 public:
  bool empty() const { return parked_.empty(); }
  void Add(std::shared_ptr<TaskQueue> queue) {
    if (parked_.empty())
      first_ = std::chrono::steady_clock::now();
    parked_.push_back(std::move(queue));
  }
  bool Due() const { return std::chrono::steady_clock::now() - first_ >= kMaxWakeDelay; }
  void WakeAll() {
    for (const std::shared_ptr<TaskQueue>& queue : parked_)
      queue->Wake();
    parked_.clear();
  }

 private:
  // Each entry keeps its queue alive: its thread may end before the wake.
  std::vector<std::shared_ptr<TaskQueue>> parked_;
  std::chrono::steady_clock::time_point first_;
};

namespace {
thread_local DeferredWakes* t_deferred_wakes = nullptr;
}  // namespace

void WakeDeferredConsumers() {
  if (DeferredWakes* wakes = t_deferred_wakes)
    wakes->WakeAll();
}

void TaskQueue::Wake() { wake_.Signal(); }

bool TaskQueue::Post(OnceClosure task) {
  bool wake;
  {
    AutoLock hold(lock_);
    if (closed_) {
      if (abandoned_.load(std::memory_order_relaxed))
        NoteDroppedTasks(1);
      return false;  // `task` dies with our caller's frame
    }
    incoming_.push_back(std::move(task));
    has_work_.store(true, std::memory_order_release);
    wake = sleeping_;
    sleeping_ = false;
  }
  if (!wake)
    return true;
  // A parked consumer stays parked, and later posts see it awake, until the
  // deferred wake: at most one system call for it per batch.
  if (DeferredWakes* wakes = t_deferred_wakes)
    wakes->Add(shared_from_this());
  else
    wake_.Signal();
  return true;
}

void TaskQueue::Close() {
  AutoLock hold(lock_);
  closed_ = true;
  has_work_.store(true, std::memory_order_release);
  wake_.Signal();
}

std::vector<OnceClosure> TaskQueue::Abandon() {
  std::vector<OnceClosure> queued;
  AutoLock hold(lock_);
  closed_ = true;
  abandoned_.store(true, std::memory_order_release);
  queued.swap(incoming_);
  has_work_.store(true, std::memory_order_release);
  wake_.Signal();
  NoteDroppedTasks(queued.size());
  return queued;
}

bool TaskQueue::WaitUntilLeft(std::chrono::steady_clock::time_point deadline) {
  AutoLock hold(lock_);
  while (!left_) {
    if (deadline == std::chrono::steady_clock::time_point::max()) {
      left_cv_.Wait();
      continue;
    }
    const auto left = std::chrono::ceil<std::chrono::microseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    left_cv_.TimedWait(TimeDelta::FromMicroseconds(left.count()));
  }
  return true;
}

void TaskQueue::MarkLeft() {
  AutoLock hold(lock_);
  left_ = true;
  left_cv_.Broadcast();
}

void TaskQueue::Run() {
  if (!AddRunningQueue(this)) {
    Abandon();  // destroyed here
    MarkLeft();
    return;
  }
  DeferredWakes deferred;
  struct Leave {
    TaskQueue* queue;
    DeferredWakes* deferred;
    ~Leave() {
      deferred->WakeAll();
      t_deferred_wakes = nullptr;
      RemoveRunningQueue(queue);
      queue->MarkLeft();
    }
  } leave{this, &deferred};
  if (coalesce_wakes_)
    t_deferred_wakes = &deferred;
  std::vector<OnceClosure> batch;
  SpinWait& spin = ThisThreadSpinWait();
  while (true) {
    const bool caught =
        spin.Spin([this] { return has_work_.load(std::memory_order_acquire); });
    {
      AutoLock hold(lock_);
      while (incoming_.empty() && !closed_) {
        sleeping_ = true;
        wake_.Wait();
      }
      sleeping_ = false;
      if (!caught)
        spin.Parked();
      if (incoming_.empty())
        return;  // closed and drained
      batch.swap(incoming_);
      has_work_.store(closed_, std::memory_order_relaxed);
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      if (abandoned_.load(std::memory_order_acquire)) {
        NoteDroppedTasks(batch.size() - i);
        break;
      }
      std::move(batch[i]).Run();
      if (!deferred.empty() && deferred.Due())
        deferred.WakeAll();
    }
    batch.clear();
    deferred.WakeAll();
  }
}

}  // namespace base::internal
