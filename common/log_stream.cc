#include "common/log_stream.h"

#include <log4cpp/Category.hh>

#include <pthread.h>

#include <atomic>

namespace {

enum Silence { kNone, kOtherThreads, kAllThreads };
std::atomic<int> g_silence{kNone};
thread_local bool t_may_log_while_others_silent = false;

// log4cpp's locks are taken in every statement, and a child of a fork runs
// log4cpp's static destructors, which take them again: a fork must not come
// while one of our threads holds them. Statements share this lock around
// their log4cpp calls and a fork takes it whole; writers first, so that a
// busy bus cannot keep a fork waiting. Leaked, like log4cpp's own.
void HoldForFork();
void ReleaseAfterFork();
pthread_rwlock_t* NewForkGuard() {
  auto* guard = new pthread_rwlock_t;
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  pthread_rwlock_init(guard, &attr);
  pthread_rwlockattr_destroy(&attr);
  pthread_atfork(&HoldForFork, &ReleaseAfterFork, &ReleaseAfterFork);
  return guard;
}
pthread_rwlock_t* ForkGuard() {
  static pthread_rwlock_t* const guard = NewForkGuard();
  return guard;
}
// At load, so that no fork comes first.
[[maybe_unused]] pthread_rwlock_t* const g_fork_guard_at_load = ForkGuard();
void HoldForFork() { pthread_rwlock_wrlock(ForkGuard()); }
void ReleaseAfterFork() { pthread_rwlock_unlock(ForkGuard()); }

class InLog4cpp {
 public:
  InLog4cpp() { pthread_rwlock_rdlock(ForkGuard()); }
  ~InLog4cpp() { pthread_rwlock_unlock(ForkGuard()); }
  InLog4cpp(const InLog4cpp&) = delete;
  InLog4cpp& operator=(const InLog4cpp&) = delete;
};

}  // namespace

void LogStream::SilenceOtherThreads() {
  t_may_log_while_others_silent = true;
  int open = kNone;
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
  if (!Admitted(level_))
    return;
  const std::string text = stream_ ? stream_->str() : std::string(" ");
  InLog4cpp guard;
  log4cpp::Category::getRoot().log(level_, text);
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
  InLog4cpp guard;
  return level <= static_cast<int>(log4cpp::Category::getRoot().getPriority());
}
