#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "bus_msg_helper/message_db_listener.h"
#include "tests/host/host_init.h"
#include "tests/stress/stress_support.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Chat saves from several threads, mixed with another type and with bodies
// that do not parse, into the message-db module: each save reaches the
// listener exactly once, batched when it parses and singly when not.
//
// Order: a drain hands over the unparsable saves it met first, then the
// batch, then the message that ended it. So, per publisher, the parsed
// saves with the other messages come in publishing order, and so do the
// unparsable saves with the other messages; an unparsable save may overtake
// parsed ones of its own drain.
namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_stress::Counter;
using ykbus_stress::Num;
using zorvane::msg_helper::FiredBusMsg;

constexpr int kPublishers = 4;
constexpr long kWindow = 1000;
const char kModule[] = "module_message_db";
const char kSave[] = "db.chatmsg.save";
const char kOther[] = "stress.db.other";

enum class Kind { kParsed, kUnparsable, kOther };

// Message i of publisher p: every 50th is of the other type, every 40th
// save does not parse.
Kind KindOf(long i) {
  if (i % 50 == 49)
    return Kind::kOther;
  return i % 40 == 13 ? Kind::kUnparsable : Kind::kParsed;
}

std::string Uuid(int p, long i) { return std::to_string(p) + "-" + std::to_string(i); }

std::string Body(int p, long i) {
  switch (KindOf(i)) {
    case Kind::kParsed:
      return "{\"uuid\":\"" + Uuid(p, i) + "\",\"sender\":\"" + std::to_string(p) +
             "\",\"mid\":" + std::to_string(i) + ",\"state\":1}";
    case Kind::kUnparsable:  // a uuid, but no "state": refused
      return "{\"uuid\":\"" + Uuid(p, i) + "\",\"sender\":\"" + std::to_string(p) +
             "\",\"mid\":" + std::to_string(i) + "}";
    default:
      return std::to_string(p) + " " + std::to_string(i);
  }
}

struct Arrival {
  int p;
  long i;
  Kind how;  // how it came: in a batch, singly as a save, or as the other type
};

class DbListener : public zorvane::msg_helper::BusMsgListener, public MessageDbListener {
 public:
  void OnBusMsg(FiredBusMsg msg) override {
    int p = -1;
    long i = -1;
    Kind how = Kind::kOther;
    if (msg.msg_type == kSave) {
      how = Kind::kUnparsable;
      const size_t sender = msg.content.find("\"sender\":\"");
      const size_t mid = msg.content.find("\"mid\":");
      if (sender != std::string::npos && mid != std::string::npos) {
        p = std::stoi(msg.content.substr(sender + 10));
        i = std::stol(msg.content.substr(mid + 6));
      }
    } else if (sscanf(msg.content.c_str(), "%d %ld", &p, &i) != 2) {
      p = -1;
    }
    Record({{p, i, how}});
  }
  void OnSaveChatMsgs(std::vector<ChatMsgItem> items) override {
    std::vector<Arrival> arrivals;
    for (const ChatMsgItem& item : items) {
      const bool good = item.uuid == Uuid(std::stoi(item.sender), static_cast<long>(item.mid));
      arrivals.push_back({good ? std::stoi(item.sender) : -1, static_cast<long>(item.mid),
                          Kind::kParsed});
    }
    batches_.Add();
    Record(arrivals);
  }

  std::vector<Arrival> arrivals() {
    std::lock_guard<std::mutex> hold(mutex_);
    return arrivals_;
  }
  Counter& received(int p) { return received_[p]; }
  Counter& batches() { return batches_; }
  size_t threads() {
    std::lock_guard<std::mutex> hold(mutex_);
    return threads_.size();
  }

 private:
  void Record(const std::vector<Arrival>& arrivals) {
    std::lock_guard<std::mutex> hold(mutex_);
    threads_.insert(std::this_thread::get_id());
    for (const Arrival& arrival : arrivals) {
      arrivals_.push_back(arrival);
      if (arrival.p >= 0 && arrival.p < kPublishers)
        received_[arrival.p].Add();
    }
  }

  std::mutex mutex_;
  std::vector<Arrival> arrivals_;
  std::set<std::thread::id> threads_;
  Counter received_[kPublishers];
  Counter batches_;
};

TEST(StressMessageDbTest, EverySaveOnceBatchedOrSingly) {
  ykbus_test::EnsureHelperStarted();
  // 12,500 saves each at scale 1, with the other messages among them.
  const long saves_each = ykbus_stress::Scaled(12500);
  const long messages = saves_each + saves_each / 49;
  DbListener listener;
  ASSERT_TRUE(ex::SubscribeMsg(kSave, &listener, kModule));
  ASSERT_TRUE(ex::SubscribeMsg(kOther, &listener, kModule));

  const auto start = std::chrono::steady_clock::now();
  std::vector<std::thread> publishers;
  std::vector<long> failures(kPublishers, 0);
  for (int p = 0; p < kPublishers; ++p) {
    publishers.emplace_back([&, p] {
      for (long i = 0; i < messages; ++i) {
        std::string id;
        failures[p] += !ex::PubMessage(KindOf(i) == Kind::kOther ? kOther : kSave, Body(p, i),
                                       "stress_db_pub", &id, ykbus_test::kPriority, kModule);
        if (i % kWindow == 0 && i >= kWindow && !listener.received(p).WaitFor(i - kWindow)) {
          ++failures[p];
          return;
        }
      }
    });
  }
  for (auto& publisher : publishers)
    publisher.join();
  for (int p = 0; p < kPublishers; ++p) {
    EXPECT_EQ(failures[p], 0) << "publisher " << p;
    ASSERT_TRUE(listener.received(p).WaitFor(messages)) << "publisher " << p;
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ASSERT_TRUE(ex::UnSubscribeMsg(kSave, &listener, kModule));
  ASSERT_TRUE(ex::UnSubscribeMsg(kOther, &listener, kModule));

  // Per publisher: each message once, delivered the way its kind says, and
  // the two orders above.
  const std::vector<Arrival> arrivals = listener.arrivals();
  std::vector<std::vector<int>> seen(kPublishers, std::vector<int>(messages, 0));
  std::vector<long> last_parsed(kPublishers, -1), last_unparsable(kPublishers, -1);
  long wrong_kind = 0, out_of_order = 0, unreadable = 0, saves = 0;
  for (const Arrival& a : arrivals) {
    if (a.p < 0 || a.p >= kPublishers || a.i < 0 || a.i >= messages) {
      ++unreadable;
      continue;
    }
    ++seen[a.p][a.i];
    wrong_kind += a.how != KindOf(a.i);
    saves += a.how != Kind::kOther;
    if (a.how != Kind::kUnparsable) {
      out_of_order += a.i <= last_parsed[a.p];
      last_parsed[a.p] = a.i;
    }
    if (a.how != Kind::kParsed) {
      out_of_order += a.i <= last_unparsable[a.p];
      last_unparsable[a.p] = a.i;
    }
  }
  long not_once = 0, expected_saves = 0;
  for (int p = 0; p < kPublishers; ++p) {
    for (long i = 0; i < messages; ++i) {
      not_once += seen[p][i] != 1;
      expected_saves += KindOf(i) != Kind::kOther;
    }
  }
  EXPECT_EQ(unreadable, 0);
  EXPECT_EQ(not_once, 0);
  EXPECT_EQ(wrong_kind, 0);
  EXPECT_EQ(out_of_order, 0);
  EXPECT_EQ(saves, expected_saves);
  EXPECT_EQ(listener.threads(), 1u);  // the module's own runner
  ykbus_stress::Figure("message db: ", Num(kPublishers), " publishers, ", Num(saves),
                       " saves and ", Num(kPublishers * messages - saves),
                       " other messages, ", Num(listener.batches().Get()), " batches, in ",
                       std::to_string(seconds), " s");
}

}  // namespace
