/*
 * Checks the exports in a process where nothing has initialised the library: only the test's own
 * thread runs, and each export called fails with one error record. A test that starts the helper
 * must not run before this one in the same process.
 */
#include <dirent.h>

#include <string>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

namespace {

namespace ex = zorvane::msg_helper_export;
constexpr auto kPriority = static_cast<zorvane::ykbus_msg::BusMsgPriority>(0);

// /proc/self/task has one entry per thread; names starting with a dot are skipped. If it cannot be
// opened the count is 0, which fails the checks for 1.
size_t ThreadCount() {
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Before any initialisation the library runs no thread, and every
// forwarding export refuses with an error record instead of crashing.
TEST(HostUninitialisedTest, ExportsRefuseBeforeInit) {
  EXPECT_EQ(ThreadCount(), 1u);
  ykbus_test::LogCapture capture(700);
  std::string id, response;
  zorvane::msg_helper::BusMsg msg{"t", "c", "f", "", kPriority, "m"};
  EXPECT_FALSE(ex::SubscribeMsg("t", nullptr, "m"));
  EXPECT_FALSE(ex::UnSubscribeMsg("t", nullptr, "m"));
  EXPECT_EQ(ex::PubRequestAndWaitResponse("t", "c", "f", &response, 10, kPriority, "m"), -1);
  EXPECT_EQ(ex::PubRequest("t", "c", "f", &id, kPriority, "m"), -1);
  EXPECT_FALSE(ex::PubResponse("t", "c", "f", "id", kPriority, "m"));
  EXPECT_FALSE(ex::PubMessage("t", "c", "f", &id, kPriority, "m"));
  EXPECT_FALSE(ex::PubRequest2(&msg));
  EXPECT_FALSE(ex::PubMessage2(&msg));
  EXPECT_FALSE(ex::PubResponse2(&msg));
  EXPECT_EQ(capture.Count(300, "called before InitMsgHelper"), 9u);
  // The total equals the error count, so no call logged anything else.
  EXPECT_EQ(capture.Records().size(), 9u);
  EXPECT_EQ(ThreadCount(), 1u);
}

}  // namespace
