/*
 * Hands tasks from posting threads to one running thread, which swaps out the whole vector under
 * the lock. has_work_ ends the runner's spin without the lock, while sleeping_ tells Post whether
 * a signal is needed; the first post clears it, so later ones send no second signal.
 */
#include "base/task_queue.h"

#include "base/process_end.h"
#include "base/spin_wait.h"

namespace base::internal {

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
  if (wake)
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

void TaskQueue::Run() {
  if (!AddRunningQueue(this)) {
    Abandon();  // destroyed here
    return;
  }
  // Declared before batch, hence destroyed after it: the queue stays listed until its last tasks
  // are gone. lock_ is free by then too, as the registry mutex requires.
  struct Leave {
    TaskQueue* queue;
    ~Leave() { RemoveRunningQueue(queue); }
  } leave{this};
  std::vector<OnceClosure> batch;
  while (true) {
    SpinFor([this] { return has_work_.load(std::memory_order_acquire); });
    {
      AutoLock hold(lock_);
      while (incoming_.empty() && !closed_) {
        sleeping_ = true;
        wake_.Wait();
      }
      sleeping_ = false;
      if (incoming_.empty())
        return;  // closed and drained
      batch.swap(incoming_);
      // Stays true once closed, so the next spin ends at once and the loop can return.
      has_work_.store(closed_, std::memory_order_relaxed);
    }
    for (size_t i = 0; i < batch.size(); ++i) {
      // If the queue is abandoned during the second of five tasks, the loop stops at i = 2 and
      // counts three as dropped; batch.clear() destroys them.
      if (abandoned_.load(std::memory_order_acquire)) {
        NoteDroppedTasks(batch.size() - i);
        break;
      }
      std::move(batch[i]).Run();
    }
    batch.clear();
  }
}

}  // namespace base::internal
