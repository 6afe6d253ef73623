/*
 * Checks where and when posted tasks run, on the runner of a base::Thread and on dedicated runners
 * from the task scheduler. The tests post lambdas that record what they see in locals of the test
 * and then signal an event, and the test waits on that event before it reads the results. The
 * scheduler is shared by the whole process, so the tests that need it start it first. The
 * dedicated-runner tests also drop the last reference to see what happens to queued tasks and to
 * the thread.
 */
#include "base/single_thread_task_runner.h"

#include <atomic>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "base/task_scheduler.h"
#include "base/thread.h"
#include "base/waitable_event.h"

namespace {

using base::WaitableEvent;

WaitableEvent MakeEvent() {
  return WaitableEvent(WaitableEvent::ResetPolicy::AUTOMATIC,
                       WaitableEvent::InitialState::NOT_SIGNALED);
}

// Several tests call this in one process, so they rely on Create and Start accepting a repeated
// call.
void StartScheduler() {
  base::TaskScheduler::Create("test_scheduler_");
  base::SchedulerWorkerPoolParams pool(0, base::TimeDelta::FromSeconds(30));
  base::TaskScheduler::GetInstance()->Start({pool, pool, pool, pool});
}

TEST(TaskRunnerTest, ReplyRunsOnThePostingThreadAfterTheTask) {
  base::Thread origin("origin_thread");
  base::Thread worker("worker_thread");
  ASSERT_TRUE(origin.Start());
  ASSERT_TRUE(worker.Start());
  std::atomic<bool> task_ran{false};
  // Plain bools are enough here: the reply writes them before Signal, and the test reads them
  // after its wait succeeds.
  bool reply_saw_task = false;
  bool reply_on_origin = false;
  WaitableEvent done = MakeEvent();
  auto origin_runner = origin.task_runner();
  // The call is made from inside a task on origin because the reply returns to the runner of the
  // thread that posts.
  origin_runner->PostTask(FROM_HERE, [&] {
    worker.task_runner()->PostTaskAndReply(
        FROM_HERE, [&] { task_ran = true; },
        [&] {
          reply_saw_task = task_ran.load();
          reply_on_origin = origin_runner->RunsTasksInCurrentSequence();
          done.Signal();
        });
  });
  ASSERT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
  EXPECT_TRUE(reply_saw_task);
  EXPECT_TRUE(reply_on_origin);
}

TEST(TaskRunnerTest, PostTaskAndReplyNeedsAPostingRunner) {
  base::Thread worker("worker_thread");
  ASSERT_TRUE(worker.Start());
  // The test's own thread has no task runner, so there is nowhere to send the reply and the post
  // is refused.
  EXPECT_FALSE(worker.task_runner()->PostTaskAndReply(FROM_HERE, [] {}, [] {}));
}

TEST(TaskRunnerTest, SchedulerMustBeStartedForDedicatedRunners) {
  // Runs first in this binary only by chance; the scheduler never stops, so
  // the refusal can only be shown before the first start.
  if (!base::TaskScheduler::GetInstance()) {
    EXPECT_EQ(base::CreateSingleThreadTaskRunnerWithTraits(
                  base::TaskTraits(base::MayBlock()),
                  base::SingleThreadTaskRunnerThreadMode::DEDICATED),
              nullptr);
  }
  StartScheduler();
  EXPECT_NE(base::CreateSingleThreadTaskRunnerWithTraits(
                base::TaskTraits(base::MayBlock()),
                base::SingleThreadTaskRunnerThreadMode::DEDICATED),
            nullptr);
}

TEST(TaskRunnerTest, DedicatedRunnerFinishesItsTasksAfterTheLastReferenceGoes) {
  StartScheduler();
  base::TaskTraits traits(base::TaskPriority::USER_BLOCKING, base::MayBlock(),
                          base::WithBaseSyncPrimitives());
  EXPECT_EQ(traits.priority(), base::TaskPriority::USER_BLOCKING);
  EXPECT_TRUE(traits.may_block());
  EXPECT_EQ(traits.shutdown_behavior(), base::TaskShutdownBehavior::SKIP_ON_SHUTDOWN);
  auto runner = base::CreateSingleThreadTaskRunnerWithTraits(
      traits, base::SingleThreadTaskRunnerThreadMode::DEDICATED);
  ASSERT_NE(runner, nullptr);
  WaitableEvent gate = MakeEvent();
  WaitableEvent done = MakeEvent();
  std::atomic<int> ran{0};
  // A weak reference shows whether anything else, such as the queued tasks, keeps the runner
  // object alive.
  std::weak_ptr<base::SingleThreadTaskRunner> watch = runner;
  // Holds the runner's thread at the gate, so the tasks posted next are still queued when the last
  // reference goes.
  runner->PostTask(FROM_HERE, [&] { gate.Wait(); ++ran; });
  for (int i = 0; i < 10; ++i)
    runner->PostTask(FROM_HERE, [&] { ++ran; });
  runner->PostTask(FROM_HERE, [&] {
    // The runner's thread sees no runner of its own any more.
    EXPECT_EQ(base::SingleThreadTaskRunner::GetCurrent(), nullptr);
    done.Signal();
  });
  runner.reset();
  // The runner object is gone although its work is still pending; the gate opens only after this
  // check.
  EXPECT_TRUE(watch.expired());
  gate.Signal();
  ASSERT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
  // One gated task and ten plain ones make 11; the final task only signals.
  EXPECT_EQ(ran.load(), 11);
}

// Signals when the thread that touched it ends.
struct ExitWatch {
  base::WaitableEvent* exited = nullptr;
  // Runs at thread exit for the thread_local instance below. Each thread has its own instance, and
  // the pointer stays null where no task set it, so those threads end without a signal.
  ~ExitWatch() {
    if (exited)
      exited->Signal();
  }
};
thread_local ExitWatch t_exit_watch;

TEST(TaskRunnerTest, DedicatedRunnerThreadEndsOnceItsLastReferenceIsGone) {
  StartScheduler();
  auto runner = base::CreateSingleThreadTaskRunnerWithTraits(
      base::TaskTraits{base::MayBlock()}, base::SingleThreadTaskRunnerThreadMode::DEDICATED);
  ASSERT_NE(runner, nullptr);
  WaitableEvent exited = MakeEvent();
  WaitableEvent watching = MakeEvent();
  runner->PostTask(FROM_HERE, [&] {
    // Must run on the runner's thread: this access picks that thread's instance, whereas setting
    // it from the test would watch the test's own thread.
    t_exit_watch.exited = &exited;
    watching.Signal();
  });
  ASSERT_TRUE(watching.TimedWait(base::TimeDelta::FromSeconds(30)));
  // A zero timeout only polls, so the check does not delay the test.
  EXPECT_FALSE(exited.TimedWait(base::TimeDelta()));  // still alive while referenced
  runner.reset();
  EXPECT_TRUE(exited.TimedWait(base::TimeDelta::FromSeconds(30)));
}

TEST(TaskRunnerTest, DedicatedRunnersHaveThreadsOfTheirOwn) {
  StartScheduler();
  base::TaskTraits traits{base::MayBlock()};
  auto a = base::CreateSingleThreadTaskRunnerWithTraits(
      traits, base::SingleThreadTaskRunnerThreadMode::DEDICATED);
  auto b = base::CreateSingleThreadTaskRunnerWithTraits(
      traits, base::SingleThreadTaskRunnerThreadMode::DEDICATED);
  // a blocks until b has run: only possible on two threads.
  WaitableEvent b_ran = MakeEvent();
  WaitableEvent done = MakeEvent();
  a->PostTask(FROM_HERE, [&] {
    // If both runners shared a thread, b's task would be queued behind this one and the wait would
    // time out.
    EXPECT_TRUE(b_ran.TimedWait(base::TimeDelta::FromSeconds(30)));
    done.Signal();
  });
  b->PostTask(FROM_HERE, [&] { b_ran.Signal(); });
  EXPECT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
}

}  // namespace
