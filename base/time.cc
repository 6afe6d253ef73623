/*
 * Reads the wall clock in microseconds since 1970, through an atomic function pointer that a test
 * can set; while it is null, the system clock answers.
 */
#include "base/time.h"

#include <atomic>
#include <chrono>

namespace base {
namespace {
std::atomic<WallClockForTesting> g_clock{nullptr};
}  // namespace

Time Time::NowFromSystemTime() {
  if (WallClockForTesting clock = g_clock.load(std::memory_order_acquire))
    return Time(clock());
  auto now = std::chrono::system_clock::now().time_since_epoch();
  return Time(std::chrono::duration_cast<std::chrono::microseconds>(now).count());
}

void SetWallClockForTesting(WallClockForTesting clock) {
  g_clock.store(clock, std::memory_order_release);
}

}  // namespace base
