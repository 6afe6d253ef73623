// Responses racing their waits, repeated thousands of times: every response
// ends its wait or reaches the requester's module as kind 2, exactly one of
// the two, whatever the interleaving. A lost or doubled response shows as a
// count; the interleavings themselves are left to the threads.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "tests/host/host_init.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_test::kPriority;
using zorvane::msg_helper::FiredBusMsg;

constexpr unsigned kForever = 120000;  // ms: a wait that only an answer ends

bool Publish(const std::string& type, const std::string& body, const std::string& from,
             const std::string& to) {
  std::string id;
  return ex::PubMessage(type, body, from, &id, kPriority, to);
}

// The requester's module: counts every response that reaches it as kind 2,
// by body, until the message "done" arrives behind them.
class Collector : public zorvane::msg_helper::BusMsgListener {
 public:
  void OnBusMsg(FiredBusMsg msg) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (msg.kind == zorvane::msg_helper::kMessage && msg.content == "done") {
      done_.Signal();
      return;
    }
    if (msg.kind == zorvane::msg_helper::kResponse)
      ++fired_[msg.content];
    else
      ++unexpected_;
  }
  bool WaitDone() { return done_.TimedWait(base::TimeDelta::FromSeconds(120)); }
  std::map<std::string, int> fired() {
    std::lock_guard<std::mutex> hold(mutex_);
    return fired_;
  }
  int unexpected() {
    std::lock_guard<std::mutex> hold(mutex_);
    return unexpected_;
  }

 private:
  std::mutex mutex_;
  std::map<std::string, int> fired_;
  int unexpected_ = 0;
  base::WaitableEvent done_{base::WaitableEvent::ResetPolicy::MANUAL,
                            base::WaitableEvent::InitialState::NOT_SIGNALED};
};

// Publishes answers at their due time from a thread of its own, so that
// many can be due at once without a spinning thread per responder.
class AnswerScheduler {
 public:
  AnswerScheduler() : thread_([this] { Run(); }) {}
  ~AnswerScheduler() {
    {
      std::lock_guard<std::mutex> hold(mutex_);
      stop_ = true;
      changed_.notify_all();
    }
    thread_.join();
  }
  void At(std::chrono::steady_clock::time_point due, std::function<void()> publish) {
    std::lock_guard<std::mutex> hold(mutex_);
    latest_ = std::max(latest_, due);
    queue_.push({due, sequence_++, std::move(publish)});
    changed_.notify_all();
  }
  // Behind everything scheduled so far.
  void Last(std::function<void()> publish) {
    std::lock_guard<std::mutex> hold(mutex_);
    queue_.push({latest_, sequence_++, std::move(publish)});
    changed_.notify_all();
  }

 private:
  struct Item {
    std::chrono::steady_clock::time_point due;
    long sequence;
    std::function<void()> publish;
    bool operator<(const Item& other) const {
      return due != other.due ? due > other.due : sequence > other.sequence;
    }
  };
  void Run() {
    std::unique_lock<std::mutex> hold(mutex_);
    while (!stop_) {
      if (queue_.empty()) {
        changed_.wait(hold);
        continue;
      }
      // A copy: the queue may grow, and move its items, during the wait.
      const auto due = queue_.top().due;
      if (due > std::chrono::steady_clock::now()) {
        changed_.wait_until(hold, due);
        continue;
      }
      std::function<void()> publish = queue_.top().publish;
      queue_.pop();
      hold.unlock();
      publish();
      hold.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::priority_queue<Item> queue_;
  std::chrono::steady_clock::time_point latest_;
  long sequence_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

// Answers each request with "a:" + its body, after the delay in
// microseconds that the body ends with ("label/delay") through the
// scheduler, or at once without one, then also with "b:" when asked.
// "flush" is answered with "done" to its sender, behind every answer.
class Answerer : public zorvane::msg_helper::BusMsgListener {
 public:
  Answerer(std::string module, bool answer_twice, AnswerScheduler* scheduler = nullptr)
      : module_(std::move(module)), answer_twice_(answer_twice), scheduler_(scheduler) {}
  void OnBusMsg(FiredBusMsg msg) override {
    if (msg.kind == zorvane::msg_helper::kMessage && msg.content == "flush") {
      auto done = [module = module_, msg] { Publish(msg.msg_type, "done", module, msg.from); };
      if (scheduler_)
        scheduler_->Last(done);
      else
        done();
      return;
    }
    if (msg.kind != zorvane::msg_helper::kRequest)
      return;
    auto answer = [module = module_, msg](const std::string& prefix) {
      ex::PubResponse(msg.msg_type, prefix + msg.content, module, msg.msg_id, kPriority,
                      msg.from);
    };
    if (!scheduler_) {
      answer("a:");
      if (answer_twice_)
        answer("b:");
      return;
    }
    const long delay_us = std::stol(msg.content.substr(msg.content.rfind('/') + 1));
    scheduler_->At(std::chrono::steady_clock::now() + std::chrono::microseconds(delay_us),
                   [answer] { answer("a:"); });
  }

 private:
  const std::string module_;
  const bool answer_twice_;
  AnswerScheduler* const scheduler_;
};

// Waits that stay registered while a test runs, answered only at its end.
// They make each walk of the wait list long, and with it the moments when
// a waiter that gave up, or a second answer, queues for the list's lock.
class ParkedWaits : public zorvane::msg_helper::BusMsgListener {
 public:
  static constexpr size_t kWaits = 128;

  bool Start() {
    if (!ex::SubscribeMsg("race.parked", this, "race_parked_answer"))
      return false;
    for (size_t i = 0; i < kWaits; ++i)
      threads_.emplace_back([] {
        std::string response;
        ex::PubRequestAndWaitResponse("race.parked", "x", "race_parked_ask", &response,
                                      kForever, kPriority, "race_parked_answer");
      });
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, std::chrono::seconds(120),
                             [&] { return held_.size() == kWaits; });
  }
  void Release() {
    for (const FiredBusMsg& msg : held_)
      ex::PubResponse(msg.msg_type, "", msg.module, msg.msg_id, kPriority, msg.from);
    for (std::thread& thread : threads_)
      thread.join();
    threads_.clear();
    ex::UnSubscribeMsg("race.parked", this, "race_parked_answer");
  }
  ~ParkedWaits() override {
    if (!threads_.empty())
      Release();
  }
  void OnBusMsg(FiredBusMsg msg) override {
    std::lock_guard<std::mutex> hold(mutex_);
    held_.push_back(std::move(msg));
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<FiredBusMsg> held_;
  std::vector<std::thread> threads_;
};

class HostRequestRaceTest : public ::testing::Test {
 protected:
  void SetUp() override { ykbus_test::EnsureHelperStarted(); }
};

// Many requesters of one module with time-outs of 1 to 3 ms, answered about
// when their waiter gives up, while the other waiters keep the wait list
// busy.
TEST_F(HostRequestRaceTest, ResponseAtTheTimeOutEndsTheWaitOrArrivesAsKindTwo) {
  constexpr int kThreads = 64;
  constexpr int kEach = 100;
  const std::string type = "race.edge";
  const std::string ask = "race_edge_ask";
  const std::string answer = "race_edge_answer";
  Collector collector;
  AnswerScheduler scheduler;
  Answerer answerer(answer, false, &scheduler);
  ASSERT_TRUE(ex::SubscribeMsg(type, &collector, ask));
  ASSERT_TRUE(ex::SubscribeMsg(type, &answerer, answer));
  // Per thread: the body each request was sent with, and the answer it
  // returned with (empty after a time-out).
  std::vector<std::vector<std::string>> sent(kThreads, std::vector<std::string>(kEach));
  std::vector<std::vector<std::string>> returned(kThreads,
                                                 std::vector<std::string>(kEach));
  ParkedWaits parked;
  ASSERT_TRUE(parked.Start());
  std::vector<std::thread> requesters;
  for (int t = 0; t < kThreads; ++t)
    requesters.emplace_back([&, t] {
      // Each thread steers its answers onto the edge of its time-out,
      // wherever this machine's latencies put it: later after an answer in
      // time, earlier after a time-out.
      int offset_us = 0;
      for (int i = 0; i < kEach; ++i) {
        const unsigned timeout_ms = 1 + (t + i) % 3;
        const int delay_us = std::max(0, static_cast<int>(timeout_ms) * 1000 + offset_us);
        sent[t][i] = std::to_string(t) + "." + std::to_string(i) + "/" +
                     std::to_string(delay_us);
        std::string response;
        if (ex::PubRequestAndWaitResponse(type, sent[t][i], ask, &response, timeout_ms,
                                          kPriority, answer) == 0) {
          returned[t][i] = response.empty() ? "(empty)" : response;
          offset_us += 20 + i % 7;
        } else {
          offset_us -= 20 + i % 5;
        }
      }
    });
  for (std::thread& t : requesters)
    t.join();
  parked.Release();
  ASSERT_TRUE(Publish(type, "flush", ask, answer));
  ASSERT_TRUE(collector.WaitDone());

  std::map<std::string, int> late = collector.fired();
  int ended_wait = 0, fired = 0, lost = 0, twice = 0, wrong = 0;
  for (int t = 0; t < kThreads; ++t) {
    for (int i = 0; i < kEach; ++i) {
      const std::string body = "a:" + sent[t][i];
      const int times_fired = late.count(body) ? late[body] : 0;
      const bool ended = !returned[t][i].empty();
      wrong += ended && returned[t][i] != body;
      ended_wait += ended;
      fired += times_fired;
      lost += !ended && times_fired == 0;
      twice += (ended && times_fired > 0) || times_fired > 1;
    }
  }
  std::printf("%d responses ended their wait, %d arrived as kind 2\n", ended_wait, fired);
  EXPECT_EQ(lost, 0) << "responses that neither ended a wait nor were fired";
  EXPECT_EQ(twice, 0) << "responses delivered twice";
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(collector.unexpected(), 0);
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &collector, ask));
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &answerer, answer));
}

// The requester's module subscribes a listener while an older request of
// the same type waits: that wait's delegate comes first in every later
// dispatch, ends the newer waits, and the listener behind it must not get
// those answers as well.
TEST_F(HostRequestRaceTest, ResponseThatEndedAWaitReachesNoListenerSubscribedLater) {
  constexpr int kRequests = 2000;
  const std::string type = "race.order";
  const std::string ask = "race_order_ask";
  const std::string answer = "race_order_answer";
  // Answers every request at once but the first, which it holds until
  // "release" comes.
  class Responder : public zorvane::msg_helper::BusMsgListener {
   public:
    void OnBusMsg(FiredBusMsg msg) override {
      if (msg.kind == zorvane::msg_helper::kRequest && msg.content == "first") {
        first_ = msg;
        holding.Signal();
      } else if (msg.kind == zorvane::msg_helper::kRequest) {
        ex::PubResponse(msg.msg_type, "re:" + msg.content, msg.module, msg.msg_id,
                        kPriority, msg.from);
      } else if (msg.content == "release") {
        ex::PubResponse(first_.msg_type, "re:first", msg.module, first_.msg_id, kPriority,
                        first_.from);
        Publish(msg.msg_type, "done", msg.module, first_.from);
      }
    }
    base::WaitableEvent holding{base::WaitableEvent::ResetPolicy::MANUAL,
                                base::WaitableEvent::InitialState::NOT_SIGNALED};

   private:
    FiredBusMsg first_;
  } responder;
  Collector listener;
  ASSERT_TRUE(ex::SubscribeMsg(type, &responder, answer));
  std::string first_response;
  int first_result = -2;
  std::thread first([&] {
    first_result = ex::PubRequestAndWaitResponse(type, "first", ask, &first_response,
                                                 kForever, kPriority, answer);
  });
  ASSERT_TRUE(responder.holding.TimedWait(base::TimeDelta::FromSeconds(120)));
  ASSERT_TRUE(ex::SubscribeMsg(type, &listener, ask));

  int answered = 0;
  for (int i = 0; i < kRequests; ++i) {
    std::string response;
    if (ex::PubRequestAndWaitResponse(type, std::to_string(i), ask, &response, kForever,
                                      kPriority, answer) == 0 &&
        response == "re:" + std::to_string(i))
      ++answered;
  }
  EXPECT_EQ(answered, kRequests);
  ASSERT_TRUE(Publish(type, "release", ask, answer));
  first.join();
  EXPECT_EQ(first_result, 0);
  EXPECT_EQ(first_response, "re:first");
  ASSERT_TRUE(listener.WaitDone());
  const std::map<std::string, int> fired = listener.fired();
  EXPECT_TRUE(fired.empty()) << fired.size() << " answers that ended a wait were fired too";
  EXPECT_EQ(listener.unexpected(), 0);
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &listener, ask));
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &responder, answer));
}

// Two answers to one request, "a" then "b": each stores its body while the
// wait is registered, and the caller gets the last one stored; one that
// comes after the wait has gone arrives as kind 2. So the caller has "b"
// and nothing is fired, or it has "a" and "b" is fired once.
TEST_F(HostRequestRaceTest, SecondAnswerIsStoredOrFiredNeverLost) {
  constexpr int kRequests = 1000;
  const std::string type = "race.twice";
  const std::string ask = "race_twice_ask";
  const std::string answer = "race_twice_answer";
  Collector collector;
  Answerer responder(answer, true);
  ASSERT_TRUE(ex::SubscribeMsg(type, &collector, ask));
  ASSERT_TRUE(ex::SubscribeMsg(type, &responder, answer));
  ParkedWaits parked;
  ASSERT_TRUE(parked.Start());
  std::vector<std::string> returned(kRequests);
  int failed = 0;
  for (int i = 0; i < kRequests; ++i) {
    std::string response;
    if (ex::PubRequestAndWaitResponse(type, std::to_string(i), ask, &response,
                                      kForever, kPriority, answer) != 0)
      ++failed;
    returned[i] = response;
  }
  ASSERT_TRUE(Publish(type, "flush", ask, answer));
  ASSERT_TRUE(collector.WaitDone());
  EXPECT_EQ(failed, 0);
  std::map<std::string, int> fired = collector.fired();
  int kept_last = 0, bad = 0;
  for (int i = 0; i < kRequests; ++i) {
    const std::string body = std::to_string(i);
    const int a = fired.count("a:" + body) ? fired["a:" + body] : 0;
    const int b = fired.count("b:" + body) ? fired["b:" + body] : 0;
    if (returned[i] == "b:" + body && a == 0 && b == 0)
      ++kept_last;
    else if (!(returned[i] == "a:" + body && a == 0 && b == 1))
      ++bad;
  }
  std::printf("%d of %d callers got the second answer\n", kept_last, kRequests);
  EXPECT_EQ(bad, 0);
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &collector, ask));
  ASSERT_TRUE(ex::UnSubscribeMsg(type, &responder, answer));
}

}  // namespace
