#ifndef TESTS_STRESS_STRESS_SUPPORT_H_
#define TESTS_STRESS_STRESS_SUPPORT_H_

#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

#include "bus_msg_helper/bus_msg_listener.h"

// What the stress executables share: their size, read once from
// YKBUS_STRESS_SCALE (a factor, 1 by default), a counter that threads wait
// on, and readings of the process's own memory and threads.
namespace ykbus_stress {

inline double Scale() {
  static const double scale = [] {
    const char* text = std::getenv("YKBUS_STRESS_SCALE");
    double value = text ? std::atof(text) : 1.0;
    return value > 0 ? value : 1.0;
  }();
  return scale;
}

// n times the scale, at least 1.
inline long Scaled(long n) {
  return std::max(1L, std::lround(static_cast<double>(n) * Scale()));
}

// Generous: a deadline only tells a hang from slowness.
inline constexpr std::chrono::minutes kDeadline{2};

// A count that many threads raise and others wait on.
class Counter {
 public:
  void Add(long n = 1) {
    std::lock_guard<std::mutex> hold(mutex_);
    value_ += n;
    changed_.notify_all();
  }
  long Get() {
    std::lock_guard<std::mutex> hold(mutex_);
    return value_;
  }
  bool WaitFor(long at_least, std::chrono::milliseconds timeout = kDeadline) {
    std::unique_lock<std::mutex> hold(mutex_);
    return changed_.wait_for(hold, timeout, [&] { return value_ >= at_least; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  long value_ = 0;
};

// A listener that only counts its calls.
class CountingListener : public zorvane::msg_helper::BusMsgListener {
 public:
  void OnBusMsg(zorvane::msg_helper::FiredBusMsg) override { calls_.Add(); }
  Counter& calls() { return calls_; }

 private:
  Counter calls_;
};

// For what no event announces (a thread's end): looks again every
// millisecond until `done()` or the deadline.
template <typename Predicate>
bool PollUntil(Predicate done, std::chrono::milliseconds timeout = kDeadline) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline)
      return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Resident memory in bytes, from /proc/self/statm.
inline long ResidentBytes() {
  long pages_total = 0, pages_resident = 0;
  if (FILE* statm = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(statm, "%ld %ld", &pages_total, &pages_resident) != 2)
      pages_resident = 0;
    std::fclose(statm);
  }
  return pages_resident * sysconf(_SC_PAGESIZE);
}

inline long ThreadCount() {
  long count = 0;
  if (DIR* tasks = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(tasks))
      count += entry->d_name[0] != '.';
    closedir(tasks);
  }
  return count;
}

// Prints one line of figures, picked up by the reliability report.
template <typename... Pieces>
void Figure(const Pieces&... pieces) {
  std::string line = "[stress] ";
  ((line += pieces), ...);
  std::printf("%s\n", line.c_str());
  std::fflush(stdout);
}

inline std::string Num(long n) { return std::to_string(n); }

}  // namespace ykbus_stress

#endif  // TESTS_STRESS_STRESS_SUPPORT_H_
