/*
 * Runs eight publisher threads against sixteen module listeners and checks each delivery as it
 * arrives. A body holds only a publisher number and an index, "p:i", and the rest follows from the
 * index: Destination builds the string to publish, Targets says whether it names a module, and
 * ExpectedCount sums Targets over a prefix of messages. Listeners record failures for the test to
 * read later, and publishers wait on the listeners' counters to limit the backlog. Listeners are
 * subscribed before the first publish and withdrawn before they are freed.
 */
#include <pthread.h>

#include <charconv>
#include <chrono>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_init.h"
#include "tests/stress/stress_support.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Many publishers, many modules, every kind of destination: each message
// must reach exactly the modules its destination names, once, in each
// publisher's order, on the module's own runner thread.
namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_stress::Counter;
using ykbus_stress::Num;
using zorvane::msg_helper::FiredBusMsg;

constexpr int kPublishers = 8;
constexpr int kModules = 16;
// Message i of a publisher: destination kind i % 4, module (i / 4) % 16.
constexpr long kCycle = 4 * kModules;
// Deliveries per module in one cycle: "*" 16, single 1, list 3, odd list 2.
constexpr long kPerModulePerCycle = 22;
constexpr long kWindow = 4 * kCycle;  // messages a publisher may have in flight
const char kType[] = "stress.publish";

std::string ModuleName(int m) { return "stress_mod_" + std::to_string(m); }

// Has to agree with Targets case by case, or the listeners report order failures. The offsets 0,
// 5, 11 and 0, 8 differ modulo 16, so no list names a module twice. For i = 6, j is 1 and the
// result is "stress_mod_1|stress_mod_6|stress_mod_12"; for i = 7 it is
// "|stress_mod_1||stress_nobody|stress_mod_9|".
std::string Destination(long i) {
  const int j = static_cast<int>((i / 4) % kModules);
  switch (i % 4) {
    case 0:
      return "*";
    case 1:
      return ModuleName(j);
    case 2:
      return ModuleName(j) + "|" + ModuleName((j + 5) % kModules) + "|" +
             ModuleName((j + 11) % kModules);
    default:  // leading, doubled and trailing "|", and a module nobody has
      return "|" + ModuleName(j) + "||stress_nobody|" + ModuleName((j + 8) % kModules) + "|";
  }
}

bool Targets(long i, int m) {
  const int j = static_cast<int>((i / 4) % kModules);
  switch (i % 4) {
    case 0:
      return true;
    case 1:
      return m == j;
    case 2:
      return m == j || m == (j + 5) % kModules || m == (j + 11) % kModules;
    default:
      return m == j || m == (j + 8) % kModules;
  }
}

// Deliveries to module m among messages [0, end).
long ExpectedCount(long end, int m) {
  // Whole cycles are multiplied out and only the remainder, at most 63 messages, is walked. For
  // end = 65 that is 1 * 22 plus message 64, which is for "*", so 23.
  long count = end / kCycle * kPerModulePerCycle;
  for (long i = end / kCycle * kCycle; i < end; ++i)
    count += Targets(i, m);
  return count;
}

// Checks every call against the one the module must see next.
class ModuleListener : public zorvane::msg_helper::BusMsgListener {
 public:
  explicit ModuleListener(int m) : m_(m), name_(ModuleName(m)) {}

  void OnBusMsg(FiredBusMsg msg) override {
    int p = -1;
    long i = -1;
    const char* text = msg.content.data();
    const char* end = text + msg.content.size();
    auto [colon, error] = std::from_chars(text, end, p);
    if (error == std::errc() && colon != end && *colon == ':')
      std::from_chars(colon + 1, end, i);
    std::lock_guard<std::mutex> hold(mutex_);
    if (thread_ == std::thread::id()) {
      thread_ = std::this_thread::get_id();
      char thread_name[32] = {};
      pthread_getname_np(pthread_self(), thread_name, sizeof(thread_name));
      thread_name_ = thread_name;
    }
    // Also keeps p inside next_ and received_. The early return leaves the message uncounted, so
    // the publisher's count falls short as well.
    if (p < 0 || p >= kPublishers || i < 0) {
      Fail("unreadable body " + msg.content);
      return;
    }
    long expected = next_[p];
    // Skips indexes not meant for this module, in at most three steps because one index in four is
    // for "*". After message 0, module 5 skips 1 and expects 2, whose list names 0 + 5.
    while (!Targets(expected, m_))
      ++expected;
    if (i != expected)
      Fail("publisher " + Num(p) + ": got " + Num(i) + ", expected " + Num(expected));
    if (msg.module != name_ || msg.to != Destination(i) || msg.kind != zorvane::msg_helper::kMessage)
      Fail("wrong record for " + msg.content + " module " + msg.module + " to " + msg.to);
    if (std::this_thread::get_id() != thread_)
      Fail("call on another thread");
    // Continues from what arrived, not from what was expected, so one gap is one failure rather
    // than one for each later message.
    next_[p] = i + 1;
    received_[p].Add();
  }

  Counter& received(int p) { return received_[p]; }
  std::thread::id thread() {
    std::lock_guard<std::mutex> hold(mutex_);
    return thread_;
  }
  std::string thread_name() {
    std::lock_guard<std::mutex> hold(mutex_);
    return thread_name_;
  }
  long failures() {
    std::lock_guard<std::mutex> hold(mutex_);
    return failures_;
  }
  std::string first_failure() {
    std::lock_guard<std::mutex> hold(mutex_);
    return first_failure_;
  }

 private:
  // Called with mutex_ held, so it must not lock again: std::mutex is not recursive. Only the
  // first text is kept; later failures just count.
  void Fail(const std::string& what) {
    if (failures_++ == 0)
      first_failure_ = name_ + ": " + what;
  }

  const int m_;
  const std::string name_;
  std::mutex mutex_;
  std::thread::id thread_;
  std::string thread_name_;
  long next_[kPublishers] = {};
  long failures_ = 0;
  std::string first_failure_;
  Counter received_[kPublishers];
};

TEST(StressPublishTest, EveryDeliveryOnceInOrderOnTheModulesRunner) {
  ykbus_test::EnsureHelperStarted();
  // Ends on a whole cycle plus one message, which is for "*".
  const long messages = ykbus_stress::Scaled(910) * kCycle + 1;
  std::vector<std::unique_ptr<ModuleListener>> listeners;
  for (int m = 0; m < kModules; ++m) {
    // Held by pointer because the address given to the bus must stay valid while the vector grows,
    // and a listener with a mutex cannot be moved.
    listeners.push_back(std::make_unique<ModuleListener>(m));
    ASSERT_TRUE(ex::SubscribeMsg(kType, listeners.back().get(), ModuleName(m)));
  }
  auto wait_for_module_counts = [&](int p, long end) {
    for (int m = 0; m < kModules; ++m) {
      if (!listeners[m]->received(p).WaitFor(ExpectedCount(end, m)))
        return false;
    }
    return true;
  };

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> publishers;
  std::vector<int> publish_failures(kPublishers, 0);
  std::vector<int> stalls(kPublishers, 0);
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&, p] {
      const std::string from = "stress_pub_" + std::to_string(p);
      for (long i = 0; i < messages; ++i) {
        const std::string body = std::to_string(p) + ":" + std::to_string(i);
        bool sent;
        // Parity splits the destination kinds too: "*" and the plain list go through PubMessage,
        // the single module and the odd list through PubMessage2.
        if (i % 2) {
          zorvane::msg_helper::BusMsg record{kType, body, from, "", ykbus_test::kPriority,
                                             Destination(i)};
          sent = ex::PubMessage2(&record);
        } else {
          std::string id;
          sent = ex::PubMessage(kType, body, from, &id, ykbus_test::kPriority, Destination(i));
        }
        publish_failures[p] += !sent;
        // Bounded in flight: wait for the receivers now and then.
        if (i % kWindow == 0 && i >= kWindow && !wait_for_module_counts(p, i - kWindow)) {
          ++stalls[p];
          return;
        }
      }
    });
  }
  for (auto& publisher : publishers)
    publisher.join();
  // Once one wait has failed, the && skips the rest, so a lost delivery costs one deadline here
  // and not one per publisher.
  bool all_arrived = true;
  for (int p = 0; p < kPublishers; ++p)
    all_arrived = all_arrived && wait_for_module_counts(p, messages);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

  long deliveries = 0;
  std::set<std::thread::id> threads;
  for (int m = 0; m < kModules; ++m) {
    ModuleListener& listener = *listeners[m];
    EXPECT_EQ(listener.failures(), 0) << listener.first_failure();
    for (int p = 0; p < kPublishers; ++p) {
      EXPECT_EQ(listener.received(p).Get(), ExpectedCount(messages, m))
          << ModuleName(m) << " from publisher " << p;
      deliveries += listener.received(p).Get();
    }
    threads.insert(listener.thread());
    EXPECT_EQ(listener.thread_name().rfind("zorvane_ui_sch", 0), 0u) << listener.thread_name();
  }
  EXPECT_TRUE(all_arrived);
  EXPECT_EQ(threads.size(), static_cast<size_t>(kModules));  // one runner each
  for (int p = 0; p < kPublishers; ++p) {
    EXPECT_EQ(publish_failures[p], 0) << "publisher " << p;
    EXPECT_EQ(stalls[p], 0) << "publisher " << p;
  }
  ykbus_stress::Figure("publish: ", Num(kPublishers), " publishers, ", Num(kModules),
                       " modules, ", Num(kPublishers * messages), " messages, ",
                       Num(deliveries), " deliveries in ", std::to_string(seconds), " s");
  for (int m = 0; m < kModules; ++m)
    ASSERT_TRUE(ex::UnSubscribeMsg(kType, listeners[m].get(), ModuleName(m)));
}

}  // namespace
