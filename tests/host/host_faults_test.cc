#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "base/time.h"
#include "base/waitable_event.h"
#include "tests/host/host_init.h"
#include "tests/support/recording_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Faults of the host's own making: a listener that blocks for a long time,
// and a request that only its own, busy, module could answer.
namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::FiredBusMsg;
using ykbus_test::kPriority;
using ykbus_test::RecordingListener;

const auto kGenerous = base::TimeDelta::FromSeconds(120);

base::WaitableEvent ManualEvent() {
  return base::WaitableEvent(base::WaitableEvent::ResetPolicy::MANUAL,
                             base::WaitableEvent::InitialState::NOT_SIGNALED);
}

int64_t NowMs() { return base::Time::NowFromSystemTime().ToJavaTime(); }

TEST(HostFaultsTest, ABlockedListenerDelaysOnlyItsOwnModule) {
  ykbus_test::EnsureHelperStarted();
  constexpr int kMessages = 200;
  base::WaitableEvent release = ManualEvent();
  base::WaitableEvent blocked = ManualEvent();
  RecordingListener slow, fast;
  slow.before_record = [&](const FiredBusMsg&) {
    if (!blocked.IsSignaled()) {
      blocked.Signal();
      release.TimedWait(kGenerous);
    }
  };
  std::vector<int64_t> latencies;  // on fast's runner only
  fast.before_record = [&](const FiredBusMsg& msg) {
    latencies.push_back(NowMs() - std::stoll(msg.send_ts));
  };
  ASSERT_TRUE(ex::SubscribeMsg("fault.block", &slow, "fault_slow"));
  ASSERT_TRUE(ex::SubscribeMsg("fault.block", &fast, "fault_fast"));
  for (int i = 0; i < kMessages; ++i) {
    std::string id;
    ASSERT_TRUE(ex::PubMessage("fault.block", std::to_string(i), "fault_test", &id, kPriority,
                               "fault_slow|fault_fast"));
  }
  ASSERT_TRUE(blocked.TimedWait(kGenerous));
  // All of fast's messages arrive while slow still sits in its first call.
  ASSERT_TRUE(fast.WaitForCount(kMessages));
  EXPECT_EQ(slow.Count(), 0u);
  const int64_t worst = *std::max_element(latencies.begin(), latencies.end());
  EXPECT_LT(worst, 30000) << "a fast module waited as if behind the blocked one";
  release.Signal();
  ASSERT_TRUE(slow.WaitForCount(kMessages));
  auto contents = slow.Contents();
  for (int i = 0; i < kMessages; ++i)
    EXPECT_EQ(contents[i], std::to_string(i));
  EXPECT_EQ(fast.Contents(), contents);
  std::printf("[faults] fast module: %d messages, worst latency %lld ms, while the slow one "
              "was blocked\n", kMessages, static_cast<long long>(worst));
  ASSERT_TRUE(ex::UnSubscribeMsg("fault.block", &slow, "fault_slow"));
  ASSERT_TRUE(ex::UnSubscribeMsg("fault.block", &fast, "fault_fast"));
}

TEST(HostFaultsTest, RequestToItsOwnBusyModuleTimesOutCleanly) {
  ykbus_test::EnsureHelperStarted();
  constexpr unsigned kTimeoutMs = 300;
  std::atomic<int> result{1};
  std::atomic<int64_t> waited_ms{0};
  RecordingListener self;
  // On "go" it asks its own module, whose runner it is blocking; it answers
  // every request it gets.
  self.before_record = [&](const FiredBusMsg& msg) {
    if (msg.kind == zorvane::msg_helper::kRequest) {
      ex::PubResponse(msg.msg_type, "re:" + msg.content, "fault_self", msg.msg_id, kPriority,
                      msg.from);
    } else if (msg.content == "go") {
      std::string response = "untouched";
      const auto start = std::chrono::steady_clock::now();
      result = ex::PubRequestAndWaitResponse("fault.self", "own", "fault_self", &response,
                                             kTimeoutMs, kPriority, "fault_self");
      waited_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start).count();
    }
  };
  ASSERT_TRUE(ex::SubscribeMsg("fault.self", &self, "fault_self"));
  std::string id;
  ASSERT_TRUE(ex::PubMessage("fault.self", "go", "fault_test", &id, kPriority, "fault_self"));
  // go, then its own request, then the answer it sent to itself: too late,
  // so an ordinary response.
  ASSERT_TRUE(self.WaitForCount(3));
  EXPECT_EQ(result.load(), -1);
  EXPECT_GE(waited_ms.load(), kTimeoutMs);
  auto calls = self.Calls();
  EXPECT_EQ(calls[1].msg.kind, zorvane::msg_helper::kRequest);
  EXPECT_EQ(calls[1].msg.content, "own");
  EXPECT_EQ(calls[2].msg.kind, zorvane::msg_helper::kResponse);
  EXPECT_EQ(calls[2].msg.content, "re:own");
  // Nothing stuck: the module answers a request from elsewhere at once.
  std::string response;
  EXPECT_EQ(ex::PubRequestAndWaitResponse("fault.self", "other", "fault_asker", &response,
                                          120000, kPriority, "fault_self"), 0);
  EXPECT_EQ(response, "re:other");
  ASSERT_TRUE(self.WaitForCount(4));  // that request's call has finished
  ASSERT_TRUE(ex::UnSubscribeMsg("fault.self", &self, "fault_self"));
}

}  // namespace
