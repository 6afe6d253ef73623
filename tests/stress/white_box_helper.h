#ifndef TESTS_STRESS_WHITE_BOX_HELPER_H_
#define TESTS_STRESS_WHITE_BOX_HELPER_H_

#include <memory>
#include <mutex>

#include "base/task_scheduler.h"
#include "bus_msg_helper/bus_msg_helper_impl.h"

// A message helper of the test's own, started as InitMsgHelper starts the
// library's: the scheduler once per process, then a helper with its client
// and fire thread. Tests may create and destroy as many as they like.
namespace ykbus_stress {

inline std::unique_ptr<zorvane::msg_helper::BusMsgHelperImpl> StartHelper() {
  static std::once_flag scheduler;
  std::call_once(scheduler, [] {
    base::TaskScheduler::Create("zorvane_ui_scheduler_");
    const base::TimeDelta reclaim = base::TimeDelta::FromSeconds(30);
    base::SchedulerWorkerPoolParams pool(0, reclaim);
    base::SchedulerWorkerPoolParams blocking(2, reclaim);
    base::TaskScheduler::GetInstance()->Start(
        base::TaskScheduler::InitParams(pool, pool, pool, blocking));
  });
  auto helper = std::make_unique<zorvane::msg_helper::BusMsgHelperImpl>();
  if (!helper->Init({"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796"}))
    return nullptr;
  return helper;
}

}  // namespace ykbus_stress

#endif  // TESTS_STRESS_WHITE_BOX_HELPER_H_
