/*
 * Pins down the message record as a plain value, whose copies share no state and whose strings may
 * hold any bytes, and the exact text of the header names and message kinds.
 */
#include "ykbus/yk_bus_msg.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

using zorvane::ykbus_msg::YKBusMsg;

TEST(YKBusMsgTest, DefaultIsEmptyAndCopiesAreIndependent) {
  YKBusMsg empty;
  for (const std::string* field :
       {&empty.msg_type, &empty.sys_msg_type, &empty.msg_id, &empty.from, &empty.to,
        &empty.send_ts, &empty.deliver_ts, &empty.recv_ts, &empty.content_len,
        &empty.content})
    EXPECT_TRUE(field->empty());

  YKBusMsg original;
  original.msg_type = "t";
  original.send_ts = "1000";
  // The explicit length keeps the bytes after the NUL, so the copy is tested with a body that C
  // string handling would cut short.
  original.content = std::string("a\0b\r\nc", 6);
  original.content_len = "6";
  YKBusMsg copy = original;
  copy.send_ts = "2000";
  EXPECT_EQ(original.send_ts, "1000");
  EXPECT_EQ(copy.content, original.content);
  EXPECT_EQ(copy.content.size(), 6u);

  auto shared = std::make_shared<YKBusMsg>(original);
  // The reference names the same object, so the next line assigns the record to itself.
  YKBusMsg& self = *shared;
  self = *shared;  // self-assignment leaves it unchanged
  EXPECT_EQ(shared->content, original.content);
}

TEST(YKBusMsgTest, HeaderConstantsInWireOrder) {
  using namespace zorvane::ykbus_msg;
  // The order matters because the wire text holds bare values without names, so a field is known
  // only by its position. The receive time has no name here, as it is not sent.
  const std::string names[] = {kBusHeaderMsgType, kBusHeaderSysMsgType,
                               kBusHeaderMsgId,   kBusHeaderFrom,
                               kBusHeaderTo,      kBusHeaderSendTs,
                               kBusHeaderDeliverTs, kBusHeaderContentLen};
  const char* expected[] = {"msg_type", "sys_msg_type", "msg_id", "from",
                            "to", "send_ts", "deliver_ts", "content_len"};
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(names[i], expected[i]);
  EXPECT_EQ(kBusMsgKindAck, "ack_msg");
  EXPECT_EQ(kBusMsgKindResponse, "rep");
  EXPECT_EQ(kBusMsgKindRequest, "req");
  EXPECT_EQ(kBusMsgKindMessage, "msg");
}

}  // namespace
