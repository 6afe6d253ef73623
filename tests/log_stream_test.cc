/*
 * Checks how LogStream gathers the pieces of one statement and hands them to log4cpp as a single
 * record when it is destroyed. LogCapture is given the threshold and collects the records. The
 * root threshold and the silencing at process end belong to the whole process, so a change to them
 * reaches beyond the record at hand.
 */
#include "common/log_stream.h"

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <log4cpp/Category.hh>

#include "common/log_levels.h"
#include "tests/support/log_capture.h"

namespace {

using ykbus_test::LogCapture;

void SetRoot(int priority) { log4cpp::Category::getRoot().setPriority(priority); }

TEST(LogStreamTest, AdmittedRecordCarriesPathLineAndPieces) {
  LogCapture capture(700);
  LogStream(kLogWarn, "ykbus/x.cc", 42) << "a " << 7 << " " << 5u << " "
                                       << static_cast<long long>(-9);
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].priority, 400);
  EXPECT_EQ(records[0].text, "[ykbus/x.cc:42] a 7 5 -9");
}

// A level is emitted when its number is not above the threshold: 400 lets the records at 300 and
// 400 through, and 299 shuts out even the most severe.
TEST(LogStreamTest, ThresholdDecidesWhichLevelsEmit) {
  struct Case {
    int threshold;
    int emitted;  // of the four levels
  } cases[] = {{700, 4}, {600, 3}, {400, 2}, {300, 1}, {299, 0}};
  for (const Case& c : cases) {
    LogCapture capture(c.threshold);
    for (int level : {kLogError, kLogWarn, kLogInfo, kLogDebug})
      LogStream(level, "f.cc", 1) << "x";
    EXPECT_EQ(capture.Records().size(), static_cast<size_t>(c.emitted)) << c.threshold;
  }
}

TEST(LogStreamTest, ThresholdIsReadAnewAtEveryStep) {
  LogCapture capture(300);
  {
    LogStream record(kLogDebug, "f.cc", 3);
    record << "hidden ";
    // Pieces are kept only from here on; "hidden " met the threshold of 300 and is lost.
    SetRoot(700);
    record << "shown";
  }
  {
    LogStream record(kLogDebug, "f.cc", 4);
    record << "gathered";
    // The threshold also counts at the end: lowered before the destructor runs, it suppresses the
    // text already gathered.
    SetRoot(300);
  }
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, " shown");  // no prefix: it was not admitted then
}

TEST(LogStreamTest, NullPathAndPercentSigns) {
  LogCapture capture(700);
  LogStream(kLogError, nullptr, 12) << "100% %s %d";
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "12] 100% %s %d");
}

std::string Throwing() { throw std::runtime_error("boom"); }

TEST(LogStreamTest, EmitsWhatItGatheredWhenAnExceptionLeavesTheStatement) {
  LogCapture capture(700);
  // C++17 evaluates the left side of << first, so both pieces are in the stream before Throwing
  // runs; unwinding then destroys the temporary, which emits them.
  EXPECT_THROW(LogStream(kLogError, "f.cc", 9) << "one " << "two " << Throwing(),
               std::runtime_error);
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text, "[f.cc:9] one two ");
}

TEST(LogStreamTest, RecordsNameTheFileRelativeToTheRepository) {
  LogCapture capture(700);
  YKLOG(kLogInfo) << "where";
  auto records = capture.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].text.rfind("[tests/log_stream_test.cc:", 0), 0u) << records[0].text;
}

// The process end: first only the ending thread's records still reach
// log4cpp, then nobody's.
TEST(LogStreamTest, ProcessEndSilencesOtherThreadsThenAll) {
  LogCapture capture(700);
  auto log_elsewhere = [](int line) {
    // Joined at once, so that the record is settled before the next silencing step.
    std::thread([line] { LogStream(kLogError, "end.cc", line) << "other thread"; }).join();
  };
  LogStream::SilenceOtherThreads();
  LogStream(kLogError, "end.cc", 1) << "ending thread";
  log_elsewhere(2);
  LogStream::SilenceAllThreads();
  LogStream(kLogError, "end.cc", 3) << "ending thread";
  log_elsewhere(4);
  // Without the reset, later records of this process would be lost too; record 5 shows that output
  // is back.
  LogStream::ResetSilenceForTesting();
  LogStream(kLogError, "end.cc", 5) << "again";
  std::vector<std::string> texts;
  for (const auto& record : capture.Records())
    texts.push_back(record.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"[end.cc:1] ending thread", "[end.cc:5] again"}));
}

}  // namespace
