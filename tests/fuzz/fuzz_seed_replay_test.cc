/*
 * Runs stored fuzz seeds through the property checks as ordinary gtest cases. Seeds loads one
 * corpus directory into memory; two cases hand every seed to its property check and then to the
 * parser itself, to count how many inputs were accepted. The last case pins the accept or refuse
 * result of seeds picked by name. The cases share no state, since each loads its corpus again.
 */
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "database/chat_msg_item_reader.h"
#include "tests/fuzz/fuzz_properties.h"
#include "ykbus/yk_bus_msg_impl.h"

// The committed seeds of the fuzzers, checked for the fuzzers' properties in
// every build, sanitizers included.
namespace {

// (file name, bytes) of every seed of one corpus, in name order.
std::vector<std::pair<std::string, std::string>> Seeds(const std::string& corpus) {
  std::vector<std::pair<std::string, std::string>> seeds;
  for (const auto& entry :
       std::filesystem::directory_iterator(std::string(YKBUS_FUZZ_CORPUS_DIR) + "/" + corpus)) {
    // Binary mode keeps the bytes exact where text mode would translate line ends.
    std::ifstream file(entry.path(), std::ios::binary);
    seeds.emplace_back(entry.path().filename().string(),
                       std::string(std::istreambuf_iterator<char>(file), {}));
  }
  // directory_iterator promises no order; sorting makes failures come out in the same order on
  // each run.
  std::sort(seeds.begin(), seeds.end());
  return seeds;
}

TEST(FuzzSeedReplayTest, WireFormatSeedsKeepTheRoundTrip) {
  auto seeds = Seeds("wire_format");
  // With no seeds the loop below would check nothing.
  ASSERT_FALSE(seeds.empty());
  size_t parsed = 0;
  for (const auto& [name, bytes] : seeds) {
    EXPECT_EQ(ykbus_fuzz::CheckWireFormat(bytes), "") << name;
    zorvane::ykbus_msg::YKBusMsgImpl handler;
    zorvane::ykbus_msg::YKBusMsg msg;
    // Adds 1 for an accepted seed; handler and msg are new per seed, so nothing carries over.
    parsed += handler.Parse(bytes, &msg);
  }
  // The round trip was really exercised, and refusals too.
  EXPECT_GT(parsed, 0u);
  EXPECT_LT(parsed, seeds.size());
}

TEST(FuzzSeedReplayTest, ChatItemSeedsNeverThrow) {
  auto seeds = Seeds("chat_msg_item");
  ASSERT_FALSE(seeds.empty());
  size_t parsed = 0;
  for (const auto& [name, bytes] : seeds) {
    EXPECT_EQ(ykbus_fuzz::CheckChatMsgItem(bytes), "") << name;
    ChatMsgItem item;
    parsed += ParseChatMsgItem(bytes, &item);
  }
  EXPECT_GT(parsed, 0u);
  // Of 10 seeds, 1 to 9 may parse: all 10 would mean that no refusal was tried.
  EXPECT_LT(parsed, seeds.size());
}

// Hostile seeds whose outcome is fixed by the item's reading rules.
TEST(FuzzSeedReplayTest, HostileChatItemSeedsGiveTheirResult) {
  const std::pair<const char*, bool> cases[] = {
      {"minimal", true},          {"full", true},           {"deep_array", false},
      {"deep_object", false},     {"nested_within_limit", true},
      {"huge_numbers", false},  {"huge_int_fields", false},
      {"negative_mid", false},    {"invalid_utf8", true},   {"duplicate_keys", false},
      {"comments", true},         {"top_level_array", false}, {"not_json", false},
      {"no_state", false},        {"empty_uuid", false},
  };
  auto seeds = Seeds("chat_msg_item");
  for (const auto& [name, expected] : cases) {
    auto seed = std::find_if(seeds.begin(), seeds.end(),
                             [&](const auto& s) { return s.first == name; });
    // Must stop the test here: the next step dereferences seed, which end() does not allow.
    ASSERT_NE(seed, seeds.end()) << name;
    ChatMsgItem item;
    EXPECT_EQ(ParseChatMsgItem(seed->second, &item), expected) << name;
  }
}

}  // namespace
