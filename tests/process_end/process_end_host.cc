// A host that ends while the bus is busy, the way a client process ends:
// main returns, or a listener calls exit(). It sees only the shared
// library, its public headers and log4cpp, which admits every record of the
// library so that log statements run until the end.
//   ykbus_process_end_host publishers|draining|blocked|listener_exit|fork_idle|fork_publishing|
//                          fork_from_appender
// The fork cases fork children, each of which calls exit() (every other
// one first checks that the exports refuse); every child must end with
// status 0 while the parent's bus is idle or busy. In fork_from_appender
// the host's appender forks from inside the library's error record, as a
// host handing records to a helper process would, while publishers log.
// Built with YKBUS_END_HOST_INIT_SEAM (as ykbus_process_end_seam_host, with the
// library's code linked in, since the shared library exports no test
// hooks) it also ends while InitMsgHelper is held inside the helper's Init:
//   ykbus_process_end_seam_host init_held|init_stuck
// init_held lets Init go on as main exits; init_stuck never does.
// Ends with status 0; a crash, a sanitizer report or a hang is the failure,
// and so is an export that still works, or a record that still reaches
// log4cpp, once the library has ended the bus (status 4).

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>

#include "bus_msg_helper/message_db_listener.h"
#include "tests/support/child_process.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

#ifdef YKBUS_END_HOST_INIT_SEAM
#include "bus_msg_helper/bus_msg_helper_impl.h"
#endif

namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::BusMsgListener;
using zorvane::msg_helper::FiredBusMsg;

constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;
constexpr auto kDeadline = std::chrono::seconds(60);
constexpr int kModules = 4;
constexpr int kPublishers = 4;
constexpr int kDrainingBacklog = 300;  // rounds per publisher
constexpr int kForks = 50;

// Counts the deliveries of the whole process. Trivially destructible, so
// that a listener call running at the end reaches nothing destroyed.
std::atomic<long> g_deliveries{0};
std::atomic<bool> g_stuck{false};
std::atomic<long> g_records{0};
std::atomic<long> g_end_records{0};
std::atomic<long> g_child_records{0};
// The forks the appender has made, and the first child that failed.
std::atomic<int> g_appender_forks{0};
std::atomic<int> g_appender_fork_failure{0};

constexpr const char* kForkTrigger = "end.fork.trigger";

// Forks inside the record it is handed. The child owns the locks that the
// record's statement and log4cpp held when it forked, so it only ends.
void ForkFromAppender() {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  const int status = pid < 0 ? -2 : ykbus_test::WaitForChild(pid, kDeadline);
  if (!ykbus_test::EndedWithZero(status)) {
    int none = 0;
    g_appender_fork_failure.compare_exchange_strong(none, status);
  }
  ++g_appender_forks;
}

// Counts what reaches log4cpp, and the library's record of its end.
class CountingAppender : public log4cpp::AppenderSkeleton {
 public:
  CountingAppender() : AppenderSkeleton("counting") {}
  void close() override {}
  bool requiresLayout() const override { return false; }
  void setLayout(log4cpp::Layout*) override {}

 protected:
  void _append(const log4cpp::LoggingEvent& event) override {
    ++g_records;
    if (event.message.find("] bus not available in a forked child") != std::string::npos)
      ++g_child_records;
    if (event.message.find("] bus stopped at process end, queued messages dropped: ") !=
        std::string::npos)
      ++g_end_records;
    if (event.priority <= log4cpp::Priority::ERROR &&
        event.message.find(std::string("can not find delegate ") + kForkTrigger) !=
            std::string::npos)
      ForkFromAppender();
  }
};

// What main waits for before it ends. Leaked: a late listener call may
// still notify it while the process ends.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
};
Progress* g_progress = new Progress;

void Delivered(long count = 1) {
  if (g_deliveries.fetch_add(count) < 1000) {
    std::lock_guard<std::mutex> hold(g_progress->mutex);
    g_progress->changed.notify_all();
  }
}

template <typename Done>
bool WaitFor(Done done) {
  std::unique_lock<std::mutex> hold(g_progress->mutex);
  return g_progress->changed.wait_for(hold, kDeadline, done);
}

class ModuleListener : public BusMsgListener {
 public:
  void OnBusMsg(FiredBusMsg) override { Delivered(); }
};

class MessageDb : public BusMsgListener, public MessageDbListener {
 public:
  void OnBusMsg(FiredBusMsg) override { Delivered(); }
  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    Delivered(static_cast<long>(items.size()));
  }
};

// Blocks in its first call until the process ends; another call in its
// place ends the process itself.
class StuckListener : public BusMsgListener {
 public:
  explicit StuckListener(bool exit_instead) : exit_instead_(exit_instead) {}
  void OnBusMsg(FiredBusMsg) override {
    if (exit_instead_)
      std::exit(0);
    std::unique_lock<std::mutex> hold(g_progress->mutex);
    g_stuck = true;
    g_progress->changed.notify_all();
    g_progress->changed.wait(hold, [] { return false; });
  }

 private:
  const bool exit_instead_;
};

BusMsgListener* g_late_listener = new ModuleListener;

// Registered before the library's own handler, so it runs after it: the
// bus has ended, and log4cpp still stands.
pid_t g_main_pid = 0;

void CheckTheEnd() {
  if (getpid() != g_main_pid)
    return;  // a forked child: the bus is its parent's
  const long records = g_records;
  std::string id;
  const bool refused =
      !ex::PubMessage("end.msg", "late", "end_host", &id, kPriority, "*") &&
      ex::PubRequest("end.msg", "late", "end_host", &id, kPriority, "*") == -1 &&
      !ex::SubscribeMsg("end.late", g_late_listener, "end_late");
  if (!refused || g_records != records || g_end_records != 1) {
    std::fprintf(stderr, "after the end: exports %s, %ld new records, %ld end records\n",
                 refused ? "refused" : "still working", g_records - records,
                 g_end_records.load());
    std::_Exit(4);
  }
}

std::string ModuleName(int i) { return "end_module_" + std::to_string(i); }

bool Publish(const std::string& type, const std::string& body, const std::string& to) {
  std::string id;
  return ex::PubMessage(type, body, "end_host", &id, kPriority, to);
}

// One publisher's round: a message to each module, a list and everyone,
// and a chat save for the message-db module (one in four does not parse).
void PublishRound(int publisher, int round) {
  const std::string body = std::to_string(publisher) + ":" + std::to_string(round);
  for (int i = 0; i < kModules; ++i)
    Publish("end.msg", body, ModuleName(i));
  Publish("end.msg", body, ModuleName(0) + "|" + ModuleName(1));
  Publish("end.msg", body, "*");
  Publish("db.chatmsg.save",
          round % 4 == 0 ? "{\"uuid\":" : "{\"uuid\":\"u" + body + "\",\"content\":\"hi\"}",
          "module_message_db");
}

void SetupLog() {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.removeAllAppenders();
  root.addAppender(new CountingAppender);  // the root owns it
  root.setPriority(log4cpp::Priority::DEBUG);
  std::atexit(&CheckTheEnd);
}

void Setup() {
  SetupLog();
  ex::InitMsgHelper(0, 0);
  for (int i = 0; i < kModules; ++i) {
    if (!ex::SubscribeMsg("end.msg", new ModuleListener, ModuleName(i)))
      std::exit(2);
  }
  auto* db = new MessageDb;
  if (!ex::SubscribeMsg("db.chatmsg.save", db, "module_message_db") ||
      !ex::SubscribeMsg("end.msg", db, "module_message_db"))
    std::exit(2);
}

void StartPublishers(bool forever, std::vector<std::thread>* joined) {
  for (int p = 0; p < kPublishers; ++p) {
    std::thread publisher([p, forever] {
      for (int round = 0; forever || round < kDrainingBacklog; ++round)
        PublishRound(p, round);
    });
    if (forever)
      publisher.detach();  // still publishing while main returns
    else
      joined->push_back(std::move(publisher));
  }
}

#ifdef YKBUS_END_HOST_INIT_SEAM
// Where the held Init waits; leaked, since it may wait past the end.
struct InitHeld {
  std::mutex mutex;
  std::condition_variable changed;
  bool held = false;
  bool released = false;
};
InitHeld* g_init_held = new InitHeld;

void HoldInit() {
  std::unique_lock<std::mutex> hold(g_init_held->mutex);
  g_init_held->held = true;
  g_init_held->changed.notify_all();
  g_init_held->changed.wait(hold, [] { return g_init_held->released; });
}

// Main ends while another thread's first InitMsgHelper is inside Init.
int EndDuringInit(bool release) {
  SetupLog();
  zorvane::msg_helper::SetInitHoldForTesting(&HoldInit);
  std::thread([] { ex::InitMsgHelper(0, 0); }).detach();
  std::unique_lock<std::mutex> hold(g_init_held->mutex);
  if (!g_init_held->changed.wait_for(hold, kDeadline, [] { return g_init_held->held; }))
    return 3;
  if (release) {
    g_init_held->released = true;
    g_init_held->changed.notify_all();
  }
  return 0;
}
#endif

// A child of a host with a bus ends as it would without the library.
int ForkChildren(bool publishing) {
  if (publishing) {
    StartPublishers(true, nullptr);
    if (!WaitFor([] { return g_deliveries >= 200; }))
      return 3;
  }
  for (int i = 0; i < kForks; ++i) {
    const pid_t pid = fork();
    if (pid < 0)
      return 5;
    if (pid == 0) {
      if (i % 2 == 0) {
        std::string id;
        if (Publish("end.msg", "child", "*") ||
            ex::PubRequest("end.msg", "child", "end_host", &id, kPriority, "*") != -1 ||
            ex::SubscribeMsg("end.child", g_late_listener, "end_child"))
          std::_Exit(6);
        // Said once, at the first refusal.
        if (g_child_records != 1)
          std::_Exit(7);
      }
      std::exit(0);
    }
    const int status = ykbus_test::WaitForChild(pid, kDeadline);
    if (!ykbus_test::EndedWithZero(status)) {
      std::fprintf(stderr, "child %d of %d: wait status %d%s\n", i + 1, kForks, status,
                   status == -1 ? " (hung, killed)" : "");
      return 5;
    }
  }
  return 0;
}

// Each unsubscription of a pair never subscribed logs one error record,
// from this thread, while the publishers' threads log too.
int ForkFromAppenderRecords() {
  StartPublishers(true, nullptr);
  if (!WaitFor([] { return g_deliveries >= 200; }))
    return 3;
  for (int i = 0; i < kForks; ++i) {
    ex::UnSubscribeMsg(kForkTrigger, g_late_listener, "end_fork");
    if (g_appender_forks != i + 1 || g_appender_fork_failure != 0) {
      std::fprintf(stderr, "fork %d of %d from the appender: %d forks, wait status %d\n",
                   i + 1, kForks, g_appender_forks.load(), g_appender_fork_failure.load());
      return 5;
    }
  }
  return 0;
}

}  // namespace

// LeakSanitizer in a forked child sees the parent's objects only through
// threads the child lacks: the check belongs to the parent alone.
extern "C" __attribute__((visibility("default"))) int __lsan_is_turned_off() {
  return g_main_pid != 0 && getpid() != g_main_pid;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s publishers|draining|blocked|listener_exit\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1];
  g_main_pid = getpid();
#ifdef YKBUS_END_HOST_INIT_SEAM
  if (mode == "init_held" || mode == "init_stuck")
    return EndDuringInit(mode == "init_held");
#endif
  Setup();
  if (mode == "publishers") {
    StartPublishers(true, nullptr);
    if (!WaitFor([] { return g_deliveries >= 200; }))
      return 3;
  } else if (mode == "draining") {
    std::vector<std::thread> publishers;
    StartPublishers(false, &publishers);
    for (std::thread& publisher : publishers)
      publisher.join();
  } else if (mode == "fork_idle" || mode == "fork_publishing") {
    if (const int failed = ForkChildren(mode == "fork_publishing"))
      return failed;
  } else if (mode == "fork_from_appender") {
    if (const int failed = ForkFromAppenderRecords())
      return failed;
  } else if (mode == "blocked" || mode == "listener_exit") {
    if (!ex::SubscribeMsg("end.stuck", new StuckListener(mode == "listener_exit"),
                          "end_stuck"))
      return 2;
    StartPublishers(true, nullptr);
    if (!WaitFor([] { return g_deliveries >= 100; }))
      return 3;
    for (int i = 0; i < 10; ++i)
      Publish("end.stuck", std::to_string(i), "end_stuck");
    // A listener that exits ends the process itself, before this wait does.
    if (!WaitFor([] { return g_stuck.load(); }) || mode == "listener_exit")
      return 3;
  } else {
    std::fprintf(stderr, "unknown mode %s\n", mode.c_str());
    return 2;
  }
  return 0;
}
