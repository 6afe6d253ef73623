#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bus_msg_helper/bus_msg_helper_impl.h"

// The message-db queue is a max-heap of MsgDbTask under operator<, pushed
// and popped with the standard heap algorithms, as the helper does.
namespace {

using zorvane::msg_helper::MsgDbTask;

class Queue {
 public:
  void Push(int priority) {
    MsgDbTask task;
    task.priority = priority;
    task.msg.content = std::to_string(next_);
    task.sequence = next_++;
    tasks_.push_back(std::move(task));
    std::push_heap(tasks_.begin(), tasks_.end());
  }
  // The content (arrival index) of the task that leaves next.
  std::string Pop() {
    std::pop_heap(tasks_.begin(), tasks_.end());
    std::string out = std::move(tasks_.back().msg.content);
    tasks_.pop_back();
    return out;
  }
  std::vector<std::string> PopAll() {
    std::vector<std::string> out;
    while (!tasks_.empty())
      out.push_back(Pop());
    return out;
  }

 private:
  std::vector<MsgDbTask> tasks_;
  uint64_t next_ = 0;
};

TEST(MsgDbTaskTest, LeavesByPriorityThenInArrivalOrder) {
  struct Case {
    const char* name;
    std::vector<int> priorities;  // pushed in this order
    std::vector<std::string> out;
  };
  const Case cases[] = {
      {"two equal", {1, 1}, {"0", "1"}},
      {"four equal", {1, 1, 1, 1}, {"0", "1", "2", "3"}},
      {"six equal", {1, 1, 1, 1, 1, 1}, {"0", "1", "2", "3", "4", "5"}},
      {"nine equal", std::vector<int>(9, 1), {"0", "1", "2", "3", "4", "5", "6", "7", "8"}},
      {"higher first, ties by arrival", {1, 2, 1, 3, 2, 1}, {"3", "1", "4", "0", "2", "5"}},
      {"signed priorities", {-1, 0, -1, -2}, {"1", "0", "2", "3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Queue queue;
    for (int priority : c.priorities)
      queue.Push(priority);
    EXPECT_EQ(queue.PopAll(), c.out);
  }
}

// Drains pop while saves keep arriving.
TEST(MsgDbTaskTest, ArrivalOrderHoldsAcrossPopsBetweenPushes) {
  Queue queue;
  std::vector<std::string> out;
  for (int round = 0; round < 5; ++round) {
    for (int i = 0; i < 3 + round; ++i)
      queue.Push(1);
    out.push_back(queue.Pop());
    out.push_back(queue.Pop());
  }
  for (const std::string& rest : queue.PopAll())
    out.push_back(rest);
  ASSERT_EQ(out.size(), 25u);
  for (size_t i = 0; i < out.size(); ++i)
    EXPECT_EQ(out[i], std::to_string(i));
}

}  // namespace
