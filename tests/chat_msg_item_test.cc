/*
 * Pins down what ParseChatMsgItem accepts, converts, refuses and logs, and how ChatMsgItem copies
 * and moves. FieldsOf turns an item into a map from field name to text, and With overlays the
 * entries a case expects to differ, so one comparison covers the whole item and exposes changes to
 * fields the case does not name. Captures made before a parse show whether it logged anything. The
 * last test parses on a thread of chosen stack size, tying the reader's depth limit to the stack
 * it needs.
 */
#include "database/chat_msg_item_reader.h"

#include <pthread.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/log_capture.h"

namespace {

using ykbus_test::LogCapture;
using Fields = std::map<std::string, std::string>;

// Every field as text, so that cases can name the fields they expect.
Fields FieldsOf(const ChatMsgItem& item) {
  auto b = [](bool v) { return std::string(v ? "true" : "false"); };
  using std::to_string;
  // A field missing here would escape the whole-item comparisons, so a new one needs an entry here
  // and in the maps written out below.
  return {
      {"uuid", item.uuid},
      {"mid", to_string(item.mid)},
      {"reference_uuid", item.reference_uuid},
      {"reply_mid", to_string(item.reply_mid)},
      {"session_tag", item.session_tag},
      {"session_app", item.session_app},
      {"session_type", to_string(item.session_type)},
      {"sender", item.sender},
      {"sender_app", item.sender_app},
      {"send_status", item.send_status},
      {"msg_mode", to_string(item.msg_mode)},
      {"msg_type", item.msg_type},
      {"timestamp", to_string(item.timestamp)},
      {"read_flag", to_string(item.read_flag)},
      {"spare_str", item.spare_str},
      {"raw_msg_body", item.raw_msg_body},
      {"content", item.content},
      {"url", item.url},
      {"localPath", item.localPath},
      {"file_status", item.file_status},
      {"ext_int_1", to_string(item.ext_int_1)},
      {"ext_int_2", to_string(item.ext_int_2)},
      {"ext_int_3", to_string(item.ext_int_3)},
      {"ext_str_1", item.ext_str_1},
      {"ext_str_2", item.ext_str_2},
      {"ext_str_3", item.ext_str_3},
      {"ext_str_4", item.ext_str_4},
      {"ext_str_5", item.ext_str_5},
      {"state", to_string(item.state)},
      {"need_receive_ack", b(item.need_receive_ack)},
      {"spare_flag", b(item.spare_flag)},
  };
}

// Takes the base map by value, so a shared one such as kParsedDefaults stays as it was. Laying
// {{"mid", "0"}} over a full item turns its 11 into 0 and leaves the rest.
Fields With(Fields fields, const Fields& changes) {
  // Indexing inserts a name that is not there yet, so a misspelt field in a case makes the
  // comparison fail instead of being ignored.
  for (const auto& [name, value] : changes) fields[name] = value;
  return fields;
}

// What a minimal body {"uuid":"u","state":0} leaves in a fresh item.
const Fields kParsedDefaults = With(FieldsOf(ChatMsgItem()), {{"uuid", "u"}});

// Every key with a value that differs from its default.
const char kFullBody[] = R"({
  "uuid": "u-1", "mid": 11, "reference_uuid": "r-1", "reply_mid": 12,
  "session_tag": "tag", "session_app": "app", "session_type": 13,
  "sender": "alice", "sender_app": "desk", "send_status": "sent",
  "msg_mode": 14, "msg_type": "text", "timestamp": 1700000000123,
  "read_flag": 15, "raw_msg_body": "raw", "content": "hello", "url": "http://x",
  "localPath": "/tmp/f", "file_status": "done", "ext_int_1": 16,
  "ext_int_2": 17, "ext_int_3": 18, "ext_str_1": "e1", "ext_str_2": "e2",
  "ext_str_3": "e3", "ext_str_4": "e4", "ext_str_5": "e5", "state": 19,
  "need_receive_ack": true
})";

ChatMsgItem FullItem() {
  ChatMsgItem item;
  // EXPECT rather than ASSERT, because ASSERT returns without a value and would not compile in a
  // function that returns an item.
  EXPECT_TRUE(ParseChatMsgItem(kFullBody, &item));
  return item;
}

void ExpectNoRecord(const LogCapture& capture) {
  auto records = capture.Records();
  // GoogleTest evaluates the streamed message only when the check fails, so front() is not called
  // on an empty list.
  EXPECT_TRUE(records.empty()) << records.front().text;
}

// The one record a refused body writes.
void ExpectErrorRecord(const LogCapture& capture, const std::string& body) {
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].priority, 300);
  const std::string& text = records[0].text;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  EXPECT_EQ(text.rfind("[database/chat_msg_item.cc:", 0), 0u) << text;
  const std::string tail = "] parse json failed, msg is: " + body;
  // Without this guard a shorter text would make the unsigned subtraction below wrap, and compare
  // would throw out_of_range.
  ASSERT_GE(text.size(), tail.size()) << text;
  EXPECT_EQ(text.compare(text.size() - tail.size(), tail.size(), tail), 0) << text;
}

// Nested(2) is "[[]]". As a member value it sits inside the root object, so Nested(999) makes 1000
// levels in all and Nested(1000) makes 1001.
std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ChatMsgItemTest, ConstructionAndMinimalBody) {
  // The defaults are written out in this test because kParsedDefaults is computed from a fresh
  // item and would silently follow a changed default.
  const Fields constructed = FieldsOf(ChatMsgItem());
  // session_type, msg_mode, timestamp, read_flag and state start at 0.
  const Fields expected = {
      {"uuid", ""},          {"mid", "0"},           {"reference_uuid", ""},
      {"reply_mid", "0"},    {"session_tag", ""},    {"session_app", ""},
      {"session_type", "0"}, {"sender", ""},         {"sender_app", ""},
      {"send_status", ""},   {"msg_mode", "0"},      {"msg_type", ""},
      {"timestamp", "0"},    {"read_flag", "0"},     {"spare_str", ""},
      {"raw_msg_body", ""},  {"content", ""},        {"url", ""},
      {"localPath", ""},     {"file_status", ""},    {"ext_int_1", "-1"},
      {"ext_int_2", "-1"},   {"ext_int_3", "-1"},    {"ext_str_1", ""},
      {"ext_str_2", ""},     {"ext_str_3", ""},      {"ext_str_4", ""},
      {"ext_str_5", ""},     {"state", "0"},         {"need_receive_ack", "false"},
      {"spare_flag", "false"},
  };
  EXPECT_EQ(constructed, expected);

  LogCapture capture;
  ChatMsgItem item;
  // Absent ext_int keys still read -1 here, whereas an explicit null gives 0, as a case in the
  // next table but one shows.
  EXPECT_TRUE(ParseChatMsgItem(R"({"uuid":"u","state":0})", &item));
  EXPECT_EQ(FieldsOf(item), kParsedDefaults);
  ExpectNoRecord(capture);
}

TEST(ChatMsgItemTest, EveryKeyReachesItsField) {
  ChatMsgItem item = FullItem();
  // The small integers all differ, so two keys wired to each other's fields would show. The
  // timestamp does not fit in 32 bits, so a narrowed conversion would show too.
  const Fields expected = {
      {"uuid", "u-1"},        {"mid", "11"},           {"reference_uuid", "r-1"},
      {"reply_mid", "12"},    {"session_tag", "tag"},  {"session_app", "app"},
      {"session_type", "13"}, {"sender", "alice"},     {"sender_app", "desk"},
      {"send_status", "sent"}, {"msg_mode", "14"},     {"msg_type", "text"},
      {"timestamp", "1700000000123"}, {"read_flag", "15"}, {"spare_str", ""},
      {"raw_msg_body", "raw"}, {"content", "hello"},   {"url", "http://x"},
      {"localPath", "/tmp/f"}, {"file_status", "done"}, {"ext_int_1", "16"},
      {"ext_int_2", "17"},    {"ext_int_3", "18"},     {"ext_str_1", "e1"},
      {"ext_str_2", "e2"},    {"ext_str_3", "e3"},     {"ext_str_4", "e4"},
      {"ext_str_5", "e5"},    {"state", "19"},         {"need_receive_ack", "true"},
      {"spare_flag", "false"},
  };
  EXPECT_EQ(FieldsOf(item), expected);
}

// Bodies that parse: members added to {"uuid":"u","state":0} (a later
// duplicate wins), and the fields that differ from kParsedDefaults.
TEST(ChatMsgItemTest, AcceptedValuesAndConversions) {
  // A real number under an integer key is truncated, 2.9 to 2. Under a string key it is printed
  // with up to 17 significant digits, so 0.1 shows its binary rounding while 1.5, exact in binary,
  // does not. An entry equal to the default, such as msg_mode "0", only spells out the result.
  struct Case {
    std::string members;
    Fields changes;
  } cases[] = {
      // Numbers and booleans under string keys become their text.
      {R"("send_status": 3)", {{"send_status", "3"}}},
      {R"("send_status": -7)", {{"send_status", "-7"}}},
      {R"("sender": true, "content": false)", {{"sender", "true"}, {"content", "false"}}},
      {R"("url": 1.5, "ext_str_1": 0.1)", {{"url", "1.5"}, {"ext_str_1", "0.10000000000000001"}}},
      {R"("uuid": 42)", {{"uuid", "42"}}},
      // Booleans under integer keys become 0 or 1.
      {R"("read_flag": true, "msg_mode": false, "state": true)",
       {{"read_flag", "1"}, {"msg_mode", "0"}, {"state", "1"}}},
      {R"("need_receive_ack": 2, "ext_int_1": 2.9)", {{"need_receive_ack", "true"}, {"ext_int_1", "2"}}},
      // Range limits of each width.
      {R"("mid": 18446744073709551615, "reply_mid": 0)", {{"mid", "18446744073709551615"}}},
      {R"("timestamp": -9223372036854775808, "state": 9223372036854775807)",
       {{"timestamp", "-9223372036854775808"}, {"state", "9223372036854775807"}}},
      {R"("read_flag": -2147483648, "session_type": 2147483647)",
       {{"read_flag", "-2147483648"}, {"session_type", "2147483647"}}},
      {R"("read_flag": -1)", {{"read_flag", "-1"}}},
      // JSON null reads as empty, 0 or false, even where the default is -1.
      {R"("content": null, "mid": null, "ext_int_2": null, "need_receive_ack": null, "state": null)",
       {{"ext_int_2", "0"}}},
      // Bytes pass through as they are; escapes are decoded.
      {"\"content\": \"\xff\xfe bad utf-8\"", {{"content", "\xff\xfe bad utf-8"}}},
      {R"("content": "caf\u00e9 \"q\" \\ \n", "sender": "a\u0000b")",
       {{"content", "caf\xc3\xa9 \"q\" \\ \n"}, {"sender", std::string("a\0b", 3)}}},
      {R"("uuid": "first", "uuid": "second")", {{"uuid", "second"}}},
      {R"("unknown": [1, {"x": 2}], "spare_str": "s", "spare_flag": true)", {}},
      // The deepest nesting the reader takes; its depth limit bounds the stack.
      {R"("deep": )" + Nested(999), {}},
  };
  for (const Case& c : cases) {
    // The case's members follow the base ones, so "state": true becomes a second state key that
    // replaces the 0 and is expected as "1".
    const std::string body = R"({"uuid":"u","state":0,)" + c.members + "}";
    LogCapture capture;
    ChatMsgItem item;
    EXPECT_TRUE(ParseChatMsgItem(body, &item)) << body;
    EXPECT_EQ(FieldsOf(item), With(kParsedDefaults, c.changes)) << body;
    ExpectNoRecord(capture);
  }
}

TEST(ChatMsgItemTest, CommentsAndSurroundingText) {
  const std::string bodies[] = {
      "// leading comment\n{\"uuid\": \"u\", /* inline */ \"state\": 0}",
      "{\"uuid\": \"u\", \"state\": 0 // trailing\n}",
      "  \n\t{\"uuid\":\"u\",\"state\":0}\n",
      // The reader stops after the root value and ignores what follows.
      "{\"uuid\":\"u\",\"state\":0} trailing text",
  };
  for (const std::string& body : bodies) {
    LogCapture capture;
    ChatMsgItem item;
    EXPECT_TRUE(ParseChatMsgItem(body, &item)) << body;
    EXPECT_EQ(FieldsOf(item), kParsedDefaults) << body;
    ExpectNoRecord(capture);
  }
}

TEST(ChatMsgItemTest, RefusedBodies) {
  // The record flag separates two kinds of refusal: a body that is read but lacks a usable uuid
  // fails silently, while a parse error or a refused member is also logged. Leaving out state is
  // refused although null is accepted for it. Conversion runs one way: 3 is fine under a string
  // key, but "1" is refused under an integer key.
  struct Case {
    std::string body;
    bool record;
  } cases[] = {
      // Read, but without a usable uuid.
      {R"({"state":0})", false},
      {R"({"uuid":"","state":0})", false},
      {R"({"uuid":null,"state":0})", false},
      // Not JSON.
      {"", true},
      {"   ", true},
      {"not json", true},
      {R"({"uuid":"u","state":0)", true},
      {R"({"uuid":"u","state":0,})", true},
      {R"({"uuid":"u","state":0,"mid":1e400})", true},
      {R"({"uuid":"\ud800","state":0})", true},
      {"/* unterminated comment", true},
      {std::string(100000, '['), true},
      {R"({"uuid":"u","state":0,"deep":)" + Nested(1000) + "}", true},
      // Roots that are not objects.
      {"[]", true},
      {R"([{"uuid":"u","state":0}])", true},
      {"42", true},
      {R"("uuid")", true},
      {"true", true},
      {"null", true},
      // Members the accessors refuse.
      {R"({"uuid":"u"})", true},
      {R"({"uuid":"u","state":"1"})", true},
      {R"({"uuid":["u"],"state":0})", true},
      {R"({"uuid":{"a":"u"},"state":0})", true},
      {R"({"uuid":"u","state":0,"timestamp":"12"})", true},
      {R"({"uuid":"u","state":0,"mid":-1})", true},
      {R"({"uuid":"u","state":0,"mid":1e30})", true},
      {R"({"uuid":"u","state":0,"read_flag":2147483648})", true},
      {R"({"uuid":"u","state":0,"read_flag":-2147483649})", true},
      {R"({"uuid":"u","state":0,"session_type":1e10})", true},
      {R"({"uuid":"u","state":9223372036854775808})", true},
      {R"({"uuid":"u","state":0,"ext_int_3":[1]})", true},
      {R"({"uuid":"u","state":0,"need_receive_ack":"yes"})", true},
  };
  for (const Case& c : cases) {
    LogCapture capture;
    ChatMsgItem item;
    EXPECT_FALSE(ParseChatMsgItem(c.body, &item)) << c.body.substr(0, 80);
    if (c.record)
      ExpectErrorRecord(capture, c.body);
    else
      ExpectNoRecord(capture);
  }
}

// A refused body leaves the fields after the refused key, or all of them
// when the text does not parse, as they were; earlier keys, present or
// not, have been written.
TEST(ChatMsgItemTest, RefusalKeepsFieldsWrittenBeforeIt) {
  LogCapture capture;
  // Items start full here, since a reset to empty or 0 could not be seen on a fresh one.
  const Fields before = FieldsOf(FullItem());
  // Keys are read in the reader's own order up to the first refusal. In the last case that is
  // timestamp: sender becomes "s", the absent mid goes from 11 to 0, and content, which comes
  // later, stays "hello" although the body supplies "c".
  struct Case {
    std::string body;
    Fields changes;
  } cases[] = {
      {"{", {}},
      {std::string(100000, '['), {}},
      {R"(["u"])", {}},
      {R"({"uuid":"n","mid":-1})", {{"uuid", "n"}}},
      {R"({"uuid":"n","sender":"s","timestamp":"bad","content":"c"})",
       {{"uuid", "n"}, {"mid", "0"}, {"reference_uuid", ""}, {"reply_mid", "0"},
        {"session_tag", ""}, {"session_app", ""}, {"session_type", "0"},
        {"sender", "s"}, {"sender_app", ""}, {"send_status", ""},
        {"msg_mode", "0"}, {"msg_type", ""}}},
  };
  for (const Case& c : cases) {
    ChatMsgItem item = FullItem();
    EXPECT_FALSE(ParseChatMsgItem(c.body, &item)) << c.body.substr(0, 80);
    EXPECT_EQ(FieldsOf(item), With(before, c.changes)) << c.body.substr(0, 80);
  }
}

TEST(ChatMsgItemTest, ParseNeverTouchesTheSpareFields) {
  LogCapture capture;
  // One body succeeds, one is refused for its missing state and one does not parse, so the spare
  // fields are checked on success and on both kinds of failure.
  for (const std::string& body : {std::string(kFullBody), std::string(R"({"uuid":"u"})"),
                                  std::string("{")}) {
    ChatMsgItem item;
    item.spare_str = "kept";
    item.spare_flag = true;
    ParseChatMsgItem(body, &item);
    EXPECT_EQ(item.spare_str, "kept") << body;
    EXPECT_TRUE(item.spare_flag) << body;
  }
}

TEST(ChatMsgItemTest, CopiesAreIndependent) {
  ChatMsgItem original = FullItem();
  original.spare_str = std::string(100, 's');  // beyond the small-string buffer
  original.spare_flag = true;
  const Fields before = FieldsOf(original);

  ChatMsgItem copy(original);
  ChatMsgItem assigned;
  assigned = original;
  // Rewrites the original after the copies were made, so a copy that shared its storage would no
  // longer equal the earlier snapshot.
  EXPECT_TRUE(ParseChatMsgItem(R"({"uuid":"other","state":1})", &original));
  original.spare_str = "changed";
  EXPECT_EQ(FieldsOf(copy), before);
  EXPECT_EQ(FieldsOf(assigned), before);
}

TEST(ChatMsgItemTest, MoveTakesTheStringsAndCopiesTheRest) {
  ChatMsgItem source = FullItem();
  source.content = std::string(100, 'c');  // heap-held as well as small strings
  source.spare_str = "spare";
  source.spare_flag = true;
  const Fields before = FieldsOf(source);

  ChatMsgItem moved(std::move(source));
  EXPECT_EQ(FieldsOf(moved), before);

  // The string fields are the ones a fresh item holds empty.
  const Fields fresh = FieldsOf(ChatMsgItem());
  Fields emptied = before;
  for (auto& [name, value] : emptied) {
    // A string field is recognised by its empty text in a fresh item, where numbers and booleans
    // read "0", "-1" or "false". So sender "alice" is expected to become empty, while mid stays
    // "11".
    if (fresh.at(name).empty()) value.clear();
  }
  // Reads the source after the move on purpose. The standard leaves a moved-from string valid but
  // unspecified, so requiring it to be empty is a stricter rule set here.
  EXPECT_EQ(FieldsOf(source), emptied);

  // The batch vector moves items when it grows.
  std::vector<ChatMsgItem> batch;
  for (int i = 0; i < 20; ++i) batch.push_back(moved);
  for (const ChatMsgItem& item : batch) EXPECT_EQ(FieldsOf(item), before);
}

// Runs `fn(arg)` on a thread with a stack of `stack_size` bytes.
void RunOnThread(size_t stack_size, void* (*fn)(void*), void* arg) {
  pthread_attr_t attr;
  ASSERT_EQ(pthread_attr_init(&attr), 0);
  ASSERT_EQ(pthread_attr_setstacksize(&attr, stack_size), 0);
  pthread_t thread;
  // The result is checked only after the attributes are destroyed, because a failing ASSERT
  // returns at once and would skip that cleanup.
  const int created = pthread_create(&thread, &attr, fn, arg);
  pthread_attr_destroy(&attr);
  ASSERT_EQ(created, 0);
  // Joining keeps the caller's locals behind arg alive while the thread uses them, and makes what
  // it wrote visible to the caller.
  ASSERT_EQ(pthread_join(thread, nullptr), 0);
}

#if defined(__SANITIZE_THREAD__)
// Stack a new thread has used when its function starts. ThreadSanitizer's
// per-thread state sits in static TLS, which glibc carves out of the
// thread's stack: about 770 KiB of it.
size_t StackUsedAtEntry() {
  size_t used = 0;
  // The lambdas passed to RunOnThread capture nothing, which lets them convert to a plain function
  // pointer; results travel back through arg instead.
  RunOnThread(
      4 << 20,
      [](void* out) -> void* {
        pthread_attr_t attr;
        void* base = nullptr;
        size_t size = 0;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
          pthread_attr_getstack(&attr, &base, &size);
          pthread_attr_destroy(&attr);
        }
        // The stack grows downwards from base + size, and the address of a local marks the current
        // depth. If it lies 800 KiB below the top, the result is 819200.
        char here;
        *static_cast<size_t*>(out) = static_cast<char*>(base) + size - &here;
        return nullptr;
      },
      &used);
  return used;
}
#endif

// The message-db path parses on a thread with a 1 MiB stack; the deepest
// nesting the reader takes must fit in it.
TEST(ChatMsgItemTest, DeepNestingFitsASmallThreadStack) {
  size_t stack_size = 1 << 20;
#if defined(__SANITIZE_THREAD__)
  stack_size += StackUsedAtEntry();  // give the parse a full 1 MiB still
#endif
  LogCapture capture;
  struct Run {
    std::string body;
    bool result = false;
  } runs[] = {
      {std::string(100000, '[')},
      {R"({"uuid":"u","state":0,"deep":)" + Nested(999) + "}"},
      {R"({"uuid":"u","state":0,"deep":)" + Nested(1000) + "}"},
  };
  // Taken by reference, because the thread writes its result into the array element and a copy
  // would leave runs unchanged.
  for (Run& run : runs) {
    RunOnThread(
        stack_size,
        [](void* arg) -> void* {
          Run* r = static_cast<Run*>(arg);
          ChatMsgItem item;
          r->result = ParseChatMsgItem(r->body, &item);
          return nullptr;
        },
        &run);
  }
  // The 100000 open brackets must be turned away at the depth limit; exhausting the stack would
  // kill the process, not fail a check. The other two bodies sit on either side of that limit, at
  // 1000 and 1001 levels.
  EXPECT_FALSE(runs[0].result);
  EXPECT_TRUE(runs[1].result);
  EXPECT_FALSE(runs[2].result);
}

}  // namespace
