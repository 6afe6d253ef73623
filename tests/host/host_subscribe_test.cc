/*
 * Drives the message bus through the exported functions and checks what recording listeners and
 * captured log records show of it. The helper behind the exports is one for the whole process and
 * lives on from test to test, so the tests subscribe under message types and module names of their
 * own and unsubscribe before their listeners go out of scope. Messages that must not arrive are
 * ruled out by a later marker on the same module, since a module gets its calls in order. The
 * redirect test swaps in a helper that writes down its calls, then returns to the library's own.
 */
#include <atomic>
#include <functional>
#include <initializer_list>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "tests/host/host_init.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// The helper interface as a host declares it to supply a helper of its own:
// the operations in their binary order, written from that list and not
// taken from the library's header, so that a change of order there shows
// here. It carries the library's name, under which UBSan's type check in
// the exports looks for it.
namespace zorvane::msg_helper {

using zorvane::ykbus_msg::BusMsgPriority;

struct BusHelperAddrs {
  std::string server_pub_addr;
  std::string server_pull_addr;
};

// Calls go through the virtual table, where a function's place follows from its place in this
// class, the destructor included. Moving, adding or dropping one shifts those after it, so an
// export would land in a neighbouring operation; HostRedirectTest compares the name of the
// operation reached.
class BusMsgHelper {
 public:
  virtual ~BusMsgHelper() {}
  virtual bool Init(const BusHelperAddrs& addrs) = 0;
  virtual bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                            const std::string& module) = 0;
  virtual bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                              const std::string& module) = 0;
  virtual int PubRequestAndWaitResponse(const std::string& msg_type,
                                        const std::string& content,
                                        const std::string& from, std::string* response,
                                        unsigned int timeout_ms, BusMsgPriority priority,
                                        const std::string& to) = 0;
  virtual int PubRequest(const std::string& msg_type, const std::string& content,
                         const std::string& from, std::string* msg_id,
                         BusMsgPriority priority, const std::string& to) = 0;
  virtual bool PubResponse(const std::string& msg_type, const std::string& content,
                           const std::string& from, const std::string& msg_id,
                           BusMsgPriority priority, const std::string& to) = 0;
  virtual bool PubMessage(const std::string& msg_type, const std::string& content,
                          const std::string& from, std::string* msg_id,
                          BusMsgPriority priority, const std::string& to) = 0;
  virtual bool PubRequest2(BusMsg* msg) = 0;
  virtual bool PubResponse2(BusMsg* msg) = 0;
  virtual bool PubMessage2(BusMsg* msg) = 0;
  virtual int PubRequestAndWaitResponse2(BusMsg* msg, std::string* response,
                                         unsigned int timeout_ms) = 0;
};

}  // namespace zorvane::msg_helper

namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_test::kPriority;
using ykbus_test::LogCapture;
using ykbus_test::RecordingListener;

// Sends one plain message and drops its id, which no caller here needs. Listeners are called on
// another thread, so a true result does not mean that one has run yet; callers wait on the
// listener for that.
bool Publish(const std::string& type, const std::string& body, const std::string& to,
             const std::string& from = "sender") {
  std::string id;
  return ex::PubMessage(type, body, from, &id, kPriority, to);
}

// Runs first: the start-up records of the first initialisation.
TEST(HostStartUpTest, FirstInitLogsTheLoopbackAddresses) {
  LogCapture capture(600);
  ykbus_test::EnsureHelperStarted();
  EXPECT_EQ(capture.Count(600, "create thread pool finished"), 1u);
  EXPECT_EQ(capture.Count(600, "ui client: server_pub_addr:tcp://127.0.0.1:64795 "
                               "server_pull_addr:tcp://127.0.0.1:64796"), 1u);
  EXPECT_EQ(capture.Count(600, "bus helper addr for export :0x"), 1u);
  EXPECT_EQ(capture.Count(300, "init msg helper failed"), 0u);
}

// Subscribes first, initialises twice more and only then publishes: the delivery at the end shows
// that neither call replaced the helper that holds the subscription.
TEST(HostStartUpTest, RepeatedInitKeepsTheHelperAndItsSubscriptions) {
  ykbus_test::EnsureHelperStarted();
  RecordingListener listener;
  ASSERT_TRUE(ex::SubscribeMsg("host.reinit", &listener, "reinit_mod"));
  {
    LogCapture capture(600);
    // A port of 0 selects the default for that side. Here pulling becomes 1234 while publishing
    // stays at 64795; the second call swaps the roles and gives 4321 for publishing and 64796 for
    // pulling.
    ex::InitMsgHelper(1234, 0);  // the first argument is the pulling port
    EXPECT_EQ(capture.Count("server_pub_addr:tcp://127.0.0.1:64795 "
                            "server_pull_addr:tcp://127.0.0.1:1234"), 1u);
    EXPECT_EQ(capture.Count("create thread pool finished"), 0u);
    EXPECT_EQ(capture.Count(300, "init msg helper failed"), 0u);
    ex::InitMsgHelper(0, 4321);
    EXPECT_EQ(capture.Count("server_pub_addr:tcp://127.0.0.1:4321 "
                            "server_pull_addr:tcp://127.0.0.1:64796"), 1u);
  }
  ASSERT_TRUE(Publish("host.reinit", "still here", "reinit_mod"));
  ASSERT_TRUE(listener.WaitForCount(1));
  EXPECT_EQ(listener.Calls()[0].msg.content, "still here");
  ASSERT_TRUE(ex::UnSubscribeMsg("host.reinit", &listener, "reinit_mod"));
}

TEST(HostSubscribeTest, DestinationsReachTheNamedModules) {
  ykbus_test::EnsureHelperStarted();
  RecordingListener a, b, c, end;
  ASSERT_TRUE(ex::SubscribeMsg("host.dest", &a, "dest_a"));
  ASSERT_TRUE(ex::SubscribeMsg("host.dest", &b, "dest_b"));
  ASSERT_TRUE(ex::SubscribeMsg("host.dest", &c, "dest_c"));
  // Each body repeats its own destination, so the contents a listener recorded name the
  // destinations that matched it. "nobody" and "DEST_A" match none of the three: names are
  // compared whole and with their case. An unknown name beside a known one does no harm, as
  // "dest_b|nobody" still reaches b.
  for (const char* to : {"*", "dest_a", "dest_a|dest_c", "dest_b|nobody", "nobody", "DEST_A",
                         "dest_a |dest_b"})
    ASSERT_TRUE(Publish("host.dest", to, to));
  // The marker closes all three lists. Had a message gone to a wrong module, it would stand before
  // "end" and break the exact comparison below.
  ASSERT_TRUE(Publish("host.dest", "end", "dest_a|dest_b|dest_c"));
  ASSERT_TRUE(a.WaitForCount(4) && b.WaitForCount(4) && c.WaitForCount(3));
  EXPECT_EQ(a.Contents(), (std::vector<std::string>{"*", "dest_a", "dest_a|dest_c", "end"}));
    // A blank belongs to the piece: "dest_a " is not dest_a.
  EXPECT_EQ(b.Contents(),
            (std::vector<std::string>{"*", "dest_b|nobody", "dest_a |dest_b", "end"}));
  EXPECT_EQ(c.Contents(), (std::vector<std::string>{"*", "dest_a|dest_c", "end"}));
  const auto first = a.Calls()[0].msg;
  EXPECT_EQ(first.kind, zorvane::msg_helper::kMessage);
  EXPECT_EQ(first.module, "dest_a");  // the subscription's, not the sender's
  EXPECT_EQ(first.from, "sender");
  EXPECT_EQ(first.to, "*");
  EXPECT_TRUE(first.recv_ts.empty());
  EXPECT_TRUE(first.deliver_ts.empty());
  EXPECT_FALSE(first.send_ts.empty());
  EXPECT_EQ(first.msg_id.size(), 36u);
  for (RecordingListener* l : {&a, &b, &c})
    ASSERT_TRUE(ex::UnSubscribeMsg("host.dest", l, l == &a ? "dest_a" : l == &b ? "dest_b" : "dest_c"));
}

// Both subscriptions of a share the module thread_a. Even numbers go out as host.thread.other and
// odd ones as host.thread, so a can count on seeing all 200 in order only if one runner serves
// both types; with two, 1 could overtake 0.
TEST(HostSubscribeTest, EachModuleRunsOnItsOwnRunnerThreadInOrder) {
  ykbus_test::EnsureHelperStarted();
  RecordingListener a, b;
  ASSERT_TRUE(ex::SubscribeMsg("host.thread", &a, "thread_a"));
  ASSERT_TRUE(ex::SubscribeMsg("host.thread", &b, "thread_b"));
  ASSERT_TRUE(ex::SubscribeMsg("host.thread.other", &a, "thread_a"));
  constexpr int kCount = 200;
  for (int i = 0; i < kCount; ++i) {
    ASSERT_TRUE(Publish(i % 2 ? "host.thread" : "host.thread.other", std::to_string(i),
                        "thread_a|thread_b"));
  }
  ASSERT_TRUE(a.WaitForCount(kCount));
  // b takes host.thread only, the odd numbers, so it gets 100 of the 200.
  ASSERT_TRUE(b.WaitForCount(kCount / 2));
  std::set<std::thread::id> a_threads, b_threads;
  auto calls = a.Calls();
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(calls[i].msg.content, std::to_string(i));  // one module, in order
    a_threads.insert(calls[i].thread);
    EXPECT_EQ(calls[i].thread_name.rfind("zorvane_ui_sch", 0), 0u) << calls[i].thread_name;
  }
  for (auto& call : b.Calls())
    b_threads.insert(call.thread);
  ASSERT_EQ(a_threads.size(), 1u);  // every type of the module on one runner
  ASSERT_EQ(b_threads.size(), 1u);
  EXPECT_NE(*a_threads.begin(), *b_threads.begin());
  EXPECT_NE(*a_threads.begin(), std::this_thread::get_id());
  ASSERT_TRUE(ex::UnSubscribeMsg("host.thread", &a, "thread_a"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.thread.other", &a, "thread_a"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.thread", &b, "thread_b"));
}

TEST(HostSubscribeTest, DifferentModulesRunInParallel) {
  ykbus_test::EnsureHelperStarted();
  // The event and the flag are declared before the listeners whose hooks refer to them, so they
  // outlive both. Manual reset keeps the event signalled, so it makes no difference if b runs
  // before a begins to wait.
  base::WaitableEvent b_ran(base::WaitableEvent::ResetPolicy::MANUAL,
                            base::WaitableEvent::InitialState::NOT_SIGNALED);
  std::atomic<bool> a_saw_b{false};
  RecordingListener a, b;
  // a blocks until b has run: b's module must not wait behind a's.
  a.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) {
    // True only if b signalled within 60 seconds. With one thread for both modules b would queue
    // behind this call, the wait would run out and a_saw_b would stay false. The limit turns a
    // hang into a failed check.
    a_saw_b = b_ran.TimedWait(base::TimeDelta::FromSeconds(60));
  };
  b.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) { b_ran.Signal(); };
  // The hooks are in place before the subscriptions, because a runner thread may read them as soon
  // as a message arrives.
  ASSERT_TRUE(ex::SubscribeMsg("host.parallel", &a, "parallel_a"));
  ASSERT_TRUE(ex::SubscribeMsg("host.parallel", &b, "parallel_b"));
  ASSERT_TRUE(Publish("host.parallel", "x", "parallel_a"));
  ASSERT_TRUE(Publish("host.parallel", "y", "parallel_b"));
  ASSERT_TRUE(a.WaitForCount(1));
  EXPECT_TRUE(a_saw_b);
  // b's call may still be running after it let a go; it must end before b.
  ASSERT_TRUE(b.WaitForCount(1));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.parallel", &a, "parallel_a"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.parallel", &b, "parallel_b"));
}

// A repeated subscription is answered with true but adds nothing: it logs two warnings, a message
// still arrives once, and a single unsubscription removes it.
TEST(HostSubscribeTest, RepeatAndRefusedSubscriptions) {
  ykbus_test::EnsureHelperStarted();
  LogCapture capture(700);
  RecordingListener listener;
  ASSERT_TRUE(ex::SubscribeMsg("host.repeat", &listener, "repeat_mod"));
  EXPECT_EQ(capture.Count(700, "create runner for module repeat_mod total count "), 1u);
  ASSERT_TRUE(ex::SubscribeMsg("host.repeat", &listener, "repeat_mod"));
  EXPECT_EQ(capture.Count(400, "repeat subscribe msg :host.repeat module:repeat_mod"), 1u);
  EXPECT_EQ(capture.Count(400, "repeat sub for msg :host.repeat module:repeat_mod"), 1u);
  ASSERT_TRUE(ex::SubscribeMsg("host.repeat.other", &listener, "repeat_mod"));
  EXPECT_EQ(capture.Count("create runner for module repeat_mod"), 1u);  // one per module
  EXPECT_FALSE(ex::SubscribeMsg("host.repeat", nullptr, "repeat_mod"));
  EXPECT_GE(capture.Count(300, "subscribe msg failed"), 1u);

  ASSERT_TRUE(Publish("host.repeat", "once", "repeat_mod"));
  // Goes through the same module after "once", so a doubled delivery of "once" would be recorded
  // before "end" and show in the contents.
  ASSERT_TRUE(Publish("host.repeat.other", "end", "repeat_mod"));
  ASSERT_TRUE(listener.WaitForCount(2));
  EXPECT_EQ(listener.Contents(), (std::vector<std::string>{"once", "end"}));

  EXPECT_FALSE(ex::UnSubscribeMsg("", &listener, "repeat_mod"));
  EXPECT_EQ(capture.Count(400, "UnSubscribeMsg empty msg repeat_mod ptr 0x"), 1u);
  EXPECT_FALSE(ex::UnSubscribeMsg("host.never", &listener, "repeat_mod"));
  EXPECT_EQ(capture.Count(300, "can not find delegate host.never"), 1u);
  ASSERT_TRUE(ex::UnSubscribeMsg("host.repeat", &listener, "repeat_mod"));
  EXPECT_FALSE(ex::UnSubscribeMsg("host.repeat", &listener, "repeat_mod"));
  EXPECT_EQ(capture.Count(300, "can not find delegate host.repeat"), 1u);
  ASSERT_TRUE(ex::UnSubscribeMsg("host.repeat.other", &listener, "repeat_mod"));
  // Written when the module's last subscription goes. The count spans the whole test, so a further
  // record from the moment host.repeat went, with host.repeat.other still there, would make it 2.
  EXPECT_EQ(capture.Count(600, "module repeat_mod do not subscribe any msg any longer"), 1u);
}

// Subscribes and unsubscribes a listener 50 times while another thread keeps publishing the same
// type. Calls posted before the unsubscription may still run; the check is that none comes after a
// marker that was posted later. steady and flow stay subscribed throughout the rounds, so the
// churned listener is never the module's last one.
TEST(HostSubscribeTest, NoListenerCallAfterUnsubscribeBeyondThoseAlreadyPosted) {
  ykbus_test::EnsureHelperStarted();
  RecordingListener steady, flow;
  ASSERT_TRUE(ex::SubscribeMsg("host.churn.marker", &steady, "churn_mod"));
  ASSERT_TRUE(ex::SubscribeMsg("host.churn", &flow, "churn_mod"));
  std::atomic<bool> stop{false};
  std::thread publisher([&] {
    // Keeps a bounded number in flight, so the markers never queue behind
    // an ever-growing backlog.
    size_t sent = 0;
    while (!stop) {
      // flow sees each message of this type, so sent minus its count is what is still under way.
      // At 199 one more goes out; at 200 the loop only yields until flow catches up.
      if (sent - flow.Count() < 200 && Publish("host.churn", "x", "churn_mod"))
        ++sent;
      else
        std::this_thread::yield();
    }
  });
  ASSERT_TRUE(flow.WaitForCount(1));  // messages are flowing
  for (int round = 0; round < 50; ++round) {
    RecordingListener churned;
    std::atomic<bool> marker_seen{false};
    std::atomic<int> late_calls{0};
    churned.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) {
      // Runs on the module's runner, as does the hook that sets marker_seen, so a call counted
      // here really came after the marker.
      if (marker_seen)
        ++late_calls;
    };
    ASSERT_TRUE(ex::SubscribeMsg("host.churn", &churned, "churn_mod"));
    ASSERT_TRUE(ex::UnSubscribeMsg("host.churn", &churned, "churn_mod"));
    // Everything posted to `churned` was posted before this marker, and the
    // module's runner runs in order: once the marker is in, churned is done.
    const size_t markers = steady.Count();
    steady.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) { marker_seen = true; };
    ASSERT_TRUE(Publish("host.churn.marker", "m", "churn_mod"));
    ASSERT_TRUE(steady.WaitForCount(markers + 1));
    EXPECT_EQ(late_calls.load(), 0);
    // The hook refers to this round's marker_seen, which ends with the loop body; the next marker
    // must not find it still in place.
    steady.before_record = nullptr;
  }
  stop = true;
  // The thread uses flow and stop by reference, so it has to end before they go out of scope.
  publisher.join();
  ASSERT_TRUE(ex::UnSubscribeMsg("host.churn", &flow, "churn_mod"));
  // flow may still have calls posted; one more marker lets them drain.
  const size_t markers = steady.Count();
  ASSERT_TRUE(Publish("host.churn.marker", "m", "churn_mod"));
  ASSERT_TRUE(steady.WaitForCount(markers + 1));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.churn.marker", &steady, "churn_mod"));
}

TEST(HostRecordFormsTest, IdentifiersOfTheRecordForms) {
  ykbus_test::EnsureHelperStarted();
  RecordingListener listener;
  ASSERT_TRUE(ex::SubscribeMsg("host.record", &listener, "record_mod"));
  // An empty id is filled in by the call, in the caller's own record; an id that is given, such as
  // "mine" below, is kept. The listener sees the same id either way.
  zorvane::msg_helper::BusMsg fresh{"host.record", "r1", "me", "", kPriority, "record_mod"};
  ASSERT_TRUE(ex::PubRequest2(&fresh));
  EXPECT_EQ(fresh.msg_id.size(), 36u);
  zorvane::msg_helper::BusMsg given{"host.record", "r2", "me", "mine", kPriority, "record_mod"};
  ASSERT_TRUE(ex::PubRequest2(&given));
  EXPECT_EQ(given.msg_id, "mine");
  zorvane::msg_helper::BusMsg message{"host.record", "m", "me", "", kPriority, "record_mod"};
  ASSERT_TRUE(ex::PubMessage2(&message));
  EXPECT_EQ(message.msg_id.size(), 36u);
  zorvane::msg_helper::BusMsg response{"host.record", "p", "me", fresh.msg_id, kPriority,
                                       "record_mod"};
  ASSERT_TRUE(ex::PubResponse2(&response));
  // All four go to one module from one thread, so calls[0] to calls[3] follow the order of
  // sending.
  ASSERT_TRUE(listener.WaitForCount(4));
  auto calls = listener.Calls();
  EXPECT_EQ(calls[0].msg.msg_id, fresh.msg_id);
  EXPECT_EQ(calls[0].msg.kind, zorvane::msg_helper::kRequest);
  EXPECT_EQ(calls[1].msg.msg_id, "mine");
  EXPECT_EQ(calls[2].msg.kind, zorvane::msg_helper::kMessage);
  EXPECT_EQ(calls[3].msg.kind, zorvane::msg_helper::kResponse);  // nobody waits for it
  EXPECT_EQ(calls[3].msg.msg_id, fresh.msg_id);
  ASSERT_TRUE(ex::UnSubscribeMsg("host.record", &listener, "record_mod"));
}

// One call as "Name(arg,arg,...)", pointers as their addresses.
std::string CallText(const char* name, std::initializer_list<std::string> args) {
  // The last character decides on the comma: after "f(" the piece "a" is added bare, then "b"
  // finds "a" at the end and gets a comma, which gives "f(a,b)".
  std::string text = std::string(name) + "(";
  for (const std::string& arg : args)
    text += (text.back() == '(' ? "" : ",") + arg;
  return text + ")";
}

// Lets the test compare the pointers handed over, not what they point at: an export that passed on
// a copy would give another text.
std::string Ptr(const void* pointer) {
  std::ostringstream text;
  text << pointer;
  return text.str();
}

std::string Num(long long n) { return std::to_string(n); }

// A helper of the host's own: it records each call and answers `result`.
class HostHelper : public zorvane::msg_helper::BusMsgHelper {
 public:
  using BusHelperAddrs = zorvane::msg_helper::BusHelperAddrs;
  using BusMsg = zorvane::msg_helper::BusMsg;
  using BusMsgListener = zorvane::msg_helper::BusMsgListener;
  using BusMsgPriority = zorvane::ykbus_msg::BusMsgPriority;

  bool Init(const BusHelperAddrs& addrs) override {
    // Answer gives an int, which the bool operations turn into true for any value but 0, so -1 and
    // 7 both count as success there. The int operations return it unchanged.
    return Answer(CallText("Init", {addrs.server_pub_addr, addrs.server_pull_addr}));
  }
  bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                    const std::string& module) override {
    return Answer(CallText("SubscribeMsg", {msg_type, Ptr(listener), module}));
  }
  bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                      const std::string& module) override {
    return Answer(CallText("UnSubscribeMsg", {msg_type, Ptr(listener), module}));
  }
  int PubRequestAndWaitResponse(const std::string& msg_type, const std::string& content,
                                const std::string& from, std::string* response,
                                unsigned int timeout_ms, BusMsgPriority priority,
                                const std::string& to) override {
    return Answer(CallText("PubRequestAndWaitResponse",
                           {msg_type, content, from, Ptr(response), Num(timeout_ms),
                            Num(priority), to}));
  }
  int PubRequest(const std::string& msg_type, const std::string& content,
                 const std::string& from, std::string* msg_id, BusMsgPriority priority,
                 const std::string& to) override {
    return Answer(CallText("PubRequest",
                           {msg_type, content, from, Ptr(msg_id), Num(priority), to}));
  }
  bool PubResponse(const std::string& msg_type, const std::string& content,
                   const std::string& from, const std::string& msg_id,
                   BusMsgPriority priority, const std::string& to) override {
    // The id is an input here and not an out parameter, so its text is recorded, where PubRequest
    // records an address.
    return Answer(
        CallText("PubResponse", {msg_type, content, from, msg_id, Num(priority), to}));
  }
  bool PubMessage(const std::string& msg_type, const std::string& content,
                  const std::string& from, std::string* msg_id, BusMsgPriority priority,
                  const std::string& to) override {
    return Answer(CallText("PubMessage",
                           {msg_type, content, from, Ptr(msg_id), Num(priority), to}));
  }
  bool PubRequest2(BusMsg* msg) override { return Answer(CallText("PubRequest2", {Ptr(msg)})); }
  bool PubResponse2(BusMsg* msg) override {
    return Answer(CallText("PubResponse2", {Ptr(msg)}));
  }
  bool PubMessage2(BusMsg* msg) override { return Answer(CallText("PubMessage2", {Ptr(msg)})); }
  int PubRequestAndWaitResponse2(BusMsg* msg, std::string* response,
                                 unsigned int timeout_ms) override {
    return Answer(
        CallText("PubRequestAndWaitResponse2", {Ptr(msg), Ptr(response), Num(timeout_ms)}));
  }

  std::vector<std::string> calls;
  int result = 0;

 private:
  // The operations all end here, so calls holds them in the order they were made until the test
  // clears it.
  int Answer(std::string call) {
    calls.push_back(std::move(call));
    return result;
  }
};

// Points the exports at a host's helper; back at the library's own helper
// however the test ends, so that later tests find it.
class Redirect {
 public:
  // The exports use the helper until the next InitMsgHelper, so it has to outlive this object. In
  // the test below host is declared before redirect and is therefore destroyed after it.
  explicit Redirect(zorvane::msg_helper::BusMsgHelper* helper) {
    ex::InitMsgHelperWithClientInst(helper);
  }
  ~Redirect() { ex::InitMsgHelper(0, 0); }
};

// Runs a table of calls against a host helper and compares both the recorded text and the result.
// The arguments within a call differ from each other, so an export that swapped two of them or
// picked a wrong operation would yield another text.
TEST(HostRedirectTest, EachExportReachesTheOperationOfItsNameUntilTheNextInit) {
  ykbus_test::EnsureHelperStarted();
  RecordingListener listener;
  std::string id, response;
  const auto priority = zorvane::ykbus_msg::kBusMsgPriorityHigh;
  zorvane::msg_helper::BusMsg record{"rt", "rc", "rf", "ri", priority, "rto"};
  const std::string p = Num(priority);
  struct Case {
    std::string call;  // what the helper must see
    bool boolean;      // the export's result is a bool
    std::function<int()> run;
  } cases[] = {
      {CallText("SubscribeMsg", {"t", Ptr(&listener), "m"}), true,
       [&] { return ex::SubscribeMsg("t", &listener, "m"); }},
      {CallText("UnSubscribeMsg", {"t", Ptr(&listener), "m"}), true,
       [&] { return ex::UnSubscribeMsg("t", &listener, "m"); }},
      {CallText("PubRequestAndWaitResponse", {"t", "c", "f", Ptr(&response), "4321", p, "to"}),
       false,
       [&] {
         return ex::PubRequestAndWaitResponse("t", "c", "f", &response, 4321, priority, "to");
       }},
      {CallText("PubRequest", {"t", "c", "f", Ptr(&id), p, "to"}), false,
       [&] { return ex::PubRequest("t", "c", "f", &id, priority, "to"); }},
      {CallText("PubResponse", {"t", "c", "f", "i", p, "to"}), true,
       [&] { return ex::PubResponse("t", "c", "f", "i", priority, "to"); }},
      {CallText("PubMessage", {"t", "c", "f", Ptr(&id), p, "to"}), true,
       [&] { return ex::PubMessage("t", "c", "f", &id, priority, "to"); }},
      {CallText("PubRequest2", {Ptr(&record)}), true, [&] { return ex::PubRequest2(&record); }},
      {CallText("PubMessage2", {Ptr(&record)}), true, [&] { return ex::PubMessage2(&record); }},
      {CallText("PubResponse2", {Ptr(&record)}), true,
       [&] { return ex::PubResponse2(&record); }},
  };
  {
    HostHelper host;
    Redirect redirect(&host);
    // 0 and 1 alone would not tell a bool from an int. With 7 a bool export gives 1 and an int
    // export must give 7, and -1 shows that the sign survives.
    for (int result : {0, 1, -1, 7}) {
      for (const Case& c : cases) {
        host.calls.clear();
        host.result = result;
        EXPECT_EQ(c.run(), c.boolean ? result != 0 : result) << c.call;
        // The list was cleared before the call, so a single entry also proves that the export
        // called the helper just once.
        EXPECT_EQ(host.calls, std::vector<std::string>{c.call});
      }
    }
  }

  // Back at the library's own helper.
  ASSERT_TRUE(ex::SubscribeMsg("host.redirect", &listener, "redirect_mod"));
  // The recording helper was destroyed with the block above, so this delivery has to come from the
  // library's own.
  ASSERT_TRUE(Publish("host.redirect", "own", "redirect_mod"));
  ASSERT_TRUE(listener.WaitForCount(1));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.redirect", &listener, "redirect_mod"));
}

}  // namespace
