/*
 * Serves the wall clock from process-wide atomics in microseconds, while the class takes and
 * returns milliseconds.
 */
#include "tests/support/mock_clock.h"

#include <atomic>

#include "base/time.h"

namespace ykbus_test {
namespace {
std::atomic<int64_t> g_now_us{0};
std::atomic<int64_t> g_step_us{0};
// Returns the value before the step: at 5000 with a step of 1000, reads give 5000, then 6000.
int64_t Now() { return g_now_us.fetch_add(g_step_us.load()); }
}  // namespace

MockClock::MockClock(int64_t start_ms) {
  SetMs(start_ms);
  base::SetWallClockForTesting(&Now);
}

MockClock::~MockClock() {
  base::SetWallClockForTesting(nullptr);
  g_step_us.store(0);
}

void MockClock::SetStepMs(int64_t ms) { g_step_us.store(ms * 1000); }

void MockClock::SetMs(int64_t ms) { g_now_us.store(ms * 1000); }
void MockClock::AdvanceMs(int64_t ms) { g_now_us.fetch_add(ms * 1000); }
int64_t MockClock::NowMs() const { return g_now_us.load() / 1000; }

}  // namespace ykbus_test
