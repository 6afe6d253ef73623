#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/waitable_event.h"

namespace {

// How the calling thread is scheduled.
struct Scheduling {
  int policy = -1;
  int nice = 0;
};

Scheduling CurrentScheduling() {
  Scheduling now;
  sched_param param{};
  EXPECT_EQ(pthread_getschedparam(pthread_self(), &now.policy, &param), 0);
  errno = 0;
  now.nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  EXPECT_EQ(errno, 0);
  return now;
}

// Starts a thread with `priority` and reads its scheduling inside a task.
Scheduling SchedulingOfThreadWith(base::ThreadPriority priority) {
  base::Thread thread("priority_probe");
  base::Thread::Options options;
  options.message_loop_type = base::MessageLoop::TYPE_UI;
  options.priority = priority;
  EXPECT_TRUE(thread.StartWithOptions(options));
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::AUTOMATIC,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  Scheduling seen;
  thread.task_runner()->PostTask(FROM_HERE, [&] {
    seen = CurrentScheduling();
    done.Signal();
  });
  EXPECT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
  return seen;
}

// Whether this machine lets a thread raise itself at all: to real-time
// round-robin scheduling, or to a lower nice value.
bool MachineGrantsARaise() {
  bool granted = false;
  std::thread probe([&] {
    sched_param param{};
    param.sched_priority = sched_get_priority_min(SCHED_RR);
    granted = pthread_setschedparam(pthread_self(), SCHED_RR, &param) == 0 ||
              setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()),
                          CurrentScheduling().nice - 1) == 0;
  });
  probe.join();
  return granted;
}

// A time-critical thread runs its tasks either under round-robin real-time
// scheduling or, where that is refused, at the fallback's nice value of -10.
TEST(ThreadPriorityTest, RealtimeRequestIsAppliedToTheThreadsTasks) {
  const Scheduling seen = SchedulingOfThreadWith(base::ThreadPriority::REALTIME_AUDIO);
  if (seen.policy == SCHED_RR)
    return;
  if (seen.nice == -10) {
    EXPECT_EQ(seen.policy, SCHED_OTHER);
    return;
  }
  if (!MachineGrantsARaise())
    GTEST_SKIP() << "this machine grants a thread neither real-time scheduling nor a "
                    "lower nice value";
  ADD_FAILURE() << "time-critical thread runs with policy " << seen.policy << " and nice "
                << seen.nice;
}

// Every other priority keeps the scheduling a new thread inherits.
TEST(ThreadPriorityTest, OtherPrioritiesKeepTheDefault) {
  const Scheduling inherited = CurrentScheduling();
  for (base::ThreadPriority priority :
       {base::ThreadPriority::BACKGROUND, base::ThreadPriority::NORMAL,
        base::ThreadPriority::DISPLAY}) {
    SCOPED_TRACE(static_cast<int>(priority));
    const Scheduling seen = SchedulingOfThreadWith(priority);
    EXPECT_EQ(seen.policy, inherited.policy);
    EXPECT_EQ(seen.nice, inherited.nice);
  }
}

}  // namespace
