#include <string>

#include <gtest/gtest.h>

#include "base/thread.h"
#include "tests/stress/white_box_helper.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"

// Resource exhaustion: a module whose runner thread cannot start. Its
// subscription must fail, and messages for it must not crash the fire
// thread.
namespace {

const auto kPriority = static_cast<zorvane::ykbus_msg::BusMsgPriority>(0);

TEST(RunnerStartFailureTest, SubscriptionFailsAndNothingCrashes) {
  auto helper = ykbus_stress::StartHelper();
  ASSERT_TRUE(helper);
  ykbus_test::RecordingListener doomed, bystander;
  ASSERT_TRUE(helper->SubscribeMsg("runner.fail", &bystander, "runner_ok"));
  {
    ykbus_test::LogCapture capture(300);
    base::Thread::SetStartFailureForTesting([](const std::string& name) {
      return name.find("single_") != std::string::npos;
    });
    EXPECT_FALSE(helper->SubscribeMsg("runner.fail", &doomed, "runner_doomed"));
    base::Thread::SetStartFailureForTesting(nullptr);
    EXPECT_EQ(capture.Count(300, "subscribe msg failed"), 1u);
  }
  std::string id;
  ASSERT_TRUE(helper->PubMessage("runner.fail", "lost", "t", &id, kPriority,
                                 "runner_doomed|runner_ok"));
  ASSERT_TRUE(bystander.WaitForCount(1));
  EXPECT_EQ(doomed.Count(), 0u);

  // Once threads start again, the module subscribes as usual.
  ASSERT_TRUE(helper->SubscribeMsg("runner.fail", &doomed, "runner_doomed"));
  ASSERT_TRUE(helper->PubMessage("runner.fail", "found", "t", &id, kPriority, "runner_doomed"));
  ASSERT_TRUE(doomed.WaitForCount(1));
  EXPECT_EQ(doomed.Contents(), std::vector<std::string>{"found"});
  ASSERT_TRUE(helper->UnSubscribeMsg("runner.fail", &doomed, "runner_doomed"));
  ASSERT_TRUE(helper->UnSubscribeMsg("runner.fail", &bystander, "runner_ok"));
  helper.reset();
}

}  // namespace
