#ifndef TESTS_SUPPORT_LOG_CAPTURE_H_
#define TESTS_SUPPORT_LOG_CAPTURE_H_

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "base/condition_variable.h"
#include "base/lock.h"

// Records every message that reaches log4cpp's root category while it is
// alive, from any thread. Construction attaches it and sets the root's
// priority (debug by default); destruction detaches it and restores the
// previous priority.
namespace ykbus_test {

struct LogRecord {
  int priority;
  std::string text;
};

class LogCapture {
 public:
  explicit LogCapture(int root_priority = 700);
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<LogRecord> Records() const;
  void Clear();
  // Records whose text contains `needle`.
  size_t Count(const std::string& needle) const;
  size_t Count(int priority, const std::string& needle) const;
  bool Contains(const std::string& needle) const { return Count(needle) > 0; }
  // Waits until at least `count` records contain `needle`.
  bool WaitFor(const std::string& needle, size_t count = 1,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Waits until `done` holds for the records so far; it runs under the lock.
  bool WaitForRecords(const std::function<bool(const std::vector<LogRecord>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(60)) const;

  void Append(int priority, const std::string& text);

  // Runs on the logging thread for every later record, inside log4cpp's
  // call (so it must not log) and outside this capture's lock.
  void SetOnRecord(std::function<void(int priority, const std::string& text)> hook);

 private:
  class Appender;
  mutable base::Lock lock_;
  mutable base::ConditionVariable changed_{&lock_};
  std::vector<LogRecord> records_;
  std::function<void(int, const std::string&)> on_record_;
  Appender* appender_;  // owned by the root category while attached
  int previous_priority_;
};

}  // namespace ykbus_test

#endif  // TESTS_SUPPORT_LOG_CAPTURE_H_
