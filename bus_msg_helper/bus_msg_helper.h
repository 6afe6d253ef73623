/*
 * Declares the abstract interface through which a host subscribes listeners to message types and
 * publishes requests, responses and plain messages. A listener is registered per message type and
 * module. A request can be sent without waiting, or with a blocking call that hands back the text
 * of its response. The operations ending in 2 take the same fields packed in one BusMsg.
 */
#ifndef BUS_MSG_HELPER_BUS_MSG_HELPER_H_
#define BUS_MSG_HELPER_BUS_MSG_HELPER_H_

#include <string>

#include "bus_msg_helper/bus_msg.h"
#include "bus_msg_helper/bus_msg_listener.h"
#include "common/export.h"
#include "ykbus/yk_bus_msg.h"

namespace zorvane::msg_helper {

using zorvane::ykbus_msg::BusMsgPriority;

struct BusHelperAddrs {
  std::string server_pub_addr;
  std::string server_pull_addr;
};

// The object behind the exports. The order of the operations is a binary
// interface: a host may hand its own implementation to
// InitMsgHelperWithClientInst. Init first; then any thread may call the rest.
class YKBUS_EXPORT BusMsgHelper {
 public:
  // Virtual, and declared ahead of Init, so it has its own place in the binary interface; moving
  // it would shift the operations that follow.
  virtual ~BusMsgHelper() {}
  virtual bool Init(const BusHelperAddrs& addrs) = 0;
  virtual bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                            const std::string& module) = 0;
  virtual bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                              const std::string& module) = 0;
  // BusMsgHelperImpl returns 0 once *response is filled, and -1 on failure or timeout with
  // *response left as it was.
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
  // These report success as true, whereas PubRequest reports it as 0, so the two results are
  // tested in opposite ways.
  virtual bool PubRequest2(BusMsg* msg) = 0;
  virtual bool PubResponse2(BusMsg* msg) = 0;
  virtual bool PubMessage2(BusMsg* msg) = 0;
  virtual int PubRequestAndWaitResponse2(BusMsg* msg, std::string* response,
                                         unsigned int timeout_ms) = 0;
};

}  // namespace zorvane::msg_helper

#endif  // BUS_MSG_HELPER_BUS_MSG_HELPER_H_
