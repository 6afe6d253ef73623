/*
 * Computes percentiles and reads the process's CPU time and heap use.
 */
#include "bench/measure.h"

#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <cmath>

namespace ykbus_bench {

double Percentile(std::vector<double>& samples, double p) {
  if (samples.empty())
    return NAN;
  std::sort(samples.begin(), samples.end());
  // Interpolates between neighbours: for 10, 20, 30, 40 and p = 50 the rank is 1.5, giving 25. At
  // p = 100 the upper index is clamped to the last sample.
  const double rank = p / 100.0 * static_cast<double>(samples.size() - 1);
  const size_t low = static_cast<size_t>(rank);
  const size_t high = std::min(low + 1, samples.size() - 1);
  const double part = rank - static_cast<double>(low);
  return samples[low] * (1.0 - part) + samples[high] * part;
}

double ProcessCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  auto seconds = [](const timeval& t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
  };
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int64_t HeapInUse() {
  const struct mallinfo2 info = mallinfo2();
  // glibc counts blocks it mapped separately in hblkhd, outside uordblks.
  return static_cast<int64_t>(info.uordblks + info.hblkhd);
}

}  // namespace ykbus_bench
