#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_init.h"
#include "tests/stress/stress_support.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// A million messages through the exports: resident memory after them is
// within a small bound of its level after the first hundred thousand. Run
// in the AddressSanitizer build, whose leak check at exit must be clean.
#if defined(__SANITIZE_ADDRESS__)
// A small quarantine, so that freed memory is reused instead of held.
extern "C" __attribute__((visibility("default"))) const char* __asan_default_options() {
  return "quarantine_size_mb=8";
}
#endif

namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_stress::Counter;
using ykbus_stress::CountingListener;
using ykbus_stress::Num;

constexpr long kWindow = 2000;
constexpr long kAllowedGrowth = 8L << 20;
const char kType[] = "stress.memory";

TEST(StressMemoryTest, ResidentMemoryStaysFlat) {
  ykbus_test::EnsureHelperStarted();
  const long messages = ykbus_stress::Scaled(1000000);
  const long warm_up = messages / 10;
  CountingListener a, b;
  ASSERT_TRUE(ex::SubscribeMsg(kType, &a, "stress_mem_a"));
  ASSERT_TRUE(ex::SubscribeMsg(kType, &b, "stress_mem_b"));
  const std::string body(200, 'm');
  std::vector<long> readings;  // after each tenth, once delivered
  long failures = 0;
  const auto start = std::chrono::steady_clock::now();
  for (long i = 1; i <= messages; ++i) {
    // Fresh identifiers, both record forms, both destinations kinds.
    if (i % 2) {
      std::string id;
      failures += !ex::PubMessage(kType, body, "stress_mem", &id, ykbus_test::kPriority,
                                  "stress_mem_a|stress_mem_b");
    } else {
      zorvane::msg_helper::BusMsg record{kType, body, "stress_mem", "", ykbus_test::kPriority,
                                         "*"};
      failures += !ex::PubMessage2(&record);
    }
    if (i % kWindow == 0 || i % warm_up == 0) {
      ASSERT_TRUE(a.calls().WaitFor(i) && b.calls().WaitFor(i)) << i;
    }
    if (i % warm_up == 0)  // nothing in flight
      readings.push_back(ykbus_stress::ResidentBytes());
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(a.calls().WaitFor(messages) && b.calls().WaitFor(messages));
  EXPECT_EQ(failures, 0);
  ASSERT_GE(readings.size(), 2u);
  const long growth = readings.back() - readings.front();
  EXPECT_LT(growth, kAllowedGrowth) << "after " << warm_up << ": " << readings.front()
                                    << " bytes, at the end: " << readings.back();
  std::string line;
  for (long reading : readings)
    line += " " + Num(reading >> 10);
  ykbus_stress::Figure("memory: ", Num(messages), " messages, ", Num(2 * messages),
                       " deliveries, in ", std::to_string(seconds),
                       " s; resident KiB after each tenth:", line, "; growth after the first ",
                       Num(warm_up), ": ", Num(growth >> 10), " KiB");
  ASSERT_TRUE(ex::UnSubscribeMsg(kType, &a, "stress_mem_a"));
  ASSERT_TRUE(ex::UnSubscribeMsg(kType, &b, "stress_mem_b"));
}

}  // namespace
