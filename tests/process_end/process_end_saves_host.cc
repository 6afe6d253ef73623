// A host that ends while the message-db drain has a long backlog: a
// listener held in its first batch while N chat saves queue up behind it,
// then released just before main returns. The drain must stop at the end,
// so the fire thread is joined within the bound and the saves it left are
// counted in the end record.
//   ykbus_process_end_saves_host N
// Ends with status 0; status 4 when a save was neither delivered nor
// counted as dropped (the fire thread was not joined), or the end record
// is missing.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>
#include <log4cpp/Priority.hh>

#include "bus_msg_helper/message_db_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::BusMsgListener;
using zorvane::msg_helper::FiredBusMsg;

constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;
constexpr auto kDeadline = std::chrono::seconds(600);
const char kEndRecord[] = "] bus stopped at process end, queued messages dropped: ";
const char kDrainRecord[] = "] start deliver message db bus msg,msg db task size is ";

// Trivially destructible: read after static objects may be gone.
std::atomic<long> g_saved{0};
std::atomic<long> g_dropped{-1};
std::atomic<bool> g_marker{false};
std::atomic<bool> g_holding{false};
std::atomic<bool> g_released{false};
std::atomic<long> g_draining{0};  // the backlog a drain started on
long g_published = 0;

void Notify();

class EndRecordAppender : public log4cpp::AppenderSkeleton {
 public:
  EndRecordAppender() : AppenderSkeleton("end_record") {}
  void close() override {}
  bool requiresLayout() const override { return false; }
  void setLayout(log4cpp::Layout*) override {}

 protected:
  void _append(const log4cpp::LoggingEvent& event) override {
    size_t at = event.message.find(kEndRecord);
    if (at != std::string::npos)
      g_dropped = std::atol(event.message.c_str() + at + sizeof kEndRecord - 1);
    at = event.message.find(kDrainRecord);
    if (at != std::string::npos) {
      g_draining = std::atol(event.message.c_str() + at + sizeof kDrainRecord - 1);
      Notify();
    }
  }
};

// Leaked: a late listener call may still use it while the process ends.
struct Progress {
  std::mutex mutex;
  std::condition_variable changed;
};
Progress* g_progress = new Progress;

template <typename Done>
bool WaitFor(Done done) {
  std::unique_lock<std::mutex> hold(g_progress->mutex);
  return g_progress->changed.wait_for(hold, kDeadline, done);
}

void Notify() {
  std::lock_guard<std::mutex> hold(g_progress->mutex);
  g_progress->changed.notify_all();
}

class MessageDb : public BusMsgListener, public MessageDbListener {
 public:
  void OnBusMsg(FiredBusMsg) override {}
  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    g_saved += static_cast<long>(items.size());
    if (!g_holding.exchange(true)) {
      Notify();
      WaitFor([] { return g_released.load(); });
    }
  }
};

class Marker : public BusMsgListener {
 public:
  void OnBusMsg(FiredBusMsg) override {
    g_marker = true;
    Notify();
  }
};

// Registered before the library's handler, so it runs after it.
void CheckTheEnd() {
  const long dropped = g_dropped;
  if (dropped < 0 || g_saved + dropped < g_published) {
    std::fprintf(stderr, "%ld saves published, %ld delivered, end record says %ld dropped\n",
                 g_published, g_saved.load(), dropped);
    std::_Exit(4);
  }
}

std::string Save(long i) {
  return "{\"uuid\":\"8d3f6c2e-0000-4000-8000-" + std::to_string(100000000000 + i) +
         "\",\"mid\":" + std::to_string(i) +
         ",\"session_tag\":\"s_1001\",\"session_app\":\"im\",\"session_type\":1,"
         "\"sender\":\"alice\",\"sender_app\":\"desktop\",\"send_status\":\"sent\","
         "\"msg_mode\":0,\"msg_type\":\"text\",\"timestamp\":1766700000000,"
         "\"read_flag\":0,\"content\":\"see you\",\"state\":0,\"need_receive_ack\":true}";
}

bool Publish(const std::string& type, const std::string& body, const std::string& to) {
  std::string id;
  return ex::PubMessage(type, body, "end_host", &id, kPriority, to);
}

}  // namespace

int main(int argc, char** argv) {
  const long saves = argc == 2 ? std::atol(argv[1]) : 0;
  if (saves <= 0) {
    std::fprintf(stderr, "usage: %s SAVES\n", argv[0]);
    return 2;
  }
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.removeAllAppenders();
  root.addAppender(new EndRecordAppender);  // the root owns it
  // The end record is information; per-message records stay out.
  root.setPriority(log4cpp::Priority::INFO);
  std::atexit(&CheckTheEnd);
  ex::InitMsgHelper(0, 0);
  if (!ex::SubscribeMsg("db.chatmsg.save", new MessageDb, "module_message_db") ||
      !ex::SubscribeMsg("end.marker", new Marker, "end_marker"))
    return 2;

  // The first batch holds the listener; the rest queue on the fire thread.
  if (!Publish("db.chatmsg.save", Save(0), "module_message_db") ||
      !WaitFor([] { return g_holding.load(); }))
    return 3;
  for (long i = 1; i <= saves; ++i) {
    if (!Publish("db.chatmsg.save", Save(i), "module_message_db"))
      return 3;
  }
  g_published = saves + 1;
  // The fire thread handles the marker after every save before it.
  if (!Publish("end.marker", "all queued", "end_marker") ||
      !WaitFor([] { return g_marker.load(); }))
    return 3;
  // The reply of the held call starts the drain of the whole backlog; the
  // process ends while it runs.
  g_released = true;
  Notify();
  if (!WaitFor([saves] { return g_draining >= saves; }))
    return 3;
  return 0;
}
