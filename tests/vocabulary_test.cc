/*
 * Checks the shared string constants through VocabularyCopy, whose lists hold pointers, so a test
 * can tell which constant it has (the address) from what it says (the text). The tests pin list
 * sizes, repeated texts, prefixes, lengths and letter case, and that no text occurs in two
 * headers. One test sets the copy taken here against the one from OtherFileCopy and expects
 * different addresses with equal texts. No state passes from one test to another.
 */
#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "common/development_secrets.h"
#include "tests/vocabulary_copy.h"
#include "ykbus/yk_bus_msg.h"

namespace vocabulary_test {
namespace {

using namespace zorvane;
using Pair = std::pair<const std::string*, const std::string*>;

// The cast to char keeps the value only below 0x80. A larger unit fails the test, but the
// conversion carries on, since EXPECT does not return.
std::string Narrow(const std::u16string& wide) {
  std::string text;
  for (char16_t c : wide) {
    EXPECT_LT(c, 0x80) << "non-ASCII wide constant";
    text.push_back(static_cast<char>(c));
  }
  return text;
}

// Every pair of positions in |list| that hold the same text.
std::set<Pair> EqualPairs(const std::vector<const std::string*>& list) {
  // Since j starts after i, a pair appears once, earlier position first, and expected sets must
  // use that order. Three equal texts at a, b and c give (a,b), (a,c) and (b,c).
  std::set<Pair> pairs;
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j)
      if (*list[i] == *list[j])
        pairs.insert({list[i], list[j]});
  return pairs;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  // A text shorter than the prefix is simply unequal: "ab" against "abc" gives false and does not
  // throw.
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool OnlyOf(const std::string& text, const std::string& allowed) {
  // An empty text passes, so callers that need content must check the size as well.
  return text.find_first_not_of(allowed) == std::string::npos;
}

size_t CountOf(const std::string& text, const std::string& piece) {
  size_t count = 0;
  // The search resumes after the whole match, so matches do not overlap: "aaa" holds "aa" once.
  // The piece must not be empty, or the position would never advance.
  for (size_t at = text.find(piece); at != std::string::npos;
       at = text.find(piece, at + piece.size()))
    ++count;
  return count;
}

const char kLower[] = "abcdefghijklmnopqrstuvwxyz";

// A list that gains or loses an entry fails here until its number is updated.
TEST(VocabularyTest, EachHeaderHasOneConstantPerPosition) {
  const VocabularyCopy copy = ThisFileCopy();
  EXPECT_EQ(copy.client.size(), 85u);
  EXPECT_EQ(copy.client_wide.size(), 4u);
  EXPECT_EQ(copy.modules.size(), 86u);
  EXPECT_EQ(copy.topics.size(), 377u);
}

TEST(VocabularyTest, OnlyTheKnownPositionsRepeatAText) {
  const VocabularyCopy copy = ThisFileCopy();
  const struct {
    const char* header;
    const std::vector<const std::string*>& list;
    // Pairs are compared by address, so a repeat at some other position fails even if the text is
    // one that is known to repeat.
    std::set<Pair> expected;
  } cases[] = {
      {"client_constants",
       copy.client,
       {{&kOpenPlatformHost, &kOpenPlatformHost2},
        {&kEditionVq, &kEditionVq2}}},
      {"module_names", copy.modules, {}},
      {"bus_topics",
       copy.topics,
       {{&kTransportOnconnectFailed, &kTransportOnconnectFailed2},
        {&kProtocolTcpGetLabels, &kProtocolTcpGetLabels2},
        {&kProtocolTcpGroupMemberIn, &kProtocolTcpGroupMemberIn2}}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(EqualPairs(c.list), c.expected) << c.header;
}

TEST(VocabularyTest, WideConstantsPairWithTheirNarrowForms) {
  const VocabularyCopy copy = ThisFileCopy();
  // A null twin means that no narrow client constant may hold the same text.
  const std::map<const std::u16string*, const std::string*> twin = {
      {&kClientExeNameW, &kClientExeName},
      {&kFileHelperNameW, &kFileHelperName},
      {&kFileHelperAccountW, &kFileHelperAccount},
      {&kMergeForwardW, nullptr},
  };
  for (const std::u16string* wide : copy.client_wide) {
    // Has to stop the test here, because twin.at() below throws for a key that is not in the map.
    ASSERT_TRUE(twin.count(wide));
    std::vector<const std::string*> same;
    for (const std::string* narrow : copy.client)
      if (*narrow == Narrow(*wide))
        same.push_back(narrow);
    // The whole vector is compared, so the twin must be the one and only match; a second narrow
    // constant with the same text fails too.
    const std::string* expected = twin.at(wide);
    EXPECT_EQ(same, expected ? std::vector{expected}
                             : std::vector<const std::string*>{})
        << Narrow(*wide);
  }
}

TEST(VocabularyTest, ComposedTypesAreThePrefixDirectlyFollowedByTheName) {
  const VocabularyCopy copy = ThisFileCopy();
  size_t tcp = 0, ack = 0, http = 0;
  for (const std::string* topic : copy.topics) {
    // Each bool adds 0 or 1. The "ack_" topics also start with the plain TCP prefix, so the 78
    // includes the 10.
    tcp += StartsWith(*topic, kProtocolTcpPrefix);
    ack += StartsWith(*topic, kProtocolTcpPrefix + "ack_");
    http += StartsWith(*topic, kProtocolHttpPrefix);
    // Searching from index 1 allows a leading "protocol." but catches a prefix that was applied
    // twice.
    EXPECT_EQ(topic->find("protocol.", 1), std::string::npos) << *topic;
  }
  EXPECT_EQ(tcp, 78u);
  EXPECT_EQ(ack, 10u);
  EXPECT_EQ(http, 3u);

  // The exact lengths catch an extra separator between prefix and name, which StartsWith alone
  // would let through.
  const struct {
    const std::string& value;
    const std::string& prefix;
    size_t length;
  } cases[] = {
      {kProtocolTcpSync, kProtocolTcpPrefix, 17},
      {kProtocolTcpAckWaiterStatusSwitch, kProtocolTcpPrefix, 37},
      {kProtocolTcpRemoteCommand, kProtocolTcpPrefix, 27},
      {kProtocolTcpGetLoginToken, kProtocolTcpPrefix, 28},
      {kProtocolTcpTriggerSsoSmsResult, kProtocolTcpPrefix, 35},
      {kProtocolTcpGetRelationshipBetweenMeAndOthersInBatches,
       kProtocolTcpPrefix, 62},
      {kProtocolHttpCheckIsintranet, kProtocolHttpPrefix, 30},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.size(), c.length) << c.value;
    EXPECT_TRUE(StartsWith(c.value, c.prefix)) << c.value;
  }
}

TEST(VocabularyTest, NoTextIsSharedBetweenHeaders) {
  const VocabularyCopy copy = ThisFileCopy();
  std::vector<const std::string*> bus_headers = {
      &ykbus_msg::kBusHeaderMsgType,   &ykbus_msg::kBusHeaderSysMsgType,
      &ykbus_msg::kBusHeaderMsgId,     &ykbus_msg::kBusHeaderFrom,
      &ykbus_msg::kBusHeaderTo,        &ykbus_msg::kBusHeaderSendTs,
      &ykbus_msg::kBusHeaderDeliverTs, &ykbus_msg::kBusHeaderContentLen,
      &ykbus_msg::kBusMsgKindAck,      &ykbus_msg::kBusMsgKindResponse,
      &ykbus_msg::kBusMsgKindRequest,  &ykbus_msg::kBusMsgKindMessage,
  };
  // Wide texts are filed with the narrow ones under one header name, so a wide constant and its
  // narrow twin do not count as shared between headers.
  std::vector<const std::string*> client_all = copy.client;
  std::vector<std::string> wide_texts;
  for (const std::u16string* wide : copy.client_wide)
    wide_texts.push_back(Narrow(*wide));
  // Pointers are taken only once wide_texts is full; a later push_back could reallocate it and
  // leave them dangling.
  for (const std::string& text : wide_texts)
    client_all.push_back(&text);

  const std::map<std::string, const std::vector<const std::string*>*> headers =
      {{"client_constants", &client_all},
       {"module_names", &copy.modules},
       {"bus_topics", &copy.topics},
       {"bus header constants", &bus_headers}};
  // Maps a text to the set of headers that hold it. A repeat within one header adds the same name
  // again, so the set stays at size 1.
  std::map<std::string, std::set<std::string>> owners;
  for (const auto& [header, list] : headers)
    for (const std::string* value : *list)
      owners[*value].insert(header);
  for (const auto& [value, in] : owners)
    EXPECT_EQ(in.size(), 1u) << '"' << value << "\" is in more than one header";
}

TEST(VocabularyTest, CopiesInOtherFilesAreSeparateAndEqual) {
  const VocabularyCopy mine = ThisFileCopy();
  const VocabularyCopy other = OtherFileCopy();
  const struct {
    const char* header;
    const std::vector<const std::string*>& mine;
    const std::vector<const std::string*>& other;
  } cases[] = {
      {"client_constants", mine.client, other.client},
      {"module_names", mine.modules, other.modules},
      {"bus_topics", mine.topics, other.topics},
  };
  for (const auto& c : cases) {
    // The loop indexes both lists by the same i, so unequal sizes must end the test first.
    ASSERT_EQ(c.mine.size(), c.other.size()) << c.header;
    for (size_t i = 0; i < c.mine.size(); ++i) {
      EXPECT_NE(c.mine[i], c.other[i]) << c.header << " position " << i + 1;
      EXPECT_EQ(*c.mine[i], *c.other[i]) << c.header << " position " << i + 1;
    }
  }
  ASSERT_EQ(mine.client_wide.size(), other.client_wide.size());
  for (size_t i = 0; i < mine.client_wide.size(); ++i) {
    EXPECT_NE(mine.client_wide[i], other.client_wide[i]);
    EXPECT_EQ(*mine.client_wide[i], *other.client_wide[i]);
  }
  // The library's own copy, in client_constants.cc, holds the same secrets.
  EXPECT_EQ(ClientSecretsAreDevelopmentValues(),
            kOpenClientSecretA == std::string(48, '0') &&
                kOpenClientSecretB == std::string(32, '0'));
}

TEST(VocabularyTest, LetterCaseBelongsToTheValue) {
  const VocabularyCopy copy = ThisFileCopy();
  std::set<std::string> with_capitals;
  // The lambda takes unsigned char because isupper is undefined for negative char values other
  // than EOF.
  for (const std::string* topic : copy.topics)
    if (std::any_of(topic->begin(), topic->end(),
                    [](unsigned char c) { return std::isupper(c); }))
      with_capitals.insert(*topic);
  EXPECT_EQ(with_capitals,
            (std::set<std::string>{"http.upload.Img", "http.Progress",
                                   "ui.update.Recent.user.info",
                                   "kNotifyNetChange"}));

  // Module names: lower-case letters and underscores, one with a dot.
  for (const std::string* module : copy.modules) {
    // Compared by address: the copy was taken in this file, so it points at the same constant that
    // is named here.
    const size_t dots = module == &kDbUserinfoTableHelper ? 1 : 0;
    EXPECT_EQ(CountOf(*module, "."), dots) << *module;
    EXPECT_TRUE(OnlyOf(*module, std::string(kLower) + "_.")) << *module;
  }
}

TEST(VocabularyTest, TheLibraryReadsTheseTexts) {
  // The texts are spelled out so that a changed constant fails here. RecvLoop in
  // yk_bus_client_impl.cc, for one, ends when a message has the type kQuitFromServer.
  const struct {
    const std::string& constant;
    const char* text;
  } cases[] = {
      {kQuitFromServer, "quit_from_server"},
      {kDbChatmsgSave, "db.chatmsg.save"},
      {kModuleMessageDb, "module_message_db"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.constant, c.text);
}

TEST(VocabularyTest, SettingsAndInventedValuesHaveTheirForms) {
  EXPECT_EQ(kOpenClientSecretA.size(), 48u);
  EXPECT_EQ(kOpenClientSecretB.size(), 32u);
  EXPECT_TRUE(OnlyOf(kOpenClientSecretA, "0123456789ABCDEF"));
  EXPECT_TRUE(OnlyOf(kOpenClientSecretB, "0123456789ABCDEF"));

  // Only the map templates take placeholders: x, y, name (and detail).
  const VocabularyCopy copy = ThisFileCopy();
  for (const std::string* value : copy.client) {
    // Chosen by address, so a "%s" in any other client constant fails.
    const size_t expected = value == &kMapMarkerUrl         ? 3
                            : value == &kMapMarkerDetailUrl ? 4
                                                            : 0;
    EXPECT_EQ(CountOf(*value, "%s"), expected) << *value;
  }

  // Hosts we made up stay under the reserved example domain.
  const struct {
    const std::string& value;
    const char* lead;
  } hosts[] = {
      {kUserAddressSuffix, "@"},  {kOpenPlatformHost, ""},
      {kOpenPlatformHost2, ""},   {kTrackEventUrl, "https://"},
      {kMapMarkerUrl, "http://"}, {kMapMarkerDetailUrl, "http://"},
  };
  for (const auto& h : hosts) {
    // Must hold before the lead is cut off by its length below.
    ASSERT_TRUE(StartsWith(h.value, h.lead)) << h.value;
    const std::string rest = h.value.substr(std::string(h.lead).size());
    // Keeps what precedes the first slash; without one, find gives npos and the whole rest is the
    // host.
    const std::string host = rest.substr(0, rest.find('/'));
    EXPECT_TRUE(OnlyOf(host, std::string(kLower) + ".")) << h.value;
    // The last ".example", 8 characters long, must end the host: "a.example" has 9 characters and
    // the match is at 1.
    EXPECT_EQ(host.rfind(".example"), host.size() - 8) << h.value;
  }
  EXPECT_EQ(kTrackEventUrl.substr(kTrackEventUrl.find('/', 8)),
            "/event/insertEvent");

  // The size of 5 is two letters, a dot and kEditionVq, which therefore has to be two characters
  // long.
  for (const std::string* edition : {&kRegionalEditionA, &kRegionalEditionB}) {
    EXPECT_EQ(edition->size(), 5u) << *edition;
    EXPECT_TRUE(OnlyOf(edition->substr(0, 2), kLower)) << *edition;
    EXPECT_EQ(edition->substr(2), "." + kEditionVq) << *edition;
  }
  EXPECT_NE(kRegionalEditionA.substr(0, 2), kRegionalEditionB.substr(0, 2));
}

}  // namespace
}  // namespace vocabulary_test
