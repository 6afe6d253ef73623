/*
 * Exercises BusMsgHelperImpl directly and judges it by what listeners receive, what calls return
 * and which log records a LogCapture holds. HelperInitTest builds a helper without initialising
 * it, for tests that make a thread start fail; HelperCoreTest adds a successful Init. Messages
 * enter either by being published through the bus client or by a direct call of OnFireMsg.
 * Listener calls arrive on module runners, so tests wait for a count or a record before they
 * compare results. Record texts are matched literally, so rewording one in the helper breaks
 * checks here.
 */
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/lock.h"
#include "base/single_thread_task_runner.h"
#include "base/task_scheduler.h"
#include "base/thread.h"
#include "base/waitable_event.h"
#include "bus_msg_helper/bus_msg_helper_impl.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"

namespace {

using zorvane::msg_helper::BusHelperAddrs;
using zorvane::msg_helper::BusMsgHelperImpl;
using zorvane::msg_helper::FiredBusMsg;
using zorvane::ykbus_msg::YKBusMsg;
using ykbus_test::LogCapture;
using ykbus_test::LogRecord;
using ykbus_test::RecordingListener;

constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;
// Upper bound for waiting on a log record, not an expected duration.
constexpr auto kDeadline = std::chrono::seconds(60);
const BusHelperAddrs kAddrs{"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796"};

// Manual reset keeps the event signaled once set, so one Signal frees every waiter, present or
// later. The destruction test relies on this to release three blocked listeners together.
base::WaitableEvent ManualEvent() {
  return base::WaitableEvent(base::WaitableEvent::ResetPolicy::MANUAL,
                             base::WaitableEvent::InitialState::NOT_SIGNALED);
}

// Module runners come from the process's scheduler, which starts once.
void StartSchedulerOnce() {
  // Each test's SetUp comes through here while the scheduler instance is process-wide, so the
  // first caller creates it and the later ones find it running.
  static std::once_flag once;
  std::call_once(once, [] {
    base::TaskScheduler::Create("helper_core_scheduler_");
    base::SchedulerWorkerPoolParams pool(0, base::TimeDelta::FromSeconds(30));
    base::TaskScheduler::GetInstance()->Start({pool, pool, pool, pool});
  });
}

// Builds a record by hand for OnFireMsg, bypassing the client. The receiving module is the
// argument given to OnFireMsg; the "to" field set here is only carried along.
std::shared_ptr<YKBusMsg> Msg(const std::string& type, const std::string& sys_msg_type,
                              const std::string& id, const std::string& content = "") {
  auto msg = std::make_shared<YKBusMsg>();
  msg->msg_type = type;
  msg->sys_msg_type = sys_msg_type;
  msg->msg_id = id;
  msg->from = "core_peer";
  msg->to = "*";
  msg->content = content;
  return msg;
}

// The totals of the "create runner" records of one module, in order.
std::vector<int> RunnerCounts(const LogCapture& capture, const std::string& module) {
  // The text after the module name keeps a module whose name merely begins with this one from
  // matching.
  const std::string needle = "create runner for module " + module + " total count ";
  std::vector<int> counts;
  for (const LogRecord& record : capture.Records()) {
    const size_t at = record.text.find(needle);
    // A matching text at another priority is skipped too, so a record that moved to another level
    // shows up as a missing count.
    if (record.priority != 700 || at == std::string::npos)
      continue;
    const std::string number = record.text.substr(at + needle.size());
    counts.push_back(std::stoi(number));
    // stoi ignores trailing text: "3 left" would parse as 3, and comparing it with the rebuilt "3"
    // catches that.
    EXPECT_EQ(number, std::to_string(counts.back())) << "the total ends the record";
  }
  return counts;
}

// A helper without Init, for the tests of Init itself.
class HelperInitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Has to come before any subscription, since a module's first subscription creates its runner.
    StartSchedulerOnce();
    helper_ = std::make_unique<BusMsgHelperImpl>();
  }

  // Init while every start of the thread with this name fails.
  bool InitFailingToStart(const std::string& thread_name) {
    base::Thread::SetStartFailureForTesting(
        [thread_name](const std::string& starting) { return starting == thread_name; });
    const bool result = helper_->Init(kAddrs);
    // The hook is static state of base::Thread. Left set, it would also fail the next Init, with
    // which these tests show recovery, so the result is stored first and the hook cleared before
    // returning.
    base::Thread::SetStartFailureForTesting(nullptr);
    return result;
  }

  // Discards the generated id; a test that needs it calls PubMessage itself.
  bool Publish(const std::string& type, const std::string& body, const std::string& to) {
    std::string id;
    return helper_->PubMessage(type, body, "core_peer", &id, kPriority, to);
  }

  // Outlives the locals of a test body. A listener declared there is passed by pointer, so it has
  // to be unsubscribed, or the helper destroyed, before the body ends.
  std::unique_ptr<BusMsgHelperImpl> helper_;
};

class HelperCoreTest : public HelperInitTest {
 protected:
  void SetUp() override {
    HelperInitTest::SetUp();
    // A fatal failure in SetUp makes gtest skip the test body, so the tests may rely on a running
    // client.
    ASSERT_TRUE(helper_->Init(kAddrs));
  }
};

// Not exported, but a host's own helper may forward to it: the same refusal
// as the exported record operations.
TEST_F(HelperCoreTest, NullRecordToWaitingRequestIsRefused) {
  LogCapture capture(700);
  // The seeded value shows that a refusal leaves the caller's string alone; had it been empty, a
  // call that cleared it would pass unnoticed.
  std::string response = "untouched";
  EXPECT_EQ(helper_->PubRequestAndWaitResponse2(nullptr, &response, 10), -1);
  EXPECT_EQ(response, "untouched");
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].priority, 300);
  EXPECT_NE(records[0].text.find("PubRequestAndWaitResponse2 null msg"), std::string::npos);
  EXPECT_EQ(helper_->WaitItemCountForTesting(), 0u);
}

TEST_F(HelperCoreTest, ModuleRunnersComeWithTheFirstEntryAndGoWithTheLast) {
  LogCapture capture(700);
  RecordingListener listener;
  ASSERT_TRUE(helper_->SubscribeMsg("core.run.one", &listener, "core_run_a"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.run.two", &listener, "core_run_a"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.run.one", &listener, "core_run_b"));
  const std::vector<int> a = RunnerCounts(capture, "core_run_a");
  const std::vector<int> b = RunnerCounts(capture, "core_run_b");
  ASSERT_EQ(a.size(), 1u);  // a further type of the module makes none
  ASSERT_EQ(b.size(), 1u);
  // The total covers the whole process, and earlier tests may have raised it, so only the
  // differences are fixed. If core_run_a gets 4, core_run_b gets 5, and the second runner of
  // core_run_a gets 6 although its first one is gone by then.
  EXPECT_GE(a[0], 1);
  EXPECT_EQ(b[0], a[0] + 1);

  // A null listener is refused before anything is recorded.
  EXPECT_FALSE(helper_->SubscribeMsg("core.run.one", nullptr, "core_run_null"));
  EXPECT_EQ(capture.Count(300, "subscribe msg failed, listener is nullptr, msg:core.run.one "
                               "module:core_run_null"), 1u);
  EXPECT_TRUE(RunnerCounts(capture, "core_run_null").empty());
  // Null is reported here as a delegate that cannot be found, under the name of the type, not as a
  // null listener.
  EXPECT_FALSE(helper_->UnSubscribeMsg("core.run.one", nullptr, "core_run_null"));
  EXPECT_EQ(capture.Count(300, "can not find delegate core.run.one"), 1u);

  const std::string a_gone = "module core_run_a do not subscribe any msg any longer";
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.run.one", &listener, "core_run_a"));
  EXPECT_EQ(capture.Count(a_gone), 0u);  // core.run.two still counts
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.run.two", &listener, "core_run_a"));
  EXPECT_EQ(capture.Count(600, a_gone), 1u);

  // A new runner, and the process's total goes on.
  ASSERT_TRUE(helper_->SubscribeMsg("core.run.two", &listener, "core_run_a"));
  const std::vector<int> again = RunnerCounts(capture, "core_run_a");
  // The capture still holds the earlier record: again[0] is the old runner, again[1] the new one.
  ASSERT_EQ(again.size(), 2u);
  EXPECT_EQ(again[1], b[0] + 1);
  ASSERT_TRUE(Publish("core.run.two", "on the new runner", "core_run_a"));
  ASSERT_TRUE(listener.WaitForCount(1));
  EXPECT_EQ(listener.Calls()[0].msg.module, "core_run_a");

  ASSERT_TRUE(helper_->UnSubscribeMsg("core.run.two", &listener, "core_run_a"));
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.run.one", &listener, "core_run_b"));
  // Counts are cumulative over the capture: the release seen above plus this one.
  EXPECT_EQ(capture.Count(600, a_gone), 2u);
  EXPECT_EQ(capture.Count(600, "module core_run_b do not subscribe any msg any longer"), 1u);
}

TEST_F(HelperCoreTest, EmptiedTypeIsDroppedSilentlyUnknownTypeIsReported) {
  LogCapture capture(300);
  RecordingListener listener;
  ASSERT_TRUE(helper_->SubscribeMsg("core.drop.emptied", &listener, "core_drop"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.drop.marker", &listener, "core_drop"));
  // Removes the only entry of this type, while the marker's entry keeps the module and its runner
  // alive.
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.drop.emptied", &listener, "core_drop"));
  // As a delegate hands them over; the fire thread takes them in this order.
  helper_->OnFireMsg(Msg("core.drop.emptied", "msg", "id-emptied"), "core_drop", &listener);
  helper_->OnFireMsg(Msg("core.drop.never", "req", "id-never"), "core_drop", nullptr);
  helper_->OnFireMsg(Msg("core.drop.marker", "msg", "id-marker", "marker"), "core_drop",
                     &listener);
  // The marker was handed over last, so its arrival proves that the two messages before it have
  // been dealt with. Without it, a silent drop could not be told from a message still on its way.
  ASSERT_TRUE(listener.WaitForCount(1));
  EXPECT_EQ(listener.Contents(), (std::vector<std::string>{"marker"}));
  const std::vector<LogRecord> records = capture.Records();
  ASSERT_EQ(records.size(), 1u) << "the emptied type writes nothing";
  EXPECT_EQ(records[0].priority, 300);
  EXPECT_NE(records[0].text.find("] receive the message core.drop.never id: id-never "
                                 "from:core_peer but can not deliver it"),
            std::string::npos)
      << records[0].text;
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.drop.marker", &listener, "core_drop"));
}

TEST_F(HelperCoreTest, OwnRequestOfAnUnsubscribedTypeIsReportedAndStillAnswered) {
  LogCapture capture(300);
  const std::string head = "receive the message core.own id: ";
  const std::string tail = " from:core_self but can not deliver it";
  std::string response;
  // Neither the 0 of success nor the -1 of failure, so a result that was never assigned fails the
  // check below.
  int result = 1;
  // Addressed to its own module, the request reaches the wait's delegate.
  std::thread requester([&] {
    // Blocks until the answer comes or 60000 ms pass, hence the separate thread: meanwhile the
    // test reads the request's id from the log and sends the answer.
    result = helper_->PubRequestAndWaitResponse("core.own", "ask", "core_self", &response,
                                                60000, kPriority, "core_self");
  });
  const bool reported = capture.WaitFor(tail, 1, kDeadline);
  std::string id;
  for (const LogRecord& record : capture.Records()) {
    const size_t start = record.text.find(head);
    const size_t end = record.text.find(tail);
    // The id is the text between head and tail. Head is 33 characters long: if it starts at 10 and
    // tail at 79, the id starts at 43 and has 79 - 10 - 33 = 36 characters.
    if (record.priority == 300 && start != std::string::npos && end != std::string::npos)
      id = record.text.substr(start + head.size(), end - start - head.size());
  }
  if (reported) {
    EXPECT_TRUE(helper_->PubResponse("core.own", "answer", "core_peer", id, kPriority,
                                     "core_self"));
  }
  // The join comes before the first ASSERT. Returning early with the thread still joinable would
  // end the process through std::terminate, which is why the outcome of the wait is kept in a bool
  // until here.
  requester.join();
  ASSERT_TRUE(reported);
  EXPECT_EQ(id.size(), 36u) << id;
  EXPECT_EQ(result, 0);
  EXPECT_EQ(response, "answer");
  EXPECT_EQ(helper_->WaitItemCountForTesting(), 0u);
}

TEST_F(HelperCoreTest, TwoListenersOfOneModuleEachGetEachMessageOnce) {
  LogCapture capture(600);
  RecordingListener first, second;
  ASSERT_TRUE(helper_->SubscribeMsg("core.pair", &first, "core_pair"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.pair", &second, "core_pair"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.pair.end", &first, "core_pair"));
  ASSERT_TRUE(Publish("core.pair", "one", "core_pair"));
  ASSERT_TRUE(Publish("core.pair", "two", "core_pair"));
  // Behind everything of both listeners on the module's one runner.
  ASSERT_TRUE(Publish("core.pair.end", "end", "core_pair"));
  ASSERT_TRUE(first.WaitForCount(3));
  EXPECT_EQ(first.Contents(), (std::vector<std::string>{"one", "two", "end"}));
  // Needs no wait of its own: "end" ran last on the shared runner, so the calls of the second
  // listener were over before it.
  EXPECT_EQ(second.Contents(), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(first.Calls()[0].thread, second.Calls()[0].thread);
  // Each delivery meets the other listener's entry once.
  EXPECT_EQ(capture.Count(600, "not correct callback"), 4u);
  // Two core.pair messages, each delivered to two listeners, make 4; core.pair.end has one
  // listener and adds none. The same total without a priority rules out further records at other
  // levels.
  EXPECT_EQ(capture.Count("not correct callback"), 4u);
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.pair", &first, "core_pair"));
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.pair", &second, "core_pair"));
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.pair.end", &first, "core_pair"));
}

TEST_F(HelperCoreTest, OneListenerUnderTwoModulesHasTwoEntriesAndTwoRunners) {
  LogCapture capture(700);
  RecordingListener listener;
  ASSERT_TRUE(helper_->SubscribeMsg("core.twice", &listener, "core_twice_a"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.twice", &listener, "core_twice_b"));
  EXPECT_EQ(RunnerCounts(capture, "core_twice_a").size(), 1u);
  EXPECT_EQ(RunnerCounts(capture, "core_twice_b").size(), 1u);
  EXPECT_EQ(capture.Count("repeat"), 0u);
  // Two client subscriptions, each with a delegate of its own.
  std::vector<std::string> receivers;
  for (const LogRecord& record : capture.Records()) {
    // The search below stops at "core_twice_" so that it matches the records of both modules. The
    // part from "receiver: " on is kept, and it must differ if each subscription has its own
    // delegate.
    const size_t at = record.text.find("receiver: ");
    if (record.text.find("ykbus client subscribe msg:core.twice module:core_twice_") !=
            std::string::npos && at != std::string::npos)
      receivers.push_back(record.text.substr(at));
  }
  ASSERT_EQ(receivers.size(), 2u);
  EXPECT_NE(receivers[0], receivers[1]);

  ASSERT_TRUE(Publish("core.twice", "both", "core_twice_a|core_twice_b"));
  ASSERT_TRUE(listener.WaitForCount(2));
  std::vector<ykbus_test::ListenerCall> calls = listener.Calls();
  // Only the difference is checked, because two runners may finish in either order.
  EXPECT_NE(calls[0].msg.module, calls[1].msg.module);
  EXPECT_NE(calls[0].thread, calls[1].thread);

  ASSERT_TRUE(helper_->UnSubscribeMsg("core.twice", &listener, "core_twice_a"));
  EXPECT_EQ(capture.Count(600, "module core_twice_a do not subscribe any msg any longer"), 1u);
  // The wildcard would reach core_twice_a as well if its entry had survived.
  ASSERT_TRUE(Publish("core.twice", "only b", "*"));
  ASSERT_TRUE(listener.WaitForCount(3));
  calls = listener.Calls();
  EXPECT_EQ(calls[2].msg.content, "only b");
  EXPECT_EQ(calls[2].msg.module, "core_twice_b");
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.twice", &listener, "core_twice_b"));
}

TEST_F(HelperCoreTest, KindOfEveryOtherSysMsgTypeIsMessage) {
  // Near misses of "req" and "rep" included: kinds compare whole strings.
  const std::vector<std::string> others = {"", "ack_msg", "REQ", "rep ", "Msg", "request"};
  RecordingListener listener;
  ASSERT_TRUE(helper_->SubscribeMsg("core.kind", &listener, "core_kind"));
  for (size_t i = 0; i < others.size(); ++i) {
    auto msg = Msg("core.kind", others[i], "kind-" + std::to_string(i), others[i]);
    msg->to = "core_kind|x";
    // The three times differ from one another, so a value copied into the wrong field is noticed.
    msg->send_ts = "1700000000000";
    msg->deliver_ts = "1700000000005";
    msg->recv_ts = "1700000000010";
    // Deliberately not the real length, which is 0 for "" and 7 for "ack_msg". The content must
    // still arrive whole, so this field must not be used to cut it.
    msg->content_len = "99";
    helper_->OnFireMsg(msg, "core_kind", &listener);
  }
  ASSERT_TRUE(listener.WaitForCount(others.size()));
  const std::vector<ykbus_test::ListenerCall> calls = listener.Calls();
  for (size_t i = 0; i < others.size(); ++i) {
    // Indexing by i works because the fire thread and the module's runner both keep the order in
    // which the records were handed over.
    const FiredBusMsg& fired = calls[i].msg;
    SCOPED_TRACE("sys_msg_type \"" + others[i] + "\"");
    EXPECT_EQ(fired.kind, zorvane::msg_helper::kMessage);
    EXPECT_EQ(fired.content, others[i]);
    EXPECT_EQ(fired.msg_id, "kind-" + std::to_string(i));
    EXPECT_EQ(fired.msg_type, "core.kind");
    EXPECT_EQ(fired.from, "core_peer");
    EXPECT_EQ(fired.to, "core_kind|x");
    EXPECT_EQ(fired.send_ts, "1700000000000");
    EXPECT_EQ(fired.deliver_ts, "1700000000005");
    EXPECT_EQ(fired.recv_ts, "1700000000010");
    EXPECT_EQ(fired.module, "core_kind");
  }
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.kind", &listener, "core_kind"));
}

TEST_F(HelperInitTest, ClientFailureStartsNoFireThreadAndTheNextInitRecovers) {
  LogCapture capture(400);
  RecordingListener listener;
  // The sender thread belongs to the client. Its failure makes Init return false before the fire
  // thread is tried, as the two counts below confirm.
  EXPECT_FALSE(InitFailingToStart("bus_client_sender_thread"));
  EXPECT_EQ(capture.Count(300, "bus client init error"), 1u);
  EXPECT_EQ(capture.Count("start fire msg thread failed"), 0u);
  // No fire thread to hand a message to.
  helper_->OnFireMsg(Msg("core.init", "msg", "id-early"), "core_init", &listener);
  EXPECT_EQ(capture.Count(300, "fire msg thread is not running, drop msg core.init id: id-early"),
            1u);

  // Subscribing does not need a running client: the entry is kept in the helper and handed to the
  // client of the next successful Init.
  ASSERT_TRUE(helper_->SubscribeMsg("core.init", &listener, "core_init"));
  // Nothing leaves: the request gives up at once and leaves no wait behind.
  std::string response = "untouched";
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(helper_->PubRequestAndWaitResponse("core.init", "ask", "core_init_ui", &response,
                                               60000, kPriority, "core_init"), -1);
  // The request allows 60000 ms, so coming back within 30 seconds shows that it failed at the send
  // and did not wait out its time.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  EXPECT_EQ(capture.Count(300, "pub request failed"), 1u);
  // Tells a failed send from a wait that ran out; taking the wait back must not log a failure
  // either.
  EXPECT_EQ(capture.Count("wait response failed"), 0u);
  EXPECT_EQ(capture.Count("unsubscribe msg failed"), 0u);
  EXPECT_EQ(helper_->WaitItemCountForTesting(), 0u);
  EXPECT_EQ(response, "untouched");

  ASSERT_TRUE(helper_->Init(kAddrs));
  EXPECT_EQ(capture.Count("bus client init error"), 1u);
  // A failed Init must leave the helper open to another try, not count as done.
  EXPECT_EQ(capture.Count("already initialized"), 0u);
  EXPECT_EQ(capture.Count("subscribe msg failed"), 0u);
  // The subscription made in between moved to the new client.
  ASSERT_TRUE(Publish("core.init", "after", "core_init"));
  ASSERT_TRUE(listener.WaitForCount(1));
  EXPECT_EQ(listener.Contents(), (std::vector<std::string>{"after"}));
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.init", &listener, "core_init"));
}

TEST_F(HelperInitTest, FireThreadFailureStillInitsAndDropsMessagesUntilALaterInit) {
  LogCapture capture(400);
  RecordingListener listener;
  // Unlike a client failure this leaves Init successful: publishing and receiving work, and only
  // the hand-over to listeners is missing.
  EXPECT_TRUE(InitFailingToStart("bus_helper_fire_msg_thread"));
  EXPECT_EQ(capture.Count(300, "start fire msg thread failed"), 1u);
  EXPECT_EQ(capture.Count("bus client init error"), 0u);
  ASSERT_TRUE(helper_->SubscribeMsg("core.nofire", &listener, "core_nofire"));
  // Needed to build the exact text of the drop record. The publish itself succeeds although no
  // listener will get the message.
  std::string id;
  ASSERT_TRUE(helper_->PubMessage("core.nofire", "lost", "core_peer", &id, kPriority,
                                  "core_nofire"));
  const std::string dropped = "fire msg thread is not running, drop msg core.nofire id: " + id;
  // The drop happens on the receiving side, possibly after PubMessage has returned, so the record
  // is awaited before it is counted.
  ASSERT_TRUE(capture.WaitFor(dropped, 1, kDeadline));
  EXPECT_EQ(capture.Count(300, dropped), 1u);

  // The client is kept, with its subscription; only the fire thread starts.
  ASSERT_TRUE(helper_->Init(kAddrs));
  EXPECT_EQ(capture.Count("start fire msg thread failed"), 1u);
  // Init counts as a repeat only if nothing was left to start; here the fire thread was still
  // missing.
  EXPECT_EQ(capture.Count("already initialized"), 0u);
  ASSERT_TRUE(Publish("core.nofire", "found", "core_nofire"));
  ASSERT_TRUE(listener.WaitForCount(1));
  // "lost" does not turn up later: a message dropped for want of a fire thread is not kept for the
  // next Init.
  EXPECT_EQ(listener.Contents(), (std::vector<std::string>{"found"}));
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.nofire", &listener, "core_nofire"));
}

TEST_F(HelperCoreTest, RepeatedInitKeepsTheRunningClientAndItsSubscriptions) {
  LogCapture capture(700);
  RecordingListener listener;
  ASSERT_TRUE(helper_->SubscribeMsg("core.again", &listener, "core_again"));
  ASSERT_TRUE(helper_->Init(kAddrs));
  EXPECT_EQ(capture.Count(400, "msg helper already initialized, keep its bus client and "
                               "fire thread"), 1u);
  // The one record stems from SubscribeMsg; a second would mean that the repeated Init had
  // subscribed again.
  EXPECT_EQ(capture.Count("ykbus client subscribe msg:core.again"), 1u);
  ASSERT_TRUE(Publish("core.again", "x", "core_again"));
  ASSERT_TRUE(Publish("core.again", "y", "core_again"));
  ASSERT_TRUE(listener.WaitForCount(2));
  EXPECT_EQ(listener.Contents(), (std::vector<std::string>{"x", "y"}));
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.again", &listener, "core_again"));
}

TEST_F(HelperCoreTest, RequestWaitIsRegisteredBeforeTheSendAndGoneAfterwards) {
  // These three start at values that fail their checks: -1 where 1 is expected, false where true
  // is, true where false is. A hook that never ran therefore cannot pass.
  std::atomic<int> waits_at_send{-1};
  std::atomic<bool> registered_under_sent_id{false};
  std::atomic<bool> registered_under_other_type{true};
  LogCapture capture(700);
  // The client's record of the request comes before it sends.
  capture.SetOnRecord([&](int, const std::string& text) {
    // Also matches the later request, since "core.wait" is the beginning of "core.wait.silent".
    if (text.find("PubRequestask,bus msg type is core.wait") != std::string::npos)
      waits_at_send = static_cast<int>(helper_->WaitItemCountForTesting());
  });
  RecordingListener responder;
  responder.before_record = [&](const FiredBusMsg& msg) {
    std::string scratch;
    // Asked before the answer goes out, while the requester is still blocked, so the wait has to
    // be found under exactly this type and id.
    registered_under_sent_id = helper_->GetWaitResponse(msg.msg_type, msg.msg_id, &scratch);
    // The identifier alone is no match.
    registered_under_other_type =
        helper_->GetWaitResponse(msg.msg_type + ".other", msg.msg_id, &scratch);
    // Goes back to the requesting module with the request's own id; type and id together let the
    // blocked wait recognise its answer.
    helper_->PubResponse(msg.msg_type, "re:" + msg.content, "core_wait_db", msg.msg_id,
                         kPriority, msg.from);
  };
  ASSERT_TRUE(helper_->SubscribeMsg("core.wait", &responder, "core_wait_db"));

  std::string response;
  ASSERT_EQ(helper_->PubRequestAndWaitResponse("core.wait", "ask", "core_wait_ui", &response,
                                               60000, kPriority, "core_wait_db"), 0);
  EXPECT_EQ(response, "re:ask");
  EXPECT_EQ(waits_at_send.load(), 1);
  EXPECT_TRUE(registered_under_sent_id);
  EXPECT_FALSE(registered_under_other_type);
  EXPECT_EQ(helper_->WaitItemCountForTesting(), 0u);

  // Nobody answers this type.
  waits_at_send = -1;
  EXPECT_EQ(helper_->PubRequestAndWaitResponse("core.wait.silent", "ask", "core_wait_ui",
                                               &response, 50, kPriority, "core_wait_db"), -1);
  // A request that times out had its wait registered before the send as well, and the count below
  // shows it removed again.
  EXPECT_EQ(waits_at_send.load(), 1);
  EXPECT_EQ(capture.Count(300, "wait response failed"), 1u);
  EXPECT_EQ(helper_->WaitItemCountForTesting(), 0u);

  waits_at_send = -1;
  EXPECT_EQ(helper_->PubRequestAndWaitResponse("core.wait", "ask", "core_wait_ui", nullptr,
                                               60000, kPriority, "core_wait_db"), -1);
  EXPECT_EQ(capture.Count(300, "PubRequestAndWaitResponse response is nullptr, msg:core.wait"),
            1u);
  EXPECT_EQ(waits_at_send.load(), -1) << "nothing was sent";
  EXPECT_EQ(helper_->WaitItemCountForTesting(), 0u);
  capture.SetOnRecord(nullptr);
  ASSERT_TRUE(helper_->UnSubscribeMsg("core.wait", &responder, "core_wait_db"));
  // Just the first request got here: the silent type had no listener, and the one with a null
  // response was refused before sending.
  EXPECT_EQ(responder.Count(), 1u);
}

// Blocks each call until released. Its first call keeps a reference to its
// module's runner, so that the test can tell when everything posted there
// before has run, after the helper is gone.
class BlockedListener : public RecordingListener {
 public:
  explicit BlockedListener(base::WaitableEvent* release) {
    // Runs before the base class records the call, so a call that is still blocked does not show
    // in Contents yet.
    before_record = [this, release](const FiredBusMsg&) {
      {
        // The runner's thread writes the reference and the test's thread reads it. The lock is
        // given up before the long wait below, which would otherwise hold up WaitDrained.
        base::AutoLock hold(runner_lock_);
        if (!runner_)
          runner_ = base::SingleThreadTaskRunner::GetCurrent();
      }
      // Comes after the runner is stored, so once WaitEntered returns true, WaitDrained has a
      // runner to post to.
      entered_.Signal();
      // Once released, the event stays signaled and later calls pass straight through; the time
      // limit keeps a failing test from hanging here.
      release->TimedWait(base::TimeDelta::FromSeconds(60));
    };
  }

  bool WaitEntered() { return entered_.TimedWait(base::TimeDelta::FromSeconds(60)); }

  // Posts a task behind everything already on the runner and waits until it has run. Gives false
  // if no call ever came in, if the task was not accepted or if time ran out. The release event
  // has to be signaled first, or the task stays stuck behind the blocked call.
  bool WaitDrained() {
    std::shared_ptr<base::SingleThreadTaskRunner> runner;
    {
      // Copies the reference so that the lock is free during the wait; the listener calls still
      // queued on the runner take the same lock.
      base::AutoLock hold(runner_lock_);
      runner = runner_;
    }
    base::WaitableEvent done = ManualEvent();
    return runner && runner->PostTask(FROM_HERE, [&done] { done.Signal(); }) &&
           done.TimedWait(base::TimeDelta::FromSeconds(60));
  }

 private:
  base::Lock runner_lock_;
  // A share of its own keeps the runner available for posting after the helper has let go of it.
  std::shared_ptr<base::SingleThreadTaskRunner> runner_;  // guarded
  base::WaitableEvent entered_ = ManualEvent();
};

TEST_F(HelperCoreTest, DestructionLeavesTheQueuedListenerCallsToRunAfterIt) {
  base::WaitableEvent release = ManualEvent();
  BlockedListener a(&release), b(&release), db(&release);
  ASSERT_TRUE(helper_->SubscribeMsg("core.down", &a, "core_down_a"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.down", &b, "core_down_b"));
  ASSERT_TRUE(helper_->SubscribeMsg("core.down", &db, "module_message_db"));
  ASSERT_TRUE(Publish("core.down", "first", "*"));
  // Each listener must be inside its first call before the burst, so that whatever follows has to
  // queue up behind it.
  ASSERT_TRUE(a.WaitEntered() && b.WaitEntered() && db.WaitEntered());
  // Calls pile up behind the blocked ones while the receiver still has a
  // backlog to dispatch when destruction begins.
  constexpr int kBurst = 2000;
  for (int i = 0; i < kBurst; ++i)
    EXPECT_TRUE(Publish("core.down", std::to_string(i), "*"));
  base::WaitableEvent destroyed = ManualEvent();
  // Destruction gets its own thread so that a destructor that waits for a listener shows up as a
  // timeout here. The listeners are still held at this point and are released only after the wait.
  std::thread destroyer([&] {
    helper_.reset();
    destroyed.Signal();
  });
  const bool in_time = destroyed.TimedWait(base::TimeDelta::FromSeconds(60));
  // Release and join come before the ASSERT: an early return would leave a joinable thread behind,
  // and blocked calls still using an event on this stack.
  release.Signal();
  destroyer.join();
  ASSERT_TRUE(in_time) << "destruction waited for a listener";
  // Needed before reading the contents, and before the listeners go out of scope, since the queued
  // calls use them without the helper.
  ASSERT_TRUE(a.WaitDrained() && b.WaitDrained() && db.WaitDrained());

  // What had been posted ran after the helper was gone: an in-order prefix.
  const std::vector<std::string> got = a.Contents();
  ASSERT_GE(got.size(), 1u);
  EXPECT_EQ(got[0], "first");
  // How many of the 2000 arrive depends on how far dispatching had come, so only the sequence is
  // fixed: got[1] is "0", got[2] is "1", and no number may be skipped.
  for (size_t i = 1; i < got.size(); ++i)
    ASSERT_EQ(got[i], std::to_string(i - 1));
  // Both modules must stop at the same message: destruction may not fall between the two posts of
  // one message.
  EXPECT_EQ(b.Contents(), got);
  // The message-db module's first call was outstanding, so the rest waited
  // in the helper's queue and went with it.
  EXPECT_EQ(db.Contents(), (std::vector<std::string>{"first"}));
}

}  // namespace
