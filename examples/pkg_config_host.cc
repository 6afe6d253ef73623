// The smallest client module, built from an install prefix with nothing but
//   c++ pkg_config_host.cc $(pkg-config --cflags --libs ykbus)
// (CI does, scripts/install_check.sh). Its message-db module answers a
// request and receives chat saves as batches. Exits 0 when both happened.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/Priority.hh>

#include "bus_msg_helper/message_db_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Order matters: the topic names compose from the client constants.
#include "common/client_constants.h"

#include "common/bus_topics.h"
#include "common/module_names.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::FiredBusMsg;

constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;

class MessageDb : public zorvane::msg_helper::BusMsgListener, public MessageDbListener {
 public:
  void OnBusMsg(FiredBusMsg msg) override {
    if (msg.kind == zorvane::msg_helper::kRequest)
      ex::PubResponse(msg.msg_type, "pong", zorvane::kModuleMessageDb, msg.msg_id, kPriority,
                      msg.from);
  }

  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    std::lock_guard<std::mutex> hold(lock_);
    for (const ChatMsgItem& item : items)
      uuids_.push_back(item.uuid);
    changed_.notify_all();
  }

  // The uuids of every saved item, sorted, once `count` arrived.
  std::vector<std::string> WaitForSaves(size_t count) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait_for(hold, std::chrono::seconds(30), [&] { return uuids_.size() >= count; });
    std::vector<std::string> sorted = uuids_;
    std::sort(sorted.begin(), sorted.end());
    return sorted;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::string> uuids_;
};

}  // namespace

int main() {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.addAppender(new log4cpp::OstreamAppender("console", &std::cerr));
  root.setPriority(log4cpp::Priority::WARN);
  ex::InitMsgHelper(0, 0);

  MessageDb db;
  bool ok = ex::SubscribeMsg(zorvane::kDbChatmsgQuery, &db, zorvane::kModuleMessageDb) &&
            ex::SubscribeMsg(zorvane::kDbChatmsgSave, &db, zorvane::kModuleMessageDb);

  std::string response;
  ok = ok && ex::PubRequestAndWaitResponse(zorvane::kDbChatmsgQuery, "{}",
                                           zorvane::kUiChatModule, &response, 30000,
                                           kPriority, zorvane::kModuleMessageDb) == 0;
  ok = ok && response == "pong";

  const std::vector<std::string> uuids = {"u1", "u2", "u3"};
  for (const std::string& uuid : uuids) {
    std::string id;
    ok = ok && ex::PubMessage(zorvane::kDbChatmsgSave, "{\"uuid\":\"" + uuid + "\",\"state\":0}",
                              zorvane::kUiChatModule, &id, kPriority,
                              zorvane::kModuleMessageDb);
  }
  ok = ok && db.WaitForSaves(uuids.size()) == uuids;

  std::cout << (ok ? "host passed\n" : "host FAILED\n") << std::flush;
  // exit() rather than a return: calls already posted to the listeners may
  // still run until the library stops its threads at exit, and the
  // listeners are main's locals, which exit() leaves alive.
  std::exit(ok ? 0 : 1);
}
