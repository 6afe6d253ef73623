#ifndef TESTS_SUPPORT_MOCK_CLOCK_H_
#define TESTS_SUPPORT_MOCK_CLOCK_H_

#include <cstdint>

// Replaces the library's wall clock while alive; the time moves only when
// the test moves it, or by a fixed step per read. Any thread may read it.
namespace ykbus_test {

class MockClock {
 public:
  explicit MockClock(int64_t start_ms = 1'700'000'000'000);
  ~MockClock();
  MockClock(const MockClock&) = delete;
  MockClock& operator=(const MockClock&) = delete;

  void SetMs(int64_t ms);
  void AdvanceMs(int64_t ms);
  int64_t NowMs() const;
  // Every later read returns the time and then moves it by `ms`.
  void SetStepMs(int64_t ms);
};

}  // namespace ykbus_test

#endif  // TESTS_SUPPORT_MOCK_CLOCK_H_
