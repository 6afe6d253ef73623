/*
 * Checks string splitting and bounded printing. A table covers splitting that keeps whitespace and
 * drops empty pieces, and two single calls cover keeping the empty ones and trimming. The print
 * test writes a cut text and a fitting one into the same buffer.
 */
#include "base/string_util.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

using Pieces = std::vector<std::string>;

TEST(SplitStringTest, KeepsWhitespaceAndDropsEmptyPieces) {
  struct Case {
    const char* input;
    Pieces expected;
  } cases[] = {
      {"a|b", {"a", "b"}},
      {"a||b", {"a", "b"}},
      {"|a", {"a"}},
      {"|||", {}},
      {"", {}},
      {" a | b", {" a ", " b"}},
      {"single", {"single"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(base::SplitString(c.input, "|", base::KEEP_WHITESPACE,
                                base::SPLIT_WANT_NONEMPTY),
              c.expected)
        << c.input;
  EXPECT_EQ(base::SplitString("a||", "|", base::KEEP_WHITESPACE, base::SPLIT_WANT_ALL),
            (Pieces{"a", "", ""}));
  // Trimming comes before the empty check: the pieces " a " and " " become "a" and "", and the
  // second is dropped.
  EXPECT_EQ(base::SplitString(" a | ", "|", base::TRIM_WHITESPACE,
                              base::SPLIT_WANT_NONEMPTY),
            (Pieces{"a"}));
}

TEST(BoundedPrintTest, WritesAtMostSizeMinusOneAndReportsTheWholeLength) {
  char buffer[8];
  // Eight bytes hold seven characters and the terminator, yet 10 comes back, so a result of 8 or
  // more means the text was cut.
  EXPECT_EQ(base::snprintf(buffer, sizeof(buffer), "%s", "0123456789"), 10);
  EXPECT_EQ(std::string(buffer), "0123456");
  EXPECT_EQ(base::snprintf(buffer, sizeof(buffer), "%s", "abc"), 3);
  EXPECT_EQ(std::string(buffer), "abc");
}

}  // namespace
