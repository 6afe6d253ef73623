/*
 * Fixes the text format by which a record crosses the wire: eight header values, each ended by CR
 * LF, then a blank line, then the body as raw bytes. Serialize() signals refusal with an empty
 * string and Parse() with false, so most tests check both the result and the logged error. Fields
 * are found by position alone, which is why the tests care about separators inside values and
 * about what a failed parse leaves behind.
 */
#include "ykbus/yk_bus_msg_impl.h"

#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "tests/support/mock_clock.h"

namespace {

using zorvane::ykbus_msg::YKBusMsg;
using zorvane::ykbus_msg::YKBusMsgImpl;
using ykbus_test::LogCapture;

// The delivery time is left empty on purpose of the format: an empty field still takes its own
// line.
YKBusMsg ExampleRecord() {
  YKBusMsg msg;
  msg.msg_type = "db.chatmsg.save";
  msg.sys_msg_type = "msg";
  msg.msg_id = "1";
  msg.from = "database_module";
  msg.to = "*";
  msg.send_ts = "1000";
  msg.content_len = "2";
  msg.content = "{}";
  return msg;
}

// The first double line end, after 1000, is the empty delivery time and not the end of the header.
// A reader has to count eight lines rather than search for the first blank one.
const std::string kExampleText =
    "db.chatmsg.save\r\nmsg\r\n1\r\ndatabase_module\r\n*\r\n1000\r\n\r\n2\r\n\r\n{}";

TEST(WireFormatTest, SerializesTheExampleToItsSixtyBytes) {
  YKBusMsgImpl codec;
  std::string text = codec.Serialize(ExampleRecord());
  EXPECT_EQ(text, kExampleText);
  // The values take 42 bytes, body included, and nine line ends take 18.
  EXPECT_EQ(text.size(), 60u);
}

TEST(WireFormatTest, RoundTripRestoresNineFieldsAndKeepsRecvTs) {
  YKBusMsgImpl codec;
  YKBusMsg original = ExampleRecord();
  original.deliver_ts = "77";
  original.recv_ts = "not carried";
  // The body holds a blank line and a NUL, yet comes back whole because everything after the
  // header is taken as it is. The length field still says 2 for these 16 bytes and travels
  // unchanged.
  original.content = std::string("body\r\n\r\nwith\0nul", 16);
  YKBusMsg parsed;
  // The receive time is not part of the text, so Parse() must leave the target's own value alone.
  parsed.recv_ts = "kept";
  ASSERT_TRUE(codec.Parse(codec.Serialize(original), &parsed));
  EXPECT_EQ(parsed.msg_type, original.msg_type);
  EXPECT_EQ(parsed.sys_msg_type, original.sys_msg_type);
  EXPECT_EQ(parsed.msg_id, original.msg_id);
  EXPECT_EQ(parsed.from, original.from);
  EXPECT_EQ(parsed.to, original.to);
  EXPECT_EQ(parsed.send_ts, original.send_ts);
  EXPECT_EQ(parsed.deliver_ts, original.deliver_ts);
  EXPECT_EQ(parsed.content_len, original.content_len);
  EXPECT_EQ(parsed.content, original.content);
  EXPECT_EQ(parsed.recv_ts, "kept");
}

TEST(WireFormatTest, ParseFailuresAndOddBodies) {
  struct Case {
    std::string text;
    bool ok;
    std::string log;          // expected error text, when not ok
    std::string content;      // expected body, when ok
    std::string content_len;  // when all eight header lines were read
  } cases[] = {
      {"no separator at all", false,
       "can not find msg seperator for msg type,raw_msg is no separator at all", "", ""},
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n", false,
       "can not find msg seperator for content len", "", ""},
      {"a\r\nb\r\nc\r\nd\r\ne", false, "can not find msg seperator for to ", "", ""},
      {"a\rb\nc", false, "can not find msg seperator for msg type", "", ""},
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n\r\n", true, "", "", "h"},
      // No blank line: its two bytes are taken from the body.
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n5\r\nXYbody", true, "", "body", "5"},
      // content_len is carried, never checked against the body.
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n5\r\n\r\nhi", true, "", "hi", "5"},
      // Fewer than two bytes after the content_len line: refused, but the
      // header fields read stay set.
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n5\r\nX", false, "", "", "5"},
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\nh\r\n", false, "", "", "h"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    YKBusMsgImpl codec;
    YKBusMsg out;
    // A marker value shows that a failed parse does not touch the body, while a successful one
    // replaces it even with an empty string.
    out.content = "before";
    EXPECT_EQ(codec.Parse(c.text, &out), c.ok) << c.text;
    EXPECT_EQ(out.content, c.ok ? c.content : "before") << c.text;
    // Set for the cases where all eight lines were read, including the two that fail afterwards
    // for want of the two bytes before the body.
    if (!c.content_len.empty()) {
      const std::pair<std::string YKBusMsg::*, std::string> header[] = {
          {&YKBusMsg::msg_type, "a"},   {&YKBusMsg::sys_msg_type, "b"},
          {&YKBusMsg::msg_id, "c"},     {&YKBusMsg::from, "d"},
          {&YKBusMsg::to, "e"},         {&YKBusMsg::send_ts, "f"},
          {&YKBusMsg::deliver_ts, "g"}, {&YKBusMsg::content_len, c.content_len}};
      for (const auto& [field, value] : header)
        EXPECT_EQ(out.*field, value) << c.text;
    }
    if (!c.log.empty()) {
      EXPECT_EQ(capture.Count(300, c.log), 1u) << c.text;
    }
  }
}

TEST(WireFormatTest, PartialParseKeepsTheFieldsReadBeforeTheFailure) {
  YKBusMsgImpl codec;
  YKBusMsg out;
  // Seven line ends are present, so seven fields are stored as they are read and the eighth, the
  // content length, fails. The target is not rolled back, so callers must not use it after a false
  // result.
  EXPECT_FALSE(codec.Parse("a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n", &out));
  EXPECT_EQ(out.msg_type, "a");
  EXPECT_EQ(out.deliver_ts, "g");
  EXPECT_EQ(out.content_len, "");
  LogCapture capture;
  EXPECT_FALSE(codec.Parse("x", nullptr));
  EXPECT_EQ(capture.Count(300, "msg is nullptr"), 1u);
}

TEST(WireFormatTest, HeaderBoundIs2047Bytes) {
  YKBusMsgImpl codec;
  YKBusMsg msg;
  // Nine line ends take 18 bytes; the rest is msg_type.
  msg.msg_type.assign(2047 - 18, 'x');
  // The body lies outside the bound: four more bytes take the text past 2047 and it is still
  // accepted.
  msg.content = "tail";
  std::string text = codec.Serialize(msg);
  EXPECT_EQ(text.size(), 2047u + 4u);
  // One more byte makes the header 2048 long, and the whole record is refused rather than cut
  // short.
  msg.msg_type.push_back('x');
  LogCapture capture;
  EXPECT_EQ(codec.Serialize(msg), "");
  EXPECT_EQ(capture.Count(300, "serialize msg failed"), 1u);
}

TEST(WireFormatTest, HeaderValuesWithLineEndsOrNulAreRefused) {
  // Either would rewrite the fields after it when read back.
  struct Case {
    std::string YKBusMsg::*field;
    std::string value;
  } cases[] = {
      {&YKBusMsg::to, "a\r\nb"},
      {&YKBusMsg::msg_type, std::string("t\0x", 3)},
      {&YKBusMsg::from, "m\r\n"},
      {&YKBusMsg::content_len, "\r\n"},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    YKBusMsgImpl codec;
    YKBusMsg msg = ExampleRecord();
    // The rest of the record is valid, so the refusal can only come from this one field.
    msg.*c.field = c.value;
    EXPECT_EQ(codec.Serialize(msg), "");
    EXPECT_EQ(capture.Count(300, "serialize msg failed"), 1u);
  }
  // A lone CR or LF is no separator and round-trips.
  YKBusMsgImpl codec;
  YKBusMsg msg = ExampleRecord();
  // The trailing CR is the hard case. On the wire it gives "c", CR, CR, LF, and the first full
  // separator begins at the second CR, so the value keeps its own.
  msg.to = "a\rb\nc\r";
  YKBusMsg parsed;
  ASSERT_TRUE(codec.Parse(codec.Serialize(msg), &parsed));
  EXPECT_EQ(parsed.to, msg.to);
  // The next field proves that the odd value did not shift the lines after it.
  EXPECT_EQ(parsed.send_ts, "1000");
}

TEST(WireFormatTest, SlowParseWarnsStrictlyAbove30Ms) {
  // The mock clock moves by this step at each read, so the measured parse time equals the step: 30
  // stays silent and 31 warns.
  for (int step : {30, 31}) {
    ykbus_test::MockClock clock;
    clock.SetStepMs(step);  // a parse reads the clock twice
    LogCapture capture;
    YKBusMsgImpl codec;
    YKBusMsg out;
    ASSERT_TRUE(codec.Parse(kExampleText, &out));
    EXPECT_EQ(capture.Count(400, "parse msg too long !! 31"), step == 31 ? 1u : 0u);
    EXPECT_EQ(capture.Count("parse msg too long"), step == 31 ? 1u : 0u);
  }
}

}  // namespace
