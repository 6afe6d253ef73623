/*
 * Checks generated GUIDs for format, uniqueness and field layout. One test lets four threads
 * generate at once and examines the results after joining them. The other parses each text into
 * integers and prints it back, so a missing leading zero or an uppercase digit would show as a
 * difference.
 */
#include "base/guid.h"

#include <cstdio>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

bool IsVersion4Text(const std::string& id) {
  if (id.size() != 36)
    return false;
  for (size_t i = 0; i < id.size(); ++i) {
    char c = id[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-')
        return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  // Index 14 holds the version digit and index 19 the variant, whose leading bits 10 allow just 8,
  // 9, a or b.
  return id[14] == '4' && std::string("89ab").find(id[19]) != std::string::npos;
}

TEST(GuidTest, Version4LowercaseAndUniqueAcrossThreads) {
  std::vector<std::vector<std::string>> per_thread(4);
  std::vector<std::thread> threads;
  for (auto& ids : per_thread)
    threads.emplace_back([&ids] {
      for (int i = 0; i < 5000; ++i)
        ids.push_back(base::GenerateGUID());
    });
  for (auto& t : threads)
    t.join();
  // A set drops duplicates, so 4 x 5000 ids leave 20000 entries only if no two are equal.
  std::set<std::string> all;
  for (auto& ids : per_thread)
    for (auto& id : ids) {
      ASSERT_TRUE(IsVersion4Text(id)) << id;
      all.insert(id);
    }
  EXPECT_EQ(all.size(), 20000u);
}

TEST(GuidTest, FieldsFollowThePrintfLayout) {
  // Re-reading the text as the five printf fields must give it back.
  for (int i = 0; i < 100; ++i) {
    std::string id = base::GenerateGUID();
    unsigned a, b, c, d;
    unsigned long long e;
    ASSERT_EQ(std::sscanf(id.c_str(), "%8x-%4x-%4x-%4x-%12llx", &a, &b, &c, &d, &e), 5);
    char again[37];
    std::snprintf(again, sizeof(again), "%08x-%04x-%04x-%04x-%012llx", a, b, c, d, e);
    EXPECT_EQ(id, again);
  }
}

}  // namespace
