#ifndef YKBUS_YK_BUS_CLIENT_IMPL_H_
#define YKBUS_YK_BUS_CLIENT_IMPL_H_

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <string>

#include "base/lock.h"
#include "base/thread.h"
#include "base/waitable_event.h"
#include "ykbus/yk_bus_client.h"
#include "ykbus/yk_bus_msg.h"

namespace zorvane::ykbus {

struct ReceiverEntry {
  YKBusMessageReceiver* receiver;  // not owned
  std::string module;
};

// ZeroMQ handles an owner has opened for the client; the client closes the
// sockets and destroys the contexts (those not null) when it is destroyed.
struct ZmqHandles {
  void* contexts[2] = {nullptr, nullptr};
  void* send_socket = nullptr;
  void* recv_socket = nullptr;
};

// The bus client core, and its own transport: messages as ZeroMQ frames in
// the wire format. Subscribe/Unsubscribe/publish from any thread; SendTask
// runs on "bus_client_sender_thread", RecvLoop and every receiver call on
// "bus_client_recv_thread", under lock_. Destruction sets the quit flag,
// stops the sender (its queued sends run) and then the receiver thread, and
// closes the handles. The receive socket must time out (EAGAIN) now and
// then so that the loop sees the quit flag.
class YKBusClientImpl : public YKBusClient {
 public:
  explicit YKBusClientImpl(const BusClientConfig& config);
  YKBusClientImpl(const BusClientConfig& config, const ZmqHandles& handles);
  ~YKBusClientImpl() override;

  int Init() override;
  // Sets the quit flag. This transport's loop ends when its current receive
  // returns: at the socket's time-out (EAGAIN), or once the message it
  // received has been dispatched. At the process end that message is
  // dropped instead.
  void Quit() override;
  bool Subscribe(const std::string& msg_type, YKBusMessageReceiver* receiver,
                 const std::string& module) override;
  bool Unsubscribe(const std::string& msg_type, YKBusMessageReceiver* receiver,
                   const std::string& module) override;
  int PubRequest(const std::string& msg_type, const std::string& content,
                 const std::string& from, std::string* msg_id, BusMsgPriority priority,
                 const std::string& to) override;
  int PubResponse(const std::string& msg_type, const std::string& content,
                  const std::string& from, const std::string& msg_id,
                  BusMsgPriority priority, const std::string& to) override;
  int PubMessage(const std::string& msg_type, const std::string& content,
                 const std::string& from, std::string* msg_id, BusMsgPriority priority,
                 const std::string& to) override;
  void SendTask(void* socket, int flags, const YKBusMsg& msg) override;
  void RecvLoop() override;
  size_t StopAtProcessEnd(base::EndDeadline deadline) override;

  int SendMsg(const std::string& msg_type, const std::string& sys_msg_type,
              const std::string& content, const std::string& from,
              const std::string& msg_id, const std::string& to);
  void DispatchMsg(std::shared_ptr<YKBusMsg> msg);
  static bool MatchDestModule(const std::string& to, const std::string& module);

  // The send statistics belong to the process; tests start them afresh.
  static void ResetSendStatsForTesting();

 protected:
  // For a transport subclass's teardown, which must stop the threads
  // before its own members go.
  base::Thread* sender_thread() { return sender_thread_.get(); }
  base::Thread* recv_thread() { return recv_thread_.get(); }
  std::atomic<bool> quit_{false};
  // Set at process end: a receive loop stops before its next dispatch.
  std::atomic<bool> abandoned_{false};

 private:
  BusClientConfig config_;
  void* contexts_[2] = {nullptr, nullptr};
  void* send_socket_ = nullptr;
  void* recv_socket_ = nullptr;
  std::unique_ptr<zorvane::ykbus_msg::YKBusMsgHandler> msg_handler_;
  std::map<std::string, std::list<ReceiverEntry>> subscribers_;  // guarded by lock_
  std::unique_ptr<base::Thread> sender_thread_;
  std::unique_ptr<base::Thread> recv_thread_;
  base::Lock lock_;
};

// The in-process transport the library runs: SendTask appends a shared copy
// to msg_queue_ and signals; RecvLoop takes the whole queue at once and
// dispatches it in order, outside queue_lock_. Destruction stops the sender
// (queued sends still append), wakes and stops the receiver, then frees
// what is left in the queue undelivered. Quit() wakes nothing here: the loop
// ends only at its next wake (a message, or destruction), once it has
// dispatched the batch that wake takes.
class YKBusClientImpl2 : public YKBusClientImpl {
 public:
  explicit YKBusClientImpl2(const BusClientConfig& config);
  ~YKBusClientImpl2() override;

  void SendTask(void* socket, int flags, const YKBusMsg& msg) override;
  void RecvLoop() override;
  size_t StopAtProcessEnd(base::EndDeadline deadline) override;

 private:
  std::deque<std::shared_ptr<YKBusMsg>> msg_queue_;  // guarded by queue_lock_
  base::Lock queue_lock_;
  std::unique_ptr<base::WaitableEvent> queue_event_;
  size_t batch_left_at_end_ = 0;  // receiver thread; read after its join
};

}  // namespace zorvane::ykbus

#endif  // YKBUS_YK_BUS_CLIENT_IMPL_H_
