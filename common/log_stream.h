#ifndef COMMON_LOG_STREAM_H_
#define COMMON_LOG_STREAM_H_

#include <optional>
#include <sstream>

// One log statement: "[" file ":" line "] " and the inserted pieces, handed
// to log4cpp's root category when the statement ends. Admission (level <=
// the root's priority) is tested anew at every step, so a threshold the host
// changes takes effect at once. A record belongs to the thread of its
// statement and is never copied; it also emits while an exception unwinds.
// The text stream is made only once something admitted is written to it,
// so a statement below the threshold formats and allocates nothing.
class LogStream {
 public:
  LogStream(int level, const char* file, int line);
  ~LogStream();
  LogStream(const LogStream&) = delete;
  LogStream& operator=(const LogStream&) = delete;

  // The process end, in two steps, since log4cpp's objects are destroyed
  // after it while other threads may still be in a statement: first only
  // the calling thread's statements still reach log4cpp, then none.
  static void SilenceOtherThreads();
  static void SilenceAllThreads();
  static void ResetSilenceForTesting();

  template <typename T>
  LogStream& operator<<(const T& value) {
    if (Admitted(level_))
      Stream() << value;
    return *this;
  }

 private:
  static bool Admitted(int level);
  // Until it exists the text is the single blank every record starts with
  // when its prefix was not admitted.
  std::ostringstream& Stream();

  int level_;
  std::optional<std::ostringstream> stream_;
  const char* file_;
  int line_;
};

#endif  // COMMON_LOG_STREAM_H_
