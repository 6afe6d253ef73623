#include <chrono>
#include <latch>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/condition_variable.h"
#include "base/lock.h"
#include "base/waitable_event.h"
#include "bus_msg_helper/bus_msg_listener.h"
#include "bus_msg_helper/message_db_listener.h"
#include "database/chat_msg_item.h"
#include "tests/host/host_init.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"
#include "tests/support/wait.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Every subscription of the message-db module in this process shares the one
// module and its one runner, so each test leaves it unsubscribed and quiet:
// every reply has run and drained again before the test ends.
namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::BusMsgListener;
using zorvane::msg_helper::FiredBusMsg;
using ykbus_test::kPriority;
using ykbus_test::LogCapture;
using ykbus_test::LogRecord;

constexpr char kDbModule[] = "module_message_db";
constexpr char kSave[] = "db.chatmsg.save";
constexpr char kOther[] = "other";  // any other type ends a drain
constexpr char kBlock[] = "block";  // content of the call that keeps the helper busy
constexpr char kBlocking[] = "other block";  // that call, as the journal records it
constexpr char kQueued[] = " executed started";
constexpr char kDrainStart[] = "start deliver message db bus msg,msg db task size is ";
constexpr char kDrainEnd[] = "end deliver message db bus msg";
constexpr char kTaskFinished[] = "task executed finished";
constexpr auto kDeadline = std::chrono::seconds(60);

struct Msg {
  std::string type;
  std::string body;
};

std::string SaveBody(const std::string& uuid) {
  return R"({"uuid":")" + uuid + R"(","state":0})";
}
Msg Save(const std::string& uuid) { return {kSave, SaveBody(uuid)}; }
Msg BadSave(const std::string& body) { return {kSave, body}; }
Msg Other(const std::string& body) { return {kOther, body}; }

bool Publish(const Msg& msg) {
  std::string id;
  return ex::PubMessage(msg.type, msg.body, "sender", &id, kPriority, kDbModule);
}

// Blocks the listener call that enters it until the test releases it.
class Gate {
 public:
  void Enter() {
    entered_.Signal();
    released_.TimedWait(base::TimeDelta::FromSeconds(60));
  }
  bool WaitEntered() { return entered_.TimedWait(base::TimeDelta::FromSeconds(60)); }
  void Release() { released_.Signal(); }

 private:
  base::WaitableEvent entered_{base::WaitableEvent::ResetPolicy::MANUAL,
                               base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::WaitableEvent released_{base::WaitableEvent::ResetPolicy::MANUAL,
                                base::WaitableEvent::InitialState::NOT_SIGNALED};
};

// One listener call: a single delivery ("<type> <content>") or a batch
// ("batch <uuid>,<uuid>...").
struct DbCall {
  std::string listener;
  std::string text;
  FiredBusMsg msg;
  std::vector<ChatMsgItem> items;
  std::string thread_name;
};

// The calls of every listener of one test, in the order the runner ran them.
class Journal {
 public:
  // The call recorded as `text` blocks on `gate` first. Set before subscribing.
  void BlockOn(const std::string& text, Gate* gate) { gates_[text] = gate; }

  void Add(DbCall call) {
    if (auto gate = gates_.find(call.text); gate != gates_.end())
      gate->second->Enter();
    call.thread_name = ykbus_test::CurrentThreadName();
    base::AutoLock hold(lock_);
    item_count_ += call.items.size();
    calls_.push_back(std::move(call));
    changed_.Broadcast();
  }

  bool WaitForCalls(size_t count) {
    base::AutoLock hold(lock_);
    return ykbus_test::WaitUntil(changed_, kDeadline, [&] { return calls_.size() >= count; });
  }
  bool WaitForItemsAndSingles(size_t count) {
    base::AutoLock hold(lock_);
    return ykbus_test::WaitUntil(changed_, kDeadline, [&] {
      size_t singles = 0;
      for (const DbCall& call : calls_)
        singles += call.items.empty();
      return item_count_ + singles >= count;
    });
  }
  std::vector<DbCall> Calls() {
    base::AutoLock hold(lock_);
    return calls_;
  }
  std::vector<std::string> Texts(bool with_listener = false) {
    std::vector<std::string> out;
    for (const DbCall& call : Calls())
      out.push_back(with_listener ? call.listener + ": " + call.text : call.text);
    return out;
  }

 private:
  std::map<std::string, Gate*> gates_;  // read on the runner only after subscribing
  base::Lock lock_;
  base::ConditionVariable changed_{&lock_};
  std::vector<DbCall> calls_;
  size_t item_count_ = 0;
};

// A listener of the message-db module that takes no batches.
class PlainListener : public BusMsgListener {
 public:
  PlainListener(std::string name, Journal* journal)
      : name_(std::move(name)), journal_(journal) {}

  void OnBusMsg(FiredBusMsg msg) override {
    std::string text = msg.msg_type + " " + msg.content;
    journal_->Add({name_, std::move(text), std::move(msg), {}, {}});
  }

 protected:
  const std::string name_;
  Journal* const journal_;
};

// The host's usual listener of the message-db module: both interfaces.
class DbListener : public PlainListener, public MessageDbListener {
 public:
  using PlainListener::PlainListener;

  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    std::string text = "batch ";
    for (size_t i = 0; i < items.size(); ++i)
      text += (i ? "," : "") + items[i].uuid;
    journal_->Add({name_, std::move(text), {}, std::move(items), {}});
  }
};

// Subscribes a listener under the message-db module for the scope.
class DbSubscription {
 public:
  DbSubscription(BusMsgListener* listener, std::vector<std::string> types)
      : listener_(listener), types_(std::move(types)) {
    for (const std::string& type : types_)
      EXPECT_TRUE(ex::SubscribeMsg(type, listener_, kDbModule)) << type;
  }
  ~DbSubscription() {
    for (const std::string& type : types_)
      EXPECT_TRUE(ex::UnSubscribeMsg(type, listener_, kDbModule)) << type;
  }

 private:
  BusMsgListener* const listener_;
  const std::vector<std::string> types_;
};

// True once `replies` replies have run and the drain that the last one
// started has ended: nothing of the message-db delivery is left running.
bool WaitQuiet(const LogCapture& capture, size_t replies) {
  return capture.WaitForRecords([&](const std::vector<LogRecord>& records) {
    size_t finished = 0;
    bool drain_ended = false;
    for (const LogRecord& record : records) {
      if (record.text.find(kTaskFinished) != std::string::npos) {
        ++finished;
        drain_ended = false;
      } else if (record.text.find(kDrainStart) != std::string::npos) {
        drain_ended = false;
      } else if (record.text.find(kDrainEnd) != std::string::npos) {
        drain_ended = true;
      }
    }
    return finished >= replies && drain_ended;
  }, kDeadline);
}

// The message-db records of `capture`, without their source prefix.
std::vector<std::string> DeliveryRecords(const LogCapture& capture) {
  std::vector<std::string> out;
  for (const LogRecord& record : capture.Records()) {
    const std::string text = record.text.substr(record.text.find("] ") + 2);
    for (const char* needle : {kQueued, kDrainStart, kDrainEnd, kTaskFinished}) {
      if (text.find(needle) != std::string::npos) {
        out.push_back(text);
        break;
      }
    }
  }
  return out;
}

// Every call ran on one thread of the task scheduler, the module's runner.
void ExpectOnOneRunner(const std::vector<DbCall>& calls) {
  std::set<std::string> threads;
  for (const DbCall& call : calls) {
    threads.insert(call.thread_name);
    EXPECT_EQ(call.thread_name.rfind("zorvane_ui_sch", 0), 0u) << call.thread_name;
  }
  EXPECT_EQ(threads.size(), 1u);
}

// Keeps the helper busy with a call of the blocking listener, queues `msgs`
// behind it and lets it go: the next drain pops exactly `msgs`.
void DrainWhileBusy(const LogCapture& capture, Gate& gate, const std::vector<Msg>& msgs,
                    size_t copies = 1) {
  ASSERT_TRUE(Publish(Other(kBlock)));
  ASSERT_TRUE(gate.WaitEntered());
  for (const Msg& msg : msgs)
    ASSERT_TRUE(Publish(msg));
  ASSERT_TRUE(capture.WaitFor(kQueued, 1 + copies * msgs.size(), kDeadline));
  gate.Release();
}

// Waits until `calls` listener calls have run and the helper is quiet; each
// call had its own reply, and all ran on the module's one runner.
void ExpectAllRan(const LogCapture& capture, Journal& journal, size_t calls) {
  ASSERT_TRUE(journal.WaitForCalls(calls)) << testing::PrintToString(journal.Texts(true));
  ASSERT_TRUE(WaitQuiet(capture, calls));
  EXPECT_EQ(capture.Count(kTaskFinished), calls);
  ExpectOnOneRunner(journal.Calls());
}

// The records of one test and a journal whose first call blocks on `gate`.
struct BusyScene {
  BusyScene() { journal.BlockOn(kBlocking, &gate); }
  LogCapture capture{600};
  Gate gate;
  Journal journal;
};

class HostMessageDbTest : public ::testing::Test {
 protected:
  void SetUp() override { ykbus_test::EnsureHelperStarted(); }
};

TEST_F(HostMessageDbTest, OneSaveWhileIdleIsABatchOfOne) {
  LogCapture capture(600);
  Journal journal;
  DbListener listener("db", &journal);
  DbSubscription subscription(&listener, {kSave});
  ASSERT_TRUE(Publish({kSave, R"({"uuid":"u1","state":7,"mid":42,"content":"hi",)"
                              R"("need_receive_ack":true})"}));
  ASSERT_NO_FATAL_FAILURE(ExpectAllRan(capture, journal, 1));

  ASSERT_EQ(journal.Texts(), std::vector<std::string>{"batch u1"});
  const ChatMsgItem item = journal.Calls()[0].items[0];
  EXPECT_EQ(item.state, 7);
  EXPECT_EQ(item.mid, 42u);
  EXPECT_EQ(item.content, "hi");
  EXPECT_TRUE(item.need_receive_ack);
  EXPECT_EQ(item.ext_int_1, -1);
  EXPECT_TRUE(item.sender.empty());
  EXPECT_EQ(DeliveryRecords(capture),
            (std::vector<std::string>{
                "msg db.chatmsg.save executed started",
                "start deliver message db bus msg,msg db task size is 1",
                "end deliver message db bus msg",
                "task executed finished",
                "start deliver message db bus msg,msg db task size is 0",
                "end deliver message db bus msg",
            }));
}

// What one drain hands over, for the messages it pops.
TEST_F(HostMessageDbTest, DrainDeliversUnparsableSinglyThenTheBatchThenTheEnd) {
  struct Case {
    const char* name;
    bool takes_batches;  // the listener is also a MessageDbListener
    std::vector<Msg> queued;
    std::vector<std::string> delivered;  // after the blocking call
  };
  const Case cases[] = {
      {"unparsable first, batch next, the other type last", true,
       {Save("s1"), BadSave(R"({"uuid":"s2"})"), Save("s3"), Other("n")},
       {R"(db.chatmsg.save {"uuid":"s2"})", "batch s1,s3", "other n"}},
      {"saves leave in arrival order", true,
       {Save("s1"), Save("s2"), Save("s3"), Save("s4")},
       {"batch s1,s2,s3,s4"}},
      {"another type ends the drain; the saves behind it wait for the next", true,
       {Other("n"), Save("s1"), Save("s2")},
       {"other n", "batch s1,s2"}},
      {"a batch never spans another type", true,
       {Save("s1"), Other("n1"), Save("s2"), Save("s3"), Other("n2")},
       {"batch s1", "other n1", "batch s2,s3", "other n2"}},
      {"a batch that reaches the end of the queue follows the unparsable", true,
       {Save("s1"), BadSave("not json"), Save("s3")},
       {"db.chatmsg.save not json", "batch s1,s3"}},
      {"no parsed save, no batch", true,
       {BadSave("not json"), BadSave(R"({"state":0})"), BadSave(R"({"uuid":"x","state":"0"})"),
        Other("n")},
       {"db.chatmsg.save not json", R"(db.chatmsg.save {"state":0})",
        R"(db.chatmsg.save {"uuid":"x","state":"0"})", "other n"}},
      {"a listener without batches gets every save singly", false,
       {Save("s1"), BadSave("not json"), Save("s2"), Other("n"), Save("s3")},
       {"db.chatmsg.save " + SaveBody("s1"), "db.chatmsg.save not json",
        "db.chatmsg.save " + SaveBody("s2"), "other n", "db.chatmsg.save " + SaveBody("s3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusyScene scene;
    DbListener db("db", &scene.journal);
    PlainListener plain("plain", &scene.journal);
    DbSubscription subscription(c.takes_batches ? static_cast<BusMsgListener*>(&db) : &plain,
                                {kSave, kOther});
    DrainWhileBusy(scene.capture, scene.gate, c.queued);
    const size_t calls = 1 + c.delivered.size();
    ASSERT_NO_FATAL_FAILURE(ExpectAllRan(scene.capture, scene.journal, calls));

    std::vector<std::string> expected{kBlocking};
    expected.insert(expected.end(), c.delivered.begin(), c.delivered.end());
    EXPECT_EQ(scene.journal.Texts(), expected);
    EXPECT_EQ(scene.capture.Count(kDrainStart + std::to_string(c.queued.size())), 1u);
    EXPECT_EQ(scene.capture.Count(kDrainEnd), calls + 1);  // one drain per reply, one first
    for (const DbCall& call : scene.journal.Calls()) {
      if (!call.items.empty())
        continue;
      EXPECT_EQ(call.msg.kind, zorvane::msg_helper::kMessage);
      EXPECT_EQ(call.msg.module, kDbModule);
      EXPECT_EQ(call.msg.from, "sender");
    }
  }
}

// Two listeners under the module both take every save; each batch goes to
// the listener whose subscription received its saves.
TEST_F(HostMessageDbTest, BatchesNeverMixTheSavesOfTwoListeners) {
  struct Case {
    const char* name;
    bool second_takes_batches;
    std::vector<std::string> delivered;  // after the blocking call
  };
  const Case cases[] = {
      {"both take batches", true,
       {"a: batch s1", "b: batch s1", "a: batch s2", "b: batch s2", "a: batch s3",
        "b: batch s3"}},
      {"the second takes no batches", false,
       {"a: batch s1", "b: db.chatmsg.save " + SaveBody("s1"), "a: batch s2",
        "b: db.chatmsg.save " + SaveBody("s2"), "a: batch s3",
        "b: db.chatmsg.save " + SaveBody("s3")}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BusyScene scene;
    DbListener a("a", &scene.journal);
    DbListener b_db("b", &scene.journal);
    PlainListener b_plain("b", &scene.journal);
    DbSubscription a_subscription(&a, {kSave, kOther});
    DbSubscription b_subscription(
        c.second_takes_batches ? static_cast<BusMsgListener*>(&b_db) : &b_plain, {kSave});
    // Each save is queued twice, a's copy first: a, b, a, b ...
    DrainWhileBusy(scene.capture, scene.gate, {Save("s1"), Save("s2"), Save("s3")}, 2);
    ASSERT_NO_FATAL_FAILURE(
        ExpectAllRan(scene.capture, scene.journal, 1 + c.delivered.size()));

    std::vector<std::string> expected{std::string("a: ") + kBlocking};
    expected.insert(expected.end(), c.delivered.begin(), c.delivered.end());
    EXPECT_EQ(scene.journal.Texts(true), expected);
  }
}

// The first reply of a drain that posted several calls marks the helper
// idle: a save that arrives while the others are outstanding drains at once.
TEST_F(HostMessageDbTest, IdleIsAFlagNotACount) {
  BusyScene scene;
  LogCapture& capture = scene.capture;
  Journal& journal = scene.journal;
  Gate batch;
  journal.BlockOn("batch s1", &batch);
  DbListener listener("db", &journal);
  DbSubscription subscription(&listener, {kSave, kOther});
  DrainWhileBusy(capture, scene.gate, {BadSave("not json"), Save("s1"), Other("n")});
  ASSERT_TRUE(batch.WaitEntered());
  // Drains so far: the blocking call's, its reply's, the unparsable save's reply's.
  ASSERT_TRUE(capture.WaitFor(kDrainEnd, 3, kDeadline));
  ASSERT_TRUE(Publish(Save("s3")));
  EXPECT_TRUE(capture.WaitFor(kDrainEnd, 4, kDeadline));
  const auto records = DeliveryRecords(capture);
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(records.end() - 3, records.end()),
            (std::vector<std::string>{"msg db.chatmsg.save executed started",
                                      "start deliver message db bus msg,msg db task size is 1",
                                      "end deliver message db bus msg"}));
  EXPECT_EQ(journal.Texts(), (std::vector<std::string>{"other block", "db.chatmsg.save not json"}));
  batch.Release();
  ASSERT_NO_FATAL_FAILURE(ExpectAllRan(capture, journal, 5));

  EXPECT_EQ(journal.Texts(), (std::vector<std::string>{"other block", "db.chatmsg.save not json",
                                                       "batch s1", "other n", "batch s3"}));
  EXPECT_EQ(capture.Count(kDrainEnd), 7u);
}

TEST_F(HostMessageDbTest, SavesFromSeveralThreadsArriveCompleteAndInOrder) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 500;
  LogCapture capture(600);
  Journal journal;
  DbListener listener("db", &journal);
  DbSubscription subscription(&listener, {kSave});
  std::latch start(kThreads);
  std::vector<std::thread> publishers;
  for (int t = 0; t < kThreads; ++t) {
    publishers.emplace_back([&, t] {
      start.arrive_and_wait();
      for (int i = 0; i < kPerThread; ++i)
        EXPECT_TRUE(Publish(Save("t" + std::to_string(t) + "-" + std::to_string(i))));
    });
  }
  for (std::thread& publisher : publishers)
    publisher.join();
  ASSERT_TRUE(journal.WaitForItemsAndSingles(kThreads * kPerThread));
  const auto calls = journal.Calls();
  ASSERT_NO_FATAL_FAILURE(ExpectAllRan(capture, journal, calls.size()));

  std::map<int, std::vector<int>> per_thread;
  for (const DbCall& call : calls) {
    ASSERT_FALSE(call.items.empty()) << call.text;  // every save parses
    for (const ChatMsgItem& item : call.items) {
      const size_t dash = item.uuid.find('-');
      per_thread[std::stoi(item.uuid.substr(1, dash - 1))].push_back(
          std::stoi(item.uuid.substr(dash + 1)));
    }
  }
  std::vector<int> expected(kPerThread);
  for (int i = 0; i < kPerThread; ++i)
    expected[i] = i;
  ASSERT_EQ(per_thread.size(), static_cast<size_t>(kThreads));
  for (const auto& [thread, indices] : per_thread)
    EXPECT_EQ(indices, expected) << "publisher " << thread;
}

}  // namespace
