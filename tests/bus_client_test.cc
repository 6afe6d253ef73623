/*
 * Uses one client as both publisher and subscriber and checks return codes, delivered records and
 * log counts. Publishing needs a successful Init(), while subscribing, unsubscribing and direct
 * dispatch work without it. Messages travel asynchronously, so the delivery tests wait for a
 * receiver count or a log line before they look at results. The threshold tests instead call the
 * client on the test thread under a mock clock, which makes latency and send rate exact.
 */
#include "ykbus/yk_bus_client_impl.h"

#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/mock_clock.h"
#include "tests/support/test_receiver.h"

namespace {

using zorvane::ykbus::BusClientConfig;
using zorvane::ykbus::YKBusClientImpl;
using zorvane::ykbus::YKBusClientImpl2;
using zorvane::ykbus_msg::BusMsgPriority;
using zorvane::ykbus_msg::YKBusMsg;
using ykbus_test::LogCapture;
using ykbus_test::MockClock;
using ykbus_test::RecordingReceiver;

const BusClientConfig kConfig{"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796",
                              "UIBusHelper"};
const auto kPriority = static_cast<BusMsgPriority>(1);

// The destination is split at each bar and every piece is compared exactly, with case and spaces
// counting and empty pieces matching nothing here. A star means everyone only when it is the whole
// destination: "*" reaches "m", but "*|n" and "m*" do not.
TEST(MatchDestModuleTest, DestinationCases) {
  struct Case {
    std::string to;
    bool match;  // for module "m"
  } cases[] = {
      {"*", true},        {"m", true},       {"m|n", true},     {"n|m", true},
      {"m||n", true},     {"|m", true},      {"", false},       {"M", false},
      {" m", false},      {"m |n", false},   {"n", false},      {"*|n", false},
      {"|||", false},     {"m*", false},     {"n|*", false},    {"n| m", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(YKBusClientImpl::MatchDestModule(c.to, "m"), c.match) << "to=" << c.to;
  // Within a list the star is an ordinary name, so it matches a module that is itself called "*".
  EXPECT_TRUE(YKBusClientImpl::MatchDestModule("n|*", "*"));
}

TEST(BusClientTest, SubscribeAndUnsubscribeBookkeeping) {
  LogCapture capture;
  YKBusClientImpl2 client(kConfig);
  RecordingReceiver a, b;
  EXPECT_FALSE(client.Subscribe("t", nullptr, "m"));
  // A null receiver is turned away before the subscribe line is logged.
  EXPECT_EQ(capture.Count("ykbus client subscribe msg:"), 0u);

  // Two different errors are told apart below: a type without any entry reports a missing
  // subscriber, while a known type whose entries do not fit both module and receiver reports a
  // missing module.
  EXPECT_FALSE(client.Unsubscribe("t", &a, "m"));
  EXPECT_EQ(capture.Count(300, "can not find the subscriber :t module:m"), 1u);

  EXPECT_TRUE(client.Subscribe("t", &a, "m"));
  EXPECT_EQ(capture.Count(700, "ykbus client subscribe msg:t module:m receiver: 0x"), 1u);
  EXPECT_FALSE(client.Unsubscribe("t", &b, "m"));  // right module, other receiver
  EXPECT_EQ(capture.Count(300, "can not find the module m"), 1u);
  EXPECT_FALSE(client.Unsubscribe("t", &a, "M"));
  EXPECT_EQ(capture.Count(300, "can not find the module M"), 1u);

  EXPECT_TRUE(client.Unsubscribe("t", &a, "m"));
  EXPECT_EQ(capture.Count(700, "ykbus client unsubscribe msg:t module:m receiver: "), 1u);
  // The last entry took the type with it.
  EXPECT_FALSE(client.Unsubscribe("t", &a, "m"));
  // The shorter text also matches the failure at the start of the test, which makes two.
  EXPECT_EQ(capture.Count(300, "can not find the subscriber :t"), 2u);
}

TEST(BusClientTest, PublishingBeforeInitFails) {
  LogCapture capture;
  YKBusClientImpl2 client(kConfig);
  std::string id;
  // PubRequest hands back an id only when the post succeeds, whereas PubMessage below fills it in
  // before the outcome is known. Callers must not take a non-empty id as proof of sending.
  EXPECT_EQ(client.PubRequest("t", "c", "f", &id, kPriority, "m"), -1);
  EXPECT_EQ(capture.Count(300, "POST TASK FAILED "), 1u);
  EXPECT_EQ(capture.Count(300, "send msg failed"), 1u);
  EXPECT_TRUE(id.empty());  // left as it was

  EXPECT_EQ(client.PubMessage("t", "c", "f", &id, kPriority, "m"), -1);
  EXPECT_EQ(capture.Count(300, "send msg failed t"), 1u);
  EXPECT_EQ(id.size(), 36u);  // written back even on failure

  EXPECT_EQ(client.PubResponse("t", "c", "f", "x", kPriority, "m"), -1);
  // Log counts add up over the whole test: one failed post each from PubRequest, PubMessage and
  // PubResponse.
  EXPECT_EQ(capture.Count(300, "POST TASK FAILED "), 3u);

  // A null id pointer is refused before anything is posted, so the failed-post count checked at
  // the end stays at three.
  EXPECT_EQ(client.PubRequest("t", "c", "f", nullptr, kPriority, "m"), -1);
  EXPECT_EQ(capture.Count(300, "PubRequest msg_id is nullptr"), 1u);
  EXPECT_EQ(client.PubMessage("t", "c", "f", nullptr, kPriority, "m"), -1);
  EXPECT_EQ(capture.Count(300, "POST TASK FAILED "), 3u);  // nothing sent
}

// Receivers are declared before the client so that they outlive it.
class DeliveryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(client_.Init(), 0); }
  RecordingReceiver receiver, twice, other, last;
  YKBusClientImpl2 client_{kConfig};
};

TEST_F(DeliveryTest, PublishedFieldsReachTheReceiver) {
  LogCapture capture;
  ASSERT_TRUE(client_.Subscribe("t", &receiver, "m"));
  // An empty id asks the client to generate one; a non-empty id such as "given" is used as it
  // stands.
  std::string request_id, given_id = "given", message_id;
  // The length is passed because the body holds a NUL: built from the bare literal, the string
  // would stop after "a" instead of keeping all six bytes.
  const std::string body("a\0b\r\nc", 6);
  ASSERT_EQ(client_.PubRequest("t", body, "from_mod", &request_id,
                               static_cast<BusMsgPriority>(77), "m"), 0);
  ASSERT_EQ(client_.PubRequest("t", "", "f", &given_id, kPriority, "m"), 0);
  ASSERT_EQ(client_.PubResponse("t", "r", "f", "", kPriority, "m"), 0);
  ASSERT_EQ(client_.PubMessage("t", "x", "f", &message_id, kPriority, "*"), 0);
  ASSERT_TRUE(receiver.WaitForCount(4));
  // Deliveries come in publishing order, so indexes 0 to 3 are the two requests, the response and
  // the message.
  auto got = receiver.Deliveries();
  EXPECT_EQ(request_id.size(), 36u);
  EXPECT_EQ(given_id, "given");
  EXPECT_EQ(message_id.size(), 36u);
  EXPECT_NE(request_id, message_id);

  const YKBusMsg& req = *got[0].msg;
  EXPECT_EQ(req.msg_type, "t");
  EXPECT_EQ(req.sys_msg_type, "req");
  EXPECT_EQ(req.msg_id, request_id);
  EXPECT_EQ(req.from, "from_mod");
  EXPECT_EQ(req.to, "m");
  EXPECT_EQ(req.content, body);
  EXPECT_EQ(req.content_len, "6");
  // Only the send time is stamped on this route; the delivery and receive times stay empty.
  EXPECT_FALSE(req.send_ts.empty());
  EXPECT_TRUE(req.deliver_ts.empty());
  EXPECT_TRUE(req.recv_ts.empty());
  EXPECT_EQ(got[0].module, "m");
  EXPECT_EQ(got[1].msg->msg_id, "given");
  EXPECT_EQ(got[1].msg->content_len, "0");
  EXPECT_EQ(got[2].msg->sys_msg_type, "rep");
  // A response carries the id its caller passed, even an empty one; none is generated for it.
  EXPECT_EQ(got[2].msg->msg_id, "");
  EXPECT_EQ(got[3].msg->sys_msg_type, "msg");
  EXPECT_EQ(got[3].msg->msg_id, message_id);
  EXPECT_EQ(capture.Count(700, "PubRequest" + body + ",bus msg type is t,from module from_mod,dest module is m"), 1u);
  EXPECT_EQ(capture.Count(700, "ykbus client dispatch msg to:m,fire msg module is m type:t ,from module from_mod"), 1u);
}

TEST_F(DeliveryTest, DestinationAndDuplicateSubscriptions) {
  ASSERT_TRUE(client_.Subscribe("t", &twice, "a"));
  ASSERT_TRUE(client_.Subscribe("t", &twice, "a"));  // no duplicate check
  ASSERT_TRUE(client_.Subscribe("t", &other, "b"));
  ASSERT_TRUE(client_.Subscribe("u", &last, "a"));
  std::string id;
  // Each body repeats its destination, so the received contents show which destinations matched.
  // Assigning "" to the id first makes every publish generate a new one instead of reusing the
  // last.
  for (const char* to : {"a", "b", "a|b", "*", "c"})
    ASSERT_EQ(client_.PubMessage("t", to, "f", &(id = ""), kPriority, to), 0);
  ASSERT_EQ(client_.PubMessage("u", "end", "f", &(id = ""), kPriority, "a"), 0);
  ASSERT_TRUE(last.WaitForCount(1));  // dispatch is in order: all earlier are done
  auto contents = [](RecordingReceiver& r) {
    std::vector<std::string> out;
    for (auto& d : r.Deliveries())
      out.push_back(d.msg->content);
    return out;
  };
  // Both entries of the same receiver fire for each match: "a", "a|b" and "*" give six deliveries,
  // while "b" and "c" give none.
  EXPECT_EQ(contents(twice),
            (std::vector<std::string>{"a", "a", "a|b", "a|b", "*", "*"}));
  EXPECT_EQ(contents(other), (std::vector<std::string>{"b", "a|b", "*"}));

  ASSERT_TRUE(client_.Unsubscribe("t", &twice, "a"));  // removes one of the two
  ASSERT_EQ(client_.PubMessage("t", "again", "f", &(id = ""), kPriority, "a"), 0);
  ASSERT_EQ(client_.PubMessage("u", "end2", "f", &(id = ""), kPriority, "a"), 0);
  ASSERT_TRUE(last.WaitForCount(2));
  // Six earlier deliveries plus one from the remaining entry; had both entries been removed, the
  // count would still be 6.
  EXPECT_EQ(contents(twice).size(), 7u);
}

TEST_F(DeliveryTest, MissingSubscribersAndEmptyDestination) {
  LogCapture capture;
  ASSERT_TRUE(client_.Subscribe("t", &receiver, "m"));
  std::string id;
  // Publishing succeeds without subscribers, because their absence is noticed only at dispatch.
  ASSERT_EQ(client_.PubMessage("nobody", "", "f", &id, kPriority, "m"), 0);
  ASSERT_EQ(client_.PubMessage("t", "", "f", &(id = ""), kPriority, ""), 0);
  // This line belongs to the second message. As dispatch keeps order, the first message's warning
  // must already be in the log when the wait ends.
  ASSERT_TRUE(capture.WaitFor("msg to field is empty"));
  EXPECT_EQ(capture.Count(400, "dispatch msg :nobody to m failed, because no subscribers "), 1u);
  EXPECT_EQ(receiver.Count(), 0u);
}

TEST(BusClientThresholdTest, DispatchLatencyWarnsStrictlyAbove50Ms) {
  MockClock clock;
  LogCapture capture;
  YKBusClientImpl2 client(kConfig);
  RecordingReceiver first, second;
  ASSERT_TRUE(client.Subscribe("t", &first, "m"));
  ASSERT_TRUE(client.Subscribe("t", &second, "m"));
  auto msg = std::make_shared<YKBusMsg>();
  msg->msg_type = "t";
  msg->to = "m";
  // Latency is the clock minus the send stamp, here exactly 50, which is still allowed.
  msg->send_ts = std::to_string(clock.NowMs() - 50);
  client.DispatchMsg(msg);
  EXPECT_EQ(capture.Count("msg transport on ykbus is too long!!!! "), 0u);
  msg->send_ts = std::to_string(clock.NowMs() - 51);
  client.DispatchMsg(msg);
  // The check runs once per receiver called, so one late message gives two warnings.
  EXPECT_EQ(capture.Count(400, "msg transport on ykbus is too long!!!! t time:51"), 2u);
  msg->send_ts = std::to_string(clock.NowMs() + 1000);  // in the future
  client.DispatchMsg(msg);
  msg->send_ts = "garbage";  // reads as 0: the whole clock value
  client.DispatchMsg(msg);
  // The future stamp gives a negative latency and adds nothing; the unreadable one adds two to the
  // earlier two.
  EXPECT_EQ(capture.Count("msg transport on ykbus is too long!!!! "), 4u);
  // A stamp far in the past saturates instead of overflowing; one far in
  // the future never warns.
  msg->send_ts = "-9223372036854775808";
  client.DispatchMsg(msg);
  // Subtracting the smallest 64-bit value would exceed the range, so the result is held at the
  // largest one.
  EXPECT_EQ(capture.Count("msg transport on ykbus is too long!!!! t time:9223372036854775807"), 2u);
  msg->send_ts = "9223372036854775807";
  client.DispatchMsg(msg);
  EXPECT_EQ(capture.Count("msg transport on ykbus is too long!!!! "), 6u);
}

TEST(BusClientThresholdTest, SendRateWarningAverageSinceTheFirstSend) {
  MockClock clock;
  LogCapture capture;
  // The send statistics are static and shared by all clients in the process. Without a reset,
  // sends from earlier tests would shift the average, and the reset at the end keeps this test's
  // bytes out of later ones.
  YKBusClientImpl::ResetSendStatsForTesting();
  YKBusClientImpl2 client(kConfig);  // not started: posts fail, stats still count
  std::string id;
  // 1,536,000 bytes are 1500 KB of 1024 bytes, which over three seconds is exactly 500 KB/s.
  const std::string big(1'536'000, 'x');
  client.PubMessage("t", big, "f", &(id = ""), kPriority, "m");
  clock.AdvanceMs(999);
  client.PubMessage("t", "", "f", &(id = ""), kPriority, "m");
  EXPECT_EQ(capture.Count("sendMsg is very busy!! "), 0u);  // under a second
  clock.AdvanceMs(2001);  // three whole seconds: exactly 500 KB/s
  client.PubMessage("t", "", "f", &(id = ""), kPriority, "m");
  EXPECT_EQ(capture.Count("sendMsg is very busy!! "), 0u);
  // One more byte makes 1,536,001 over the same three seconds, just above the limit. The log
  // prints whole kilobytes, so it still reads 500.
  client.PubMessage("t", "y", "f", &(id = ""), kPriority, "m");
  EXPECT_EQ(capture.Count(400, "sendMsg is very busy!! 500 KB/S"), 1u);
  YKBusClientImpl::ResetSendStatsForTesting();
}

}  // namespace
