#ifndef YKBUS_HELPER_EXPORT_YKBUS_HELPER_EXPORT_H_
#define YKBUS_HELPER_EXPORT_YKBUS_HELPER_EXPORT_H_

#include <string>

#include "bus_msg_helper/bus_msg.h"
#include "bus_msg_helper/bus_msg_listener.h"
#include "common/export.h"
#include "ykbus/yk_bus_msg.h"

// The library's exported API. Call InitMsgHelper (or, to redirect the
// exports to a helper of your own, InitMsgHelperWithClientInst) once, to
// completion, before any other export; afterwards any thread may call the
// rest. A forwarding export called before either initialisation logs an
// error and returns false or -1.
//
// What a host must know (README, "What a host must know"): listeners must
// not throw (an exception leaving OnBusMsg or OnSaveChatMsgs ends the
// process); the host is built with RTTI and the library's C++ ABI (no
// -fno-rtti, no -D_GLIBCXX_DEBUG); `msg_id` is in/out, an empty one is
// filled with the new identifier and a non-empty one is sent as it is; a
// "quit_from_server" message ends delivery for good; an unparsable chat save
// is logged whole; a request to "*" also reaches the requester's module and
// the first response ends the wait; objects that listeners use are created
// before InitMsgHelper, since the bus stops at exit() after what was created
// later is gone; exit() is not for signal handlers.
namespace zorvane::msg_helper_export {

using zorvane::msg_helper::BusMsg;
using zorvane::msg_helper::BusMsgListener;
using zorvane::ykbus_msg::BusMsgPriority;

// Ports 0 mean 64796 (pulling) and 64795 (publishing); the addresses are
// only logged: messages never leave the process.
YKBUS_EXPORT void InitMsgHelper(unsigned short pull_port, unsigned short pub_port);
// `helper` must point at the BusMsgHelper part of the caller's object.
YKBUS_EXPORT void InitMsgHelperWithClientInst(void* helper);

YKBUS_EXPORT bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                               const std::string& module);
YKBUS_EXPORT bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                                 const std::string& module);
// Blocks for at most timeout_ms; 0 and *response set when the response came.
YKBUS_EXPORT int PubRequestAndWaitResponse(const std::string& msg_type,
                                           const std::string& content,
                                           const std::string& from, std::string* response,
                                           unsigned int timeout_ms,
                                           BusMsgPriority priority,
                                           const std::string& to);
YKBUS_EXPORT int PubRequest(const std::string& msg_type, const std::string& content,
                            const std::string& from, std::string* msg_id,
                            BusMsgPriority priority, const std::string& to);
YKBUS_EXPORT bool PubResponse(const std::string& msg_type, const std::string& content,
                              const std::string& from, const std::string& msg_id,
                              BusMsgPriority priority, const std::string& to);
YKBUS_EXPORT bool PubMessage(const std::string& msg_type, const std::string& content,
                             const std::string& from, std::string* msg_id,
                             BusMsgPriority priority, const std::string& to);
YKBUS_EXPORT bool PubRequest2(BusMsg* msg);
YKBUS_EXPORT bool PubMessage2(BusMsg* msg);
YKBUS_EXPORT bool PubResponse2(BusMsg* msg);

}  // namespace zorvane::msg_helper_export

#endif  // YKBUS_HELPER_EXPORT_YKBUS_HELPER_EXPORT_H_
