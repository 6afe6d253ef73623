#ifndef BASE_TIME_H_
#define BASE_TIME_H_

#include <compare>
#include <cstdint>

// Durations and wall-clock instants, in microseconds. The wall clock can
// be replaced process-wide for tests, so that thresholds measured in
// milliseconds are exact. Any thread may read the clock; replace it only
// while no other thread of the test is running.
namespace base {

class TimeDelta {
 public:
  constexpr TimeDelta() = default;
  static constexpr TimeDelta FromMicroseconds(int64_t us) { return TimeDelta(us); }
  static constexpr TimeDelta FromMilliseconds(int64_t ms) { return TimeDelta(ms * 1000); }
  static constexpr TimeDelta FromSeconds(int64_t s) { return TimeDelta(s * 1000000); }

  constexpr int64_t InMicroseconds() const { return us_; }
  constexpr int64_t InMilliseconds() const { return us_ / 1000; }

  constexpr auto operator<=>(const TimeDelta&) const = default;

 private:
  constexpr explicit TimeDelta(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

class Time {
 public:
  constexpr Time() = default;

  // The wall clock (or its test replacement).
  static Time NowFromSystemTime();
  static Time Now() { return NowFromSystemTime(); }
  static constexpr Time FromJavaTime(int64_t ms_since_epoch) {
    return Time(ms_since_epoch * 1000);
  }

  // Milliseconds since 1970-01-01 UTC.
  constexpr int64_t ToJavaTime() const {
    return us_ >= 0 ? us_ / 1000 : -((-us_ + 999) / 1000);
  }

 private:
  constexpr explicit Time(int64_t us) : us_(us) {}
  int64_t us_ = 0;
};

// Replaces the wall clock with `clock`, which returns microseconds since
// 1970; null restores the system clock.
using WallClockForTesting = int64_t (*)();
void SetWallClockForTesting(WallClockForTesting clock);

}  // namespace base

#endif  // BASE_TIME_H_
