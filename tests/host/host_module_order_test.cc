// A module runs one listener call at a time, in posting order, also when
// its last listener goes and comes back while its runner still holds calls:
// the new runner starts after the old one. Each call spins a while, so the
// old runner is still busy when the new one gets its first message.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "tests/host/host_init.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_test::kPriority;
using zorvane::msg_helper::FiredBusMsg;

bool Publish(const std::string& type, const std::string& body, const std::string& to) {
  std::string id;
  return ex::PubMessage(type, body, "order_sender", &id, kPriority, to);
}

// Records the number each call carries and whether two calls ever ran at
// once; a test waits until a given number has arrived.
class OrderListener : public zorvane::msg_helper::BusMsgListener {
 public:
  explicit OrderListener(std::chrono::microseconds call_time) : call_time_(call_time) {}

  void OnBusMsg(FiredBusMsg msg) override {
    if (in_call_.fetch_add(1) != 0)
      ++overlaps_;
    if (during_call)
      during_call(msg);
    const auto until = std::chrono::steady_clock::now() + call_time_;
    while (std::chrono::steady_clock::now() < until) {
    }
    in_call_.fetch_sub(1);
    // Last touch of this object: a waiter may end its life once it sees this.
    std::lock_guard<std::mutex> hold(mutex_);
    seen_.push_back(std::stol(msg.content));
    changed_.notify_all();
  }

  bool WaitFor(long number) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(120), [&] {
      return !seen_.empty() && seen_.back() >= number;
    });
  }
  std::vector<long> seen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return seen_;
  }
  int overlaps() const { return overlaps_.load(); }

  std::function<void(const FiredBusMsg&)> during_call;

 private:
  const std::chrono::microseconds call_time_;
  std::atomic<int> in_call_{0};
  std::atomic<int> overlaps_{0};
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<long> seen_;
};

int OutOfOrder(const std::vector<long>& seen) {
  int count = 0;
  for (size_t i = 1; i < seen.size(); ++i)
    count += seen[i] <= seen[i - 1];
  return count;
}

class HostModuleOrderTest : public ::testing::Test {
 protected:
  void SetUp() override { ykbus_test::EnsureHelperStarted(); }
};

// Ten messages, the only listener out and in again at once, ten more; in
// many rounds, on one module.
TEST_F(HostModuleOrderTest, CallsKeepOrderWhenTheLastListenerGoesAndComesBack) {
  constexpr int kRounds = 30;
  constexpr int kHalf = 10;
  const std::string type = "order.resubscribe";
  const std::string module = "order_module";
  OrderListener listener(std::chrono::microseconds(500));
  base::WaitableEvent first_call(base::WaitableEvent::ResetPolicy::AUTOMATIC,
                                 base::WaitableEvent::InitialState::NOT_SIGNALED);
  listener.during_call = [&](const FiredBusMsg& msg) {
    if (std::stol(msg.content) % (2 * kHalf) == 0)
      first_call.Signal();
  };
  ASSERT_TRUE(ex::SubscribeMsg(type, &listener, module));
  for (int round = 0; round < kRounds; ++round) {
    const long base = round * 2 * kHalf;
    for (int i = 0; i < kHalf; ++i)
      ASSERT_TRUE(Publish(type, std::to_string(base + i), module));
    // The old runner is busy with the first half and holds the rest.
    ASSERT_TRUE(first_call.TimedWait(base::TimeDelta::FromSeconds(120)));
    ASSERT_TRUE(ex::UnSubscribeMsg(type, &listener, module));
    ASSERT_TRUE(ex::SubscribeMsg(type, &listener, module));
    for (int i = kHalf; i < 2 * kHalf; ++i)
      ASSERT_TRUE(Publish(type, std::to_string(base + i), module));
    ASSERT_TRUE(listener.WaitFor(base + 2 * kHalf - 1)) << "round " << round;
  }
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &listener, module));
  const std::vector<long> seen = listener.seen();
  EXPECT_EQ(listener.overlaps(), 0);
  EXPECT_EQ(OutOfOrder(seen), 0);
  // Only messages whose routing came after the unsubscription may be missing.
  EXPECT_GE(seen.size(), static_cast<size_t>(kRounds * kHalf));
}

// The listener takes itself out and back in from inside its own call, again
// and again, while messages keep coming.
TEST_F(HostModuleOrderTest, CallsNeverOverlapWhenTheListenerResubscribesItself) {
  constexpr int kResubscriptions = 100;
  constexpr long kMostMessages = 1000000;
  const std::string type = "order.self";
  const std::string module = "order_self_module";
  OrderListener listener(std::chrono::microseconds(100));
  std::atomic<int> claimed{0};
  std::atomic<int> resubscribed{0};
  std::atomic<int> failures{0};
  listener.during_call = [&](const FiredBusMsg&) {
    if (claimed.fetch_add(1) >= kResubscriptions)
      return;
    if (!ex::UnSubscribeMsg(type, &listener, module) ||
        !ex::SubscribeMsg(type, &listener, module))
      ++failures;
    ++resubscribed;
  };
  ASSERT_TRUE(ex::SubscribeMsg(type, &listener, module));
  long sent = 0;
  while (resubscribed.load() < kResubscriptions && sent < kMostMessages) {
    ASSERT_TRUE(Publish(type, std::to_string(sent), module));
    ++sent;
    if (sent % 16 == 0)
      std::this_thread::yield();
  }
  ASSERT_EQ(resubscribed.load(), kResubscriptions);
  // No unsubscription follows, so this one arrives.
  ASSERT_TRUE(Publish(type, std::to_string(sent), module));
  ASSERT_TRUE(listener.WaitFor(sent));
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &listener, module));
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(listener.overlaps(), 0);
  EXPECT_EQ(OutOfOrder(listener.seen()), 0);
}

}  // namespace
