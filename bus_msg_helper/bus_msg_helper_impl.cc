// Constant headers first, in this order: the topic names are composed
// from this file's own copy of the client constants.
// clang-format off
#include "ykbus/yk_bus_msg.h"
#include "common/client_constants.h"
#include "common/bus_topics.h"
#include "common/module_names.h"
// clang-format on

#include "bus_msg_helper/bus_msg_helper_impl.h"

#include <algorithm>
#include <atomic>
#include <utility>

#include "base/callback.h"
#include "base/guid.h"
#include "base/location.h"
#include "base/task_scheduler.h"
#include "bus_msg_helper/message_db_listener.h"
#include "common/log_levels.h"
#include "common/log_stream.h"
#include "database/chat_msg_item_reader.h"
#include "ykbus/yk_bus_client_impl.h"

namespace zorvane::msg_helper {
namespace {

using zorvane::ykbus_msg::kBusMsgKindRequest;
using zorvane::ykbus_msg::kBusMsgKindResponse;

// 1 << 20 is 1,048,576 bytes, so the fire thread gets a stack of 1 MiB.
constexpr size_t kFireThreadStackSize = 1 << 20;

// Every module runner created in the process, never decremented.
std::atomic<int> total_runner_count{0};

// Null except while a test has set a hold. It is atomic because Init may read it on another thread
// than the one that stores it.
std::atomic<InitHoldForTesting> init_hold_for_testing{nullptr};

// Out of line: with the statement inlined, the AddressSanitizer build grew
// by about 20 bytes per PubMessage2 call (resident memory, not a leak).
[[gnu::noinline, gnu::cold]] void LogNullRecord(const char* operation) {
  YKLOG(kLogError) << operation << " null msg";
}

// Maps the bus's own kind string to the enum listeners see. Whatever is neither a request nor a
// response, an empty or unknown string included, counts as a plain message.
int KindOf(const std::string& sys_msg_type) {
  if (sys_msg_type == kBusMsgKindRequest)
    return kRequest;
  if (sys_msg_type == kBusMsgKindResponse)
    return kResponse;
  return kMessage;
}

}  // namespace

void SetInitHoldForTesting(InitHoldForTesting hold) { init_hold_for_testing.store(hold); }

// Posts of the message-db drain carry its name, wherever they are made.
#define DB_DELIVERY_HERE ::base::Location("DeliverMessageDbBusMsg", __FILE__, __LINE__)

// "Less" means "leaves the queue later". With equal priorities, sequence 5 against 3 gives 5 > 3,
// so 5 is the lesser and 3 stays on top. FireMessageEvent queues everything with priority 1, so in
// practice arrival order decides.
bool operator<(const MsgDbTask& a, const MsgDbTask& b) {
  if (a.priority != b.priority)
    return a.priority < b.priority;
  return a.sequence > b.sequence;
}

// Only the thread object is made here; Init starts it. It stays non-null until the destructor, so
// the other methods ask it whether it is running instead of testing the pointer.
BusMsgHelperImpl::BusMsgHelperImpl()
    : fire_thread_(std::make_unique<base::Thread>("bus_helper_fire_msg_thread")) {}

BusMsgHelperImpl::~BusMsgHelperImpl() {
  // The client goes first: its receiver thread must not reach the tables,
  // the wait list or a delegate that is being freed.
  client_.reset();
  // Fire tasks that still run during the stop may push onto msg_db_tasks_, so the queue is cleared
  // only after it.
  fire_thread_->Stop();
  msg_db_tasks_.clear();
  fire_thread_.reset();
  // Drops pointers only. Each item is deleted by the waiting call that created it, through
  // RemoveWaitItem.
  wait_items_.clear();
  module_runners_.clear();
  for (auto& [type, entries] : msg_subscribers_) {
    for (MsgSubscriber& entry : entries)
      delete entry.delegate;
  }
  msg_subscribers_.clear();
}

// The client and the fire thread are checked apart, so a repeated call makes only what is missing:
// a ready client is kept while a thread that is not running is started. A client that fails to
// initialise leaves client_ready_ false, and the next call replaces it.
bool BusMsgHelperImpl::Init(const BusHelperAddrs& addrs) {
  if (client_ready_ && fire_thread_->IsRunning()) {
    YKLOG(kLogWarn)
        << "msg helper already initialized, keep its bus client and fire thread";
    return true;
  }
  if (!client_ready_) {
    zorvane::ykbus::BusClientConfig config{addrs.server_pub_addr, addrs.server_pull_addr,
                                           "UIBusHelper"};
    // The new client is in place before the old one is destroyed, so client_ is not null while the
    // old one shuts down.
    std::unique_ptr<zorvane::ykbus::YKBusClient> old = std::move(client_);
    client_ = std::make_unique<zorvane::ykbus::YKBusClientImpl2>(config);
    old.reset();
    if (client_->Init() != 0) {
      YKLOG(kLogError) << "bus client init error";
      return false;
    }
    client_ready_ = true;
    // Subscriptions recorded while an earlier client failed move to this one.
    std::vector<std::pair<std::string, MsgSubscriber>> recorded;
    {
      // The entries are copied so that the lock can be dropped before the client is called. The
      // copies share the delegates of the table, which stays their owner.
      base::AutoLock hold(subscriber_lock_);
      for (const auto& [type, entries] : msg_subscribers_)
        for (const MsgSubscriber& entry : entries)
          recorded.emplace_back(type, entry);
    }
    // A subscription the client refuses here is logged and keeps its record; Init goes on with the
    // others.
    for (const auto& [type, entry] : recorded) {
      if (!client_->Subscribe(type, entry.delegate, entry.module))
        YKLOG(kLogError) << "subscribe msg failed";
    }
  }
  if (InitHoldForTesting hold = init_hold_for_testing.load())
    hold();
  base::Thread::Options options;
  options.message_loop_type = base::MessageLoop::TYPE_UI;
  options.stack_size = kFireThreadStackSize;
  // Its tasks only hand messages on and never block: a broadcast wakes each
  // module's runner once per batch, not once per message.
  options.coalesce_wakes = true;
  if (!fire_thread_->StartWithOptions(options))
    YKLOG(kLogError) << "start fire msg thread failed";
  return true;
}

// Records first, then subscribes at the client. A message may arrive as soon as the client knows
// the delegate, and FireMessageEvent delivers only to listeners it finds in the table. On success
// the table owns the delegate; on a failed or repeated record it is deleted here.
bool BusMsgHelperImpl::SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                                    const std::string& module) {
  if (!listener) {
    YKLOG(kLogError) << "subscribe msg failed, listener is nullptr, msg:" << msg_type
                     << " module:" << module;
    return false;
  }
  auto* delegate = new BusMsgListenerDelegate(listener, this);
  bool repeat = false;
  if (!AddMsgSubscriber(msg_type, listener, delegate, module, &repeat)) {
    YKLOG(kLogError) << "subscribe msg failed";
    delete delegate;
    return false;
  }
  // The first subscription stands with its own delegate, so the new one is surplus and the caller
  // still gets true. The client is not called a second time.
  if (repeat) {
    YKLOG(kLogWarn) << "repeat sub for msg :" << msg_type << " module:" << module;
    delete delegate;
    return true;
  }
  if (client_->Subscribe(msg_type, delegate, module))
    return true;
  YKLOG(kLogError) << "subscribe msg failed";
  // The client never took the delegate: undo the record so a retry is real.
  RemoveMsgSubscriber(msg_type, listener, module);
  return false;
}

// Makes sure the module has a runner, then adds the entry unless the same type, listener and
// module are already there. A repeat returns true with *repeat set and leaves the count alone; the
// caller keeps ownership of the delegate then, as it does on false.
bool BusMsgHelperImpl::AddMsgSubscriber(const std::string& msg_type,
                                        BusMsgListener* listener,
                                        BusMsgListenerDelegate* delegate,
                                        const std::string& module, bool* repeat) {
  base::AutoLock hold(subscriber_lock_);
  *repeat = false;
  auto runner_entry = module_runners_.find(module);
  if (runner_entry == module_runners_.end()) {
    std::shared_ptr<base::SingleThreadTaskRunner> runner =
        base::CreateSingleThreadTaskRunnerWithTraits(
            base::TaskTraits(base::TaskPriority::USER_BLOCKING, base::MayBlock(),
                             base::WithBaseSyncPrimitives()),
            base::SingleThreadTaskRunnerThreadMode::DEDICATED);
    if (!runner) {
      // No thread to run the module's calls on: a record would only crash
      // the fire thread at the first delivery.
      YKLOG(kLogError) << "create runner failed for module " << module;
      return false;
    }
    // The value comes from the increment itself, so two helpers creating runners at once log
    // different totals.
    const int count = ++total_runner_count;
    YKLOG(kLogDebug) << "create runner for module " << module << " total count " << count;
    // The module's last runner may still be running what it held: this one
    // starts after it.
    auto released = released_runners_.find(module);
    if (released != released_runners_.end()) {
      if (!released->second.HasLeft())
        runner->PostTask(FROM_HERE, [previous = released->second] { previous.Wait(); });
      // The posted task captured its own copy of the exit, so the entry can go now. Being the
      // first task on the new runner, that wait precedes each call posted later.
      released_runners_.erase(released);
    }
    // The count starts at 0 and is raised only once the entry is in the list.
    runner_entry =
        module_runners_.emplace(module, ModuleRunner{std::move(runner), 0}).first;
  }
  // Creates an empty list for a type seen for the first time. RemoveMsgSubscriber leaves the key
  // in place when a list empties, so a known type does not imply a subscriber.
  std::list<MsgSubscriber>& entries = msg_subscribers_[msg_type];
  for (const MsgSubscriber& entry : entries) {
    if (entry.listener == listener && entry.module == module) {
      YKLOG(kLogWarn) << "repeat subscribe msg :" << msg_type << " module:" << module;
      *repeat = true;
      return true;
    }
  }
  entries.push_back({listener, delegate, module});
  ++runner_entry->second.subscriber_count;
  return true;
}

// Works in three steps: find the delegate under the lock, have the client let go of it without the
// lock, then delete the entry. Deleting first would leave the client with a freed receiver.
bool BusMsgHelperImpl::UnSubscribeMsg(const std::string& msg_type,
                                      BusMsgListener* listener,
                                      const std::string& module) {
  if (msg_type.empty()) {
    YKLOG(kLogWarn) << "UnSubscribeMsg empty msg " << module << " ptr "
                    << static_cast<const void*>(listener);
    return false;
  }
  BusMsgListenerDelegate* delegate = nullptr;
  {
    base::AutoLock hold(subscriber_lock_);
    auto type = msg_subscribers_.find(msg_type);
    if (type != msg_subscribers_.end()) {
      for (const MsgSubscriber& entry : type->second) {
        if (entry.listener == listener && entry.module == module) {
          delegate = entry.delegate;
          break;
        }
      }
    }
  }
  if (!delegate) {
    YKLOG(kLogError) << "can not find delegate " << msg_type;
    return false;
  }
  // On refusal the entry and its delegate stay as they were, since the client may still call the
  // delegate. The caller can try again.
  if (!client_->Unsubscribe(msg_type, delegate, module)) {
    YKLOG(kLogError) << "unsubscribe msg failed";
    return false;
  }
  RemoveMsgSubscriber(msg_type, listener, module);
  return true;
}

// Deletes the entry together with its delegate, so the client must no longer hold that delegate.
// Both callers see to this: UnSubscribeMsg after the client's Unsubscribe succeeded, SubscribeMsg
// after its Subscribe was refused.
void BusMsgHelperImpl::RemoveMsgSubscriber(const std::string& msg_type,
                                           BusMsgListener* listener,
                                           const std::string& module) {
  base::AutoLock hold(subscriber_lock_);
  auto type = msg_subscribers_.find(msg_type);
  if (type == msg_subscribers_.end()) {
    YKLOG(kLogWarn) << "Remove message not exists " << msg_type;
    return;
  }
  unsigned int erased = 0;
  std::list<MsgSubscriber>& entries = type->second;
  for (auto entry = entries.begin(); entry != entries.end();) {
    if (entry->listener != listener || entry->module != module) {
      ++entry;
      continue;
    }
    delete entry->delegate;
    entry = entries.erase(entry);
    // The count spans all types of the module. A module subscribed to two types goes from 2 to 1
    // and keeps its runner, then from 1 to 0 and releases it.
    auto runner = module_runners_.find(module);
    if (runner == module_runners_.end()) {
      YKLOG(kLogError) << "msg type has no module " << msg_type << " module:" << module;
    } else if (--runner->second.subscriber_count == 0) {
      // The exit is taken from the runner while the map still holds it; after the erase the
      // iterator is no longer valid.
      base::RunnerExit exit(*runner->second.runner);
      module_runners_.erase(runner);
      // Prunes exits of other modules too, so modules that never subscribe again do not pile up
      // here.
      std::erase_if(released_runners_,
                    [](const auto& released) { return released.second.HasLeft(); });
      if (!exit.HasLeft())
        released_runners_.insert_or_assign(module, std::move(exit));
      YKLOG(kLogInfo) << "module " << module << " do not subscribe any msg any longer";
    }
    // AddMsgSubscriber refuses duplicates, so one call should erase one entry at most; a second
    // one means the table broke that rule.
    if (++erased > 1)
      YKLOG(kLogError) << "erase count more than 1 " << erased << " msgtype " << msg_type;
  }
}

// Publishing and request waits.

int BusMsgHelperImpl::PubRequest(const std::string& msg_type, const std::string& content,
                                 const std::string& from, std::string* msg_id,
                                 BusMsgPriority priority, const std::string& to) {
  // The client's result is passed on unchanged. 0 is success, which is what PubRequest2 and
  // PubRequestAndWaitResponse test for.
  return client_->PubRequest(msg_type, content, from, msg_id, priority, to);
}

bool BusMsgHelperImpl::PubResponse(const std::string& msg_type,
                                   const std::string& content, const std::string& from,
                                   const std::string& msg_id, BusMsgPriority priority,
                                   const std::string& to) {
  // The client reports 0 for success, the opposite sense of the bool returned here; the code
  // itself survives only in the log.
  int result = client_->PubResponse(msg_type, content, from, msg_id, priority, to);
  if (result != 0) {
    YKLOG(kLogError) << "PubResponse error " << result;
    return false;
  }
  return true;
}

bool BusMsgHelperImpl::PubMessage(const std::string& msg_type, const std::string& content,
                                  const std::string& from, std::string* msg_id,
                                  BusMsgPriority priority, const std::string& to) {
  int result = client_->PubMessage(msg_type, content, from, msg_id, priority, to);
  if (result != 0) {
    YKLOG(kLogError) << "PubMessage error " << result;
    return false;
  }
  return true;
}

// A null record is the host's mistake: refused like any other bad argument.
bool BusMsgHelperImpl::PubRequest2(BusMsg* msg) {
  if (!msg) {
    LogNullRecord("PubRequest2");
    return false;
  }
  // The address of the record's own msg_id is passed, so the caller finds the identifier in its
  // record afterwards and can match the response to it.
  return PubRequest(msg->msg_type, msg->content, msg->from, &msg->msg_id, msg->priority,
                    msg->to) == 0;
}

bool BusMsgHelperImpl::PubResponse2(BusMsg* msg) {
  if (!msg) {
    LogNullRecord("PubResponse2");
    return false;
  }
  return PubResponse(msg->msg_type, msg->content, msg->from, msg->msg_id, msg->priority,
                     msg->to);
}

bool BusMsgHelperImpl::PubMessage2(BusMsg* msg) {
  if (!msg) {
    LogNullRecord("PubMessage2");
    return false;
  }
  return PubMessage(msg->msg_type, msg->content, msg->from, &msg->msg_id, msg->priority,
                    msg->to);
}

// The record's msg_id is neither read nor filled: the wait makes its own identifier and keeps it
// to itself. A null response pointer is refused by the call below.
int BusMsgHelperImpl::PubRequestAndWaitResponse2(BusMsg* msg, std::string* response,
                                                 unsigned int timeout_ms) {
  if (!msg) {
    LogNullRecord("PubRequestAndWaitResponse2");
    return -1;
  }
  return PubRequestAndWaitResponse(msg->msg_type, msg->content, msg->from, response,
                                   timeout_ms, msg->priority, msg->to);
}

// Blocks the caller for up to timeout_ms. Returns 0 with *response set, or -1 with *response
// untouched. It must not run on the client's receiver thread, because that is where the answer is
// stored and the event signalled.
int BusMsgHelperImpl::PubRequestAndWaitResponse(
    const std::string& msg_type, const std::string& content, const std::string& from,
    std::string* response, unsigned int timeout_ms, BusMsgPriority priority,
    const std::string& to) {
  if (!response) {
    YKLOG(kLogError) << "PubRequestAndWaitResponse response is nullptr, msg:" << msg_type;
    return -1;
  }
  // The null listener matches no table entry, as SubscribeMsg refuses null. A response that comes
  // too late for its wait is therefore posted to the fire thread but reaches no listener through
  // this delegate.
  auto delegate = std::make_unique<BusMsgListenerDelegate>(nullptr, this);
  // `from` serves as the module name here, so that a response addressed to the requester reaches
  // this delegate. No entry is added to msg_subscribers_ and no runner is needed.
  if (!client_->Subscribe(msg_type, delegate.get(), from)) {
    YKLOG(kLogError) << "subscribe msg failed";
    return -1;
  }
  // The wait is registered before the request leaves, so that an early
  // response cannot be missed; the identifier is chosen here for that.
  std::string id = base::GenerateGUID();
  auto* item = new RequestWaitItem{std::make_unique<base::WaitableEvent>(
                                       base::WaitableEvent::ResetPolicy::AUTOMATIC,
                                       base::WaitableEvent::InitialState::NOT_SIGNALED),
                                   msg_type, id, std::string()};
  // The event's address is the key by which RemoveWaitItem finds this item. The pointer dangles
  // once the item is removed.
  base::WaitableEvent* event = item->event.get();
  bool stopping;
  {
    // Whichever side takes the lock second sees the other: either this call reads stopping_ as
    // true, or StopAtProcessEnd finds the item in the list and signals it.
    base::AutoLock hold(wait_lock_);
    // Tested under the lock that the process end wakes the waits under.
    stopping = stopping_.load(std::memory_order_acquire);
    wait_items_.push_back(item);
  }
  int result = -1;
  if (stopping || PubRequest(msg_type, content, from, &id, priority, to) != 0) {
    YKLOG(kLogError) << "pub request failed";
    RemoveWaitItem(event);
  } else {
    // The result is ignored because waking proves nothing: the process end signals the same event
    // without an answer. The item's answered flag decides.
    event->TimedWait(base::TimeDelta::FromMilliseconds(timeout_ms));
    // One hold copies the answer and removes the item: a response stored
    // after the wait gave up, or after another one, is not lost between.
    std::string text;
    if (RemoveWaitItem(event, &text) && !stopping_.load(std::memory_order_acquire)) {
      *response = std::move(text);
      result = 0;
    } else {
      YKLOG(kLogError) << "wait response failed";
    }
  }
  // The delegate is freed on return only if the client has let go of it, hence the unsubscribe on
  // the success and failure paths alike.
  if (!client_->Unsubscribe(msg_type, delegate.get(), from)) {
    YKLOG(kLogError) << "unsubscribe msg failed";
    // The client may still call it: it must outlive the client.
    delegate.release();
  }
  return result;
}

// True means that the wait exists, not that it was answered: before the response arrives, *out
// becomes an empty string. The item stays in the list.
bool BusMsgHelperImpl::GetWaitResponse(const std::string& msg_type,
                                       const std::string& msg_id, std::string* out) {
  base::AutoLock hold(wait_lock_);
  const RequestWaitItem* item = FindWaitItem(msg_type, msg_id);
  if (item)
    *out = item->response;
  return item != nullptr;
}

// Both identifier and type must match. The pointer is good only while the caller keeps wait_lock_,
// since RemoveWaitItem deletes items under that lock.
RequestWaitItem* BusMsgHelperImpl::FindWaitItem(const std::string& msg_type,
                                                const std::string& msg_id) {
  for (RequestWaitItem* item : wait_items_) {
    if (item->msg_id == msg_id && item->msg_type == msg_type)
      return item;
  }
  return nullptr;
}

// Takes the item out of the list and deletes it, its event included. An unanswered item still
// overwrites *response, with the empty string it was created with, so callers go by the result.
// False also covers an event that is not in the list.
bool BusMsgHelperImpl::RemoveWaitItem(base::WaitableEvent* event, std::string* response) {
  base::AutoLock hold(wait_lock_);
  for (auto item = wait_items_.begin(); item != wait_items_.end(); ++item) {
    if ((*item)->event.get() == event) {
      const bool answered = (*item)->answered;
      if (response)
        *response = std::move((*item)->response);
      delete *item;
      wait_items_.erase(item);
      return answered;
    }
  }
  return false;
}

// The order matters: waiting callers are released first, then the task threads are told to give up
// their queues, then the client stops so that nothing new reaches the fire thread, which stops
// next. Only then are the task threads waited for, all within the one deadline.
size_t BusMsgHelperImpl::StopAtProcessEnd(base::EndDeadline deadline) {
  {
    base::AutoLock hold(wait_lock_);
    // The event keeps its signal until a wait consumes it, so a caller that has registered but not
    // yet begun to wait returns at once as well.
    stopping_.store(true, std::memory_order_release);
    for (RequestWaitItem* item : wait_items_)
      item->event->Signal();
  }
  base::AbandonTaskThreads();
  // The client is null when Init has not run; there is nothing to count then.
  size_t dropped = client_ ? client_->StopAtProcessEnd(deadline) : 0;
  // The queue belongs to the fire thread and may be read here only once that thread has ended. If
  // the deadline passes first, its messages are left out of the count.
  if (fire_thread_->StopBefore(deadline))
    dropped += msg_db_tasks_.size() + msg_db_dropped_at_end_;
  base::WaitForTaskThreads(deadline);
  return dropped + base::DroppedTaskCount();
}

size_t BusMsgHelperImpl::WaitItemCountForTesting() {
  base::AutoLock hold(wait_lock_);
  return wait_items_.size();
}

// Fire path.

int BusMsgHelperImpl::OnFireMsg(std::shared_ptr<YKBusMsg> msg, const std::string& module,
                                BusMsgListener* listener) {
  // Tried before anything is copied or posted: a response that ends a wait goes straight to the
  // waiting caller and skips the fire thread.
  if (msg->sys_msg_type == kBusMsgKindResponse && CompleteWait(msg))
    return 0;
  // Anything else, and a response whose wait has gone, goes on to listeners.
  FiredBusMsg fired;
  fired.msg_type = msg->msg_type;
  fired.kind = KindOf(msg->sys_msg_type);
  fired.msg_id = msg->msg_id;
  fired.from = msg->from;
  fired.to = msg->to;
  fired.send_ts = msg->send_ts;
  fired.deliver_ts = msg->deliver_ts;
  fired.recv_ts = msg->recv_ts;
  fired.content = msg->content;
  std::shared_ptr<base::SingleThreadTaskRunner> runner = fire_thread_->task_runner();
  if (!runner) {
    YKLOG(kLogError) << "fire msg thread is not running, drop msg " << fired.msg_type
                     << " id: " << fired.msg_id;
    return 0;
  }
  // The listener travels as a bare pointer. FireMessageEvent looks it up in the table again before
  // using it, so one that unsubscribed in the meantime is not called for this message.
  runner->PostTask(FROM_HERE, base::BindOnce(&BusMsgHelperImpl::FireMessageEvent, this,
                                             std::move(fired), module, listener));
  return 0;
}

// With two waits of the same type and module, a response to the first reaches both delegates. The
// first stores it and remembers the message; the second sees the same message and also returns
// true, even if the first caller has already removed its item.
bool BusMsgHelperImpl::CompleteWait(const std::shared_ptr<YKBusMsg>& msg) {
  // The lookup and the store are one hold: a wait that ends in between
  // would take the response with it.
  base::AutoLock hold(wait_lock_);
  // The client hands one message to every delegate of its type and module
  // in turn; once one of them ended a wait, the others must not fire it.
  if (msg == last_completed_)
    return true;
  last_completed_.reset();
  RequestWaitItem* item = FindWaitItem(msg->msg_type, msg->msg_id);
  if (!item)
    return false;
  item->response = msg->content;
  item->answered = true;
  // Signalled under the lock: the woken caller needs wait_lock_ to delete the item, so the event
  // cannot vanish during this call.
  item->event->Signal();
  last_completed_ = msg;
  return true;
}

void BusMsgHelperImpl::FireMessageEvent(FiredBusMsg msg, std::string module,
                                        BusMsgListener* listener) {
  // Held through the whole loop, so that RemoveMsgSubscriber cannot release a runner between its
  // lookup and the post to it.
  base::AutoLock hold(subscriber_lock_);
  auto type = msg_subscribers_.find(msg.msg_type);
  if (type == msg_subscribers_.end()) {
    YKLOG(kLogError) << "receive the message " << msg.msg_type << " id: " << msg.msg_id
                     << " from:" << msg.from << " but can not deliver it";
    return;
  }
  for (const MsgSubscriber& entry : type->second) {
    auto runner = module_runners_.find(entry.module);
    if (runner == module_runners_.end()) {
      YKLOG(kLogError) << "module can not be found " << entry.module
                       << " for msg:" << msg.msg_type;
      return;
    }
    if (entry.module != module)
      continue;
    // Each subscription has its own delegate and so its own fire event. With two listeners in one
    // module, each event passes over the other's entry here, and each listener gets the message
    // once.
    if (entry.listener != listener) {
      YKLOG(kLogInfo) << "not correct callback";
      continue;
    }
    msg.module = module;
    if (module == zorvane::kModuleMessageDb) {
      YKLOG(kLogInfo) << "msg " << msg.msg_type << " executed started";
      MsgDbTask task;
      task.priority = 1;
      task.msg = msg;
      task.listener = listener;
      // The task keeps its own reference to the runner, so it can still be posted if the module's
      // entry goes while the task is queued.
      task.runner = runner->second.runner;
      task.sequence = msg_db_sequence_++;
      msg_db_tasks_.push_back(std::move(task));
      std::push_heap(msg_db_tasks_.begin(), msg_db_tasks_.end());
      // When a delivery is under way the message just waits in the heap; the reply to that
      // delivery drains it. This is what lets saves gather into a batch.
      if (msg_db_idle_)
        DeliverMessageDbBusMsg();
    } else {
      // Other modules need no queue of their own: their runner has a single thread and keeps the
      // order of the posts.
      runner->second.runner->PostTask(
          FROM_HERE, base::BindOnce(&BusMsgListener::OnBusMsg, listener, msg));
    }
  }
}

// Message-db delivery.

void BusMsgHelperImpl::PostMsgDbCall(
    const std::shared_ptr<base::SingleThreadTaskRunner>& runner, base::OnceClosure call) {
  // Cleared before the post, so that messages fired from now on queue up. The reply comes back to
  // the thread that posted, the fire thread, which is why msg_db_idle_ needs no lock.
  msg_db_idle_ = false;
  runner->PostTaskAndReply(DB_DELIVERY_HERE, std::move(call),
                           base::BindOnce(&BusMsgHelperImpl::OnMsgDbTaskFinished, this));
}

// Takes messages off the heap until it is empty or a type other than a chat save turns up. With
// saves S1 and S2 of one listener, another message T, then S3, it posts the batch of S1 and S2,
// posts T and stops; S3 waits for a reply. Runs on the fire thread only.
void BusMsgHelperImpl::DeliverMessageDbBusMsg() {
  YKLOG(kLogInfo) << "start deliver message db bus msg,msg db task size is "
                  << msg_db_tasks_.size();
  std::vector<ChatMsgItem> batch;
  BusMsgListener* batch_owner = nullptr;
  MessageDbListener* batch_listener = nullptr;
  std::shared_ptr<base::SingleThreadTaskRunner> batch_runner;
  auto post_batch = [&] {
    if (!batch.empty() && batch_listener && batch_runner) {
      PostMsgDbCall(batch_runner, base::BindOnce(&MessageDbListener::OnSaveChatMsgs,
                                                 batch_listener, std::move(batch)));
    }
    // The batch was moved from, or could not be posted; clearing it gives the next listener's
    // saves an empty vector to start with.
    batch.clear();
  };
  while (!msg_db_tasks_.empty()) {
    // A long backlog must not hold the process end: what is left, gathered
    // or still queued, is dropped and counted there.
    if (stopping_.load(std::memory_order_acquire)) {
      // Gathered saves have already left the heap, so they are counted here; StopAtProcessEnd adds
      // what the heap still holds.
      msg_db_dropped_at_end_ += batch.size();
      return;
    }
    // pop_heap moves the top task to the back of the vector, from where it can be moved out and
    // removed cheaply.
    std::pop_heap(msg_db_tasks_.begin(), msg_db_tasks_.end());
    MsgDbTask task = std::move(msg_db_tasks_.back());
    msg_db_tasks_.pop_back();
    if (task.msg.msg_type != zorvane::kDbChatmsgSave) {
      // Another type ends the drain; what was gathered goes first.
      post_batch();
      PostMsgDbCall(task.runner,
                    base::BindOnce(&BusMsgListener::OnBusMsg, task.listener, task.msg));
      break;
    }
    // A batch holds the saves of one listener only.
    if (!batch.empty() && task.listener != batch_owner)
      post_batch();
    ChatMsgItem item;
    const bool parsed = ParseChatMsgItem(task.msg.content, &item);
    // Null when the listener does not implement the batch interface. The result is kept beside the
    // plain listener pointer, which serves to compare owners.
    auto* db_listener = dynamic_cast<MessageDbListener*>(task.listener);
    if (parsed && db_listener) {
      batch_owner = task.listener;
      batch_listener = db_listener;
      batch_runner = task.runner;
      batch.push_back(std::move(item));
    } else {
      // Unparsable, or a listener that takes no batches: delivered singly.
      PostMsgDbCall(task.runner,
                    base::BindOnce(&BusMsgListener::OnBusMsg, task.listener, task.msg));
    }
  }
  // Sends the last batch once the heap has run empty. After the break above the batch is already
  // empty and this does nothing.
  post_batch();
  YKLOG(kLogInfo) << "end deliver message db bus msg";
}

void BusMsgHelperImpl::OnMsgDbTaskFinished() {
  YKLOG(kLogInfo) << "task executed finished";
  // Set before draining: if the queue is empty nothing is posted, the flag stays true and the next
  // fired message starts a drain itself. Otherwise PostMsgDbCall clears it again.
  msg_db_idle_ = true;
  DeliverMessageDbBusMsg();
}

}  // namespace zorvane::msg_helper
