/*
 * Attaches an appender to log4cpp's root category and copies the events it receives into a vector
 * that tests can query or wait on. An event arrives on the logging thread in Appender::_append,
 * which passes it to LogCapture::Append; that stores the record under lock_, wakes waiters and
 * then runs the optional hook. Queries and waits read the same vector under the same lock, so they
 * may run on other threads than the logging.
 */
#include "tests/support/log_capture.h"

#include <log4cpp/AppenderSkeleton.hh>
#include <log4cpp/Category.hh>
#include <log4cpp/LoggingEvent.hh>

#include "tests/support/wait.h"

namespace ykbus_test {

class LogCapture::Appender : public log4cpp::AppenderSkeleton {
 public:
  explicit Appender(LogCapture* owner)
      : log4cpp::AppenderSkeleton("ykbus_test_capture"), owner_(owner) {}
  void close() override {}
  bool reopen() override { return true; }
  bool requiresLayout() const override { return false; }
  void setLayout(log4cpp::Layout*) override {}

 protected:
  void _append(const log4cpp::LoggingEvent& event) override {
    owner_->Append(event.priority, event.message);
  }

 private:
  LogCapture* owner_;
};

LogCapture::LogCapture(int root_priority) : appender_(new Appender(this)) {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  // Read before setPriority below replaces it, because the destructor puts this value back.
  previous_priority_ = root.getPriority();
  root.addAppender(appender_);
  root.setPriority(root_priority);
}

LogCapture::~LogCapture() {
  log4cpp::Category& root = log4cpp::Category::getRoot();
  root.setPriority(previous_priority_);
  root.removeAppender(appender_);  // deletes it
}

void LogCapture::Append(int priority, const std::string& text) {
  std::function<void(int, const std::string&)> hook;
  {
    base::AutoLock hold(lock_);
    records_.push_back({priority, text});
    changed_.Broadcast();
    // Copied under the lock and called after it is released: the hook may then use Records() or
    // Count() without deadlock, and a concurrent SetOnRecord cannot destroy the function during
    // the call.
    hook = on_record_;
  }
  if (hook)
    hook(priority, text);
}

void LogCapture::SetOnRecord(std::function<void(int, const std::string&)> hook) {
  base::AutoLock hold(lock_);
  on_record_ = std::move(hook);
}

std::vector<LogRecord> LogCapture::Records() const {
  base::AutoLock hold(lock_);
  return records_;
}

void LogCapture::Clear() {
  base::AutoLock hold(lock_);
  records_.clear();
}

size_t LogCapture::Count(const std::string& needle) const {
  base::AutoLock hold(lock_);
  size_t n = 0;
  for (const LogRecord& record : records_)
    n += record.text.find(needle) != std::string::npos;
  return n;
}

// The priority must be equal; it is not a threshold.
size_t LogCapture::Count(int priority, const std::string& needle) const {
  base::AutoLock hold(lock_);
  size_t n = 0;
  for (const LogRecord& record : records_)
    n += record.priority == priority && record.text.find(needle) != std::string::npos;
  return n;
}

bool LogCapture::WaitFor(const std::string& needle, size_t count,
                         std::chrono::milliseconds timeout) const {
  base::AutoLock hold(lock_);
  // Recounts on every check, so records stored before the call count too, and a Clear() during the
  // wait lowers the tally.
  return WaitUntil(changed_, timeout, [&] {
    size_t n = 0;
    for (const LogRecord& record : records_)
      n += record.text.find(needle) != std::string::npos;
    return n >= count;
  });
}

bool LogCapture::WaitForRecords(const std::function<bool(const std::vector<LogRecord>&)>& done,
                                std::chrono::milliseconds timeout) const {
  base::AutoLock hold(lock_);
  return WaitUntil(changed_, timeout, [&] { return done(records_); });
}

}  // namespace ykbus_test
