// Constant headers first, in this order: the topic names are composed
// from this file's own copy of the client constants.
// clang-format off
#include "common/client_constants.h"
#include "common/bus_topics.h"
#include "ykbus/yk_bus_msg.h"
// clang-format on

#include "ykbus_helper_export/ykbus_helper_export.h"

#include <atomic>
#include <mutex>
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

int InitTaskScheduler() {
  // The process has one scheduler; a repeated InitMsgHelper keeps it.
  static std::once_flag started;
  std::call_once(started, [] {
    base::TaskScheduler::Create("zorvane_ui_scheduler_");
    const base::TimeDelta reclaim = base::TimeDelta::FromSeconds(30);
    using Compatibility = base::SchedulerWorkerPoolParams::BackwardCompatibility;
    base::SchedulerWorkerPoolParams background(0, reclaim, Compatibility::DISABLED);
    base::SchedulerWorkerPoolParams background_blocking(0, reclaim, Compatibility::DISABLED);
    base::SchedulerWorkerPoolParams foreground(0, reclaim, Compatibility::DISABLED);
    base::SchedulerWorkerPoolParams foreground_blocking(2, reclaim, Compatibility::DISABLED);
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

BusMsgHelper* Target(const char* export_name) {
  BusMsgHelper* target = g_export_target.load(std::memory_order_acquire);
  if (!target)
    YKLOG(kLogError) << export_name << " called before InitMsgHelper";
  return target;
}

}  // namespace

void InitMsgHelper(unsigned short pull_port, unsigned short pub_port) {
  InitTaskScheduler();
  BusHelperAddrs addrs;
  addrs.server_pub_addr = LoopbackAddress(pub_port ? pub_port : kDefaultPubPort);
  addrs.server_pull_addr = LoopbackAddress(pull_port ? pull_port : kDefaultPullPort);
  YKLOG(kLogInfo) << "ui client: server_pub_addr:" << addrs.server_pub_addr
                  << " server_pull_addr:" << addrs.server_pull_addr;
  if (!g_helper_instance)
    g_helper_instance = new BusMsgHelperImpl();
  BusMsgHelper* target = g_helper_instance;
  g_export_target.store(target, std::memory_order_release);
  YKLOG(kLogInfo) << "bus helper addr for export :" << static_cast<const void*>(target);
  if (!target->Init(addrs))
    YKLOG(kLogError) << "init msg helper failed";
}

void InitMsgHelperWithClientInst(void* helper) {
  g_export_target.store(static_cast<BusMsgHelper*>(helper), std::memory_order_release);
}

bool SubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                  const std::string& module) {
  BusMsgHelper* target = Target("SubscribeMsg");
  return target && target->SubscribeMsg(msg_type, listener, module);
}

bool UnSubscribeMsg(const std::string& msg_type, BusMsgListener* listener,
                    const std::string& module) {
  BusMsgHelper* target = Target("UnSubscribeMsg");
  return target && target->UnSubscribeMsg(msg_type, listener, module);
}

int PubRequestAndWaitResponse(const std::string& msg_type, const std::string& content,
                              const std::string& from, std::string* response,
                              unsigned int timeout_ms, BusMsgPriority priority,
                              const std::string& to) {
  BusMsgHelper* target = Target("PubRequestAndWaitResponse");
  return target ? target->PubRequestAndWaitResponse(msg_type, content, from, response,
                                                    timeout_ms, priority, to)
                : -1;
}

int PubRequest(const std::string& msg_type, const std::string& content,
               const std::string& from, std::string* msg_id, BusMsgPriority priority,
               const std::string& to) {
  BusMsgHelper* target = Target("PubRequest");
  return target ? target->PubRequest(msg_type, content, from, msg_id, priority, to) : -1;
}

bool PubResponse(const std::string& msg_type, const std::string& content,
                 const std::string& from, const std::string& msg_id,
                 BusMsgPriority priority, const std::string& to) {
  BusMsgHelper* target = Target("PubResponse");
  return target && target->PubResponse(msg_type, content, from, msg_id, priority, to);
}

bool PubMessage(const std::string& msg_type, const std::string& content,
                const std::string& from, std::string* msg_id, BusMsgPriority priority,
                const std::string& to) {
  BusMsgHelper* target = Target("PubMessage");
  return target && target->PubMessage(msg_type, content, from, msg_id, priority, to);
}

bool PubRequest2(BusMsg* msg) {
  BusMsgHelper* target = Target("PubRequest2");
  return target && target->PubRequest2(msg);
}

bool PubMessage2(BusMsg* msg) {
  BusMsgHelper* target = Target("PubMessage2");
  return target && target->PubMessage2(msg);
}

bool PubResponse2(BusMsg* msg) {
  BusMsgHelper* target = Target("PubResponse2");
  return target && target->PubResponse2(msg);
}

}  // namespace zorvane::msg_helper_export
