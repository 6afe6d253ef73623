#include "base/task_queue.h"

namespace base::internal {

bool TaskQueue::Post(OnceClosure task) {
  bool wake;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    if (closed_)
      return false;  // `task` is destroyed by our caller's frame
    incoming_.push_back(std::move(task));
    wake = sleeping_;
    sleeping_ = false;
  }
  if (wake)
    wake_.notify_one();
  return true;
}

void TaskQueue::Close() {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    closed_ = true;
  }
  wake_.notify_one();
}

void TaskQueue::Run() {
  std::vector<OnceClosure> batch;
  while (true) {
    {
      std::unique_lock<std::mutex> hold(mutex_);
      while (incoming_.empty() && !closed_) {
        sleeping_ = true;
        wake_.wait(hold);
      }
      sleeping_ = false;
      if (incoming_.empty())
        return;  // closed and drained
      batch.swap(incoming_);
    }
    for (OnceClosure& task : batch)
      std::move(task).Run();
    batch.clear();
  }
}

}  // namespace base::internal
