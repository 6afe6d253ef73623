/*
 * Drives the blocking request call of the exports against listeners that answer, stay silent,
 * answer under another type or answer too late. A request reaches a listener whose before_record
 * hook publishes the response, carrying the request's msg_id and addressed to the requesting
 * module; that response either ends the wait or is delivered to the module's own subscriber. The
 * listeners are locals of each test, so a test waits until their calls are recorded and
 * unsubscribes them before it returns.
 */
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "tests/host/host_init.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::FiredBusMsg;
using ykbus_test::kPriority;
using ykbus_test::LogCapture;
using ykbus_test::RecordingListener;

// Answers every request with "re:" + body, addressed to the requester.
class Responder : public RecordingListener {
 public:
  // The hook captures this, so the object has to outlive its subscription. The name passed here is
  // what the response carries as its sender; the tests subscribe the responder under the same
  // name.
  explicit Responder(std::string module) : module_(std::move(module)) {
    before_record = [this](const FiredBusMsg& msg) {
      // Plain messages and responses get no answer, so a response can never set off another one.
      if (msg.kind == zorvane::msg_helper::kRequest)
        ex::PubResponse(msg.msg_type, "re:" + msg.content, module_, msg.msg_id, kPriority,
                        msg.from);
    };
  }

 private:
  std::string module_;
};

class HostRequestTest : public ::testing::Test {
 protected:
  // Runs before each test, but call_once lets only the first call initialise, so the tests can run
  // alone or in any order.
  void SetUp() override { ykbus_test::EnsureHelperStarted(); }
};

// The bystander makes the second half of the test meaningful: without a subscriber for that module
// and type, a response that slipped past the wait would vanish unnoticed.
TEST_F(HostRequestTest, ResponseCompletesTheWaitAndReachesNoListener) {
  Responder responder("req_db");
  RecordingListener bystander;  // same module and type as the requester
  ASSERT_TRUE(ex::SubscribeMsg("host.req", &responder, "req_db"));
  ASSERT_TRUE(ex::SubscribeMsg("host.req", &bystander, "req_ui"));
  // A non-empty start value shows that a successful call replaces the string instead of appending
  // to it.
  std::string response = "untouched";
  ASSERT_EQ(ex::PubRequestAndWaitResponse("host.req", "ping", "req_ui", &response, 30000,
                                          kPriority, "req_db"), 0);
  EXPECT_EQ(response, "re:ping");
  // A marker behind the response: once it arrived, the response would have too.
  std::string id;
  ASSERT_TRUE(ex::PubMessage("host.req", "marker", "x", &id, kPriority, "req_ui"));
  ASSERT_TRUE(bystander.WaitForCount(1));
  // The whole list is compared: a leaked response would give "re:ping" ahead of "marker".
  EXPECT_EQ(bystander.Contents(), (std::vector<std::string>{"marker"}));
  // The response leaves from the hook, before the call is recorded, so the requester can wake
  // while the responder is still running.
  ASSERT_TRUE(responder.WaitForCount(1));  // its call has finished
  ASSERT_TRUE(ex::UnSubscribeMsg("host.req", &responder, "req_db"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.req", &bystander, "req_ui"));
}

// Eight threads share two requester names, four threads on each, so the sender's name cannot tell
// the waits apart; only the message identifier can.
TEST_F(HostRequestTest, ManyWaitersEachGetTheirOwnResponse) {
  Responder responder("many_db");
  ASSERT_TRUE(ex::SubscribeMsg("host.many", &responder, "many_db"));
  constexpr int kThreads = 8;
  constexpr int kEach = 50;
  std::atomic<int> good{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        const std::string body = std::to_string(t) + "/" + std::to_string(i);
        std::string response;
        // Each body is unique: request 7 of thread 5 sends "5/7" as "many_ui1" and counts only if
        // "re:5/7" comes back. A swapped response or a timeout leaves the total below 400.
        if (ex::PubRequestAndWaitResponse("host.many", body, "many_ui" + std::to_string(t % 2),
                                          &response, 30000, kPriority, "many_db") == 0 &&
            response == "re:" + body)
          ++good;
      }
    });
  for (auto& t : threads)
    t.join();
  EXPECT_EQ(good.load(), kThreads * kEach);
  ASSERT_TRUE(responder.WaitForCount(kThreads * kEach));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.many", &responder, "many_db"));
}

TEST_F(HostRequestTest, TimeOutsAndMismatchedResponses) {
  LogCapture capture(300);
  RecordingListener silent;
  ASSERT_TRUE(ex::SubscribeMsg("host.silent", &silent, "silent_db"));
  std::string response = "untouched";
  // A steady clock keeps adjustments of the system time out of the measured wait.
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(ex::PubRequestAndWaitResponse("host.silent", "x", "silent_ui", &response, 300,
                                          kPriority, "silent_db"), -1);
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(300));
  // Generous for a loaded machine, yet short of a wait ten times too long.
  EXPECT_LT(waited, std::chrono::seconds(2));
  // A failed wait leaves the caller's string as it was.
  EXPECT_EQ(response, "untouched");
  EXPECT_EQ(capture.Count(300, "wait response failed"), 1u);
  // Zero checks once without waiting.
  EXPECT_EQ(ex::PubRequestAndWaitResponse("host.silent", "x", "silent_ui", &response, 0,
                                          kPriority, "silent_db"), -1);
  EXPECT_EQ(capture.Count(300, "wait response failed"), 2u);

  // Right identifier, wrong type: not an answer.
  RecordingListener wrong_type;
  // Keeps the request's msg_id and destination and changes only the type, so the type alone
  // decides that the wait goes on to its 200 ms limit.
  wrong_type.before_record = [](const FiredBusMsg& msg) {
    ex::PubResponse("host.other", "no", "wrong_db", msg.msg_id, kPriority, msg.from);
  };
  ASSERT_TRUE(ex::SubscribeMsg("host.wrong", &wrong_type, "wrong_db"));
  EXPECT_EQ(ex::PubRequestAndWaitResponse("host.wrong", "x", "wrong_ui", &response, 200,
                                          kPriority, "wrong_db"), -1);
  ASSERT_TRUE(wrong_type.WaitForCount(1));
  // Two calls, one for the 300 ms request and one for the zero wait: giving up on a response does
  // not withdraw the request.
  ASSERT_TRUE(silent.WaitForCount(2));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.wrong", &wrong_type, "wrong_db"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.silent", &silent, "silent_db"));
}

// The requesting module listens to the other type, so a response of that
// type with the request's identifier does reach the helper. It must not
// complete the wait but arrive as an ordinary response; only then does the
// answer of the right type leave.
TEST_F(HostRequestTest, ResponseOfAnotherTypeArrivesAsAMessageAndLeavesTheWait) {
  RecordingListener responder;
  // First step of the chain: the request is answered under the type that requester_side listens
  // to, not its own.
  responder.before_record = [](const FiredBusMsg& msg) {
    ex::PubResponse("host.mixed.other", "other type", "mixed_db", msg.msg_id, kPriority,
                    msg.from);
  };
  RecordingListener requester_side;
  // Second step: the delivered response triggers the right answer. It goes to msg.to, the
  // requesting module; msg.from would be "mixed_db" here.
  requester_side.before_record = [](const FiredBusMsg& msg) {
    ex::PubResponse("host.mixed", "right type", "mixed_db", msg.msg_id, kPriority, msg.to);
  };
  ASSERT_TRUE(ex::SubscribeMsg("host.mixed", &responder, "mixed_db"));
  ASSERT_TRUE(ex::SubscribeMsg("host.mixed.other", &requester_side, "mixed_ui"));
  std::string response;
  // Success needs both steps. Had the first response ended the wait, the text would be "other
  // type"; had it been dropped, the right answer would never be sent and the call would time out.
  EXPECT_EQ(ex::PubRequestAndWaitResponse("host.mixed", "ask", "mixed_ui", &response, 30000,
                                          kPriority, "mixed_db"), 0);
  EXPECT_EQ(response, "right type");
  ASSERT_TRUE(responder.WaitForCount(1));
  ASSERT_TRUE(requester_side.WaitForCount(1));
  const FiredBusMsg other = requester_side.Calls()[0].msg;
  EXPECT_EQ(other.msg_type, "host.mixed.other");
  EXPECT_EQ(other.kind, zorvane::msg_helper::kResponse);
  // The same identifier on both sides shows that the type, not the identifier, kept this response
  // from ending the wait.
  EXPECT_EQ(other.msg_id, responder.Calls()[0].msg.msg_id);
  EXPECT_EQ(other.content, "other type");
  ASSERT_TRUE(ex::UnSubscribeMsg("host.mixed", &responder, "mixed_db"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.mixed.other", &requester_side, "mixed_ui"));
}

TEST_F(HostRequestTest, LateResponseArrivesAsAnOrdinaryResponse) {
  base::WaitableEvent waiter_gave_up(base::WaitableEvent::ResetPolicy::MANUAL,
                                     base::WaitableEvent::InitialState::NOT_SIGNALED);
  RecordingListener slow;
  slow.before_record = [&](const FiredBusMsg& msg) {
    // Holds the answer until the requester has returned, so it is late however slow the machine
    // is. The limit keeps a test that never signals from blocking the listener's thread for good.
    waiter_gave_up.TimedWait(base::TimeDelta::FromSeconds(60));
    ex::PubResponse(msg.msg_type, "late", "late_db", msg.msg_id, kPriority, msg.from);
  };
  RecordingListener requester_side;
  ASSERT_TRUE(ex::SubscribeMsg("host.late", &slow, "late_db"));
  ASSERT_TRUE(ex::SubscribeMsg("host.late", &requester_side, "late_ui"));
  std::string response;
  EXPECT_EQ(ex::PubRequestAndWaitResponse("host.late", "x", "late_ui", &response, 50,
                                          kPriority, "late_db"), -1);
  waiter_gave_up.Signal();
  // Same module and type as the requester, as with the bystander of the first test, but with no
  // wait left to take it the response goes to the subscriber.
  ASSERT_TRUE(requester_side.WaitForCount(1));
  auto call = requester_side.Calls()[0];
  EXPECT_EQ(call.msg.kind, zorvane::msg_helper::kResponse);
  EXPECT_EQ(call.msg.content, "late");
  EXPECT_EQ(call.msg.module, "late_ui");
  ASSERT_TRUE(slow.WaitForCount(1));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.late", &slow, "late_db"));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.late", &requester_side, "late_ui"));
}

TEST_F(HostRequestTest, NullResponsePointerSendsNothing) {
  LogCapture capture(300);
  RecordingListener responder;
  ASSERT_TRUE(ex::SubscribeMsg("host.null", &responder, "null_db"));
  EXPECT_EQ(ex::PubRequestAndWaitResponse("host.null", "x", "null_ui", nullptr, 1000,
                                          kPriority, "null_db"), -1);
  EXPECT_EQ(capture.Count(300, "response is nullptr"), 1u);
  std::string id;
  ASSERT_TRUE(ex::PubMessage("host.null", "marker", "x", &id, kPriority, "null_db"));
  ASSERT_TRUE(responder.WaitForCount(1));
  // A request sent despite the null pointer would be listed as "x" before the marker.
  EXPECT_EQ(responder.Contents(), (std::vector<std::string>{"marker"}));
  ASSERT_TRUE(ex::UnSubscribeMsg("host.null", &responder, "null_db"));
}

}  // namespace
