// Constant headers first, in this order: the topic names are composed
// from this file's own copy of the client constants.
// clang-format off
#include "ykbus/yk_bus_msg.h"
#include "common/client_constants.h"
#include "common/bus_topics.h"
// clang-format on

#include "ykbus/yk_bus_client_impl.h"

#include <errno.h>
#include <zmq.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "base/callback.h"
#include "base/guid.h"
#include "base/location.h"
#include "base/string_util.h"
#include "base/time.h"
#include "common/log_levels.h"
#include "common/log_stream.h"
#include "ykbus/yk_bus_msg_impl.h"

namespace zorvane::ykbus {
namespace {

using zorvane::ykbus_msg::kBusMsgKindMessage;
using zorvane::ykbus_msg::kBusMsgKindRequest;
using zorvane::ykbus_msg::kBusMsgKindResponse;

// These limits only decide when a warning is logged; no message is refused or dropped because of
// them. The two delays and the rate warn strictly above their value, so 50 ms passes quietly and
// 51 ms does not, while the batch limit already warns at 10.
constexpr int64_t kDispatchLatencyWarnMs = 50;
constexpr int64_t kSendDelayWarnMs = 30;
constexpr size_t kLargeBatch = 10;
constexpr double kBusySendRateKBps = 500.0;

// Process-wide send statistics, shared by every client, never reset.
constexpr int64_t kNoSendYet = INT64_MIN;
// INT64_MIN marks "not set" so that every ordinary clock reading, 0 included, can be stored as the
// first send time.
std::atomic<int64_t> g_first_send_ms{kNoSendYet};
std::atomic<uint64_t> g_sent_bytes{0};

int64_t NowMs() { return base::Time::NowFromSystemTime().ToJavaTime(); }

// Text that is not a number, or is empty, gives 0, and one too large for 64 bits is clamped, so a
// bad stamp shows up as a huge or negative age instead of an error.
int64_t ReadTs(const std::string& ts) { return std::strtoll(ts.c_str(), nullptr, 10); }

// now - then, saturated: a stamp from a peer may be any 64-bit value.
int64_t MsSince(int64_t now, int64_t then) {
  int64_t elapsed;
  // The subtraction overflows only when the signs differ, so the sign of `then` tells the
  // direction: now = 5 and then = INT64_MIN gives INT64_MAX, while now = -2 and then = INT64_MAX
  // gives INT64_MIN.
  if (__builtin_sub_overflow(now, then, &elapsed))
    return then < 0 ? INT64_MAX : INT64_MIN;
  return elapsed;
}

// The rate is an average since the first send, not over a recent window, so a short burst late in
// a long run may never reach the limit.
void NoteSendRate(size_t content_bytes) {
  int64_t unset = kNoSendYet;
  // The load spares later sends the exchange. If two threads race on the first send, one exchange
  // wins and the other leaves the winner's time in place.
  if (g_first_send_ms.load(std::memory_order_acquire) == kNoSendYet)
    g_first_send_ms.compare_exchange_strong(unset, NowMs());
  uint64_t total = g_sent_bytes.fetch_add(content_bytes) + content_bytes;
  int64_t elapsed = NowMs() - g_first_send_ms.load(std::memory_order_acquire);
  // Keeps the divisor below at 1 or more, and also covers a wall clock that was set back, where
  // the elapsed time is negative.
  if (elapsed < 1000)
    return;
  int64_t seconds = elapsed / 1000;
  // The factor is 1/1024. Seconds are whole, so the rate reads slightly high: 2,048,000 bytes
  // after 3,900 ms are divided by 3, which gives about 666 KB/s and a warning.
  double rate = static_cast<double>(total) / static_cast<double>(seconds) * 0.0009765625;
  if (rate > kBusySendRateKBps)
    YKLOG(kLogWarn) << "sendMsg is very busy!! " << static_cast<int64_t>(rate) << " KB/S";
}

base::Thread::Options TimeCriticalOptions() {
  base::Thread::Options options;
  options.message_loop_type = base::MessageLoop::TYPE_UI;
  options.priority = base::ThreadPriority::REALTIME_AUDIO;
  return options;
}

}  // namespace

YKBusClientImpl::YKBusClientImpl(const BusClientConfig& config)
    : YKBusClientImpl(config, ZmqHandles()) {}

// Takes over the sockets and contexts: the destructor closes them, so the caller must not. The
// threads are only created here and start in Init().
YKBusClientImpl::YKBusClientImpl(const BusClientConfig& config, const ZmqHandles& handles)
    : config_(config),
      contexts_{handles.contexts[0], handles.contexts[1]},
      send_socket_(handles.send_socket),
      recv_socket_(handles.recv_socket),
      msg_handler_(std::make_unique<zorvane::ykbus_msg::YKBusMsgImpl>()),
      sender_thread_(std::make_unique<base::Thread>("bus_client_sender_thread")),
      recv_thread_(std::make_unique<base::Thread>("bus_client_recv_thread")) {}

// The order matters: the threads use the sockets, so they stop first, and the sockets close before
// their contexts, because destroying a ZeroMQ context blocks while one of its sockets is open.
YKBusClientImpl::~YKBusClientImpl() {
  quit_ = true;
  sender_thread_->Stop();
  recv_thread_->Stop();
  if (send_socket_)
    zmq_close(send_socket_);
  if (recv_socket_)
    zmq_close(recv_socket_);
  for (void* context : contexts_) {
    if (context)
      zmq_ctx_destroy(context);
  }
}

int YKBusClientImpl::Init() {
  const base::Thread::Options options = TimeCriticalOptions();
  bool sender_started = sender_thread_->StartWithOptions(options);
  bool recv_started = recv_thread_->StartWithOptions(options);
  if (!sender_started || !recv_started)
    return -1;
  // The call is virtual, so each transport runs its own loop. The task holds a bare `this` and
  // occupies the thread until the loop returns, which is why destruction has to stop the thread
  // before members go away.
  recv_thread_->task_runner()->PostTask(
      FROM_HERE, base::BindOnce(&YKBusClient::RecvLoop, static_cast<YKBusClient*>(this)));
  return 0;
}

// Only raises the flag; it neither wakes a waiting loop nor joins a thread.
void YKBusClientImpl::Quit() { quit_ = true; }

size_t YKBusClientImpl::StopAtProcessEnd(base::EndDeadline deadline) {
  // quit_ alone lets the in-process loop finish its current batch; abandoned_ is what both loops
  // test before a dispatch, to drop the rest.
  abandoned_ = true;
  quit_ = true;
  // A receive that blocks without a time-out keeps its thread; the process
  // end then leaves it.
  sender_thread_->StopBefore(deadline);
  recv_thread_->StopBefore(deadline);
  return 0;
}

// Duplicates are kept: subscribing the same receiver and module twice delivers each matching
// message twice, and takes two Unsubscribe calls to undo. The pointer is not owned and must stay
// valid while it is listed.
bool YKBusClientImpl::Subscribe(const std::string& msg_type,
                                YKBusMessageReceiver* receiver,
                                const std::string& module) {
  if (!receiver)
    return false;
  YKLOG(kLogDebug) << "ykbus client subscribe msg:" << msg_type << " module:" << module
                   << " receiver: " << static_cast<const void*>(receiver);
  base::AutoLock hold(lock_);
  subscribers_[msg_type].push_back({receiver, module});
  return true;
}

// Takes the lock that DispatchMsg holds during its callbacks, so once the receiver's last entry is
// removed no call to it is running or can follow.
bool YKBusClientImpl::Unsubscribe(const std::string& msg_type,
                                  YKBusMessageReceiver* receiver,
                                  const std::string& module) {
  base::AutoLock hold(lock_);
  auto type = subscribers_.find(msg_type);
  if (type == subscribers_.end()) {
    YKLOG(kLogError) << "can not find the subscriber :" << msg_type
                     << " module:" << module;
    return false;
  }
  std::list<ReceiverEntry>& entries = type->second;
  auto entry = entries.begin();
  for (; entry != entries.end(); ++entry) {
    if (entry->module == module && entry->receiver == receiver)
      break;
  }
  if (entry == entries.end()) {
    YKLOG(kLogError) << "can not find the module " << module;
    return false;
  }
  entries.erase(entry);
  // A type stays in the map only while it has a receiver; DispatchMsg relies on this to report a
  // message without subscribers.
  if (entries.empty())
    subscribers_.erase(type);
  YKLOG(kLogDebug) << "ykbus client unsubscribe msg:" << msg_type << " module:" << module
                   << " receiver: " << static_cast<const void*>(receiver);
  return true;
}

int YKBusClientImpl::PubRequest(const std::string& msg_type, const std::string& content,
                                const std::string& from, std::string* msg_id,
                                BusMsgPriority /*priority*/, const std::string& to) {
  YKLOG(kLogDebug) << "PubRequest" << content << ",bus msg type is " << msg_type
                   << ",from module " << from << ",dest module is " << to;
  if (!msg_id) {
    YKLOG(kLogError) << "PubRequest msg_id is nullptr";
    return -1;
  }
  const bool fresh = msg_id->empty();
  std::string id = fresh ? base::GenerateGUID() : *msg_id;
  if (SendMsg(msg_type, kBusMsgKindRequest, content, from, id, to) != 0) {
    YKLOG(kLogError) << "send msg failed";
    return -1;
  }
  // The new id is handed out only after a successful post; on failure *msg_id stays empty.
  // PubMessage differs: it writes the id back in both cases.
  if (fresh)
    *msg_id = std::move(id);
  return 0;
}

int YKBusClientImpl::PubResponse(const std::string& msg_type, const std::string& content,
                                 const std::string& from, const std::string& msg_id,
                                 BusMsgPriority /*priority*/, const std::string& to) {
  YKLOG(kLogDebug) << "PubResponse" << content << ",bus msg type is " << msg_type
                   << ",from module " << from << ",dest module is " << to;
  return SendMsg(msg_type, kBusMsgKindResponse, content, from, msg_id, to);
}

int YKBusClientImpl::PubMessage(const std::string& msg_type, const std::string& content,
                                const std::string& from, std::string* msg_id,
                                BusMsgPriority /*priority*/, const std::string& to) {
  YKLOG(kLogDebug) << "PubMessage" << content << ",bus msg type is " << msg_type
                   << ",from module " << from << ",dest module is " << to;
  if (!msg_id)
    return -1;
  std::string id = msg_id->empty() ? base::GenerateGUID() : *msg_id;
  int result = SendMsg(msg_type, kBusMsgKindMessage, content, from, id, to);
  if (result != 0)
    YKLOG(kLogError) << "send msg failed " << msg_type;
  *msg_id = std::move(id);
  return result;
}

// Runs on the publisher's thread and returns 0 once the message is posted, which does not mean
// sent or delivered. Posting to a single sender thread keeps each publisher's messages in order.
int YKBusClientImpl::SendMsg(const std::string& msg_type, const std::string& sys_msg_type,
                             const std::string& content, const std::string& from,
                             const std::string& msg_id, const std::string& to) {
  YKBusMsg msg;
  msg.msg_type = msg_type;
  msg.sys_msg_type = sys_msg_type;
  msg.msg_id = msg_id;
  msg.from = from;
  msg.to = to;
  msg.send_ts = std::to_string(NowMs());
  msg.content_len = std::to_string(content.size());
  msg.content = content;

  NoteSendRate(content.size());

  std::shared_ptr<base::SingleThreadTaskRunner> runner = sender_thread_->task_runner();
  // A missing runner or a refused post means the sender thread is not accepting work, before
  // Init() or once it is stopped. Publishers see this as -1.
  if (!runner ||
      !runner->PostTask(FROM_HERE, base::BindOnce(&YKBusClient::SendTask,
                                                  static_cast<YKBusClient*>(this),
                                                  send_socket_, 0, std::move(msg)))) {
    YKLOG(kLogError) << "POST TASK FAILED ";
    return -1;
  }
  return 0;
}

// "*" matches every module and "a|b" matches a or b. Within a list, empty pieces are skipped,
// spaces count ("a| b" does not match "b") and "*" is an ordinary name. Anything else must be
// equal to the module.
bool YKBusClientImpl::MatchDestModule(const std::string& to, const std::string& module) {
  if (to == "*")
    return true;
  if (!to.empty() && to.find('|') != std::string::npos) {
    for (const std::string& piece :
         base::SplitString(to, "|", base::KEEP_WHITESPACE, base::SPLIT_WANT_NONEMPTY)) {
      if (piece == module)
        return true;
    }
    return false;
  }
  return to == module;
}

// The lock is held across the callbacks, so a slow receiver also delays Subscribe and Unsubscribe
// on other threads.
void YKBusClientImpl::DispatchMsg(std::shared_ptr<YKBusMsg> msg) {
  base::AutoLock hold(lock_);
  auto type = subscribers_.find(msg->msg_type);
  if (type == subscribers_.end()) {
    YKLOG(kLogWarn) << "dispatch msg :" << msg->msg_type << " to " << msg->to
                    << " failed, because no subscribers ";
    return;
  }
  if (msg->to.empty()) {
    YKLOG(kLogError) << "msg to field is empty";
    return;
  }
  const int64_t send_ts = ReadTs(msg->send_ts);
  for (const ReceiverEntry& entry : type->second) {
    if (!MatchDestModule(msg->to, entry.module))
      continue;
    // Measured anew for each receiver, so it includes the time earlier ones took: if the first
    // needs 60 ms, the second is reported as late even when transport was instant.
    const int64_t latency = MsSince(NowMs(), send_ts);
    if (latency > kDispatchLatencyWarnMs)
      YKLOG(kLogWarn) << "msg transport on ykbus is too long!!!! " << msg->msg_type
                      << " time:" << latency;
    YKLOG(kLogDebug) << "ykbus client dispatch msg to:" << msg->to
                     << ",fire msg module is " << entry.module
                     << " type:" << msg->msg_type << " ,from module " << msg->from;
    // Every receiver gets the same message object, so a change made by one is seen by the next.
    // The return value is ignored.
    entry.receiver->OnMessage(msg, entry.module);
  }
}

void YKBusClientImpl::ResetSendStatsForTesting() {
  g_first_send_ms = kNoSendYet;
  g_sent_bytes = 0;
}

// ZeroMQ transport.

void YKBusClientImpl::SendTask(void* /*socket*/, int flags, const YKBusMsg& msg) {
  const int64_t delay = MsSince(NowMs(), ReadTs(msg.send_ts));
  if (delay > kSendDelayWarnMs)
    YKLOG(kLogWarn) << "send task delay too long " << delay << " " << msg.msg_type;
  // Stamped again on a copy, so the latency seen by the receiving side leaves out the wait in the
  // sender thread's queue.
  YKBusMsg stamped = msg;
  stamped.send_ts = std::to_string(NowMs());
  const std::string text = msg_handler_->Serialize(stamped);
  zmq_msg_t frame;
  if (zmq_msg_init_size(&frame, text.size()) != 0) {
    YKLOG(kLogError) << "send msg error " << zmq_strerror(zmq_errno());
    return;
  }
  if (!text.empty())
    std::memcpy(zmq_msg_data(&frame), text.data(), text.size());
  if (zmq_sendmsg(send_socket_, &frame, flags) == -1) {
    // Read before the close, which may overwrite the error. After a failed send the frame still
    // belongs to this function and must be released.
    const int error = zmq_errno();
    zmq_msg_close(&frame);
    YKLOG(kLogError) << "send msg error " << zmq_strerror(error);
    return;
  }
  zmq_msg_close(&frame);
}

// Only a time-out, an empty frame or a parse failure lets the loop go on; other errors end
// reception for good, though publishing still works.
void YKBusClientImpl::RecvLoop() {
  while (!quit_) {
    zmq_msg_t frame;
    if (zmq_msg_init(&frame) != 0) {
      YKLOG(kLogError) << "init msg failed";
      return;
    }
    const int received = zmq_msg_recv(&frame, recv_socket_, 0);
    if (received == -1) {
      const int error = zmq_errno();
      zmq_msg_close(&frame);
      if (error == EAGAIN)  // a receive time-out: look at the quit flag again
        continue;
      YKLOG(kLogError) << "recv msg error " << zmq_strerror(error);
      return;
    }
    if (received == 0) {
      zmq_msg_close(&frame);
      continue;
    }
    const void* data = zmq_msg_data(&frame);
    if (!data) {
      YKLOG(kLogError) << "data is nullptr ";
      zmq_msg_close(&frame);
      return;
    }
    // Copies the bytes out, since `data` points into the frame and is invalid once that is closed.
    std::string raw(static_cast<const char*>(data), static_cast<size_t>(received));
    zmq_msg_close(&frame);

    auto msg = std::make_shared<YKBusMsg>();
    msg->recv_ts = std::to_string(NowMs());
    if (!msg_handler_->Parse(raw, msg.get())) {
      YKLOG(kLogError) << "parse msg error : " << raw;
      continue;
    }
    if (msg->msg_type == zorvane::kQuitFromServer) {
      YKLOG(kLogInfo) << "recv quit msg, quit from ykbus client";
      return;
    }
    // A frame received as the process ends is dropped, not dispatched.
    if (abandoned_.load(std::memory_order_acquire))
      return;
    DispatchMsg(std::move(msg));
  }
}

// In-process transport.

YKBusClientImpl2::YKBusClientImpl2(const BusClientConfig& config)
    : YKBusClientImpl(config),
      queue_event_(std::make_unique<base::WaitableEvent>(
          base::WaitableEvent::ResetPolicy::AUTOMATIC,
          base::WaitableEvent::InitialState::NOT_SIGNALED)) {}

// The threads must stop here, not in the base destructor: their tasks call this class's overrides
// and use its queue and event. With the sender stopped nothing more is queued, and quit_ is set
// before the signal so that the woken loop finds it after its last batch.
YKBusClientImpl2::~YKBusClientImpl2() {
  quit_ = true;
  sender_thread()->Stop();
  queue_event_->Signal();
  recv_thread()->Stop();
}

void YKBusClientImpl2::SendTask(void* /*socket*/, int /*flags*/, const YKBusMsg& msg) {
  base::AutoLock hold(queue_lock_);
  msg_queue_.push_back(std::make_shared<YKBusMsg>(msg));
  queue_event_->Signal();
}

void YKBusClientImpl2::RecvLoop() {
  if (quit_)
    return;
  std::deque<std::shared_ptr<YKBusMsg>> batch;
  while (true) {
    // The event resets itself and does not count signals: three sends may cause one wake-up, so
    // the whole queue is taken at once. A send that slips in between wake-up and swap leaves a
    // signal behind, and the next round finds the queue empty.
    queue_event_->Wait();
    {
      base::AutoLock hold(queue_lock_);
      if (msg_queue_.empty())
        YKLOG(kLogWarn) << "signaled but no data";
      else
        batch.swap(msg_queue_);
    }
    while (!batch.empty()) {
      if (abandoned_.load(std::memory_order_acquire)) {
        // Messages not yet dispatched, kept for StopAtProcessEnd: a batch of 5 abandoned after 2
        // dispatches leaves 3.
        batch_left_at_end_ = batch.size();
        return;
      }
      // Checked per message as the batch shrinks, so a batch of 12 warns at 12, 11 and 10.
      if (batch.size() >= kLargeBatch)
        YKLOG(kLogWarn) << "msg count is too large!!! " << batch.size();
      // Whatever follows the quit message in the batch is discarded with it.
      if (batch.front()->msg_type == zorvane::kQuitFromServer) {
        YKLOG(kLogInfo) << "recv quit msg, quit from ykbus client";
        return;
      }
      std::shared_ptr<YKBusMsg> msg = std::move(batch.front());
      batch.pop_front();
      DispatchMsg(std::move(msg));
    }
    // Tested only between batches, so an ordinary teardown still delivers a batch already taken.
    if (quit_)
      return;
  }
}

size_t YKBusClientImpl2::StopAtProcessEnd(base::EndDeadline deadline) {
  abandoned_ = true;
  quit_ = true;
  // Wakes a loop waiting on an empty queue; the base class knows nothing of this event and could
  // only wait until the deadline.
  queue_event_->Signal();
  YKBusClientImpl::StopAtProcessEnd(deadline);
  if (recv_thread()->IsRunning())
    return 0;  // still dispatching: what it holds is not ours to count
  // The receiver thread has ended, so its leftover count is final: 4 still queued and 3 left from
  // the batch give 7.
  base::AutoLock hold(queue_lock_);
  return msg_queue_.size() + batch_left_at_end_;
}

}  // namespace zorvane::ykbus
