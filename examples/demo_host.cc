// A desktop client's modules, played against the shared library through its
// public headers and exports only. Exits 0 when every expected delivery
// happened, 1 otherwise.
//   ykbus_demo_host [--debug]

#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include <log4cpp/Category.hh>
#include <log4cpp/OstreamAppender.hh>
#include <log4cpp/Priority.hh>
#include <log4cpp/SimpleLayout.hh>

#include "bus_msg_helper/message_db_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// The client's shared vocabulary. Order matters: the topic names compose
// from the client constants.
#include "common/client_constants.h"

#include "common/bus_topics.h"
#include "common/module_names.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::BusMsgListener;
using zorvane::msg_helper::FiredBusMsg;

constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;
constexpr auto kDeadline = std::chrono::seconds(30);

// The client's module names and message types, as its modules write them.
const std::string& kChat = zorvane::kUiChatModule;
const std::string& kContacts = zorvane::kUiContactsModule;
const std::string& kDb = zorvane::kDatabaseModule;
const std::string& kMessageDb = zorvane::kModuleMessageDb;
const std::string& kLogin = zorvane::kLoginModule;

const std::string& kPresence = zorvane::kOnlineStatusChange;      // broadcast to "*"
const std::string& kContactsUpdated = zorvane::kUiUpdateUserInfo;  // to a "|" list
const std::string& kContactQuery = zorvane::kDbGetContacts;        // request
// A long import keeps the message-db module busy.
const std::string& kDbBusy = zorvane::kDbChatmsgImportOldChatlog;
const std::string& kChatSave = zorvane::kDbChatmsgSave;

std::string ThreadLabel() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return std::string(name) + " tid " + std::to_string(syscall(SYS_gettid));
}

// What one module received, with the threads it ran on. OnBusMsg and the
// waits may run on different threads.
class Module : public BusMsgListener {
 public:
  explicit Module(std::string name) : name_(std::move(name)) {}

  void OnBusMsg(FiredBusMsg msg) override {
    if (msg.kind == zorvane::msg_helper::kRequest && answers_requests_) {
      // The database answers on its own runner, addressed to the requester.
      ex::PubResponse(msg.msg_type, "{\"id\":42,\"name\":\"Alice\"}", name_, msg.msg_id,
                      kPriority, msg.from);
    }
    Record(msg.msg_type + (msg.kind == zorvane::msg_helper::kRequest ? " (request)" : ""));
  }

  // Waits until `type` arrived `count` times.
  bool WaitFor(const std::string& type, int count) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kDeadline, [&] { return counts_[type] >= count; });
  }

  int Count(const std::string& type) {
    std::lock_guard<std::mutex> hold(lock_);
    auto found = counts_.find(type);
    return found == counts_.end() ? 0 : found->second;
  }

  std::string Summary() {
    std::lock_guard<std::mutex> hold(lock_);
    std::string line = "  " + name_ + ":";
    for (const auto& [type, count] : counts_)
      line += " " + type + " x" + std::to_string(count) + ";";
    line += " on thread";
    for (const std::string& thread : threads_)
      line += " [" + thread + "]";
    return line + "\n";
  }

  std::set<std::string> Threads() {
    std::lock_guard<std::mutex> hold(lock_);
    return threads_;
  }

  const std::string& name() const { return name_; }
  bool answers_requests_ = false;

 protected:
  void Record(const std::string& what) {
    std::lock_guard<std::mutex> hold(lock_);
    ++counts_[what];
    threads_.insert(ThreadLabel());
    changed_.notify_all();
  }

 private:
  const std::string name_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<std::string, int> counts_;
  std::set<std::string> threads_;
};

// The message-db module: chat saves arrive as batches of parsed items; a
// body that does not parse arrives singly. Its first call blocks until the
// host opens the gate, so that the saves queue up behind it.
class MessageDbModule : public Module, public MessageDbListener {
 public:
  MessageDbModule() : Module(kMessageDb) {}

  void OnBusMsg(FiredBusMsg msg) override {
    if (msg.msg_type == kDbBusy) {
      std::unique_lock<std::mutex> hold(gate_lock_);
      gate_changed_.wait_for(hold, kDeadline, [&] { return gate_open_; });
    }
    Module::OnBusMsg(std::move(msg));
  }

  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    {
      std::lock_guard<std::mutex> hold(gate_lock_);
      batch_sizes_.push_back(static_cast<int>(items.size()));
      for (const ChatMsgItem& item : items)
        uuids_.push_back(item.uuid);
    }
    Record("batch of chat saves");
  }

  void OpenGate() {
    std::lock_guard<std::mutex> hold(gate_lock_);
    gate_open_ = true;
    gate_changed_.notify_all();
  }

  std::vector<int> BatchSizes() {
    std::lock_guard<std::mutex> hold(gate_lock_);
    return batch_sizes_;
  }

  std::vector<std::string> Uuids() {
    std::lock_guard<std::mutex> hold(gate_lock_);
    return uuids_;
  }

 private:
  std::mutex gate_lock_;
  std::condition_variable gate_changed_;
  bool gate_open_ = false;
  std::vector<int> batch_sizes_;
  std::vector<std::string> uuids_;
};

void ConfigureLogging(bool debug) {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  auto* console = new log4cpp::OstreamAppender("console", &std::cout);
  console->setLayout(new log4cpp::SimpleLayout());
  root.removeAllAppenders();
  root.addAppender(console);  // the root owns it
  root.setPriority(debug ? log4cpp::Priority::DEBUG : log4cpp::Priority::INFO);
}

int failures = 0;

// Whole lines in one write: the library's log lines share the console.
void Print(const std::string& line) { std::cout << line << std::flush; }

void Check(bool ok, const std::string& what) {
  Print((ok ? "ok    " : "FAIL  ") + what + "\n");
  if (!ok)
    ++failures;
}

bool Publish(const std::string& type, const std::string& body, const std::string& from,
             const std::string& to) {
  std::string id;
  return ex::PubMessage(type, body, from, &id, kPriority, to);
}

}  // namespace

int main(int argc, char** argv) {
  bool debug = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--debug") == 0) {
      debug = true;
    } else {
      std::cerr << "usage: " << argv[0] << " [--debug]\n";
      return 2;
    }
  }
  ConfigureLogging(debug);
  ex::InitMsgHelper(0, 0);

  Module chat(kChat);
  Module contacts(kContacts);
  Module db(kDb);
  db.answers_requests_ = true;
  MessageDbModule message_db;

  bool subscribed = true;
  for (Module* module : {&chat, &contacts, &db}) {
    subscribed &= ex::SubscribeMsg(kPresence, module, module->name());
    subscribed &= ex::SubscribeMsg(kContactsUpdated, module, module->name());
  }
  subscribed &= ex::SubscribeMsg(kContactQuery, &db, kDb);
  subscribed &= ex::SubscribeMsg(kDbBusy, &message_db, kMessageDb);
  subscribed &= ex::SubscribeMsg(kChatSave, &message_db, kMessageDb);
  Check(subscribed, "every module subscribed");

  // A broadcast reaches every subscriber of its type.
  Check(Publish(kPresence, "{\"user\":\"alice\",\"status\":\"online\"}", kLogin, "*"),
        "broadcast published to \"*\"");
  Check(chat.WaitFor(kPresence, 1) && contacts.WaitFor(kPresence, 1) &&
            db.WaitFor(kPresence, 1),
        "broadcast reached chat, contacts and db");

  // A "|"-joined destination reaches only the modules it names.
  Check(Publish(kContactsUpdated, "{\"count\":3}", kDb, kChat + "|" + kContacts),
        "message published to \"" + kChat + "|" + kContacts + "\"");
  Check(chat.WaitFor(kContactsUpdated, 1) && contacts.WaitFor(kContactsUpdated, 1),
        "listed modules received it");

  // A request answered by the database module, the caller blocking.
  std::string response;
  const auto start = std::chrono::steady_clock::now();
  const int result = ex::PubRequestAndWaitResponse(kContactQuery, "{\"id\":42}", kChat,
                                                   &response, 30000, kPriority, kDb);
  const auto round_trip = std::chrono::duration_cast<std::chrono::microseconds>(
      std::chrono::steady_clock::now() - start);
  Check(result == 0 && response == "{\"id\":42,\"name\":\"Alice\"}",
        "request answered: " + response + " in " + std::to_string(round_trip.count()) +
            " us round trip");

  // Chat saves queue behind a busy message-db module, then arrive as one
  // batch; the unparsable body arrives singly.
  const std::vector<std::string> saves = {
      "{\"uuid\":\"u1\",\"state\":0,\"content\":\"hi\"}",
      "{\"uuid\":\"u2\",\"state\":1,\"content\":\"how are you?\",\"sender\":\"alice\"}",
      "{\"uuid\":\"u3\",\"state\":",  // cut short: does not parse
      "{\"uuid\":\"u4\",\"state\":0,\"content\":\"see you\",\"timestamp\":1766700000000}",
      "{\"uuid\":\"u5\",\"state\":2,\"content\":\"bye\"}",
  };
  bool published = Publish(kDbBusy, "", kDb, kMessageDb);
  for (const std::string& body : saves)
    published &= Publish(kChatSave, body, kChat, kMessageDb);
  // Messages leave the fire thread in order: once this marker reached the
  // contacts module, every save is queued for the message-db module.
  published &= Publish(kContactsUpdated, "{\"count\":4}", kDb, kContacts);
  Check(published, "busy marker, " + std::to_string(saves.size()) + " chat saves published");
  Check(contacts.WaitFor(kContactsUpdated, 2), "saves queued behind the busy module");
  message_db.OpenGate();
  Check(message_db.WaitFor(kDbBusy, 1) && message_db.WaitFor("batch of chat saves", 1) &&
            message_db.WaitFor(kChatSave, 1),
        "message-db module received its deliveries");
  const std::vector<int> batches = message_db.BatchSizes();
  const std::vector<std::string> uuids = message_db.Uuids();
  Check(batches == std::vector<int>{4} &&
            uuids == std::vector<std::string>{"u1", "u2", "u4", "u5"} &&
            message_db.Count(kChatSave) == 1,
        "one batch of 4 parsed saves (u1 u2 u4 u5) and 1 single delivery");

  // Every module's calls ran on its own thread, and no two modules shared one.
  std::set<std::string> seen;
  bool own_threads = true;
  for (Module* module : {static_cast<Module*>(&chat), &contacts, &db,
                         static_cast<Module*>(&message_db)}) {
    const std::set<std::string> threads = module->Threads();
    own_threads &= threads.size() == 1 && seen.insert(*threads.begin()).second;
  }
  Check(own_threads, "each module ran on a thread of its own");
  Check(db.Count(kContactsUpdated) == 0, "db, not listed, did not receive the list message");

  std::string summary = "summary (host thread: " + ThreadLabel() + "):\n";
  for (Module* module : {static_cast<Module*>(&chat), &contacts, &db,
                         static_cast<Module*>(&message_db)})
    summary += module->Summary();
  Print(summary);

  for (Module* module : {&chat, &contacts, &db}) {
    ex::UnSubscribeMsg(kPresence, module, module->name());
    ex::UnSubscribeMsg(kContactsUpdated, module, module->name());
  }
  ex::UnSubscribeMsg(kContactQuery, &db, kDb);
  ex::UnSubscribeMsg(kDbBusy, &message_db, kMessageDb);
  ex::UnSubscribeMsg(kChatSave, &message_db, kMessageDb);

  Print(failures == 0 ? "demo passed\n"
                      : "demo FAILED: " + std::to_string(failures) + " checks\n");
  // exit() rather than a return: calls already posted to the modules may
  // still run until the library stops its threads at exit, and the modules
  // are main's locals, which exit() leaves alive.
  std::exit(failures == 0 ? 0 : 1);
}
