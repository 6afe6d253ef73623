#include <atomic>
#include <charconv>
#include <climits>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_init.h"
#include "tests/stress/stress_support.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Listeners subscribed and unsubscribed on several threads while messages
// flow: once UnSubscribeMsg has returned, only calls already posted may
// start, and a listener deleted after those ran is never touched again
// (AddressSanitizer would see the use after free).
namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_stress::Counter;
using ykbus_stress::CountingListener;
using ykbus_stress::Num;
using zorvane::msg_helper::FiredBusMsg;

constexpr int kChurners = 4;
constexpr int kPublishers = 2;
constexpr long kFlowWindow = 500;  // messages a publisher may have in flight
const char kData[] = "stress.churn.data";
const char kMarker[] = "stress.churn.marker";

std::string ChurnModule(int c) { return "stress_churn_" + std::to_string(c); }
std::string FlowModule(int p) { return "stress_churn_flow_" + std::to_string(p); }

// Every data message carries a sequence number taken just before it is
// published: a number at or above the one read after UnSubscribeMsg
// returned belongs to a message published after the removal.
std::atomic<long> g_sequence{0};

class ChurnedListener : public zorvane::msg_helper::BusMsgListener {
 public:
  void OnBusMsg(FiredBusMsg msg) override {
    long sequence = -1;
    std::from_chars(msg.content.data(), msg.content.data() + msg.content.size(), sequence);
    if (sequence >= cutoff_.load())
      late_.fetch_add(1);
    calls_.Add();
  }
  void Retire(long cutoff) { cutoff_ = cutoff; }
  Counter& calls() { return calls_; }
  long late() const { return late_.load(); }

 private:
  std::atomic<long> cutoff_{LONG_MAX};
  std::atomic<long> late_{0};
  Counter calls_;
};

bool Publish(const char* type, const std::string& body, const std::string& to) {
  std::string id;
  return ex::PubMessage(type, body, "stress_churn_pub", &id, ykbus_test::kPriority, to);
}

TEST(StressChurnTest, NoCallAfterUnsubscribeBeyondThosePosted) {
  ykbus_test::EnsureHelperStarted();
  const long rounds = ykbus_stress::Scaled(4000);
  // Stay subscribed: each keeps its module's runner, so that a marker it
  // gets comes after every call posted to that runner before it.
  CountingListener markers[kChurners];
  CountingListener flow[kPublishers];  // pace the publishers, one each
  for (int c = 0; c < kChurners; ++c)
    ASSERT_TRUE(ex::SubscribeMsg(kMarker, &markers[c], ChurnModule(c)));
  for (int p = 0; p < kPublishers; ++p)
    ASSERT_TRUE(ex::SubscribeMsg(kMarker, &flow[p], FlowModule(p)));

  std::atomic<bool> stop{false};
  std::atomic<long> published{0}, publish_failures{0};
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&, p] {
      long flow_markers = 0;
      for (long i = 0;; ++i) {
        // After the stop, one last marker: nothing stays in flight.
        const bool last = stop;
        if (!last) {
          const long sequence = g_sequence.fetch_add(1);
          // Single modules, lists and "*" in turn.
          const int c = static_cast<int>(i % kChurners);
          const std::string to = i % 3 == 0   ? "*"
                                 : i % 3 == 1 ? ChurnModule(c)
                                              : ChurnModule(c) + "|" +
                                                    ChurnModule((c + 1) % kChurners);
          publish_failures += !Publish(kData, std::to_string(sequence), to);
          ++published;
        }
        if (last || i % kFlowWindow == kFlowWindow - 1) {
          publish_failures += !Publish(kMarker, "flow", FlowModule(p));
          if (!flow[p].calls().WaitFor(++flow_markers)) {
            ++publish_failures;
            return;
          }
          if (last)
            return;
        }
      }
    });
  }

  const auto start = std::chrono::steady_clock::now();
  std::atomic<long> late_calls{0}, unsubscribe_failures{0}, calls_seen{0};
  std::vector<std::thread> churners;
  for (int c = 0; c < kChurners; ++c) {
    churners.emplace_back([&, c] {
      const std::string module = ChurnModule(c);
      for (long round = 0; round < rounds; ++round) {
        auto listener = std::make_unique<ChurnedListener>();
        if (!ex::SubscribeMsg(kData, listener.get(), module)) {
          ++unsubscribe_failures;
          return;
        }
        // Every other round waits for traffic; the rest leave at once.
        if (round % 2 == 0 && !listener->calls().WaitFor(1)) {
          ++unsubscribe_failures;
          return;
        }
        if (!ex::UnSubscribeMsg(kData, listener.get(), module)) {
          ++unsubscribe_failures;
          return;
        }
        listener->Retire(g_sequence.load());
        const long before = markers[c].calls().Get();
        if (!Publish(kMarker, "m", module) || !markers[c].calls().WaitFor(before + 1)) {
          ++unsubscribe_failures;
          return;
        }
        late_calls += listener->late();
        calls_seen += listener->calls().Get();
        listener.reset();  // its posted calls have all run
      }
    });
  }
  for (auto& churner : churners)
    churner.join();
  stop = true;
  for (auto& publisher : publishers)
    publisher.join();
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  EXPECT_EQ(late_calls.load(), 0);
  EXPECT_EQ(unsubscribe_failures.load(), 0);
  EXPECT_EQ(publish_failures.load(), 0);
  ykbus_stress::Figure("churn: ", Num(kChurners), " churning threads x ", Num(rounds),
                       " subscribe/unsubscribe rounds, ", Num(kPublishers),
                       " publishers, ", Num(published.load()), " messages, ",
                       Num(calls_seen.load()), " calls on churned listeners, in ",
                       std::to_string(seconds), " s");
  for (int c = 0; c < kChurners; ++c)
    ASSERT_TRUE(ex::UnSubscribeMsg(kMarker, &markers[c], ChurnModule(c)));
  for (int p = 0; p < kPublishers; ++p)
    ASSERT_TRUE(ex::UnSubscribeMsg(kMarker, &flow[p], FlowModule(p)));
}

}  // namespace
