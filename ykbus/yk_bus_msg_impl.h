#ifndef YKBUS_YK_BUS_MSG_IMPL_H_
#define YKBUS_YK_BUS_MSG_IMPL_H_

#include <string>

#include "ykbus/yk_bus_msg.h"

// The wire format: eight header lines ended by CR LF, a blank line, then
// the body up to the end of the frame. The header must fit in 2,047 bytes;
// a header value holding CR LF or NUL is refused, since it would shift or
// cut the fields after it. Serialize may run on the sender thread while
// Parse runs on the receiver thread; only Parse writes the handler.
namespace zorvane::ykbus_msg {

class YKBusMsgImpl : public YKBusMsgHandler {
 public:
  YKBusMsgImpl() = default;
  ~YKBusMsgImpl() override = default;

  bool Parse(const std::string& raw, YKBusMsg* out) override;
  std::string Serialize(const YKBusMsg& msg) override;

 private:
  YKBusMsg last_msg_;     // the last record Parse filled
  std::string last_raw_;  // the last text Parse read
};

}  // namespace zorvane::ykbus_msg

#endif  // YKBUS_YK_BUS_MSG_IMPL_H_
