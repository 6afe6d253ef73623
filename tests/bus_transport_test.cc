#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "tests/support/log_capture.h"
#include "tests/support/test_receiver.h"
#include "ykbus/yk_bus_client_impl.h"

namespace {

using zorvane::ykbus::BusClientConfig;
using zorvane::ykbus::YKBusClientImpl2;
using zorvane::ykbus_msg::BusMsgPriority;
using zorvane::ykbus_msg::YKBusMsg;
using ykbus_test::LogCapture;
using ykbus_test::RecordingReceiver;

const BusClientConfig kConfig{"a", "b", "UIBusHelper"};
const auto kPriority = static_cast<BusMsgPriority>(0);
const base::TimeDelta kLong = base::TimeDelta::FromSeconds(60);

base::WaitableEvent NewEvent() {
  return base::WaitableEvent(base::WaitableEvent::ResetPolicy::AUTOMATIC,
                             base::WaitableEvent::InitialState::NOT_SIGNALED);
}

int Publish(YKBusClientImpl2& client, const std::string& type, const std::string& body,
            const std::string& to = "m") {
  std::string id;
  return client.PubMessage(type, body, "f", &id, kPriority, to);
}

// Counts the send tasks that ran; stops the sender itself before it goes,
// so no send task can meet a half-destroyed object.
class CountingClient : public YKBusClientImpl2 {
 public:
  CountingClient() : YKBusClientImpl2(kConfig) {}
  ~CountingClient() override { sender_thread()->Stop(); }

  void SendTask(void* socket, int flags, const YKBusMsg& msg) override {
    YKBusClientImpl2::SendTask(socket, flags, msg);
    if (++*sent == target)
      all_sent.Signal();
  }

  std::shared_ptr<std::atomic<int>> sent = std::make_shared<std::atomic<int>>(0);
  std::atomic<int> target{-1};
  base::WaitableEvent all_sent = NewEvent();
};

// Holds the receiver thread inside one dispatch until released, so that
// what is published meanwhile waits in the queue as one batch.
struct Gate {
  base::WaitableEvent entered = NewEvent();
  base::WaitableEvent release = NewEvent();
  void Install(RecordingReceiver& r) {
    r.on_message = [this](const YKBusMsg& msg) {
      if (msg.msg_type == "gate") {
        entered.Signal();
        release.Wait();
      }
    };
  }
};

// A client whose receiver thread is held in a first "gate" message, so that
// what a test publishes next waits in the queue as one batch.
class HeldReceiverTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gate.Install(receiver);
    ASSERT_EQ(client.Init(), 0);
    ASSERT_TRUE(client.Subscribe("gate", &receiver, "m"));
    ASSERT_TRUE(client.Subscribe("t", &receiver, "m"));
    ASSERT_EQ(Publish(client, "gate", "first"), 0);
    ASSERT_TRUE(gate.entered.TimedWait(kLong));
  }

  RecordingReceiver receiver;
  Gate gate;
  CountingClient client;  // goes first
};

TEST_F(HeldReceiverTest, LargeBatchCountsDownFrom12To10) {
  LogCapture capture;
  client.target = 13;
  for (int i = 0; i < 12; ++i)
    ASSERT_EQ(Publish(client, "t", std::to_string(i)), 0);
  ASSERT_TRUE(client.all_sent.TimedWait(kLong));
  gate.release.Signal();
  ASSERT_TRUE(receiver.WaitForCount(13));
  std::vector<std::string> warnings;
  for (auto& record : capture.Records())
    if (record.text.find("msg count is too large!!! ") != std::string::npos)
      warnings.push_back(record.text.substr(record.text.find("!!! ") + 4));
  EXPECT_EQ(warnings, (std::vector<std::string>{"12", "11", "10"}));
  auto got = receiver.Deliveries();
  for (int i = 0; i < 12; ++i)
    EXPECT_EQ(got[i + 1].msg->content, std::to_string(i));
}

// The process end: the loop stops before its next dispatch, and what it
// holds is dropped and counted, never dispatched.
TEST_F(HeldReceiverTest, ProcessEndStopsTheLoopBeforeItsNextDispatch) {
  // The next batch: a second gate, then eight messages behind it.
  client.target = 10;
  ASSERT_EQ(Publish(client, "gate", "second"), 0);
  for (int i = 0; i < 8; ++i)
    ASSERT_EQ(Publish(client, "t", std::to_string(i)), 0);
  ASSERT_TRUE(client.all_sent.TimedWait(kLong));
  gate.release.Signal();
  ASSERT_TRUE(gate.entered.TimedWait(kLong));

  // The receiver is held in the second gate: the wait for it runs out.
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  EXPECT_EQ(client.StopAtProcessEnd(soon), 0u);
  gate.release.Signal();
  const auto far = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  EXPECT_EQ(client.StopAtProcessEnd(far), 8u);
  EXPECT_EQ(receiver.Count(), 2u) << "only the two gates were dispatched";
  std::string id;
  EXPECT_NE(client.PubMessage("t", "late", "f", &id, kPriority, "m"), 0);
}

TEST(InProcessTransportTest, QuitMessageEndsTheLoopForGood) {
  LogCapture capture;
  RecordingReceiver receiver;
  Gate gate;
  gate.Install(receiver);
  CountingClient client;
  ASSERT_EQ(client.Init(), 0);
  for (const char* type : {"gate", "t", "quit_from_server"})
    ASSERT_TRUE(client.Subscribe(type, &receiver, "m"));
  ASSERT_EQ(Publish(client, "gate", ""), 0);
  ASSERT_TRUE(gate.entered.TimedWait(kLong));
  client.target = 4;
  ASSERT_EQ(Publish(client, "t", "A"), 0);
  ASSERT_EQ(Publish(client, "quit_from_server", ""), 0);
  ASSERT_EQ(Publish(client, "t", "B"), 0);
  ASSERT_TRUE(client.all_sent.TimedWait(kLong));
  gate.release.Signal();
  ASSERT_TRUE(capture.WaitFor("recv quit msg, quit from ykbus client"));
  // Publishing still succeeds; nothing is dispatched any more.
  client.target = 5;
  ASSERT_EQ(Publish(client, "t", "C"), 0);
  ASSERT_TRUE(client.all_sent.TimedWait(kLong));
  auto got = receiver.Deliveries();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].msg->content, "A");
  EXPECT_EQ(capture.Count(600, "recv quit msg, quit from ykbus client"), 1u);
}

// True once the thread named `name` sleeps in the kernel, as a receive loop
// parked on its event does; false at the deadline.
bool WaitUntilThreadSleeps(const std::string& name) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < deadline) {
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::string comm;
      std::string stat;
      std::getline(std::ifstream(task.path() / "comm"), comm);
      std::getline(std::ifstream(task.path() / "stat"), stat);
      // The state follows the parenthesised name.
      const size_t state = stat.rfind(") ");
      if (comm == name && state != std::string::npos && stat[state + 2] == 'S')
        return true;
    }
    std::this_thread::yield();
  }
  return false;
}

TEST(InProcessTransportTest, TeardownWhileTheLoopWaitsOnAnEmptyQueue) {
  LogCapture capture;
  {
    RecordingReceiver receiver;
    YKBusClientImpl2 client(kConfig);
    ASSERT_EQ(client.Init(), 0);
    ASSERT_TRUE(client.Subscribe("t", &receiver, "m"));
    ASSERT_EQ(Publish(client, "t", "x"), 0);
    ASSERT_TRUE(receiver.WaitForCount(1));
    // The delivery alone does not say the loop is back at its wait: torn
    // down before that, it sees the quit flag first and writes nothing.
    ASSERT_TRUE(WaitUntilThreadSleeps("bus_client_recv"));
  }
  EXPECT_EQ(capture.Count(400, "signaled but no data"), 1u);
}

TEST(InProcessTransportTest, TeardownRunsPostedSendTasks) {
  RecordingReceiver receiver;
  Gate gate;
  auto client = std::make_unique<CountingClient>();
  ASSERT_EQ(client->Init(), 0);
  gate.Install(receiver);
  ASSERT_TRUE(client->Subscribe("gate", &receiver, "m"));
  ASSERT_EQ(Publish(*client, "gate", ""), 0);
  ASSERT_TRUE(gate.entered.TimedWait(kLong));
  for (int i = 0; i < 500; ++i)
    ASSERT_EQ(Publish(*client, "t", "x"), 0);
  auto sent = client->sent;
  std::thread releaser([&] { gate.release.Signal(); });
  client.reset();
  EXPECT_EQ(sent->load(), 501);
  releaser.join();
}

TEST(InProcessTransportTest, QuitBeforeTheLoopStartsDispatchesNothing) {
  RecordingReceiver receiver;
  YKBusClientImpl2 client(kConfig);
  client.Quit();
  ASSERT_EQ(client.Init(), 0);
  ASSERT_TRUE(client.Subscribe("t", &receiver, "m"));
  ASSERT_EQ(Publish(client, "t", "x"), 0);
  EXPECT_FALSE(receiver.WaitForCount(1, std::chrono::milliseconds(100)));
}

TEST(InProcessTransportTest, ManyPublishersKeepOrderPerPublisher) {
  constexpr int kPublishers = 8;
  constexpr int kPerPublisher = 3000;
  RecordingReceiver a, b;
  YKBusClientImpl2 client(kConfig);
  ASSERT_EQ(client.Init(), 0);
  ASSERT_TRUE(client.Subscribe("t", &a, "a"));
  ASSERT_TRUE(client.Subscribe("t", &b, "b"));
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p)
    publishers.emplace_back([&, p] {
      for (int i = 0; i < kPerPublisher; ++i)
        ASSERT_EQ(Publish(client, "t", std::to_string(p) + ":" + std::to_string(i),
                          p % 2 ? "a|b" : "a"), 0);
    });
  for (auto& t : publishers)
    t.join();
  ASSERT_TRUE(a.WaitForCount(kPublishers * kPerPublisher));
  ASSERT_TRUE(b.WaitForCount(kPublishers / 2 * kPerPublisher));
  for (RecordingReceiver* r : {&a, &b}) {
    std::map<int, int> next;
    for (auto& d : r->Deliveries()) {
      const std::string& c = d.msg->content;
      int p = std::stoi(c.substr(0, c.find(':')));
      int i = std::stoi(c.substr(c.find(':') + 1));
      ASSERT_EQ(i, next[p]++) << "publisher " << p;
    }
  }
  EXPECT_EQ(b.Count(), static_cast<size_t>(kPublishers / 2 * kPerPublisher));
}

TEST(InProcessTransportTest, NoCallAfterUnsubscribeReturns) {
  RecordingReceiver steady;
  YKBusClientImpl2 client(kConfig);
  ASSERT_EQ(client.Init(), 0);
  std::atomic<bool> stop{false};
  ASSERT_TRUE(client.Subscribe("t", &steady, "m"));
  std::thread publisher([&] {
    // A bounded number in flight keeps the queue from growing without end.
    size_t sent = 0;
    while (!stop) {
      if (sent - steady.Count() < 200 && Publish(client, "t", "x") == 0)
        ++sent;
      else
        std::this_thread::yield();
    }
  });
  ASSERT_TRUE(steady.WaitForCount(1));  // messages are flowing
  for (int round = 0; round < 200; ++round) {
    struct Churned : zorvane::ykbus::YKBusMessageReceiver {
      std::atomic<bool> gone{false};
      std::atomic<int> calls_after{0};
      int OnMessage(std::shared_ptr<YKBusMsg>, const std::string&) override {
        if (gone)
          ++calls_after;
        return 0;
      }
    };
    auto churned = std::make_unique<Churned>();
    ASSERT_TRUE(client.Subscribe("t", churned.get(), "m"));
    ASSERT_TRUE(client.Unsubscribe("t", churned.get(), "m"));
    churned->gone = true;
    EXPECT_EQ(churned->calls_after.load(), 0);
    churned.reset();  // safe: no call is running or will start
  }
  stop = true;
  publisher.join();
}

}  // namespace
