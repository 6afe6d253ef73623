/*
 * Sixteen threads issue blocking requests to four responder modules, and a fixed share is answered
 * only after the wait has timed out. An in-time request is answered directly from the responder's
 * OnBusMsg; a late one becomes a job for LateAnswerer, which waits until the requesting thread has
 * put the body into GaveUp and then publishes the response. With no waiter left, that response
 * goes to the requesting module's subscriber, a Collector for the first four modules. Responders
 * must stay subscribed until the late answers are out, and a marker message then closes each
 * collector's input.
 */
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/stress/stress_support.h"
#include "tests/stress/white_box_helper.h"

// Many threads waiting on requests at once, some answered only after their
// waiter gave up. White-box only to see the helper's wait list at the end;
// every call goes through the helper's host-facing interface.
namespace {

using ykbus_stress::Counter;
using ykbus_stress::Num;
using zorvane::msg_helper::BusMsgHelper;
using zorvane::msg_helper::FiredBusMsg;

constexpr int kThreads = 16;
constexpr int kResponders = 4;
constexpr int kRequesterModules = 8;  // two threads share each
constexpr int kCollectingModules = 4;  // the first four take late answers
constexpr unsigned kInTimeMs = 120000;
constexpr unsigned kLateMs = 10;
const char kType[] = "stress.request";
const auto kPriority = static_cast<zorvane::ykbus_msg::BusMsgPriority>(2);

std::string ResponderModule(int r) { return "stress_answer_" + std::to_string(r); }
std::string RequesterModule(int t) {
  return "stress_ask_" + std::to_string(t % kRequesterModules);
}
// Indexes 7, 32, 57 and so on are late, one in 25: with 2000 requests per thread that is 80 each
// and 1280 over the 16 threads. Requester, responder and final check all call this, so they agree
// without passing a flag.
bool IsLate(long i) { return i % 25 == 7; }

// Requests whose waiter has returned; a late answer waits for its request.
class GaveUp {
 public:
  void Add(const std::string& body) {
    std::lock_guard<std::mutex> hold(mutex_);
    // Bodies are kept for good, so it does not matter whether Add or WaitFor comes first; a
    // notification alone would be lost if nobody waited yet.
    bodies_.insert(body);
    changed_.notify_all();
  }
  bool WaitFor(const std::string& body) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, ykbus_stress::kDeadline,
                             [&] { return bodies_.count(body) > 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::set<std::string> bodies_;
};

// An empty body tells Run to stop; real bodies contain at least a colon. Responder fills the
// fields by position, so their order matters. The answer goes to from, the requester's module, and
// is sent in the name of module, the responder's.
struct LateJob {
  std::string body, msg_id, from, module;
};

// Sends each late answer once its waiter has given up, off the responders'
// runners so that the in-time answers never wait behind it.
class LateAnswerer {
 public:
  LateAnswerer(BusMsgHelper& bus, GaveUp& gave_up) : bus_(bus), gave_up_(gave_up) {
    thread_ = std::thread([this] { Run(); });
  }
  ~LateAnswerer() {
    // The stop job goes behind whatever is queued, so pending answers are still handled before the
    // join.
    Push({});
    thread_.join();
  }
  void Push(LateJob job) {
    std::lock_guard<std::mutex> hold(mutex_);
    jobs_.push_back(std::move(job));
    changed_.notify_all();
  }
  Counter& sent() { return sent_; }
  long failures() { return failures_.Get(); }

 private:
  void Run() {
    while (true) {
      LateJob job;
      {
        std::unique_lock<std::mutex> hold(mutex_);
        changed_.wait(hold, [&] { return !jobs_.empty(); });
        job = std::move(jobs_.front());
        jobs_.pop_front();
      }
      if (job.body.empty())
        return;
      if (!gave_up_.WaitFor(job.body) ||
          !bus_.PubResponse(kType, "late:" + job.body, job.module, job.msg_id, kPriority,
                            job.from))
        failures_.Add();
      // Counts failed jobs too, so a test waiting for a number of jobs gets on to report the
      // failures instead of running into the deadline.
      sent_.Add();
    }
  }

  BusMsgHelper& bus_;
  GaveUp& gave_up_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<LateJob> jobs_;
  Counter sent_, failures_;
  std::thread thread_;
};

class Responder : public zorvane::msg_helper::BusMsgListener {
 public:
  Responder(BusMsgHelper& bus, LateAnswerer& late, int r)
      : bus_(bus), late_(late), module_(ResponderModule(r)) {}
  void OnBusMsg(FiredBusMsg msg) override {
    if (msg.kind != zorvane::msg_helper::kRequest || msg.module != module_) {
      failures_.Add();
      return;
    }
    // The index follows the colon: "3:57" gives 57, which is late.
    const long i = std::stol(msg.content.substr(msg.content.find(':') + 1));
    if (IsLate(i))
      late_.Push({msg.content, msg.msg_id, msg.from, module_});
    else if (!bus_.PubResponse(kType, "re:" + msg.content, module_, msg.msg_id, kPriority,
                               msg.from))
      failures_.Add();
  }
  long failures() { return failures_.Get(); }

 private:
  BusMsgHelper& bus_;
  LateAnswerer& late_;
  const std::string module_;
  Counter failures_;
};

// Subscribed to the request type under a requesting module: gets the
// answers that came after their waiter had gone, as ordinary responses.
class Collector : public zorvane::msg_helper::BusMsgListener {
 public:
  void OnBusMsg(FiredBusMsg msg) override {
    std::lock_guard<std::mutex> hold(mutex_);
    if (msg.kind == zorvane::msg_helper::kResponse)
      ++late_[msg.content];
    else
      markers_.Add();
  }
  std::map<std::string, int> late() {
    std::lock_guard<std::mutex> hold(mutex_);
    return late_;
  }
  Counter& markers() { return markers_; }

 private:
  std::mutex mutex_;
  std::map<std::string, int> late_;
  Counter markers_;
};

TEST(StressRequestTest, WaitersGetTheirOwnAnswersAndLateOnesTimeOut) {
  auto helper = ykbus_stress::StartHelper();
  ASSERT_TRUE(helper);
  BusMsgHelper& bus = *helper;
  const long requests = ykbus_stress::Scaled(2000);
  GaveUp gave_up;
  Collector collectors[kCollectingModules];
  for (int u = 0; u < kCollectingModules; ++u)
    ASSERT_TRUE(bus.SubscribeMsg(kType, &collectors[u], RequesterModule(u)));
  {
    LateAnswerer late(bus, gave_up);
    std::vector<std::unique_ptr<Responder>> responders;
    for (int r = 0; r < kResponders; ++r) {
      responders.push_back(std::make_unique<Responder>(bus, late, r));
      ASSERT_TRUE(bus.SubscribeMsg(kType, responders.back().get(), ResponderModule(r)));
    }

    // One per thread, so the request loop needs no lock; they are summed after the joins. The
    // shortest time-out starts at the long limit so that a real one replaces it.
    struct Tally {
      long answered = 0, timed_out = 0, wrong = 0;
      std::chrono::milliseconds slowest_answer{0}, shortest_time_out{kInTimeMs};
    };
    std::vector<Tally> tallies(kThreads);
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        Tally& tally = tallies[t];
        for (long i = 0; i < requests; ++i) {
          const std::string body = std::to_string(t) + ":" + std::to_string(i);
          std::string response = "untouched";
          const auto sent = std::chrono::steady_clock::now();
          const int result = bus.PubRequestAndWaitResponse(
              kType, body, RequesterModule(t), &response, IsLate(i) ? kLateMs : kInTimeMs,
              kPriority, ResponderModule(static_cast<int>((t + i) % kResponders)));
          const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
              std::chrono::steady_clock::now() - sent);
          if (IsLate(i)) {
            // A timed-out wait must return -1, leave the string alone and last at least 10 ms. The
            // time is cut to whole milliseconds, so 10.9 ms passes as 10 and 9.9 ms fails as 9.
            tally.wrong += result != -1 || response != "untouched" ||
                           took < std::chrono::milliseconds(kLateMs);
            ++tally.timed_out;
            tally.shortest_time_out = std::min(tally.shortest_time_out, took);
            // Only after the call has returned: announced earlier, the answer could still reach
            // the waiter in time.
            gave_up.Add(body);
          } else {
            tally.wrong += result != 0 || response != "re:" + body;
            ++tally.answered;
            tally.slowest_answer = std::max(tally.slowest_answer, took);
          }
        }
      });
    }
    for (auto& thread : threads)
      thread.join();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    Tally total;
    for (const Tally& tally : tallies) {
      total.answered += tally.answered;
      total.timed_out += tally.timed_out;
      total.wrong += tally.wrong;
      total.slowest_answer = std::max(total.slowest_answer, tally.slowest_answer);
      total.shortest_time_out = std::min(total.shortest_time_out, tally.shortest_time_out);
    }
    EXPECT_EQ(total.wrong, 0);
    EXPECT_EQ(helper->WaitItemCountForTesting(), 0u);
    // A responder may handle a late request well after its waiter left. Waiting until all of them
    // are answered keeps the responders subscribed until the last one has come through.
    ASSERT_TRUE(late.sent().WaitFor(total.timed_out));
    EXPECT_EQ(late.failures(), 0);
    for (auto& responder : responders)
      EXPECT_EQ(responder->failures(), 0);
    ykbus_stress::Figure("request: ", Num(kThreads), " threads, ",
                         Num(total.answered + total.timed_out), " requests, ",
                         Num(total.answered), " answered in time (slowest ",
                         Num(total.slowest_answer.count()), " ms), ", Num(total.timed_out),
                         " timed out after ", Num(kLateMs), " ms or more (shortest ",
                         Num(total.shortest_time_out.count()), " ms), in ",
                         std::to_string(seconds), " s");
    for (int r = 0; r < kResponders; ++r)
      ASSERT_TRUE(bus.UnSubscribeMsg(kType, responders[r].get(), ResponderModule(r)));
  }

  // A marker behind every late answer: once it is in, they all are.
  for (int u = 0; u < kCollectingModules; ++u) {
    std::string id;
    ASSERT_TRUE(bus.PubMessage(kType, "marker", "stress_end", &id, kPriority,
                               RequesterModule(u)));
    ASSERT_TRUE(collectors[u].markers().WaitFor(1));
    std::map<std::string, int> expected;
    // Threads u and u + 8 share this module: for u = 1 those are 1 and 9, with 160 late answers at
    // 2000 requests each. The maps must be equal, so a missing answer, a repeated one or an
    // in-time answer delivered here fails the test.
    for (int t = u; t < kThreads; t += kRequesterModules) {
      for (long i = 0; i < requests; ++i) {
        if (IsLate(i))
          expected["late:" + std::to_string(t) + ":" + std::to_string(i)] = 1;
      }
    }
    EXPECT_EQ(collectors[u].late(), expected) << RequesterModule(u);
    ASSERT_TRUE(bus.UnSubscribeMsg(kType, &collectors[u], RequesterModule(u)));
  }
  EXPECT_EQ(helper->WaitItemCountForTesting(), 0u);
  // The helper goes while the collectors still exist; left to the end of the scope it would go
  // after them, as it was declared first.
  helper.reset();
}

}  // namespace
