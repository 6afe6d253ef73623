/*
 * Checks the adaptive spin a thread runs before it parks. The first tests hand AfterPark and
 * AfterCaughtSpin a history and compare the one they return, with no real waiting. The later ones
 * drive SpinWait itself: Spin polls a predicate within the window, and Parked, called after a
 * failed Spin, adjusts that window. Spin slots are shared between SpinWait objects and a thread's
 * own window outlives the test, so tests that change either put it back.
 */
#include "base/spin_wait.h"

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using base::internal::AfterCaughtSpin;
using base::internal::AfterPark;
using base::internal::kColdStreamWait;
using base::internal::kFirstSpinWindow;
using base::internal::kMaxMissedSpins;
using base::internal::kMaxSpinWindow;
using base::internal::SpinHistory;
using base::internal::SpinWait;
using std::chrono::microseconds;
using std::chrono::nanoseconds;

// With `missed` left at 0, an expected row that names only a window also demands a cleared miss
// count.
SpinHistory History(microseconds window, int missed = 0) { return {window, missed}; }

TEST(SpinWaitTest, WindowFollowsHowParkedWaitsEnded) {
  const microseconds none(0);
  const microseconds most = kMaxSpinWindow;
  const microseconds cold(300);  // between the window and kColdStreamWait
  const microseconds paced(1000);
  // Keeps 300 us in the middle band: if the constants moved past it, the `cold` rows would test
  // another rule.
  static_assert(microseconds(300) > kMaxSpinWindow && microseconds(300) < kColdStreamWait);
  struct Case {
    SpinHistory before;
    microseconds waited;
    SpinHistory after;
  };
  // Rows read before, waited, after. In the third, 150 us doubles to 300, which is above
  // kMaxSpinWindow, so the cap results. A cold wait adds a miss only once the window is at the
  // cap; with kMaxMissedSpins reached it halves the window and keeps the count, while a paced wait
  // halves it and clears the count.
  const Case cases[] = {
      // Woken soon after parking: a spin would have caught it.
      {History(none), microseconds(40), History(kFirstSpinWindow)},
      {History(kFirstSpinWindow), microseconds(40), History(kFirstSpinWindow * 2)},
      {History(microseconds(150)), microseconds(180), History(most)},
      {History(most, 2), most, History(most, 2)},
      // A stream whose other stages sleep: widen, and count the full spins
      // that missed, then give up on such waits.
      {History(none), cold, History(kFirstSpinWindow)},
      {History(microseconds(100)), cold, History(most)},
      {History(most), cold, History(most, 1)},
      {History(most, kMaxMissedSpins - 1), cold, History(most, kMaxMissedSpins)},
      {History(most, kMaxMissedSpins), cold, History(most / 2, kMaxMissedSpins)},
      {History(kFirstSpinWindow, kMaxMissedSpins), cold, History(none, kMaxMissedSpins)},
      {History(none, kMaxMissedSpins), cold, History(none, kMaxMissedSpins)},
      // Parked longer: paced or idle; spin less, and a stream may probe again.
      {History(most, 1), paced, History(most / 2)},
      {History(microseconds(50), kMaxMissedSpins), paced, History(kFirstSpinWindow)},
      {History(kFirstSpinWindow), paced, History(none)},
      {History(none), microseconds(10000000), History(none)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AfterPark(c.before, c.waited), c.after)
        << "window " << c.before.window.count() << " ns, missed " << c.before.missed
        << ", waited " << c.waited.count() << " us";
  }
  // A caught spin doubles the window up to the cap and forgets earlier misses.
  EXPECT_EQ(AfterCaughtSpin(History(kFirstSpinWindow, 2)), History(kFirstSpinWindow * 2));
  EXPECT_EQ(AfterCaughtSpin(History(most, 1)), History(most));
}

TEST(SpinWaitTest, PacedWaitsEndTheSpinWithinAFewWaits) {
  for (const microseconds gap : {microseconds(1000), microseconds(300)}) {
    SpinHistory history{kMaxSpinWindow, 0};
    int waits = 0;
    // At 300 us the first kMaxMissedSpins waits only count misses at full width, which leaves four
    // for shrinking the window to zero. The limit of 20 ends the loop if it never shrinks.
    while (history.window.count() > 0 && waits < 20) {
      history = AfterPark(history, gap);
      ++waits;
    }
    EXPECT_EQ(history.window.count(), 0) << gap.count() << " us apart";
    EXPECT_LE(waits, kMaxMissedSpins + 4) << gap.count() << " us apart";
  }
}

TEST(SpinWaitTest, NoWindowMeansNoSpin) {
  SpinWait spin;
  int checks = 0;
  EXPECT_FALSE(spin.Spin([&] {
    ++checks;
    return false;
  }));
  // The predicate is asked once even with a zero window, so work that is already there is still
  // caught.
  EXPECT_EQ(checks, 1);
  EXPECT_TRUE(SpinWait().Spin([] { return true; }));
}

TEST(SpinWaitTest, SpinCatchesWorkFromAnotherThreadWithinItsWindow) {
  SpinWait spin;
  spin.set_window_for_testing(std::chrono::seconds(60));
  std::atomic<bool> ready{false};
  std::atomic<bool> spinning{false};
  std::thread producer([&] {
    // Holds the work back until the predicate has been called, so it cannot be ready before the
    // spin begins.
    while (!spinning.load())
      std::this_thread::yield();
    ready.store(true);
  });
  EXPECT_TRUE(spin.Spin([&] {
    spinning.store(true);
    return ready.load();
  }));
  producer.join();
}

TEST(SpinWaitTest, SpinGivesUpAfterItsWindowAndALongParkShrinksIt) {
  SpinWait spin;
  spin.set_window_for_testing(kMaxSpinWindow);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(spin.Spin([] { return false; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, kMaxSpinWindow);
  // The caller parks; its work comes well after any window.
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2)) {
  }
  // About 2 ms have passed since the start, far beyond the 1000 us of the paced rows, so the
  // window halves.
  spin.Parked();
  EXPECT_EQ(spin.window(), nanoseconds(kMaxSpinWindow / 2));
}

TEST(SpinWaitTest, OnlyHalfTheCpusSpinAtOnce) {
  const int limit = base::internal::SpinSlotLimit();
  ASSERT_GE(limit, 1);
  int taken = 0;
  // Tries one slot beyond the limit: with a limit of 4, a fifth success would give 5 and fail the
  // check below, yet the loop still ends.
  while (taken <= limit && base::internal::TakeSpinSlot())
    ++taken;
  EXPECT_EQ(taken, limit);

  // With every slot taken, a thread with a window parks at once.
  SpinWait spin;
  spin.set_window_for_testing(std::chrono::seconds(60));
  int checks = 0;
  EXPECT_FALSE(spin.Spin([&] {
    ++checks;
    return false;
  }));
  EXPECT_EQ(checks, 1);

  // Slots left taken would keep later spins in this process from starting.
  for (int i = 0; i < taken; ++i)
    base::internal::ReleaseSpinSlot();
  EXPECT_TRUE(base::internal::TakeSpinSlot());
  base::internal::ReleaseSpinSlot();
}

TEST(SpinWaitTest, EachThreadHasItsOwnWindow) {
  base::internal::ThisThreadSpinWait().set_window_for_testing(kMaxSpinWindow);
  // Starts at -1 so that the 0 expected below can only come from the other thread.
  nanoseconds other_window{-1};
  std::thread other([&] { other_window = base::internal::ThisThreadSpinWait().window(); });
  other.join();
  EXPECT_EQ(other_window.count(), 0);
  EXPECT_EQ(base::internal::ThisThreadSpinWait().window(), nanoseconds(kMaxSpinWindow));
  base::internal::ThisThreadSpinWait().set_window_for_testing(nanoseconds(0));
}

}  // namespace
