#ifndef BUS_MSG_HELPER_BUS_MSG_HELPER_IMPL_H_
#define BUS_MSG_HELPER_BUS_MSG_HELPER_IMPL_H_

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/lock.h"
#include "base/process_end.h"
#include "base/runner_exit.h"
#include "base/single_thread_task_runner.h"
#include "base/thread.h"
#include "base/waitable_event.h"
#include "bus_msg_helper/bus_msg_helper.h"
#include "bus_msg_helper/bus_msg_listener.h"
#include "ykbus/yk_bus_client.h"
#include "ykbus/yk_bus_msg.h"

namespace zorvane::msg_helper {

using zorvane::ykbus_msg::YKBusMsg;

// How a delegate reaches the helper. Called on the bus client's receiver
// thread, under the client's subscriber lock.
class BusMsgProxy {
 public:
  virtual int OnFireMsg(std::shared_ptr<YKBusMsg> msg, const std::string& module,
                        BusMsgListener* listener) = 0;

 protected:
  ~BusMsgProxy() = default;
};

// The receiver the bus client holds for one subscription (or, with a null
// listener, for one waiting request). It owns nothing.
class BusMsgListenerDelegate : public zorvane::ykbus::YKBusMessageReceiver {
 public:
  BusMsgListenerDelegate(BusMsgListener* listener, BusMsgProxy* proxy)
      : listener_(listener), proxy_(proxy) {}
  ~BusMsgListenerDelegate() override = default;

  int OnMessage(std::shared_ptr<YKBusMsg> msg, const std::string& module) override {
    return proxy_->OnFireMsg(std::move(msg), module, listener_);
  }

 private:
  BusMsgListener* const listener_;
  BusMsgProxy* const proxy_;
};

struct MsgSubscriber {
  BusMsgListener* listener;          // the host's; not owned
  BusMsgListenerDelegate* delegate;  // owned: deleted with the entry
  std::string module;
};

struct ModuleRunner {
  std::shared_ptr<base::SingleThreadTaskRunner> runner;
  int subscriber_count = 0;  // entries of this module over all types
};

// One request whose caller is waiting. The waiting call owns it; the
// response is read and written only under the helper's wait_lock_.
struct RequestWaitItem {
  std::unique_ptr<base::WaitableEvent> event;
  std::string msg_type;
  std::string msg_id;
  std::string response;
  bool answered = false;  // a response was stored (its body may be empty)
};

// One queued message of the message-db module. Tasks leave the queue by
// priority, and in arrival order (sequence) among equal priorities.
struct MsgDbTask {
  int priority = 1;
  FiredBusMsg msg;
  BusMsgListener* listener = nullptr;
  std::shared_ptr<base::SingleThreadTaskRunner> runner;
  uint64_t sequence = 0;
};

// Orders the max-heap: the top is the highest priority, earliest arrival.
bool operator<(const MsgDbTask& a, const MsgDbTask& b);

// The process-wide object behind the exports. It owns the in-process bus
// client and the fire thread "bus_helper_fire_msg_thread", keeps its own
// subscription table and gives each subscribing module a dedicated runner on
// which its listener calls run. Init first; then any thread may subscribe
// and publish. OnFireMsg runs on the client's receiver thread, the fire path
// and the message-db drain on the fire thread.
//
// Locks: the client's subscriber lock may be held when wait_lock_ is taken,
// never the reverse; subscriber_lock_ is never held while calling the client
// and never nested with wait_lock_.
//
// Destruction must not overlap any operation: it destroys the bus client
// first (no more deliveries), then stops the fire thread (posted fire tasks
// run), then frees the tables and their delegates.
//
// The process end (StopAtProcessEnd, from any thread, once) instead frees
// nothing: waiting requests return -1 at once, and the client's threads, the
// fire thread and every module runner finish the task they are in and drop
// what is queued. Operations still running meanwhile keep working on the
// tables, which outlive them.
class BusMsgHelperImpl : public BusMsgHelper, public BusMsgProxy {
 public:
  BusMsgHelperImpl();
  ~BusMsgHelperImpl() override;

  bool Init(const BusHelperAddrs& addrs) override;
  bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                    const std::string& module) override;
  bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                      const std::string& module) override;
  int PubRequestAndWaitResponse(const std::string& msg_type, const std::string& content,
                                const std::string& from, std::string* response,
                                unsigned int timeout_ms, BusMsgPriority priority,
                                const std::string& to) override;
  int PubRequest(const std::string& msg_type, const std::string& content,
                 const std::string& from, std::string* msg_id, BusMsgPriority priority,
                 const std::string& to) override;
  bool PubResponse(const std::string& msg_type, const std::string& content,
                   const std::string& from, const std::string& msg_id,
                   BusMsgPriority priority, const std::string& to) override;
  bool PubMessage(const std::string& msg_type, const std::string& content,
                  const std::string& from, std::string* msg_id, BusMsgPriority priority,
                  const std::string& to) override;
  bool PubRequest2(BusMsg* msg) override;
  bool PubResponse2(BusMsg* msg) override;
  bool PubMessage2(BusMsg* msg) override;
  int PubRequestAndWaitResponse2(BusMsg* msg, std::string* response,
                                 unsigned int timeout_ms) override;

  int OnFireMsg(std::shared_ptr<YKBusMsg> msg, const std::string& module,
                BusMsgListener* listener) override;

  // False, and nothing recorded, when the module has no runner and its
  // runner thread cannot start.
  bool AddMsgSubscriber(const std::string& msg_type, BusMsgListener* listener,
                        BusMsgListenerDelegate* delegate, const std::string& module,
                        bool* repeat);
  void RemoveMsgSubscriber(const std::string& msg_type, BusMsgListener* listener,
                           const std::string& module);
  bool GetWaitResponse(const std::string& msg_type, const std::string& msg_id,
                       std::string* out);
  // Whether the removed item was answered; its last stored response goes to
  // `response` when that is not null.
  bool RemoveWaitItem(base::WaitableEvent* event, std::string* response = nullptr);

  void FireMessageEvent(FiredBusMsg msg, std::string module, BusMsgListener* listener);
  void DeliverMessageDbBusMsg();
  void OnMsgDbTaskFinished();

  // Returns after every library thread but the caller's has ended, or at
  // `deadline`; the result counts the queued messages dropped.
  size_t StopAtProcessEnd(base::EndDeadline deadline);

  // For tests: the number of requests waiting right now.
  size_t WaitItemCountForTesting();

 private:
  // Receiver thread: whether the response `msg` ends a wait, now or through
  // an earlier delegate of the same dispatch.
  bool CompleteWait(const std::shared_ptr<YKBusMsg>& msg);
  // The wait for `msg_id` of `msg_type`, or null; wait_lock_ held.
  RequestWaitItem* FindWaitItem(const std::string& msg_type, const std::string& msg_id);

  // Posts one message-db delivery with the reply that drains again.
  void PostMsgDbCall(const std::shared_ptr<base::SingleThreadTaskRunner>& runner,
                     base::OnceClosure call);

  std::unique_ptr<zorvane::ykbus::YKBusClient> client_;
  std::map<std::string, std::list<MsgSubscriber>> msg_subscribers_;  // subscriber_lock_
  // Hashed: the fire thread looks up every subscriber's module for each
  // delivery, and module names share long prefixes.
  std::unordered_map<std::string, ModuleRunner> module_runners_;  // subscriber_lock_
  // The released runner of a module whose last subscription went while
  // that runner may still hold calls: the module's next runner starts with
  // a wait for it, so that one module's calls never overlap. Entries go
  // once their thread has left, or when the next runner takes them. Under
  // subscriber_lock_.
  std::unordered_map<std::string, base::RunnerExit> released_runners_;
  base::Lock subscriber_lock_;
  std::list<RequestWaitItem*> wait_items_;  // wait_lock_; not owned
  base::Lock wait_lock_;
  // The response that last ended a wait, held so that no later message can
  // take its address: the other delegates of its dispatch must not fire it.
  std::shared_ptr<YKBusMsg> last_completed_;  // wait_lock_
  std::unique_ptr<base::Thread> fire_thread_;
  bool msg_db_idle_ = true;              // fire thread only
  std::vector<MsgDbTask> msg_db_tasks_;  // fire thread only; a heap
  uint64_t msg_db_sequence_ = 0;         // fire thread only
  size_t msg_db_dropped_at_end_ = 0;     // fire thread; read after its join
  bool client_ready_ = false;            // Init's client initialised
  std::atomic<bool> stopping_{false};    // the process is ending
};

// For tests only: Init calls `hold` after its bus client has started and
// before the fire thread starts, so a test can end the process in between.
using InitHoldForTesting = void (*)();
void SetInitHoldForTesting(InitHoldForTesting hold);

}  // namespace zorvane::msg_helper

#endif  // BUS_MSG_HELPER_BUS_MSG_HELPER_IMPL_H_
