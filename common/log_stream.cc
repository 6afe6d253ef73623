/*
 * Builds a log record piece by piece and hands it to log4cpp's root category on destruction. Each
 * step asks Admitted, which combines the process-wide silence state with the root's current
 * priority.
 */
#include "common/log_stream.h"

#include <log4cpp/Category.hh>

#include <atomic>

namespace {

enum Silence { kNone, kOtherThreads, kAllThreads };
std::atomic<int> g_silence{kNone};
thread_local bool t_may_log_while_others_silent = false;

}  // namespace

void LogStream::SilenceOtherThreads() {
  t_may_log_while_others_silent = true;
  int open = kNone;
  // The exchange succeeds only from kNone, so a late call cannot weaken kAllThreads back to
  // kOtherThreads.
  g_silence.compare_exchange_strong(open, kOtherThreads, std::memory_order_acq_rel);
}

void LogStream::SilenceAllThreads() {
  g_silence.store(kAllThreads, std::memory_order_release);
}

void LogStream::ResetSilenceForTesting() {
  t_may_log_while_others_silent = false;
  g_silence.store(kNone, std::memory_order_release);
}

LogStream::LogStream(int level, const char* file, int line)
    : level_(level), file_(file), line_(line) {
  bool wrote_prefix = false;
  if (file_ && Admitted(level_)) {
    stream_.emplace() << "[" << file_ << ":";
    wrote_prefix = true;
  }
  if (Admitted(level_)) {
    if (!stream_)
      stream_.emplace();
    *stream_ << line_ << "]";
    wrote_prefix = true;
  }
  if (wrote_prefix)
    *stream_ << " ";
}

LogStream::~LogStream() {
  if (Admitted(level_))
    log4cpp::Category::getRoot().log(level_, stream_ ? stream_->str() : std::string(" "));
}

std::ostringstream& LogStream::Stream() {
  if (!stream_)
    stream_.emplace() << " ";
  return *stream_;
}

bool LogStream::Admitted(int level) {
  const int silence = g_silence.load(std::memory_order_acquire);
  if (silence != kNone && (silence == kAllThreads || !t_may_log_while_others_silent))
    return false;
  // Larger numbers are more verbose: with the root at 600, level 400 passes and 700 does not.
  return level <= static_cast<int>(log4cpp::Category::getRoot().getPriority());
}
