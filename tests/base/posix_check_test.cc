/*
 * Checks which pthread results end the process and which are handed back to the caller. PosixCheck
 * dies on the errors tried here, while PosixCheckResources turns EAGAIN and ENOMEM into false.
 * Further tests meet the same split through Lock and Thread: destroying a held lock or asking for
 * a one-byte stack is fatal, while a busy lock or an unobtainable stack gives an ordinary false.
 */
#include "base/posix_check.h"

#include <errno.h>

#include <cstddef>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "base/lock.h"
#include "base/thread.h"

namespace {

class PosixCheckDeathTest : public testing::Test {
 protected:
  // Other tests of this binary leave threads behind; fork only a fresh
  // process.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(PosixCheckDeathTest, AnErrorStopsTheProgramNamingCallAndError) {
  struct Case {
    int error;
    const char* call;
    const char* expected;
  };
  const Case cases[] = {
      {EINVAL, "pthread_mutex_lock", "pthread_mutex_lock failed: .*\\(EINVAL\\) at .*"},
      {EBUSY, "pthread_mutex_destroy",
       "pthread_mutex_destroy failed: .*\\(EBUSY\\) at .*"},
      {EPERM, "pthread_cond_wait", "pthread_cond_wait failed: .*\\(EPERM\\) at .*"},
      {EDEADLK, "pthread_mutex_lock", "pthread_mutex_lock failed: .*\\(EDEADLK\\)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    // EXPECT_DEATH runs the statement in a child process, so the loop survives to try the next
    // case.
    EXPECT_DEATH(base::internal::PosixCheck(c.error, c.call), c.expected);
  }
  // EINVAL is no shortage of resources, so the tolerant variant must die on it too.
  EXPECT_DEATH(base::internal::PosixCheckResources(EINVAL, "pthread_create"),
               "pthread_create failed: .*\\(EINVAL\\)");
}

TEST(PosixCheckTest, SuccessAndWantOfResourcesPassOn) {
  base::internal::PosixCheck(0, "pthread_mutex_lock");
  EXPECT_TRUE(base::internal::PosixCheckResources(0, "pthread_create"));
  EXPECT_FALSE(base::internal::PosixCheckResources(EAGAIN, "pthread_create"));
  EXPECT_FALSE(base::internal::PosixCheckResources(ENOMEM, "pthread_create"));
}

TEST_F(PosixCheckDeathTest, DestroyingAHeldLockStopsTheProgram) {
  // ThreadSanitizer may report the misuse first and end the process itself.
  EXPECT_DEATH(
      {
        auto* lock = new base::Lock;
        lock->Acquire();
        delete lock;
      },
      "pthread_mutex_destroy failed|destroy of a locked mutex");
}

TEST(PosixCheckTest, TryOnAHeldLockIsAnOrdinaryFalse) {
  base::Lock lock;
  lock.Acquire();
  // Starts as true so that the false expected below can come only from Try.
  bool taken = true;
  std::thread other([&] { taken = lock.Try(); });
  other.join();
  EXPECT_FALSE(taken);
  lock.Release();
  // Shows that the refused try left nothing behind: after the release the lock can be taken again.
  ASSERT_TRUE(lock.Try());
  lock.Release();
}

TEST_F(PosixCheckDeathTest, AStackBelowThePlatformMinimumStopsTheProgram) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "ThreadSanitizer's builds add a mebibyte to every stack";
#else
  base::Thread thread("tiny_stack");
  base::Thread::Options options;
  // One byte is under the smallest stack pthreads accept, so setting the size already fails,
  // before a thread is created.
  options.stack_size = 1;
  EXPECT_DEATH(thread.StartWithOptions(options), "pthread_attr_setstacksize failed");
#endif
}

// A thread that cannot get its stack fails its start (the caller reports
// it) and the program goes on.
TEST(PosixCheckTest, AThreadWithoutResourcesFailsItsStart) {
  base::Thread thread("huge_stack");
  base::Thread::Options options;
  options.stack_size = size_t{1} << 50;  // beyond any user address space
  EXPECT_FALSE(thread.StartWithOptions(options));
  EXPECT_FALSE(thread.IsRunning());
  // A failed start must leave the object reusable; this one asks for no special stack size.
  EXPECT_TRUE(thread.Start());
}

}  // namespace
