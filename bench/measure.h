#ifndef BENCH_MEASURE_H_
#define BENCH_MEASURE_H_

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

// Clocks, counters and summaries that the workloads share.
namespace ykbus_bench {

// A generous bound for every wait: a bus that loses a message fails the
// run instead of hanging it.
inline constexpr std::chrono::seconds kDeadline{120};

inline int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Counts deliveries from any thread; a waiter blocks until a count is
// reached. Only the call that reaches the target takes the lock.
class Completion {
 public:
  void Reset(int64_t target) {
    std::lock_guard<std::mutex> hold(lock_);
    count_.store(0);
    target_.store(target);
  }
  // A new target over the count so far.
  void Expect(int64_t target) {
    std::lock_guard<std::mutex> hold(lock_);
    target_.store(target);
  }
  // Adds n; wakes the waiter when the target is crossed.
  void Add(int64_t n = 1) {
    const int64_t now = count_.fetch_add(n) + n;
    const int64_t target = target_.load();
    if (now >= target && now - n < target) {
      std::lock_guard<std::mutex> hold(lock_);
      reached_.notify_all();
    }
  }
  bool Wait() {
    std::unique_lock<std::mutex> hold(lock_);
    return reached_.wait_for(hold, kDeadline, [&] { return count_.load() >= target_.load(); });
  }
  int64_t count() const { return count_.load(); }

 private:
  std::atomic<int64_t> count_{0};
  std::atomic<int64_t> target_{0};
  std::mutex lock_;
  std::condition_variable reached_;
};

// Holds handlers back until opened.
class Gate {
 public:
  void Open() {
    std::lock_guard<std::mutex> hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  bool Pass() {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, kDeadline, [&] { return open_; });
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  bool open_ = false;
};

// The p-th percentile (0..100) of `samples`, which it sorts.
double Percentile(std::vector<double>& samples, double p);

// CPU seconds used by the whole process so far.
double ProcessCpuSeconds();

// The process's CPU over a measured phase, in cores: CPU seconds of every
// thread, the bus's and the harness's, over the wall seconds since
// construction. Taken around the measured phase only, so that starting and
// stopping a subject's threads does not count.
class CpuMeter {
 public:
  CpuMeter() : cpu_start_(ProcessCpuSeconds()), start_ns_(NowNs()) {}
  double Cores() const {
    const double cpu = ProcessCpuSeconds() - cpu_start_;
    return cpu / (static_cast<double>(NowNs() - start_ns_) / 1e9);
  }

 private:
  const double cpu_start_;
  const int64_t start_ns_;
};

// Bytes the allocator has handed out and not taken back, over all arenas.
int64_t HeapInUse();

}  // namespace ykbus_bench

#endif  // BENCH_MEASURE_H_
