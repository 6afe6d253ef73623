#ifndef BUS_MSG_HELPER_BUS_MSG_LISTENER_H_
#define BUS_MSG_HELPER_BUS_MSG_LISTENER_H_

#include <string>

#include "common/export.h"

namespace zorvane::msg_helper {

enum BusMsgKind : int {
  kRequest = 1,   // "req"
  kResponse = 2,  // "rep"
  kMessage = 3,   // anything else
};

// A received message as a listener gets it: its own copy, by value. The
// layout is shared with the host.
struct FiredBusMsg {
  std::string msg_type;
  int kind;  // a BusMsgKind
  std::string msg_id;
  std::string from;
  std::string to;
  std::string send_ts;
  std::string deliver_ts;
  std::string recv_ts;  // empty on the in-process path
  std::string content;
  std::string module;  // the receiving subscription's module
};

// Implemented by the host. OnBusMsg runs on the subscribing module's own
// runner thread, one call at a time per module. A listener must stay alive
// until every call already posted to it has run; unsubscribing withdraws
// nothing that is already posted.
class YKBUS_EXPORT BusMsgListener {
 public:
  virtual ~BusMsgListener() = default;
  virtual void OnBusMsg(FiredBusMsg msg) = 0;
};

}  // namespace zorvane::msg_helper

#endif  // BUS_MSG_HELPER_BUS_MSG_LISTENER_H_
