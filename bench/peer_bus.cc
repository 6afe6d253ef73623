/*
 * Carries messages through a chain of threads joined by inboxes. Publish, Request and Respond wrap
 * text in a heap envelope for the sender thread, which passes it to the receiver thread. That one
 * either wakes the caller blocked on a request or hands the envelope through the fire thread to a
 * module's runner, where the handlers run. Envelopes travel as raw pointers: whoever receives one
 * owns it and must pass it on or delete it. Start builds every inbox before the first thread runs,
 * and Stop must follow it before the bus is destroyed.
 */
#include "bench/peer_bus.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <string_view>

#include "database/chat_msg_item_reader.h"

namespace ykbus_bench {
namespace {

const std::string kChatSave = "db.chatmsg.save";

// The same identifier our library makes: a random RFC 4122 text.
std::string NewId() {
  thread_local std::mt19937_64 generator{std::random_device{}()};
  // The masks fix the version digit to 4 and the top two bits of the low half to binary 10, so the
  // fourth group lies between 8000 and bfff. The remaining 122 bits stay random.
  const uint64_t high = (generator() & 0xffffffffffff0fffULL) | 0x4000ULL;
  const uint64_t low = (generator() & 0x3fffffffffffffffULL) | 0x8000000000000000ULL;
  // 32 hex digits, 4 hyphens and the terminating zero make 37; the returned string leaves out the
  // zero.
  char text[37];
  std::snprintf(text, sizeof(text), "%08x-%04x-%04x-%04x-%012llx",
                static_cast<unsigned>(high >> 32), static_cast<unsigned>((high >> 16) & 0xffff),
                static_cast<unsigned>(high & 0xffff), static_cast<unsigned>(low >> 48),
                static_cast<unsigned long long>(low & 0x0000ffffffffffffULL));
  return std::string(text, 36);
}

Envelope* NewMessage(const std::string& msg_type, const char* sys_msg_type,
                     std::string msg_id, const std::string& from, const std::string& to,
                     const std::string& content) {
  // The kind stays kMessage until Route changes it, and deliver_ts and recv_ts stay empty. The
  // caller owns the result until it is sent.
  auto record = std::make_unique<Record>();
  record->msg_type = msg_type;
  record->sys_msg_type = sys_msg_type;
  record->msg_id = std::move(msg_id);
  record->from = from;
  record->to = to;
  record->send_ts = std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(
                                       std::chrono::system_clock::now().time_since_epoch())
                                       .count());
  record->content_len = std::to_string(content.size());
  record->content = content;
  auto* envelope = new Envelope;
  envelope->record = std::move(record);
  return envelope;
}

// A signal has no record, so a consumer has to look at the kind before it touches the record.
Envelope* NewSignal(Envelope::Kind kind) {
  auto* envelope = new Envelope;
  envelope->kind = kind;
  return envelope;
}

// "*", the whole destination, or one of its "|"-separated pieces.
bool Names(const std::string& to, const std::string& module) {
  if (to == "*" || to == module)
    return true;
  std::string_view rest(to);
  while (!rest.empty()) {
    const size_t bar = rest.find('|');
    // Whole pieces are compared, so "module1" is not found in "module10|module2". For
    // "module1|module3" and the name "module3", the first piece fails, eight characters are
    // dropped, and the rest matches. Without a bar, substr takes all that is left.
    if (rest.substr(0, bar) == module)
      return true;
    if (bar == std::string_view::npos)
      break;
    rest.remove_prefix(bar + 1);
  }
  return false;
}

// Hands every envelope to `handle` until the stop signal.
template <typename Handle>
void ServeUntilStop(Inbox& inbox, Handle handle) {
  // The handler takes ownership of each envelope it is given. Whatever is still queued when the
  // stop signal is received stays in the inbox, which frees it on destruction.
  while (true) {
    Envelope* envelope = inbox.Receive();
    if (envelope->kind == Envelope::Kind::kStop) {
      delete envelope;
      return;
    }
    handle(envelope);
  }
}

// What our library asks for its sender and receiver threads.
void RaiseToTimeCritical() {
  sched_param param{};
  param.sched_priority = 8;
  // Real-time scheduling usually needs a privilege. On Linux the fallback takes a thread id, so it
  // changes this thread alone; if that is refused as well, the thread goes on at its old priority.
  if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0)
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), -10);
}

void NameThread(std::thread& thread, const std::string& name) {
  // Linux allows 15 characters and a terminating zero, and a longer name is rejected outright,
  // hence the cut. With a long bus name the suffix is what gets lost.
  pthread_setname_np(thread.native_handle(), name.substr(0, 15).c_str());
}

}  // namespace

PeerBus::PeerBus(std::string name, TransportFactory factory, bool time_critical)
    : name_(std::move(name)), factory_(std::move(factory)), time_critical_(time_critical) {}

// Joins nothing: the threads must have ended in Stop by now, because destroying a joinable
// std::thread terminates the process.
PeerBus::~PeerBus() = default;

void PeerBus::Start(const Topology& topology) {
  topology_ = topology;
  modules_ = topology.modules;
  callers_ = topology.callers;
  type_ = topology.message_db ? kChatSave : "peer.msg";
  module_names_.clear();
  caller_names_.clear();
  for (int m = 0; m < modules_; ++m)
    module_names_.push_back(topology.message_db && m == 0 ? "module_message_db"
                                                          : "module" + std::to_string(m));
  for (int c = 0; c < callers_; ++c)
    caller_names_.push_back("caller" + std::to_string(c));
  // Sized before any thread runs and not resized until the next Start, so a caller's number stays
  // a valid index.
  waits_.assign(callers_, Wait());

  transport_ = factory_();
  const bool unbounded = topology.unbounded;
  // Callers take the first ports, modules the next, and the harness the last. With 4 callers and 1
  // module these are 0 to 3, 4 and 5, six in all.
  sender_ = transport_->MakeInbox(callers_ + modules_ + 1, unbounded);
  receiver_ = transport_->MakeInbox(2, unbounded);     // sender, harness
  fire_ = transport_->MakeInbox(modules_ + 2, unbounded);  // receiver, runners, harness
  runners_.clear();
  for (int m = 0; m < modules_; ++m)
    runners_.push_back(transport_->MakeInbox(2, unbounded));  // fire, harness
  replies_.clear();
  for (int c = 0; c < callers_; ++c)
    replies_.push_back(transport_->MakeInbox(1, unbounded));  // receiver

  // Every loop sends into the inbox of another stage, so all of them have to exist by this point.
  sender_thread_ = std::thread(&PeerBus::SenderLoop, this);
  receiver_thread_ = std::thread(&PeerBus::ReceiverLoop, this);
  fire_thread_ = std::thread(&PeerBus::FireLoop, this);
  NameThread(sender_thread_, name_ + "_sender");
  NameThread(receiver_thread_, name_ + "_recv");
  NameThread(fire_thread_, name_ + "_fire");
  runner_threads_.clear();
  for (int m = 0; m < modules_; ++m) {
    runner_threads_.emplace_back(&PeerBus::RunnerLoop, this, m);
    NameThread(runner_threads_.back(), name_ + "_run" + std::to_string(m));
  }
}

void PeerBus::Stop() {
  // Runners first: what they still send lands in inboxes that are alive.
  // All are told before any join, so that busy-polled runners on fewer
  // cores than threads wind down together rather than one slice each.
  for (int m = 0; m < modules_; ++m)
    runners_[m]->Send(1, NewSignal(Envelope::Kind::kStop));
  for (int m = 0; m < modules_; ++m)
    runner_threads_[m].join();
  // Handlers may call Respond, which sends here, so the runners are joined first. From here on
  // each stage is joined before the next is told to stop.
  sender_->Send(SenderHarnessPort(), NewSignal(Envelope::Kind::kStop));
  sender_thread_.join();
  receiver_->Send(1, NewSignal(Envelope::Kind::kStop));
  receiver_thread_.join();
  fire_->Send(modules_ + 1, NewSignal(Envelope::Kind::kStop));
  fire_thread_.join();
  runner_threads_.clear();
  // Inboxes go before the transport that made them, since it has to outlive them.
  replies_.clear();
  runners_.clear();
  fire_.reset();
  receiver_.reset();
  sender_.reset();
  transport_.reset();
}

// Works on names that Start builds, so it needs a started bus. Modules {0, 2} give
// "module0|module2", the form that Names splits again; an empty list gives an empty string.
std::string PeerBus::To(const std::vector<int>& modules) const {
  std::string to;
  for (int m : modules)
    to += (to.empty() ? "" : "|") + module_names_[m];
  return to;
}

bool PeerBus::Publish(int caller, const std::string& to, const std::string& content) {
  // The result only says that the envelope was handed to the sender's inbox, not that a module
  // received it.
  sender_->Send(SenderPortOfCaller(caller),
                NewMessage(type_, "msg", NewId(), caller_names_[caller], to, content));
  return true;
}

bool PeerBus::Request(int caller, const std::string& to, const std::string& content,
                      std::string* response) {
  std::string id = NewId();
  {
    // The wait is registered before the request is sent. A reply that came first would find no
    // wait, be routed by destination, match no module and be deleted, leaving the caller blocked.
    std::lock_guard<std::mutex> hold(wait_lock_);
    waits_[caller] = Wait{type_, id, true};
  }
  sender_->Send(SenderPortOfCaller(caller),
                NewMessage(type_, "req", std::move(id), caller_names_[caller], to, content));
  // Blocks without a time limit until the receiver thread forwards the matching reply.
  Envelope* reply = replies_[caller]->Receive();
  *response = std::move(reply->record->content);
  delete reply;
  std::lock_guard<std::mutex> hold(wait_lock_);
  // Once inactive, the entry no longer matches, so a repeated reply with this id is dropped in
  // Route.
  waits_[caller].active = false;
  return true;
}

void PeerBus::Respond(int module, const Incoming& request, const std::string& content) {
  // Type and id are copied from the request because FindWait matches on both. The port belongs to
  // the module, so this is to be called from that module's handler.
  sender_->Send(SenderPortOfModule(module),
                NewMessage(request.msg_type, "rep", request.msg_id, module_names_[module],
                           request.from, content));
}

void PeerBus::SenderLoop() {
  if (time_critical_)
    RaiseToTimeCritical();
  ServeUntilStop(*sender_, [this](Envelope* envelope) { receiver_->Send(0, envelope); });
}

int PeerBus::FindWait(const std::string& msg_type, const std::string& msg_id) {
  // Request rewrites the entries from the callers' threads, so the strings are compared under the
  // lock.
  std::lock_guard<std::mutex> hold(wait_lock_);
  for (int c = 0; c < callers_; ++c) {
    const Wait& wait = waits_[c];
    if (wait.active && wait.msg_id == msg_id && wait.msg_type == msg_type)
      return c;
  }
  return -1;
}

void PeerBus::Route(Envelope* envelope) {
  // Refers into the envelope, so it must not be used once the envelope has been sent or deleted.
  const Record& record = *envelope->record;
  if (record.sys_msg_type == "rep") {
    const int caller = FindWait(record.msg_type, record.msg_id);
    if (caller >= 0) {
      replies_[caller]->Send(0, envelope);
      return;
    }
  }
  // Every module subscribes the run's one type.
  int last = -1;
  if (record.msg_type == type_) {
    for (int m = 0; m < modules_; ++m) {
      if (!Names(record.to, module_names_[m]))
        continue;
      // A match is sent only when the next one turns up, which leaves the original envelope for
      // the last. Matches 0, 2 and 3 cost copies for 0 and 2, and a single match costs none.
      if (last >= 0) {
        auto* copy = new Envelope;
        copy->kind = Envelope::Kind::kDelivery;
        copy->record = std::make_unique<Record>(record);
        copy->module = last;
        fire_->Send(0, copy);
      }
      last = m;
    }
  }
  if (last < 0) {
    delete envelope;
    return;
  }
  envelope->kind = Envelope::Kind::kDelivery;
  envelope->module = last;
  fire_->Send(0, envelope);
}

void PeerBus::ReceiverLoop() {
  if (time_critical_)
    RaiseToTimeCritical();
  ServeUntilStop(*receiver_, [this](Envelope* envelope) { Route(envelope); });
}

void PeerBus::FireLoop() {
  // Both variables belong to this thread alone and need no lock. Saves that arrive while db_idle
  // is false gather here, so five parsable ones become one batch at the next drain.
  std::vector<Envelope*> db_pending;
  bool db_idle = true;
  while (true) {
    Envelope* envelope = fire_->Receive();
    switch (envelope->kind) {
      case Envelope::Kind::kStop:
        delete envelope;
        // Saves not yet posted are dropped at the stop, without reaching a handler.
        for (Envelope* left : db_pending)
          delete left;
        return;
      case Envelope::Kind::kDbDone:
        delete envelope;
        // Set before the drain, which clears it again if it posts something. With nothing pending
        // it stays true, and the next save is posted at once.
        db_idle = true;
        DrainMessageDb(db_pending, &db_idle);
        break;
      default:
        if (topology_.message_db && envelope->module == 0) {
          db_pending.push_back(envelope);
          if (db_idle)
            DrainMessageDb(db_pending, &db_idle);
        } else {
          runners_[envelope->module]->Send(0, envelope);
        }
        break;
    }
  }
}

// Like our fire thread: a run of chat saves becomes one batch, anything
// else or an unparsable body goes singly, and every call reports back.
void PeerBus::DrainMessageDb(std::vector<Envelope*>& pending, bool* idle) {
  Envelope* batch = nullptr;
  auto post = [&](Envelope* call) {
    call->reply_to_fire = true;
    *idle = false;
    runners_[0]->Send(0, call);
  };
  size_t taken = 0;
  while (taken < pending.size()) {
    Envelope* envelope = pending[taken++];
    if (envelope->record->msg_type != kChatSave) {
      // The open batch goes out first, so the saves taken earlier stay ahead of this message. The
      // loop then ends, and the rest waits for a report from the runner.
      if (batch)
        post(batch);
      batch = nullptr;
      post(envelope);
      break;
    }
    ChatMsgItem item;
    if (ParseChatMsgItem(envelope->record->content, &item)) {
      if (!batch)
        batch = NewSignal(Envelope::Kind::kBatch);
      batch->items.push_back(std::move(item));
      delete envelope;
    } else {
      // Posted at once while the batch stays open, so it overtakes saves taken before it: good,
      // bad, good reaches the runner as the bad one, then a batch of two.
      post(envelope);
    }
  }
  // Removes only what was taken; after an early break the tail stays for the next drain.
  pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(taken));
  if (batch)
    post(batch);
}

void PeerBus::RunnerLoop(int module) {
  ServeUntilStop(*runners_[module], [this, module](Envelope* envelope) {
    if (envelope->kind == Envelope::Kind::kBatch) {
      topology_.handlers.on_batch(module, envelope->items);
    } else {
      const Record& record = *envelope->record;
      topology_.handlers.on_message(
          module, Incoming{record.msg_type, record.msg_id, record.from, record.content,
                           record.sys_msg_type == "req"});
    }
    // Read before the delete. The report is sent only after the handler has returned, which is
    // what lets the fire thread collect saves during a slow call.
    const bool report = envelope->reply_to_fire;
    delete envelope;
    if (report)
      fire_->Send(1 + module, NewSignal(Envelope::Kind::kDbDone));
  });
}

}  // namespace ykbus_bench
