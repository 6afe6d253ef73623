// The process end as the platform layer and the helper carry it out. Each
// test ends every task thread of this process, so the file is an executable
// of its own and every test starts the end afresh.

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/process_end.h"
#include "base/task_scheduler.h"
#include "base/thread.h"
#include "base/waitable_event.h"
#include "bus_msg_helper/bus_msg_helper_impl.h"
#include "bus_msg_helper/message_db_listener.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"

namespace {

using zorvane::msg_helper::BusMsgHelperImpl;
using ykbus_test::RecordingListener;

constexpr auto kDeadline = std::chrono::seconds(60);
constexpr auto kPriority = zorvane::ykbus_msg::kBusMsgPriorityNormal;

base::EndDeadline Far() { return std::chrono::steady_clock::now() + kDeadline; }

// A manual event, which a test may wait on or signal any number of times.
std::unique_ptr<base::WaitableEvent> Event() {
  return std::make_unique<base::WaitableEvent>(
      base::WaitableEvent::ResetPolicy::MANUAL,
      base::WaitableEvent::InitialState::NOT_SIGNALED);
}

bool Await(base::WaitableEvent& event) {
  return event.TimedWait(base::TimeDelta::FromSeconds(60));
}

// The helper's module runners need the process's scheduler.
void StartScheduler() {
  static std::once_flag scheduler;
  std::call_once(scheduler, [] {
    base::TaskScheduler::Create("process_end_scheduler_");
    base::SchedulerWorkerPoolParams pool(0, base::TimeDelta::FromSeconds(30));
    base::TaskScheduler::GetInstance()->Start({pool, pool, pool, pool});
  });
}

class ProcessEndTest : public ::testing::Test {
 protected:
  void TearDown() override { base::internal::ResetTaskThreadsEndForTesting(); }
};

// The running task finishes; what waits behind it is destroyed unrun, both
// what is still queued and the rest of the batch the thread has taken, and
// nothing posted later is taken.
TEST_F(ProcessEndTest, RunningTaskFinishesQueuedTasksAreDroppedUnrun) {
  for (const bool in_taken_batch : {false, true}) {
    SCOPED_TRACE(in_taken_batch ? "in the taken batch" : "still queued");
    base::internal::ResetTaskThreadsEndForTesting();
    base::Thread thread("end_queue_thread");
    ASSERT_TRUE(thread.Start());
    auto runner = thread.task_runner();
    auto entered = Event();
    auto release = Event();
    bool finished = false;
    auto token = std::make_shared<int>(0);
    int queued_runs = 0;
    auto blocking = [&] {
      entered->Signal();
      Await(*release);
      finished = true;
    };
    auto post_queued = [&] {
      for (int i = 0; i < 3; ++i)
        runner->PostTask(FROM_HERE, [&queued_runs, token] { ++queued_runs; });
    };
    if (in_taken_batch) {
      // Posted from the thread itself, all four are taken at once.
      runner->PostTask(FROM_HERE, [&] {
        runner->PostTask(FROM_HERE, blocking);
        post_queued();
      });
    } else {
      runner->PostTask(FROM_HERE, blocking);
    }
    ASSERT_TRUE(Await(*entered));
    if (!in_taken_batch)
      post_queued();
    ASSERT_EQ(token.use_count(), 4);

    base::AbandonTaskThreads();
    EXPECT_TRUE(base::TaskThreadsAbandoned());
    if (!in_taken_batch) {
      EXPECT_EQ(token.use_count(), 1) << "queued tasks are destroyed at once";
      EXPECT_EQ(base::DroppedTaskCount(), 3u);
    }
    EXPECT_FALSE(runner->PostTask(FROM_HERE, [&queued_runs] { ++queued_runs; }));

    release->Signal();
    EXPECT_TRUE(thread.StopBefore(Far()));
    EXPECT_TRUE(finished);
    EXPECT_EQ(queued_runs, 0);
    EXPECT_EQ(token.use_count(), 1);
    EXPECT_EQ(base::DroppedTaskCount(), 4u) << "three queued, one refused";
    EXPECT_FALSE(thread.IsRunning());
  }
}

// The wait gives up at its deadline on a thread that stays in its task,
// and never waits for the thread it is called on.
TEST_F(ProcessEndTest, WaitIsBoundedAndSkipsTheCallingThread) {
  base::Thread blocked("end_blocked_thread");
  base::Thread caller("end_caller_thread");
  ASSERT_TRUE(blocked.Start());
  ASSERT_TRUE(caller.Start());
  auto entered = Event();
  auto release = Event();
  auto go = Event();
  auto caller_entered = Event();
  std::promise<size_t> left_seen_inside;
  blocked.task_runner()->PostTask(FROM_HERE, [&] {
    entered->Signal();
    Await(*release);
  });
  caller.task_runner()->PostTask(FROM_HERE, [&] {
    caller_entered->Signal();
    Await(*go);
    left_seen_inside.set_value(base::WaitForTaskThreads(Far()));
  });
  ASSERT_TRUE(Await(*entered));
  ASSERT_TRUE(Await(*caller_entered));

  base::AbandonTaskThreads();
  const auto soon = std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
  EXPECT_EQ(base::WaitForTaskThreads(soon), 2u);
  EXPECT_FALSE(blocked.StopBefore(soon));
  EXPECT_TRUE(blocked.IsRunning());

  release->Signal();
  blocked.Stop();  // a stop after a failed one still waits for it
  go->Signal();
  std::future<size_t> inside = left_seen_inside.get_future();
  ASSERT_EQ(inside.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the wait inside a task waited for its own thread";
  EXPECT_EQ(inside.get(), 0u);
  EXPECT_EQ(base::WaitForTaskThreads(Far()), 0u);
  EXPECT_TRUE(caller.StopBefore(Far()));
}

// A join that times out detaches the thread, so that it is reaped when it
// ends; a later Stop() waits for its task without joining it.
TEST_F(ProcessEndTest, ThreadLeftInItsTaskIsDetached) {
  base::Thread stuck("end_stuck_thread");
  ASSERT_TRUE(stuck.Start());
  auto entered = Event();
  auto release = Event();
  pthread_t handle{};
  std::atomic<bool> finished{false};
  stuck.task_runner()->PostTask(FROM_HERE, [&] {
    handle = pthread_self();
    entered->Signal();
    Await(*release);
    finished = true;
  });
  ASSERT_TRUE(Await(*entered));

  EXPECT_FALSE(stuck.StopBefore(std::chrono::steady_clock::now()));
  EXPECT_TRUE(stuck.IsRunning());
  pthread_attr_t attributes;
  ASSERT_EQ(pthread_getattr_np(handle, &attributes), 0);  // still in its task
  int state = PTHREAD_CREATE_JOINABLE;
  EXPECT_EQ(pthread_attr_getdetachstate(&attributes, &state), 0);
  pthread_attr_destroy(&attributes);
  EXPECT_EQ(state, PTHREAD_CREATE_DETACHED);
  EXPECT_FALSE(stuck.StopBefore(std::chrono::steady_clock::now()));

  release->Signal();
  EXPECT_TRUE(stuck.StopBefore(Far()));  // waited for, not joined again
  EXPECT_TRUE(finished);
  EXPECT_FALSE(stuck.IsRunning());
  stuck.Stop();  // not running: left alone
}

// A thread that starts once the end has begun takes no task at all.
TEST_F(ProcessEndTest, ThreadStartedAfterTheEndRunsNothing) {
  base::AbandonTaskThreads();
  base::Thread late("end_late_thread");
  ASSERT_TRUE(late.Start());
  bool ran = false;
  late.task_runner()->PostTask(FROM_HERE, [&ran] { ran = true; });
  EXPECT_TRUE(late.StopBefore(Far()));
  EXPECT_FALSE(ran);
}

// A listener that blocks in its call, a request waiting for an answer that
// never comes, and messages queued behind the blocked call: the helper's
// end returns at its deadline, the waiting request returns -1 at once, and
// nothing queued reaches a listener.
TEST_F(ProcessEndTest, HelperEndWakesWaitsAndDropsWhatIsQueued) {
  StartScheduler();
  auto helper = std::make_unique<BusMsgHelperImpl>();
  ASSERT_TRUE(helper->Init({"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796"}));
  auto entered = Event();
  auto release = Event();
  RecordingListener listener;
  listener.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) {
    entered->Signal();
    Await(*release);
  };
  ASSERT_TRUE(helper->SubscribeMsg("end.blocked", &listener, "end_module"));
  auto publish = [&](int i) {
    std::string id;
    return helper->PubMessage("end.blocked", std::to_string(i), "end_peer", &id,
                              kPriority, "end_module");
  };
  ASSERT_TRUE(publish(0));
  ASSERT_TRUE(Await(*entered));
  // Wherever these are on their way when the end comes, each is dropped.
  constexpr int kQueued = 5;
  for (int i = 1; i <= kQueued; ++i)
    ASSERT_TRUE(publish(i));

  // The answerer has the request and never answers: only the end can wake
  // its waiter. Ending any earlier would fail the request before it is sent.
  auto request_arrived = Event();
  RecordingListener answerer;
  answerer.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) {
    request_arrived->Signal();
  };
  ASSERT_TRUE(helper->SubscribeMsg("end.nobody.answers", &answerer, "end_answerer"));
  std::promise<int> waited;
  std::thread requester([&] {
    std::string response;
    waited.set_value(helper->PubRequestAndWaitResponse(
        "end.nobody.answers", "", "end_requester", &response, 120000, kPriority,
        "end_answerer"));
  });
  ASSERT_TRUE(Await(*request_arrived));
  ASSERT_EQ(helper->WaitItemCountForTesting(), 1u);

  const auto bound = std::chrono::steady_clock::now() + std::chrono::milliseconds(200);
  const size_t dropped = helper->StopAtProcessEnd(bound);
  EXPECT_GE(std::chrono::steady_clock::now(), bound) << "the blocked call holds it";
  EXPECT_GE(dropped, static_cast<size_t>(kQueued));
  std::future<int> result = waited.get_future();
  ASSERT_EQ(result.wait_for(std::chrono::seconds(30)), std::future_status::ready)
      << "the waiting request was not woken";
  EXPECT_EQ(result.get(), -1);
  requester.join();

  release->Signal();
  EXPECT_EQ(base::WaitForTaskThreads(Far()), 0u);
  EXPECT_EQ(listener.Count(), 1u) << "only the call that was running";
  EXPECT_FALSE(publish(kQueued + 1));
  helper.reset();
}

class DbListener : public RecordingListener, public MessageDbListener {
 public:
  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override { saved += items.size(); }
  std::atomic<size_t> saved{0};
};

// A backlog of saves drains in one fire-thread task: the end stops it between
// saves, and counts every save it left, gathered or still queued.
TEST_F(ProcessEndTest, MessageDbDrainStopsAtTheEndAndCountsWhatItLeft) {
  StartScheduler();
  constexpr size_t kSaves = 50000;  // a drain of some 0.4 s unsanitised
  ykbus_test::LogCapture capture(600);
  std::atomic<size_t> queued{0};
  auto all_queued = Event();
  auto drain_started = Event();
  const std::string drain_line = "start deliver message db bus msg,msg db task size is " +
                                 std::to_string(kSaves);
  capture.SetOnRecord([&](int, const std::string& text) {
    if (text.find("msg db.chatmsg.save executed started") != std::string::npos &&
        ++queued == kSaves)
      all_queued->Signal();
    if (text.find(drain_line) != std::string::npos)
      drain_started->Signal();
  });
  auto helper = std::make_unique<BusMsgHelperImpl>();
  ASSERT_TRUE(helper->Init({"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796"}));
  auto entered = Event();
  auto release = Event();
  DbListener listener;
  listener.before_record = [&](const zorvane::msg_helper::FiredBusMsg&) {
    entered->Signal();
    Await(*release);
  };
  const std::string db = "module_message_db";
  ASSERT_TRUE(helper->SubscribeMsg("end.db.hold", &listener, db));
  ASSERT_TRUE(helper->SubscribeMsg("db.chatmsg.save", &listener, db));
  std::string id;
  ASSERT_TRUE(helper->PubMessage("end.db.hold", "", "end_peer", &id, kPriority, db));
  ASSERT_TRUE(Await(*entered));
  // Queued behind the held call, they drain together once it returns.
  for (size_t i = 0; i < kSaves; ++i) {
    id.clear();
    ASSERT_TRUE(helper->PubMessage("db.chatmsg.save",
                                   "{\"uuid\":\"u" + std::to_string(i) + "\",\"state\":0}", "end_peer",
                                   &id, kPriority, db));
  }
  ASSERT_TRUE(Await(*all_queued));
  release->Signal();
  ASSERT_TRUE(Await(*drain_started));

  const size_t dropped = helper->StopAtProcessEnd(Far());
  EXPECT_EQ(listener.saved.load(), 0u) << "the drain ran to its end";
  EXPECT_GE(dropped, kSaves);
  EXPECT_EQ(base::WaitForTaskThreads(Far()), 0u);
  capture.SetOnRecord(nullptr);
  helper.reset();
}

}  // namespace
