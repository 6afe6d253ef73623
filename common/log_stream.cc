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
// while one of our threads holds them. Statements share a lock around their
// log4cpp calls and a fork takes it whole; writers first, so that a busy bus
// cannot keep a fork waiting. The lock is split in shards, one per thread
// in turn, so that threads logging at once do not contend on one cache
// line; a fork takes every shard. Leaked, like log4cpp's own.
//
// A fork from inside a statement (a host appender that forks) takes none:
// the statement holds its own shard, and other threads' statements may be
// waiting inside log4cpp on locks that this one holds. Its child owns
// whatever the statement held.
constexpr int kForkGuardShards = 16;
struct alignas(64) ForkGuardShard {
  pthread_rwlock_t lock;
};
void HoldForFork();
void ReleaseAfterFork();
void RenewInChild();
void InitShards(ForkGuardShard* shards) {
  pthread_rwlockattr_t attr;
  pthread_rwlockattr_init(&attr);
  pthread_rwlockattr_setkind_np(&attr, PTHREAD_RWLOCK_PREFER_WRITER_NONRECURSIVE_NP);
  for (int i = 0; i < kForkGuardShards; ++i)
    pthread_rwlock_init(&shards[i].lock, &attr);
  pthread_rwlockattr_destroy(&attr);
}
ForkGuardShard* NewForkGuard() {
  auto* shards = new ForkGuardShard[kForkGuardShards];
  InitShards(shards);
  pthread_atfork(&HoldForFork, &ReleaseAfterFork, &RenewInChild);
  return shards;
}
ForkGuardShard* ForkGuard() {
  static ForkGuardShard* const shards = NewForkGuard();
  return shards;
}
// At load, so that no fork comes first.
[[maybe_unused]] ForkGuardShard* const g_fork_guard_at_load = ForkGuard();

pthread_rwlock_t* ThisThreadsShard() {
  static std::atomic<int> next{0};
  thread_local pthread_rwlock_t* const shard =
      &ForkGuard()[next.fetch_add(1, std::memory_order_relaxed) % kForkGuardShards].lock;
  return shard;
}

// One read hold per statement, from its start to its emission: the
// admission tests in between reach log4cpp too. A statement inside another
// (a value whose formatting logs) takes none of its own.
thread_local int t_statement_depth = 0;
// Whether this thread's fork took the shards.
thread_local bool t_fork_holds_guard = false;

void HoldForFork() {
  if (t_statement_depth > 0)
    return;
  for (int i = 0; i < kForkGuardShards; ++i)
    pthread_rwlock_wrlock(&ForkGuard()[i].lock);
  t_fork_holds_guard = true;
}
void ReleaseAfterFork() {
  if (!t_fork_holds_guard)
    return;
  t_fork_holds_guard = false;
  for (int i = kForkGuardShards - 1; i >= 0; --i)
    pthread_rwlock_unlock(&ForkGuard()[i].lock);
}
// The child's one thread has another thread id than the writer recorded in
// the locks, so an unlock there would be taken for a reader's: new locks.
// A statement that forked ends in the child too, and releases its hold.
void RenewInChild() {
  t_fork_holds_guard = false;
  InitShards(ForkGuard());
  if (t_statement_depth > 0)
    pthread_rwlock_rdlock(ThisThreadsShard());
}

void EnterStatement() {
  if (t_statement_depth++ == 0)
    pthread_rwlock_rdlock(ThisThreadsShard());
}
void LeaveStatement() {
  if (--t_statement_depth == 0)
    pthread_rwlock_unlock(ThisThreadsShard());
}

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
  EnterStatement();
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
  LeaveStatement();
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
