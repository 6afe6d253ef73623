#include <atomic>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "base/waitable_event.h"

namespace {

// Whether or not the user may raise priorities, the start succeeds and the
// thread runs tasks.
TEST(ThreadPriorityTest, RealtimeRequestNeverFailsTheStart) {
  base::Thread thread("rt_thread");
  base::Thread::Options options;
  options.message_loop_type = base::MessageLoop::TYPE_UI;
  options.priority = base::ThreadPriority::REALTIME_AUDIO;
  ASSERT_TRUE(thread.StartWithOptions(options));
  base::WaitableEvent done(base::WaitableEvent::ResetPolicy::AUTOMATIC,
                           base::WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(FROM_HERE, [&] { done.Signal(); });
  EXPECT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
}

}  // namespace
