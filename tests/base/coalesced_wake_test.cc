#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/task_queue.h"
#include "base/thread.h"
#include "base/waitable_event.h"

namespace {

using base::TimeDelta;
using base::WaitableEvent;
using base::internal::TaskQueue;

constexpr auto kDeadline = std::chrono::seconds(30);

// Waits, without sleeping a fixed time, until `done()` or the deadline.
template <typename Done>
bool WaitUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + kDeadline;
  while (!done()) {
    if (std::chrono::steady_clock::now() > until)
      return false;
    std::this_thread::yield();
  }
  return true;
}

base::Thread::Options Coalescing() {
  base::Thread::Options options;
  options.coalesce_wakes = true;
  return options;
}

class CoalescedWakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(poster_.StartWithOptions(Coalescing()));
    ASSERT_TRUE(consumer_.Start());
  }

  base::Thread poster_{"coalescing_poster"};
  base::Thread consumer_{"parked_consumer"};
};

TEST_F(CoalescedWakeTest, PostsReachAParkedConsumerInOrderOnceTheBatchEnds) {
  std::vector<int> seen;
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  auto consumer = consumer_.task_runner();
  poster_.task_runner()->PostTask(FROM_HERE, [&] {
    for (int i = 0; i < 100; ++i)
      consumer->PostTask(FROM_HERE, [&seen, i] { seen.push_back(i); });
    consumer->PostTask(FROM_HERE, [&] { done.Signal(); });
  });
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(30)));
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(seen[i], i);
}

// A task that waits for its own post would otherwise wait for good.
TEST_F(CoalescedWakeTest, WaitingOnAnEventFirstWakesWhatWasPutOff) {
  WaitableEvent answered(WaitableEvent::ResetPolicy::AUTOMATIC,
                         WaitableEvent::InitialState::NOT_SIGNALED);
  std::atomic<bool> got_answer{false};
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  auto consumer = consumer_.task_runner();
  poster_.task_runner()->PostTask(FROM_HERE, [&] {
    consumer->PostTask(FROM_HERE, [&] { answered.Signal(); });
    got_answer = answered.TimedWait(TimeDelta::FromSeconds(30));
    done.Signal();
  });
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(60)));
  EXPECT_TRUE(got_answer.load());
}

// One long batch: the consumer is woken while it still runs.
TEST_F(CoalescedWakeTest, ALongBatchWakesTheConsumerWithinTheDelay) {
  auto poster = poster_.task_runner();
  auto consumer = consumer_.task_runner();
  std::atomic<bool> holding{false};
  std::atomic<bool> gate{false};
  std::atomic<bool> consumer_ran{false};
  std::atomic<bool> seen_in_batch{false};
  WaitableEvent done(WaitableEvent::ResetPolicy::MANUAL,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // Held here, the rest queues up behind it as one batch.
  poster->PostTask(FROM_HERE, [&] {
    holding = true;
    WaitUntil([&] { return gate.load(); });
  });
  ASSERT_TRUE(WaitUntil([&] { return holding.load(); }));
  poster->PostTask(FROM_HERE, [&] {
    consumer->PostTask(FROM_HERE, [&] { consumer_ran = true; });
  });
  // Each filler lasts a millisecond at most, for 30 s in all.
  for (int i = 0; i < 30000; ++i) {
    poster->PostTask(FROM_HERE, [&] {
      if (seen_in_batch.load())
        return;
      const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(1);
      while (std::chrono::steady_clock::now() < until) {
        if (consumer_ran.load()) {
          seen_in_batch = true;
          return;
        }
      }
    });
  }
  poster->PostTask(FROM_HERE, [&] { done.Signal(); });
  gate = true;
  ASSERT_TRUE(done.TimedWait(TimeDelta::FromSeconds(120)));
  EXPECT_TRUE(seen_in_batch.load());
}

// The consumer's thread may end, and its queue be released, while its wake
// is still put off: the wake must find the queue alive.
TEST(CoalescedWakeQueueTest, APutOffWakeKeepsTheConsumerQueueAlive) {
  auto consumer = std::make_shared<TaskQueue>();
  std::thread consumer_thread([queue = consumer] { queue->Run(); });
  auto poster = std::make_shared<TaskQueue>(/*coalesce_wakes=*/true);
  std::thread poster_thread([queue = poster] { queue->Run(); });

  ASSERT_TRUE(WaitUntil([&] { return consumer->parked_for_testing(); }));
  std::atomic<bool> posted{false};
  std::atomic<bool> release{false};
  std::atomic<bool> ran{false};
  // One task posts and then holds: the put-off wake can only go out when it
  // returns, whatever the scheduler does between the test's posts.
  poster->Post([&, queue = consumer.get()] {
    queue->Post([&] { ran = true; });
    posted = true;
    WaitUntil([&] { return release.load(); });
  });
  ASSERT_TRUE(WaitUntil([&] { return posted.load(); }));

  // Close() wakes the consumer at once: it runs what it holds and ends.
  consumer->Close();
  consumer_thread.join();
  EXPECT_TRUE(ran.load());
  std::weak_ptr<TaskQueue> watch = consumer;
  consumer.reset();
  EXPECT_FALSE(watch.expired());  // held by the put-off wake

  release = true;
  EXPECT_TRUE(WaitUntil([&] { return watch.expired(); }));  // and let go after it
  poster->Close();
  poster_thread.join();
}

}  // namespace
