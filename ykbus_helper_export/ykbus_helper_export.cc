// Constant headers first, in this order: the topic names are composed
// from this file's own copy of the client constants.
// clang-format off
#include "common/client_constants.h"
#include "common/bus_topics.h"
#include "ykbus/yk_bus_msg.h"
// clang-format on

#include "ykbus_helper_export/ykbus_helper_export.h"

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <sstream>

#include "base/at_exit.h"
#include "base/task_scheduler.h"
#include "base/time.h"
#include "bus_msg_helper/bus_msg_helper.h"
#include "bus_msg_helper/bus_msg_helper_impl.h"
#include "common/log_levels.h"
#include "common/log_stream.h"

namespace zorvane::msg_helper_export {
namespace {

using zorvane::msg_helper::BusHelperAddrs;
using zorvane::msg_helper::BusMsgHelper;
using zorvane::msg_helper::BusMsgHelperImpl;

constexpr unsigned short kDefaultPubPort = 64795;
constexpr unsigned short kDefaultPullPort = 64796;

base::AtExitManager g_exit_manager;

BusMsgHelperImpl* g_helper_instance = nullptr;  // never deleted
std::atomic<BusMsgHelper*> g_export_target{nullptr};

// How long the process end waits, in all, for library threads and exports
// that are still inside a call (a host listener may never return).
constexpr std::chrono::seconds kProcessEndWait{1};

// Set once by the process end; every export refuses from then on.
std::atomic<bool> g_ending{false};

// Set in the child of a fork once an initialisation has begun. The bus's
// threads stayed in the parent, and a queue lock one of them held at the
// fork stays held here: the child's exports refuse, with one record at the
// first (a fork waits until no thread of ours is inside log4cpp), and its
// exit leaves the bus alone, as if the library were not there. A child
// forked before any initialisation may start a bus of its own.
std::atomic<bool> g_init_begun{false};
std::atomic<bool> g_forked_child{false};
std::atomic<bool> g_forked_child_told{false};
void MarkForkedChild() {
  if (g_init_begun.load())
    g_forked_child.store(true);
}
// At load, so that no fork can come first.
[[maybe_unused]] const bool g_fork_watched =
    pthread_atfork(nullptr, nullptr, &MarkForkedChild) == 0;

// Exports in progress, so that the process end lets them leave before the
// static objects they may read are destroyed. The wait's lock and condition
// are never destroyed: an export that leaves late still reaches them.
std::atomic<int> g_exports_in_flight{0};
thread_local int t_exports_in_flight = 0;
struct ExportsLeft {
  std::mutex mutex;
  std::condition_variable left;
};
ExportsLeft& GetExportsLeft() {
  static ExportsLeft* exports_left = new ExportsLeft;
  return *exports_left;
}

// One export in progress on this thread. Admitted unless the process is
// ending; the counter and the end mark are sequentially consistent, so
// either the export sees the mark or the end sees the export.
class ExportCall {
 public:
  ExportCall() {
    g_exports_in_flight.fetch_add(1);
    ++t_exports_in_flight;
    const bool forked_child = g_forked_child.load();
    admitted_ = !g_ending.load() && !forked_child;
    if (forked_child && !g_forked_child_told.exchange(true))
      YKLOG(kLogError) << "bus not available in a forked child";
  }
  ~ExportCall() {
    --t_exports_in_flight;
    g_exports_in_flight.fetch_sub(1);
    if (g_ending.load() && !g_forked_child.load()) {
      ExportsLeft& exports_left = GetExportsLeft();
      std::lock_guard<std::mutex> hold(exports_left.mutex);
      exports_left.left.notify_all();
    }
  }
  ExportCall(const ExportCall&) = delete;
  ExportCall& operator=(const ExportCall&) = delete;

  explicit operator bool() const { return admitted_; }

  // The object the export forwards to; null when refused or uninitialised.
  BusMsgHelper* Target(const char* export_name) const;

 private:
  bool admitted_;
};

// Serialises the initialisations: concurrent calls act as the same calls
// one after another, and the process end waits for the one in progress.
// A flag under a plain mutex rather than a std::timed_mutex: GCC 12's
// ThreadSanitizer does not see the clock-based lock that one takes. Never
// destroyed: a call that waits for it late still reaches it.
struct InitLock {
  std::mutex mutex;
  std::condition_variable freed;
  bool held = false;  // guarded by mutex
};
InitLock& GetInitLock() {
  static InitLock* init_lock = new InitLock;
  return *init_lock;
}
thread_local bool t_holds_init_lock = false;

// Takes it, waiting for it as long as it takes, or until `deadline`: false
// when another thread still holds it then.
bool TakeInitLock(std::optional<std::chrono::steady_clock::time_point> deadline = {}) {
  InitLock& init_lock = GetInitLock();
  std::unique_lock<std::mutex> hold(init_lock.mutex);
  const auto free = [&] { return !init_lock.held; };
  if (!deadline)
    init_lock.freed.wait(hold, free);
  else if (!init_lock.freed.wait_until(hold, *deadline, free))
    return false;
  init_lock.held = true;
  return true;
}

void ReleaseInitLock() {
  InitLock& init_lock = GetInitLock();
  {
    std::lock_guard<std::mutex> hold(init_lock.mutex);
    init_lock.held = false;
  }
  init_lock.freed.notify_all();
}

// The init lock, held by one initialisation.
class InitHold {
 public:
  InitHold() {
    TakeInitLock();
    t_holds_init_lock = true;
  }
  ~InitHold() {
    t_holds_init_lock = false;
    ReleaseInitLock();
  }
  InitHold(const InitHold&) = delete;
  InitHold& operator=(const InitHold&) = delete;
};

// Waits until no export is in progress but the calling thread's own.
void WaitForExports(std::chrono::steady_clock::time_point deadline) {
  ExportsLeft& exports_left = GetExportsLeft();
  std::unique_lock<std::mutex> hold(exports_left.mutex);
  exports_left.left.wait_until(
      hold, deadline, [] { return g_exports_in_flight.load() <= t_exports_in_flight; });
}

// Run by exit() or by the unload of the library, before the static objects
// that existed at registration are destroyed: the bus goes quiet first, as a
// Windows process end stops every thread first.
void EndBusAtProcessExit() {
  if (g_forked_child.load() || g_ending.exchange(true))
    return;
  LogStream::SilenceOtherThreads();
  const auto deadline = std::chrono::steady_clock::now() + kProcessEndWait;
  size_t dropped = 0;
  // An initialisation admitted before the mark may still be writing the
  // helper's fields: it finishes first, within the end's bound. Exit from
  // inside one (it holds the lock itself) cannot wait for it.
  if (!t_holds_init_lock && TakeInitLock(deadline)) {
    dropped = g_helper_instance ? g_helper_instance->StopAtProcessEnd(deadline) : 0;
    // Initialisations waiting for the lock see the mark and leave.
    ReleaseInitLock();
  } else {
    // The helper, and the threads its Init has started so far, are left to
    // the thread that holds the lock.
    YKLOG(kLogWarn) << "init still running at process end, helper not stopped";
  }
  WaitForExports(deadline);
  YKLOG(kLogInfo) << "bus stopped at process end, queued messages dropped: " << dropped;
  LogStream::SilenceAllThreads();
}

void RegisterProcessEnd() {
  // Called after the first log statement, so that log4cpp's objects exist
  // by now and are destroyed after the handler runs. From inside this
  // library, atexit() also runs the handler when the library is unloaded;
  // glibc keeps it loaded while its threads run, so that is at exit.
  static std::once_flag registered;
  std::call_once(registered, [] { std::atexit(&EndBusAtProcessExit); });
}

int InitTaskScheduler() {
  // The process has one scheduler; a repeated InitMsgHelper keeps it.
  static std::once_flag started;
  std::call_once(started, [] {
    base::TaskScheduler::Create("zorvane_ui_scheduler_");
    const base::TimeDelta reclaim = base::TimeDelta::FromSeconds(30);
    using Compatibility = base::SchedulerWorkerPoolParams::BackwardCompatibility;
    base::SchedulerWorkerPoolParams background(0, reclaim, Compatibility::DISABLED);
    base::SchedulerWorkerPoolParams background_blocking(0, reclaim,
                                                        Compatibility::DISABLED);
    base::SchedulerWorkerPoolParams foreground(0, reclaim, Compatibility::DISABLED);
    base::SchedulerWorkerPoolParams foreground_blocking(2, reclaim,
                                                        Compatibility::DISABLED);
    base::TaskScheduler::GetInstance()->Start(base::TaskScheduler::InitParams(
        background, background_blocking, foreground, foreground_blocking));
    YKLOG(kLogInfo) << "create thread pool finished";
  });
  return 0;
}

std::string LoopbackAddress(unsigned short port) {
  std::ostringstream address;
  address << "tcp://127.0.0.1:" << port;
  return address.str();
}

BusMsgHelper* ExportCall::Target(const char* export_name) const {
  if (!admitted_)
    return nullptr;
  BusMsgHelper* target = g_export_target.load(std::memory_order_acquire);
  if (!target)
    YKLOG(kLogError) << export_name << " called before InitMsgHelper";
  return target;
}

}  // namespace

void InitMsgHelper(unsigned short pull_port, unsigned short pub_port) {
  ExportCall call;
  if (!call)
    return;
  // Before the lock: a child forked while this thread holds it must refuse.
  g_init_begun.store(true);
  InitHold hold;
  // The end may have come while this call waited for the lock.
  if (g_ending.load())
    return;
  InitTaskScheduler();
  BusHelperAddrs addrs;
  addrs.server_pub_addr = LoopbackAddress(pub_port ? pub_port : kDefaultPubPort);
  addrs.server_pull_addr = LoopbackAddress(pull_port ? pull_port : kDefaultPullPort);
  YKLOG(kLogInfo) << "ui client: server_pub_addr:" << addrs.server_pub_addr
                  << " server_pull_addr:" << addrs.server_pull_addr;
  if (!g_helper_instance) {
    g_helper_instance = new BusMsgHelperImpl();
    RegisterProcessEnd();
  }
  BusMsgHelper* target = g_helper_instance;
  g_export_target.store(target, std::memory_order_release);
  YKLOG(kLogInfo) << "bus helper addr for export :" << static_cast<const void*>(target);
  if (!target->Init(addrs))
    YKLOG(kLogError) << "init msg helper failed";
}

void InitMsgHelperWithClientInst(void* helper) {
  ExportCall call;
  if (!call)
    return;
  g_init_begun.store(true);
  InitHold hold;
  if (g_ending.load())
    return;
  g_export_target.store(static_cast<BusMsgHelper*>(helper), std::memory_order_release);
}

bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                  const std::string& module) {
  ExportCall call;
  BusMsgHelper* target = call.Target("SubscribeMsg");
  return target && target->SubscribeMsg(msg_type, listener, module);
}

bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                    const std::string& module) {
  ExportCall call;
  BusMsgHelper* target = call.Target("UnSubscribeMsg");
  return target && target->UnSubscribeMsg(msg_type, listener, module);
}

int PubRequestAndWaitResponse(const std::string& msg_type, const std::string& content,
                              const std::string& from, std::string* response,
                              unsigned int timeout_ms, BusMsgPriority priority,
                              const std::string& to) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubRequestAndWaitResponse");
  return target ? target->PubRequestAndWaitResponse(msg_type, content, from, response,
                                                    timeout_ms, priority, to)
                : -1;
}

int PubRequest(const std::string& msg_type, const std::string& content,
               const std::string& from, std::string* msg_id, BusMsgPriority priority,
               const std::string& to) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubRequest");
  return target ? target->PubRequest(msg_type, content, from, msg_id, priority, to) : -1;
}

bool PubResponse(const std::string& msg_type, const std::string& content,
                 const std::string& from, const std::string& msg_id,
                 BusMsgPriority priority, const std::string& to) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubResponse");
  return target && target->PubResponse(msg_type, content, from, msg_id, priority, to);
}

bool PubMessage(const std::string& msg_type, const std::string& content,
                const std::string& from, std::string* msg_id, BusMsgPriority priority,
                const std::string& to) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubMessage");
  return target && target->PubMessage(msg_type, content, from, msg_id, priority, to);
}

bool PubRequest2(BusMsg* msg) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubRequest2");
  return target && target->PubRequest2(msg);
}

bool PubMessage2(BusMsg* msg) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubMessage2");
  return target && target->PubMessage2(msg);
}

bool PubResponse2(BusMsg* msg) {
  ExportCall call;
  BusMsgHelper* target = call.Target("PubResponse2");
  return target && target->PubResponse2(msg);
}

}  // namespace zorvane::msg_helper_export
