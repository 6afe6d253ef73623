#ifndef YKBUS_YK_BUS_MSG_H_
#define YKBUS_YK_BUS_MSG_H_

#include <string>

// The bus message record, the priority every publish carries, the wire
// codec interface and the bus header constants. A record is complete before
// it is shared and only read afterwards, so shared records need no lock.
// The constants have internal linkage: each including file builds its own.
namespace zorvane::ykbus_msg {

struct YKBusMsg {
  std::string msg_type;
  std::string sys_msg_type;  // "req", "rep" or "msg"
  std::string msg_id;
  std::string from;
  std::string to;          // "*", a module, or modules joined by "|"
  std::string send_ts;     // wall-clock ms since 1970, decimal
  std::string deliver_ts;  // only as carried on the wire
  std::string recv_ts;     // set by a network receive loop; never on the wire
  std::string content_len;
  std::string content;  // any bytes, NUL included
};

// Carried by every publish and read by nothing.
enum BusMsgPriority : int {
  kBusMsgPriorityLow = 0,
  kBusMsgPriorityNormal = 1,
  kBusMsgPriorityHigh = 2,
};

// Reads and writes the text form of one record. The owner deletes it
// through this interface. Parse runs on one thread, Serialize on another.
class YKBusMsgHandler {
 public:
  virtual ~YKBusMsgHandler() = default;
  virtual bool Parse(const std::string& raw, YKBusMsg* out) = 0;
  virtual std::string Serialize(const YKBusMsg& msg) = 0;
};

const std::string kBusHeaderMsgType = "msg_type";
const std::string kBusHeaderSysMsgType = "sys_msg_type";
const std::string kBusHeaderMsgId = "msg_id";
const std::string kBusHeaderFrom = "from";
const std::string kBusHeaderTo = "to";
const std::string kBusHeaderSendTs = "send_ts";
const std::string kBusHeaderDeliverTs = "deliver_ts";
const std::string kBusHeaderContentLen = "content_len";
const std::string kBusMsgKindAck = "ack_msg";
const std::string kBusMsgKindResponse = "rep";
const std::string kBusMsgKindRequest = "req";
const std::string kBusMsgKindMessage = "msg";

}  // namespace zorvane::ykbus_msg

#endif  // YKBUS_YK_BUS_MSG_H_
