/*
 * Exercises a thread's life through its public calls: start, post through the task runner, stop,
 * and the refusals around them. Tasks write plain locals of the test, which reads them only after
 * an event or Stop has shown that the writing task ran. Timed waits turn a lost task into a
 * failure instead of a hang.
 */
#include "base/thread.h"

#include <signal.h>

#include <atomic>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"

namespace {

using base::WaitableEvent;

TEST(ThreadTest, RunsTasksInPostingOrderOnItsOwnThread) {
  base::Thread thread("order_thread");
  ASSERT_TRUE(thread.Start());
  std::vector<int> seen;
  std::thread::id runner_id;
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  auto runner = thread.task_runner();
  for (int i = 0; i < 1000; ++i)
    ASSERT_TRUE(runner->PostTask(FROM_HERE, [&seen, i] { seen.push_back(i); }));
  // Posted last from the same thread, so its signal also means the 1000 tasks before it have run.
  runner->PostTask(FROM_HERE, [&] {
    runner_id = std::this_thread::get_id();
    done.Signal();
  });
  ASSERT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
  EXPECT_NE(runner_id, std::this_thread::get_id());
  thread.Stop();
  ASSERT_EQ(seen.size(), 1000u);
  for (int i = 0; i < 1000; ++i)
    EXPECT_EQ(seen[i], i);
}

TEST(ThreadTest, StopRunsPostedTasksThenRefusesPosts) {
  base::Thread thread("stop_thread");
  ASSERT_TRUE(thread.Start());
  auto runner = thread.task_runner();
  WaitableEvent release(WaitableEvent::ResetPolicy::AUTOMATIC,
                        WaitableEvent::InitialState::NOT_SIGNALED);
  std::atomic<int> ran{0};
  // Holds the thread so that the 50 tasks below pile up behind it; with this one they make the 51
  // counted at the end.
  runner->PostTask(FROM_HERE, [&] { release.Wait(); ++ran; });
  for (int i = 0; i < 50; ++i)
    runner->PostTask(FROM_HERE, [&] { ++ran; });
  // Stop gets a thread of its own because it waits for a task that only this thread releases. If
  // the signal comes before that task waits, the event stays signaled and the wait returns at
  // once.
  std::thread stopper([&] { thread.Stop(); });
  // Stop must wait for the blocked task and everything queued behind it.
  release.Signal();
  stopper.join();
  EXPECT_EQ(ran.load(), 51);
  EXPECT_FALSE(thread.IsRunning());
  EXPECT_EQ(thread.task_runner(), nullptr);
  // A runner kept from before Stop can still be called, but its posts return false.
  EXPECT_FALSE(runner->PostTask(FROM_HERE, [] {}));
  thread.Stop();  // not running: left alone
}

TEST(ThreadTest, StartFailureLeavesNoRunner) {
  // The hook picks threads by name and stays installed while both start, so `fine` shows that
  // other names are unaffected. It is shared by all threads, hence the reset before later tests.
  base::Thread::SetStartFailureForTesting(
      [](const std::string& name) { return name == "doomed_thread"; });
  base::Thread doomed("doomed_thread");
  base::Thread fine("fine_thread");
  EXPECT_FALSE(doomed.Start());
  EXPECT_EQ(doomed.task_runner(), nullptr);
  EXPECT_TRUE(fine.Start());
  base::Thread::SetStartFailureForTesting(nullptr);
  doomed.Stop();
}

TEST(ThreadTest, CustomStackSizeStarts) {
  base::Thread thread("stack_thread");
  base::Thread::Options options;
  options.message_loop_type = base::MessageLoop::TYPE_UI;
  options.stack_size = 1 << 20;
  ASSERT_TRUE(thread.StartWithOptions(options));
  // The refused second start must leave the first thread working, which the task posted below
  // confirms.
  EXPECT_FALSE(thread.StartWithOptions(options));  // already running
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  thread.task_runner()->PostTask(FROM_HERE, [&] { done.Signal(); });
  EXPECT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
}

// The host's signals stay with the host's threads: ours block the
// asynchronous ones, and starting one leaves the caller's mask as it was.
TEST(ThreadTest, StartedThreadBlocksAsynchronousSignalsOnly) {
  sigset_t before;
  // With a null set, pthread_sigmask changes nothing and only reports the current mask.
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &before), 0);
  base::Thread thread("signal_thread");
  ASSERT_TRUE(thread.Start());
  sigset_t after;
  ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &after), 0);
  for (int signal = 1; signal < SIGRTMIN; ++signal)
    EXPECT_EQ(sigismember(&after, signal), sigismember(&before, signal)) << signal;

  sigset_t inside;
  sigemptyset(&inside);
  WaitableEvent done(WaitableEvent::ResetPolicy::AUTOMATIC,
                     WaitableEvent::InitialState::NOT_SIGNALED);
  // A signal mask belongs to one thread, so it has to be read inside a task.
  thread.task_runner()->PostTask(FROM_HERE, [&] {
    pthread_sigmask(SIG_BLOCK, nullptr, &inside);
    done.Signal();
  });
  ASSERT_TRUE(done.TimedWait(base::TimeDelta::FromSeconds(30)));
  thread.Stop();
  for (int signal : {SIGTERM, SIGINT, SIGUSR1, SIGHUP, SIGCHLD})
    EXPECT_EQ(sigismember(&inside, signal), 1) << signal;
  // A fault signal raised by the thread's own code while blocked would end the process without
  // reaching the host's handler.
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT})
    EXPECT_EQ(sigismember(&inside, signal), 0) << signal;
}

}  // namespace
