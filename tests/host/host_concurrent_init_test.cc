#include <dirent.h>
#include <spawn.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <latch>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_init.h"
#include "tests/support/child_process.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

extern char** environ;

// InitMsgHelper from many threads at once acts as the same calls one after
// another: one helper, one bus client, one set of threads. Only a process's
// first initialisation starts anything, so each round is a fresh process.
namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_test::kPriority;
using ykbus_test::LogCapture;
using ykbus_test::LogRecord;

constexpr int kCallers = 8;
constexpr int kRounds = 50;  // this process and kRounds - 1 children
constexpr auto kChildDeadline = std::chrono::seconds(120);
const char kRoundTest[] = "HostConcurrentInitTest.ConcurrentCallsStartOneHelper";

size_t ThreadsNamed(const std::string& name) {
  size_t count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks)) {
      if (entry->d_name[0] == '.')
        continue;
      std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
      std::string comm_name;
      std::getline(comm, comm_name);
      count += comm_name == name;
    }
    closedir(tasks);
  }
  return count;
}

TEST(HostConcurrentInitTest, ConcurrentCallsStartOneHelper) {
  LogCapture capture(700);
  std::latch start(kCallers);
  std::vector<std::thread> callers;
  for (int i = 0; i < kCallers; ++i) {
    callers.emplace_back([&start] {
      start.arrive_and_wait();
      ex::InitMsgHelper(0, 0);
    });
  }
  for (std::thread& caller : callers)
    caller.join();

  // One call started the helper; the others kept it, as repeats do.
  EXPECT_EQ(capture.Count("create thread pool finished"), 1u);
  EXPECT_EQ(capture.Count(400, "msg helper already initialized"), kCallers - 1u);
  EXPECT_EQ(capture.Count("init msg helper failed"), 0u);
  const std::string addr_needle = "bus helper addr for export :";
  std::set<std::string> helpers;
  for (const LogRecord& record : capture.Records()) {
    const size_t at = record.text.find(addr_needle);
    if (at != std::string::npos)
      helpers.insert(record.text.substr(at + addr_needle.size()));
  }
  EXPECT_EQ(helpers.size(), 1u);
  EXPECT_EQ(capture.Count(addr_needle), static_cast<size_t>(kCallers));

  ykbus_test::RecordingListener listener;
  ASSERT_TRUE(ex::SubscribeMsg("init.race", &listener, "init_race"));
  std::string id;
  ASSERT_TRUE(ex::PubMessage("init.race", "hello", "init_sender", &id, kPriority, "*"));
  ASSERT_TRUE(listener.WaitForCount(1));
  EXPECT_EQ(listener.Contents(), std::vector<std::string>{"hello"});
  // Each thread has named itself by the time a message has passed through
  // it; names are cut to 15 characters.
  EXPECT_EQ(ThreadsNamed("bus_client_send"), 1u);
  EXPECT_EQ(ThreadsNamed("bus_client_recv"), 1u);
  EXPECT_EQ(ThreadsNamed("bus_helper_fire"), 1u);
  ASSERT_TRUE(ex::UnSubscribeMsg("init.race", &listener, "init_race"));
}

// The other rounds: the test above, each in a process of its own.
TEST(HostConcurrentInitTest, EveryFreshProcessStartsOneHelper) {
  char self[PATH_MAX] = {};
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof(self) - 1), 0);
  const std::string filter = std::string("--gtest_filter=") + kRoundTest;
  for (int round = 1; round < kRounds; ++round) {
    char* argv[] = {self, const_cast<char*>(filter.c_str()),
                    const_cast<char*>("--gtest_brief=1"), nullptr};
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, self, nullptr, nullptr, argv, environ), 0);
    const int status = ykbus_test::WaitForChild(pid, kChildDeadline);
    ASSERT_TRUE(ykbus_test::EndedWithZero(status))
        << "round " << round << " ended with wait status " << status;
  }
}

}  // namespace
