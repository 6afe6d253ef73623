#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "bus_msg_helper/message_db_listener.h"
#include "tests/stress/stress_support.h"
#include "tests/stress/white_box_helper.h"
#include "tests/support/test_receiver.h"
#include "ykbus/yk_bus_client_impl.h"

// Teardown under load: a bus client destroyed while publishers are active
// and its receive loop is busy or waiting, and a helper destroyed while its
// module runners still hold queued calls. It must not hang, and nothing may
// be touched after it is freed (AddressSanitizer) or raced (ThreadSanitizer).
namespace {

using ykbus_stress::Counter;
using ykbus_stress::CountingListener;
using zorvane::ykbus::BusClientConfig;
using zorvane::ykbus::YKBusClientImpl2;

constexpr int kPublishers = 4;
const auto kPriority = static_cast<zorvane::ykbus_msg::BusMsgPriority>(0);
const auto kGenerous = base::TimeDelta::FromSeconds(120);

std::unique_ptr<YKBusClientImpl2> StartClient() {
  auto client = std::make_unique<YKBusClientImpl2>(
      BusClientConfig{"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796", "UIBusHelper"});
  return client->Init() == 0 ? std::move(client) : nullptr;
}

base::WaitableEvent ManualEvent() {
  return base::WaitableEvent(base::WaitableEvent::ResetPolicy::MANUAL,
                             base::WaitableEvent::InitialState::NOT_SIGNALED);
}

// Per publisher, what was dispatched is a prefix of what it sent, in order.
void ExpectPrefixesInOrder(const std::vector<ykbus_test::Delivery>& deliveries) {
  std::vector<long> next(kPublishers, 0);
  for (const auto& delivery : deliveries) {
    const int p = delivery.msg->from[0] - '0';
    ASSERT_TRUE(p >= 0 && p < kPublishers) << delivery.msg->from;
    EXPECT_EQ(delivery.msg->content, std::to_string(next[p]++)) << "publisher " << p;
  }
}

// Publishers that send until the client refuses, that is until its teardown
// has stopped the sender thread.
class UntilRefused {
 public:
  UntilRefused(YKBusClientImpl2* client, Counter& stopped) : stopped_(stopped) {
    for (int p = 0; p < kPublishers; ++p) {
      threads_.emplace_back([this, client, p] {
        for (long i = 0;; ++i) {
          std::string id;
          if (client->PubMessage("teardown.t", std::to_string(i), std::to_string(p), &id,
                                 kPriority, "teardown_mod") != 0)
            break;
          sent_.Add();
        }
        stopped_.Add();
      });
    }
  }
  ~UntilRefused() {
    for (auto& thread : threads_)
      thread.join();
  }
  Counter& sent() { return sent_; }

 private:
  Counter sent_;
  Counter& stopped_;
  std::vector<std::thread> threads_;
};

TEST(StressTeardownTest, ClientDestroyedWhilePublishersRunAndItsLoopIsBusy) {
  const long rounds = ykbus_stress::Scaled(20);
  for (long round = 0; round < rounds; ++round) {
    auto client = StartClient();
    ASSERT_TRUE(client);
    ykbus_test::RecordingReceiver receiver;
    base::WaitableEvent busy = ManualEvent();
    std::atomic<bool> publishers_stopped{false};
    Counter stopped;
    // The first dispatch holds the receive loop until the teardown has
    // refused every publisher; so they all stop while the client exists.
    receiver.on_message = [&](const zorvane::ykbus_msg::YKBusMsg&) {
      if (busy.IsSignaled())
        return;
      busy.Signal();
      publishers_stopped = stopped.WaitFor(kPublishers);
    };
    ASSERT_TRUE(client->Subscribe("teardown.t", &receiver, "teardown_mod"));
    auto publishers = std::make_unique<UntilRefused>(client.get(), stopped);
    ASSERT_TRUE(busy.TimedWait(kGenerous));
    ASSERT_TRUE(publishers->sent().WaitFor(1000));  // a backlog for the sender
    client.reset();
    EXPECT_TRUE(publishers_stopped);
    publishers.reset();
    EXPECT_GE(receiver.Count(), 1u);
    ExpectPrefixesInOrder(receiver.Deliveries());
  }
}

TEST(StressTeardownTest, ClientDestroyedWhileItsLoopWaitsOrSendsArePending) {
  const long rounds = ykbus_stress::Scaled(20);
  for (long round = 0; round < rounds; ++round) {
    for (bool drain_first : {true, false}) {
      auto client = StartClient();
      ASSERT_TRUE(client);
      ykbus_test::RecordingReceiver receiver;
      ASSERT_TRUE(client->Subscribe("teardown.t", &receiver, "teardown_mod"));
      std::vector<std::thread> publishers;
      for (int p = 0; p < kPublishers; ++p) {
        publishers.emplace_back([&client, p] {
          for (long i = 0; i < 500; ++i) {
            std::string id;
            client->PubMessage("teardown.t", std::to_string(i), std::to_string(p), &id,
                               kPriority, "teardown_mod");
          }
        });
      }
      for (auto& publisher : publishers)
        publisher.join();
      // Drained, the loop is waiting on an empty queue; otherwise send
      // tasks are still posted and the loop may be anywhere.
      if (drain_first) {
        ASSERT_TRUE(receiver.WaitForCount(kPublishers * 500));
      }
      client.reset();
      ExpectPrefixesInOrder(receiver.Deliveries());
    }
  }
}

// Blocks its first call until the gate opens; counts the calls that ran.
class GatedListener : public zorvane::msg_helper::BusMsgListener, public MessageDbListener {
 public:
  explicit GatedListener(base::WaitableEvent& gate) : gate_(gate) {}
  void OnBusMsg(zorvane::msg_helper::FiredBusMsg) override { Run(); }
  void OnSaveChatMsgs(std::vector<ChatMsgItem>) override { Run(); }
  Counter& entered() { return entered_; }
  Counter& finished() { return finished_; }

 private:
  void Run() {
    entered_.Add();
    gate_.TimedWait(kGenerous);
    finished_.Add();
  }
  base::WaitableEvent& gate_;
  Counter entered_, finished_;
};

TEST(StressTeardownTest, HelperDestroyedWhileRunnersHoldQueuedCalls) {
  constexpr int kGated = 4;
  constexpr long kQueued = 100;
  const long rounds = ykbus_stress::Scaled(10);
  for (long round = 0; round < rounds; ++round) {
    const long threads_before = ykbus_stress::ThreadCount();
    auto helper = ykbus_stress::StartHelper();
    ASSERT_TRUE(helper);
    base::WaitableEvent gate = ManualEvent();
    std::vector<std::unique_ptr<GatedListener>> gated;
    for (int g = 0; g <= kGated; ++g) {
      gated.push_back(std::make_unique<GatedListener>(gate));
      const std::string module =
          g == kGated ? "module_message_db" : "teardown_gated_" + std::to_string(g);
      const char* type = g == kGated ? "db.chatmsg.save" : "teardown.t";
      ASSERT_TRUE(helper->SubscribeMsg(type, gated.back().get(), module));
    }
    CountingListener sentinel;
    ASSERT_TRUE(helper->SubscribeMsg("teardown.t", &sentinel, "teardown_sentinel"));
    for (long i = 0; i < kQueued; ++i) {
      std::string id, save_id;
      ASSERT_TRUE(helper->PubMessage("teardown.t", "x", "teardown", &id, kPriority, "*"));
      ASSERT_TRUE(helper->PubMessage("db.chatmsg.save",
                                     "{\"uuid\":\"u" + std::to_string(i) + "\",\"state\":1}",
                                     "teardown", &save_id, kPriority, "module_message_db"));
    }
    // The sentinel's runner saw every message: the fire thread has posted
    // them all, and each gated runner holds one call running and the rest.
    ASSERT_TRUE(sentinel.calls().WaitFor(kQueued));
    for (auto& listener : gated)
      ASSERT_TRUE(listener->entered().WaitFor(1));

    helper.reset();
    gate.Signal();
    for (int g = 0; g < kGated; ++g)
      EXPECT_TRUE(gated[g]->finished().WaitFor(kQueued)) << g;
    // The message-db runner had one batch; the saves still queued went with
    // the helper, and the batch's reply found no fire thread.
    EXPECT_TRUE(gated[kGated]->finished().WaitFor(1));
    // The runners end by themselves once they have run what they held.
    EXPECT_TRUE(ykbus_stress::PollUntil(
        [&] { return ykbus_stress::ThreadCount() <= threads_before; }))
        << ykbus_stress::ThreadCount() << " threads, " << threads_before << " before";
  }
}

}  // namespace
