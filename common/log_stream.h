#ifndef COMMON_LOG_STREAM_H_
#define COMMON_LOG_STREAM_H_

#include <sstream>

// One log statement: "[" file ":" line "] " and the inserted pieces, handed
// to log4cpp's root category when the statement ends. Admission (level <=
// the root's priority) is tested anew at every step, so a threshold the host
// changes takes effect at once. A record belongs to the thread of its
// statement and is never copied; it also emits while an exception unwinds.
class LogStream {
 public:
  LogStream(int level, const char* file, int line);
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  template <typename T>
  LogStream& operator<<(const T& value) {
    if (Admitted(level_))
      stream_ << value;
    return *this;
  }

 private:
  static bool Admitted(int level);

  int level_;
  std::ostringstream stream_;
  const char* file_;
  int line_;
};

#endif  // COMMON_LOG_STREAM_H_
