#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/host/host_init.h"
#include "tests/support/log_capture.h"
#include "tests/support/recording_listener.h"
#include "ykbus_helper_export/ykbus_helper_export.h"

// Hostile bus input through the exports: empty names, destinations of bars
// only, huge and binary bodies, names that differ only in case or by a
// blank. Names and destination pieces are compared as whole strings, byte
// for byte; nothing crashes and nothing reaches a module it does not name.
namespace {

namespace ex = zorvane::msg_helper_export;
using ykbus_test::kPriority;
using ykbus_test::LogCapture;
using ykbus_test::RecordingListener;

const char kType[] = "hostile.t";
const std::string kNulModule("hostile\0mod", 11);

// Every module of the table, each with a listener of kType.
const std::vector<std::string> kModules = {
    "hostile_a",     "",          "hostile_case", "Hostile_case", "hostile_case ",
    " hostile_case", "hostile\r\nmod", kNulModule,
};

struct Case {
  const char* name;
  std::string type;
  std::string to;
  std::string body;
  std::vector<std::string> reached;  // modules, or "empty type" for that listener
  const char* record = nullptr;      // a log record the case writes
};

std::vector<Case> Cases() {
  return {
      {"empty destination", kType, "", "x", {}, "msg to field is empty"},
      {"one bar", kType, "|", "x", {}},
      {"bars only", kType, "|||||", "x", {}},
      {"star reaches the empty module too", kType, "*", "x", kModules},
      {"empty pieces are dropped", kType, "||hostile_a||", "x", {"hostile_a"}},
      {"star joined with a name is no wildcard", kType, "*|hostile_a", "x", {"hostile_a"}},
      {"lower case", kType, "hostile_case", "x", {"hostile_case"}},
      {"upper case", kType, "Hostile_case", "x", {"Hostile_case"}},
      {"trailing blank", kType, "hostile_case ", "x", {"hostile_case "}},
      {"leading blank", kType, " hostile_case", "x", {" hostile_case"}},
      {"blank before a bar", kType, "hostile_case |Hostile_case", "x",
       {"hostile_case ", "Hostile_case"}},
      {"all twins", kType, "hostile_case|Hostile_case| hostile_case", "x",
       {"hostile_case", "Hostile_case", " hostile_case"}},
      {"CR LF in a module name", kType, "hostile\r\nmod", "x", {"hostile\r\nmod"}},
      {"NUL in a module name", kType, kNulModule, "x", {kNulModule}},
      {"the name before the NUL is another", kType, "hostile", "x", {}},
      {"1 MiB body", kType, "hostile_a", std::string(1 << 20, 'b'), {"hostile_a"}},
      {"NUL and CR LF in the body", kType, "hostile_a",
       std::string("a\0b\r\nc\r\n\r\n\0", 11), {"hostile_a"}},
      {"type in other letter case", "HOSTILE.T", "*", "x", {},
       "dispatch msg :HOSTILE.T to * failed, because no subscribers "},
      {"empty type", "", "hostile_a", "x", {"empty type"}},
      {"empty type and destination", "", "", "x", {}, "msg to field is empty"},
  };
}

TEST(HostHostileInputTest, EachInputReachesExactlyTheModulesItNames) {
  ykbus_test::EnsureHelperStarted();
  std::map<std::string, RecordingListener> listeners;
  for (const std::string& module : kModules)
    ASSERT_TRUE(ex::SubscribeMsg(kType, &listeners[module], module)) << module;
  // An empty type can be subscribed but never unsubscribed: the listener
  // has to live as long as the process.
  static RecordingListener* const empty_type = new RecordingListener;
  ASSERT_TRUE(ex::SubscribeMsg("", empty_type, "hostile_a"));
  {
    LogCapture capture(400);
    EXPECT_FALSE(ex::UnSubscribeMsg("", empty_type, "hostile_a"));
    EXPECT_EQ(capture.Count(400, "UnSubscribeMsg empty msg hostile_a ptr "), 1u);
  }

  std::map<std::string, size_t> seen;  // calls before the case
  size_t markers = 0;
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    LogCapture capture(700);
    std::string id;
    ASSERT_TRUE(ex::PubMessage(c.type, c.body, "hostile_sender", &id, kPriority, c.to));
    // A marker for every module behind it: once each has its marker, the
    // case's message has reached whoever it was going to reach. The empty
    // type's listener shares the runner of "hostile_a".
    ASSERT_TRUE(ex::PubMessage(kType, "marker", "hostile_sender", &id, kPriority, "*"));
    ++markers;
    for (const std::string& module : kModules) {
      RecordingListener& listener = listeners[module];
      size_t expected = seen[module] + markers;
      for (const std::string& reached : c.reached)
        expected += reached == module;
      ASSERT_TRUE(listener.WaitForCount(expected)) << "module [" << module << "]";
    }
    for (const std::string& module : kModules) {
      auto calls = listeners[module].Calls();
      const bool reached =
          std::find(c.reached.begin(), c.reached.end(), module) != c.reached.end();
      ASSERT_EQ(calls.size(), seen[module] + markers + reached) << "module [" << module << "]";
      if (reached) {
        const auto& msg = calls[calls.size() - 2].msg;
        EXPECT_EQ(msg.content, c.body);
        EXPECT_EQ(msg.msg_type, c.type);
        EXPECT_EQ(msg.module, module);
        EXPECT_EQ(msg.to, c.to);
      }
      EXPECT_EQ(calls.back().msg.content, "marker");
      seen[module] += reached;
    }
    const bool empty_type_reached =
        std::find(c.reached.begin(), c.reached.end(), "empty type") != c.reached.end();
    const size_t empty_type_calls = seen["empty type"] + empty_type_reached;
    ASSERT_EQ(empty_type->Count(), empty_type_calls);
    if (empty_type_reached) {
      EXPECT_EQ(empty_type->Calls().back().msg.module, "hostile_a");
      EXPECT_EQ(empty_type->Calls().back().msg.msg_type, "");
    }
    seen["empty type"] = empty_type_calls;
    if (c.record) {
      EXPECT_EQ(capture.Count(c.record), 1u);
    }
  }
  for (const std::string& module : kModules)
    ASSERT_TRUE(ex::UnSubscribeMsg(kType, &listeners[module], module)) << module;
}

}  // namespace

namespace {

// A null record is refused like any other bad argument: one error record
// naming the export, and nothing sent.
TEST(HostHostileInputTest, NullRecordIsRefusedAndNothingIsSent) {
  ykbus_test::EnsureHelperStarted();
  struct NullCase {
    const char* name;
    bool (*publish)(zorvane::msg_helper::BusMsg*);
  };
  const NullCase cases[] = {
      {"PubRequest2", &ex::PubRequest2},
      {"PubMessage2", &ex::PubMessage2},
      {"PubResponse2", &ex::PubResponse2},
  };
  RecordingListener everyone;
  ASSERT_TRUE(ex::SubscribeMsg("hostile.null", &everyone, "hostile_null"));
  size_t markers = 0;
  for (const NullCase& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // At debug: a send would leave the client's own debug records too.
      LogCapture capture(700);
      EXPECT_FALSE(c.publish(nullptr));
      const std::vector<ykbus_test::LogRecord> records = capture.Records();
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(records[0].priority, 300);
      EXPECT_NE(records[0].text.find(std::string(c.name) + " null msg"), std::string::npos)
          << records[0].text;
    }
    // The listener sees its marker only: nothing went out before it.
    std::string id;
    ASSERT_TRUE(ex::PubMessage("hostile.null", "marker", "hostile_sender", &id, kPriority,
                               "*"));
    ASSERT_TRUE(everyone.WaitForCount(++markers));
    EXPECT_EQ(everyone.Count(), markers);
  }
  ASSERT_TRUE(ex::UnSubscribeMsg("hostile.null", &everyone, "hostile_null"));
}

}  // namespace
