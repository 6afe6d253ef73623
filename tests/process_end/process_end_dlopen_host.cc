// A host that opens the shared library with dlopen, floods the bus, closes
// the library with dlclose while the bus is still draining and returns from
// main. It reaches the exports by their decorated names only.
//   ykbus_process_end_dlopen_host PATH_TO_LIBRARY
// Ends with status 0; a crash, a sanitizer report or a hang is the failure.

#include <dlfcn.h>

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <log4cpp/Category.hh>
#include <log4cpp/FileAppender.hh>
#include <log4cpp/Priority.hh>

#include "ykbus_helper_export/ykbus_helper_export.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using zorvane::msg_helper::BusMsgListener;
using zorvane::msg_helper::FiredBusMsg;

// With four publishers sending 300 rounds each, 1200 messages go to "*", so four modules can
// receive up to 4800 deliveries.
constexpr int kModules = 4;
constexpr int kPublishers = 4;
constexpr int kRounds = 300;

std::atomic<long> g_deliveries{0};

class ModuleListener : public BusMsgListener {
 public:
  void OnBusMsg(FiredBusMsg) override { ++g_deliveries; }
};

// Function is a plain function type taken from the header by decltype, which names the export
// without evaluating it and so adds no link-time reference to the library. A missing name gives
// null after printing the reason.
template <typename Function>
Function* Find(void* library, const char* name) {
  void* symbol = dlsym(library, name);
  if (!symbol)
    std::fprintf(stderr, "no %s: %s\n", name, dlerror());
  return reinterpret_cast<Function*>(symbol);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH_TO_LIBRARY\n", argv[0]);
    return 2;
  }
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.removeAllAppenders();
  root.addAppender(new log4cpp::FileAppender("null", "/dev/null"));
  root.setPriority(log4cpp::Priority::DEBUG);

  // RTLD_NOW resolves undefined functions here, so a missing one fails the open instead of a later
  // call. RTLD_LOCAL keeps the library's symbols out of global lookup, hence dlsym on this handle.
  void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (!library) {
    std::fprintf(stderr, "dlopen: %s\n", dlerror());
    return 2;
  }
  auto* init = Find<decltype(ex::InitMsgHelper)>(
      library, "_ZN7zorvane17msg_helper_export13InitMsgHelperEtt");
  auto* subscribe = Find<decltype(ex::SubscribeMsg)>(
      library,
      "_ZN7zorvane17msg_helper_export12SubscribeMsgERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEEPNS_10msg_helper14BusMsgListenerES8_");
  auto* publish = Find<decltype(ex::PubMessage)>(
      library,
      "_ZN7zorvane17msg_helper_export10PubMessageERKNSt7__cxx1112basic_stringIcSt11char_"
      "traitsIcESaIcEEES8_S8_PS6_NS_9ykbus_msg14BusMsgPriorityES8_");
  // Checked only after all three lookups, so one run reports every missing name.
  if (!init || !subscribe || !publish)
    return 2;

  init(0, 0);
  for (int i = 0; i < kModules; ++i) {
    // The listeners are never deleted here, so a delivery still running during dlclose or exit
    // finds its object alive.
    if (!subscribe("end.msg", new ModuleListener, "end_module_" + std::to_string(i)))
      return 2;
  }
  std::vector<std::thread> publishers;
  for (int p = 0; p < kPublishers; ++p) {
    // p is captured by value because the loop changes it while earlier threads run.
    publishers.emplace_back([publish, p] {
      for (int round = 0; round < kRounds; ++round) {
        std::string id;
        publish("end.msg", std::to_string(p) + ":" + std::to_string(round), "end_host", &id,
                zorvane::ykbus_msg::kBusMsgPriorityNormal, "*");
      }
    });
  }
  // Joining first ensures that no publisher is still inside the library's code at dlclose; only
  // the bus's own work can remain.
  for (std::thread& publisher : publishers)
    publisher.join();
  if (dlclose(library) != 0) {
    std::fprintf(stderr, "dlclose: %s\n", dlerror());
    return 2;
  }
  return 0;
}
