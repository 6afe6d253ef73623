#ifndef BENCH_WORKLOADS_H_
#define BENCH_WORKLOADS_H_

#include <functional>
#include <string>
#include <vector>

#include "bench/bench_bus.h"

// The workloads, each one run of one subject, written once for all subjects.
// Each run returns, after its own figures, the cores the whole process used
// over its measured phase: the subject's threads and the harness's, without
// starting and stopping them.
namespace ykbus_bench {

// How much each workload does; the short mode shrinks everything.
struct Sizes {
  int saturation = 100000;
  int closed_loop = 5000;
  int paced = 1000;
  int fan_out = 50000;
  int request_one = 5000;
  int request_four_each = 2500;
  int chat_saves = 1000;
  double idle_seconds = 5.0;
  int heap_queued = 2000;
  int paced_four = 1000;       // 1 ms apart: 1 s
  int broadcast_paced = 2000;  // 1 ms apart: 2 s
  int broadcast_burst = 2000;
};

Sizes ShortSizes();

struct Metric {
  std::string name;
  bool higher_is_better;
};

// One run returns a value per metric; NaN marks a run that failed (a lost
// or late delivery), never a slow one.
struct Workload {
  std::string name;
  std::vector<Metric> metrics;
  std::function<std::vector<double>(BenchBus& bus, const Sizes& sizes)> run;
};

std::vector<Workload> AllWorkloads();

}  // namespace ykbus_bench

#endif  // BENCH_WORKLOADS_H_
