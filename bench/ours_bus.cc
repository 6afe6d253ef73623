/*
 * Drives the library's exported calls behind the BenchBus interface. Start sets the log level,
 * makes up the run's names and subscribes one Listener per module; the listeners forward
 * deliveries to the workload's handlers. Publish, Request and Respond turn module and caller
 * indices back into those names. Stop unsubscribes before it frees the listeners. The log4cpp root
 * is shared by every OursBus, so only one should be between Start and Stop at a time.
 */
#include "bench/ours_bus.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

#include "bus_msg_helper/message_db_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

namespace ykbus_bench {
namespace {

namespace ex = zorvane::msg_helper_export;
constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;
// The same 120 seconds as kDeadline, so a lost response fails the request instead of hanging it.
constexpr unsigned int kRequestTimeoutMs = 120000;

// Process-wide, so runs of different OursBus objects do not share generated names.
std::atomic<int> g_run_sequence{0};

// Takes every record and drops it: what remains is the cost of making it.
class NullAppender : public log4cpp::AppenderSkeleton {
 public:
  NullAppender() : log4cpp::AppenderSkeleton("ykbus_bench_null") {}
  void close() override {}
  bool reopen() override { return true; }
  bool requiresLayout() const override { return false; }
  void setLayout(log4cpp::Layout*) override {}

 protected:
  void _append(const log4cpp::LoggingEvent&) override {}
};

}  // namespace

void StartOurLibrary() {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.removeAllAppenders();
  root.addAppender(new NullAppender());  // the root owns it
  root.setPriority(log4cpp::Priority::INFO);
  ex::InitMsgHelper(0, 0);
}

// Adapts both kinds of delivery, single messages and batches of chat items, to the handlers. It
// keeps its own copy of Handlers, so the Topology given to Start need not outlive that call.
class OursBus::Listener : public zorvane::msg_helper::BusMsgListener,
                          public MessageDbListener {
 public:
  Listener(int module, const Handlers& handlers) : module_(module), handlers_(handlers) {}

  void OnBusMsg(zorvane::msg_helper::FiredBusMsg msg) override {
    // Holds references into msg, so it is valid only until this method returns.
    const Incoming incoming{msg.msg_type, msg.msg_id, msg.from, msg.content,
                            msg.kind == zorvane::msg_helper::kRequest};
    handlers_.on_message(module_, incoming);
  }

  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    handlers_.on_batch(module_, items);
  }

 private:
  const int module_;
  const Handlers handlers_;
};

OursBus::OursBus(std::string name, int log_priority)
    : name_(std::move(name)), log_priority_(log_priority) {}

OursBus::~OursBus() = default;

void OursBus::Start(const Topology& topology) {
  log4cpp::Category::getRoot().setPriority(log_priority_);
  // The first run in the process gets "bench1.msg", "bench1_module0" and "bench1_caller0".
  const std::string run = "bench" + std::to_string(++g_run_sequence);
  type_ = topology.message_db ? "db.chatmsg.save" : run + ".msg";
  modules_.clear();
  callers_.clear();
  listeners_.clear();
  for (int m = 0; m < topology.modules; ++m) {
    modules_.push_back(topology.message_db && m == 0 ? "module_message_db"
                                                     : run + "_module" + std::to_string(m));
    // The vector may move its pointers as it grows, but each Listener stays at the address given
    // to SubscribeMsg.
    listeners_.push_back(std::make_unique<Listener>(m, topology.handlers));
    if (!ex::SubscribeMsg(type_, listeners_.back().get(), modules_.back())) {
      std::fprintf(stderr, "subscribe failed\n");
      std::abort();
    }
  }
  for (int c = 0; c < topology.callers; ++c)
    callers_.push_back(run + "_caller" + std::to_string(c));
}

void OursBus::Stop() {
  // Uses the type and module names that Start stored, so each call matches its subscription.
  for (size_t m = 0; m < modules_.size(); ++m)
    ex::UnSubscribeMsg(type_, listeners_[m].get(), modules_[m]);
  // Every expected call has run; the listeners may go.
  listeners_.clear();
  log4cpp::Category::getRoot().setPriority(log4cpp::Priority::INFO);
}

// In the first run, without message_db, modules 0 and 2 give "bench1_module0|bench1_module2".
// Indices must be below the topology's module count, as they are not checked.
std::string OursBus::To(const std::vector<int>& modules) const {
  std::string to;
  for (int m : modules)
    to += (to.empty() ? "" : "|") + modules_[m];
  return to;
}

bool OursBus::Publish(int caller, const std::string& to, const std::string& content) {
  std::string id;
  return ex::PubMessage(type_, content, callers_[caller], &id, kPriority, to);
}

bool OursBus::Request(int caller, const std::string& to, const std::string& content,
                      std::string* response) {
  // The export returns zero on success; other results become false.
  return ex::PubRequestAndWaitResponse(type_, content, callers_[caller], response,
                                       kRequestTimeoutMs, kPriority, to) == 0;
}

// Goes back to the request's sender with the request's id, under the answering module's name.
void OursBus::Respond(int module, const Incoming& request, const std::string& content) {
  ex::PubResponse(request.msg_type, content, modules_[module], request.msg_id, kPriority,
                  request.from);
}

}  // namespace ykbus_bench
