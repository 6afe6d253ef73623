/*
 * Adapts a thread's spin window to how its waits end and caps concurrent spinners with one
 * process-wide counter. SpinWait::Spin() takes a slot and reports a catch; after a miss, Parked()
 * hands AfterPark() the whole wait, spin included. Relaxed ordering suffices because the counter
 * guards no other data.
 */
#include "base/spin_wait.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>

namespace base::internal {
namespace {

std::atomic<int> g_spinners{0};

int CountUsableCpus() {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  if (sched_getaffinity(0, sizeof cpus, &cpus) == 0 && CPU_COUNT(&cpus) > 0)
    return CPU_COUNT(&cpus);
  return static_cast<int>(std::max(1L, sysconf(_SC_NPROCESSORS_ONLN)));
}

using std::chrono::nanoseconds;

nanoseconds Widened(nanoseconds window) {
  const nanoseconds first = kFirstSpinWindow;
  const nanoseconds most = kMaxSpinWindow;
  // Doubling zero gives zero; the lower bound is what restarts spinning, at 25 us.
  return std::min(std::max(window * 2, first), most);
}

nanoseconds Halved(nanoseconds window) {
  window /= 2;
  // Halving from 200 us gives 100, 50, 25, then zero, since 12.5 is below the first window.
  return window < nanoseconds(kFirstSpinWindow) ? nanoseconds(0) : window;
}

}  // namespace

SpinHistory AfterCaughtSpin(SpinHistory history) { return {Widened(history.window), 0}; }

SpinHistory AfterPark(SpinHistory history, nanoseconds waited) {
  if (waited <= kMaxSpinWindow)
    return {Widened(history.window), history.missed};
  if (waited > kColdStreamWait)
    return {Halved(history.window), 0};
  // The count is kept, so further waits of this length go on halving until a caught spin or a
  // longer wait clears it.
  if (history.missed >= kMaxMissedSpins)
    return {Halved(history.window), history.missed};
  const bool missed = history.window == kMaxSpinWindow;
  return {Widened(history.window), history.missed + (missed ? 1 : 0)};
}

int SpinSlotLimit() {
  static const int limit = std::max(1, CountUsableCpus() / 2);
  return limit;
}

bool TakeSpinSlot() {
  const int limit = SpinSlotLimit();
  int spinning = g_spinners.load(std::memory_order_relaxed);
  // A failed exchange reloads `spinning`, so the limit is tested again before every retry.
  do {
    if (spinning >= limit)
      return false;
  } while (!g_spinners.compare_exchange_weak(spinning, spinning + 1,
                                             std::memory_order_relaxed));
  return true;
}

void ReleaseSpinSlot() { g_spinners.fetch_sub(1, std::memory_order_relaxed); }

void SpinWait::Parked() {
  history_ = AfterPark(history_, std::chrono::nanoseconds(NowNs() - wait_start_ns_));
}

SpinWait& ThisThreadSpinWait() {
  // Constant-initialised and trivially destructible: no guard on each use,
  // and no destructor registered for the thread.
  static thread_local SpinWait wait;
  return wait;
}

}  // namespace base::internal
