#ifndef YKBUS_YK_BUS_CLIENT_H_
#define YKBUS_YK_BUS_CLIENT_H_

#include <cstddef>
#include <memory>
#include <string>

#include "base/process_end.h"
#include "ykbus/yk_bus_msg.h"

// The abstract publish/subscribe bus client, its receiver interface and its
// configuration. Construct, Init() once, then any thread may subscribe,
// unsubscribe and publish; receivers are called on the client's receiver
// thread. Destroying the client stops its threads; so does the process end,
// which also drops what they hold.
namespace zorvane::ykbus {

using zorvane::ykbus_msg::BusMsgPriority;
using zorvane::ykbus_msg::YKBusMsg;

// Called on the receiver thread, under the client's subscriber lock: a
// receiver must not subscribe or unsubscribe on the same client from here.
class YKBusMessageReceiver {
 public:
  virtual ~YKBusMessageReceiver() = default;
  virtual int OnMessage(std::shared_ptr<YKBusMsg> msg, const std::string& module) = 0;
};

struct BusClientConfig {
  std::string server_pub_addr;
  std::string server_pull_addr;
  std::string client_name;
};

class YKBusClient {
 public:
  virtual ~YKBusClient() {}
  virtual int Init() = 0;
  virtual void Quit() = 0;
  virtual bool Subscribe(const std::string& msg_type, YKBusMessageReceiver* receiver,
                         const std::string& module) = 0;
  virtual bool Unsubscribe(const std::string& msg_type, YKBusMessageReceiver* receiver,
                           const std::string& module) = 0;
  virtual int PubRequest(const std::string& msg_type, const std::string& content,
                         const std::string& from, std::string* msg_id,
                         BusMsgPriority priority, const std::string& to) = 0;
  virtual int PubResponse(const std::string& msg_type, const std::string& content,
                          const std::string& from, const std::string& msg_id,
                          BusMsgPriority priority, const std::string& to) = 0;
  virtual int PubMessage(const std::string& msg_type, const std::string& content,
                         const std::string& from, std::string* msg_id,
                         BusMsgPriority priority, const std::string& to) = 0;
  // Hands one message to the transport; runs on the sender thread.
  virtual void SendTask(void* /*socket*/, int /*flags*/, const YKBusMsg& /*msg*/) {}
  // The receiver thread's one long task.
  virtual void RecvLoop() {}
  // Process end: the receive loop returns before its next dispatch, queued
  // messages are dropped and the threads are joined if they end by
  // `deadline`. Returns the messages dropped that only the client held.
  virtual size_t StopAtProcessEnd(base::EndDeadline /*deadline*/) {
    Quit();
    return 0;
  }
};

}  // namespace zorvane::ykbus

#endif  // YKBUS_YK_BUS_CLIENT_H_
