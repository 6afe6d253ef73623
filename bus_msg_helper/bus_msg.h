#ifndef BUS_MSG_HELPER_BUS_MSG_H_
#define BUS_MSG_HELPER_BUS_MSG_H_

#include <string>

#include "ykbus/yk_bus_msg.h"

namespace zorvane::msg_helper {

// What PubRequest2, PubMessage2 and PubResponse2 take. Its layout is shared
// with the host. msg_id is filled with the identifier sent when empty
// (requests, messages) and names the request answered (responses).
struct BusMsg {
  std::string msg_type;
  std::string content;
  std::string from;
  std::string msg_id;
  zorvane::ykbus_msg::BusMsgPriority priority;
  std::string to;  // "*", a module, or modules joined by "|"
};

}  // namespace zorvane::msg_helper

#endif  // BUS_MSG_HELPER_BUS_MSG_H_
