// Runs every workload on our library and on the peer pipelines, one after
// another in one process, and prints one table: the median of the
// repetitions with their min and max, and the ratio of ours to each peer.
// Every workload ends with a "CPU cores" row: the whole process's CPU time
// over the wall time of the workload's measured phase.
//   ykbus_bench [--short] [--reps N] [--workload TEXT] [--subject NAME]
// YKBUS_BENCH_SHORT=1 in the environment also selects the short mode.
// Exits 1 only when a run lost a delivery or timed out, never on a figure.

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <log4cpp/Priority.hh>

#include "bench/measure.h"
#include "bench/ours_bus.h"
#include "bench/peer_bus.h"
#include "bench/workloads.h"

namespace ykbus_bench {
namespace {

struct Options {
  bool short_mode = false;
  int reps = 5;
  std::string workload;  // a part of the name; empty: all
  std::string subject;   // a subject's name; empty: all
};

bool ParseOptions(int argc, char** argv, Options* options) {
  const char* env = std::getenv("YKBUS_BENCH_SHORT");
  options->short_mode = env && *env && std::strcmp(env, "0") != 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--short") {
      options->short_mode = true;
    } else if (arg == "--reps" && has_value) {
      options->reps = std::max(1, std::atoi(argv[++i]));
    } else if (arg == "--workload" && has_value) {
      options->workload = argv[++i];
    } else if (arg == "--subject" && has_value) {
      options->subject = argv[++i];
    } else {
      return false;
    }
  }
  return true;
}

std::string Number(double v) {
  if (std::isnan(v))
    return "failed";
  char text[32];
  const double a = std::fabs(v);
  if (a >= 1e6)
    std::snprintf(text, sizeof text, "%.2fM", v / 1e6);
  else if (a >= 1e4)
    std::snprintf(text, sizeof text, "%.1fk", v / 1e3);
  else if (a >= 100)
    std::snprintf(text, sizeof text, "%.0f", v);
  else if (a >= 10)
    std::snprintf(text, sizeof text, "%.1f", v);
  else if (a >= 1 || a == 0)
    std::snprintf(text, sizeof text, "%.2f", v);
  else
    std::snprintf(text, sizeof text, "%.2g", v);
  return text;
}

struct Summary {
  double median = NAN, min = NAN, max = NAN;
};

Summary Summarise(std::vector<double> values) {
  Summary s;
  if (values.empty() || std::any_of(values.begin(), values.end(),
                                    [](double v) { return std::isnan(v); }))
    return s;
  s.median = Percentile(values, 50);
  s.min = values.front();
  s.max = values.back();
  return s;
}

std::string Cell(const Summary& s) {
  if (std::isnan(s.median))
    return "failed";
  return Number(s.median) + " (" + Number(s.min) + "–" + Number(s.max) + ")";
}

std::string Ratio(const Summary& ours, const Summary& peer) {
  if (std::isnan(ours.median) || std::isnan(peer.median) || peer.median == 0)
    return "–";
  char text[32];
  std::snprintf(text, sizeof text, "%.2f", ours.median / peer.median);
  return text;
}

}  // namespace
}  // namespace ykbus_bench

int main(int argc, char** argv) {
  using namespace ykbus_bench;
  Options options;
  if (!ParseOptions(argc, argv, &options)) {
    std::fprintf(stderr,
                 "usage: %s [--short] [--reps N] [--workload TEXT] [--subject NAME]\n",
                 argv[0]);
    return 2;
  }
  const Sizes sizes = options.short_mode ? ShortSizes() : Sizes();
  StartOurLibrary();

  std::vector<std::unique_ptr<BenchBus>> subjects;
  subjects.push_back(std::make_unique<OursBus>("ours", log4cpp::Priority::INFO));
  subjects.push_back(std::make_unique<OursBus>("ours-debug", log4cpp::Priority::DEBUG));
  // Busy-polling threads at real-time priority could starve the machine:
  // the ring keeps the default scheduling.
  subjects.push_back(std::make_unique<PeerBus>("zmq", MakeZmqTransport, true));
  subjects.push_back(std::make_unique<PeerBus>("condvar", MakeCondVarTransport, true));
  subjects.push_back(std::make_unique<PeerBus>("ring", MakeRingTransport, false));
  std::erase_if(subjects, [&](const std::unique_ptr<BenchBus>& s) {
    return !options.subject.empty() && s->Name() != options.subject;
  });

  std::vector<Workload> workloads = AllWorkloads();
  std::erase_if(workloads, [&](const Workload& w) {
    return w.name.find(options.workload) == std::string::npos;
  });

  char date[64];
  const std::time_t now = std::time(nullptr);
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M UTC", std::gmtime(&now));
  std::printf("ykbus_bench %s mode, %d repetitions, %ld CPUs, %s\n",
              options.short_mode ? "short" : "full", options.reps,
              sysconf(_SC_NPROCESSORS_ONLN), date);
  std::fflush(stdout);

  bool failed = false;
  std::printf("\n| workload | metric | better |");
  for (const auto& subject : subjects)
    std::printf(" %s |", subject->Name().c_str());
  // Ratios of ours (the first subject) to each peer.
  std::vector<size_t> peers;
  for (size_t s = 0; s < subjects.size(); ++s) {
    if (subjects[0]->Name() == "ours" && subjects[s]->Name().rfind("ours", 0) != 0)
      peers.push_back(s);
  }
  for (size_t s : peers)
    std::printf(" ours/%s |", subjects[s]->Name().c_str());
  std::printf("\n|---|---|---|");
  for (size_t s = 0; s < subjects.size() + peers.size(); ++s)
    std::printf("---|");
  std::printf("\n");
  std::fflush(stdout);

  for (const Workload& workload : workloads) {
    // values[subject][metric][rep]; the subjects take turns within a rep.
    std::vector<std::vector<std::vector<double>>> values(
        subjects.size(), std::vector<std::vector<double>>(workload.metrics.size()));
    for (int rep = 0; rep < options.reps; ++rep) {
      for (size_t s = 0; s < subjects.size(); ++s) {
        const std::vector<double> figures = workload.run(*subjects[s], sizes);
        for (size_t m = 0; m < workload.metrics.size(); ++m)
          values[s][m].push_back(figures[m]);
      }
    }
    for (size_t m = 0; m < workload.metrics.size(); ++m) {
      const Metric& metric = workload.metrics[m];
      std::vector<Summary> summaries;
      for (size_t s = 0; s < subjects.size(); ++s) {
        summaries.push_back(Summarise(values[s][m]));
        failed |= std::isnan(summaries.back().median);
      }
      std::printf("| %s | %s | %s |", workload.name.c_str(), metric.name.c_str(),
                  metric.higher_is_better ? "higher" : "lower");
      for (const Summary& summary : summaries)
        std::printf(" %s |", Cell(summary).c_str());
      for (size_t s : peers)
        std::printf(" %s |", Ratio(summaries[0], summaries[s]).c_str());
      std::printf("\n");
      std::fflush(stdout);
    }
  }
  std::printf("\nCells: median (min–max) of the repetitions. ours: log4cpp root at "
              "information; ours-debug: at debug into a null appender. ring busy-polls a "
              "core per stage: a limit, not a target. CPU cores: the process's CPU time "
              "over the measured phase's wall time.\n");
  if (failed)
    std::printf("some runs failed: a delivery was lost or late\n");
  std::fflush(stdout);
  // exit() rather than a return, so that main's subjects outlive what the
  // library's threads may still run until it stops them at exit.
  std::exit(failed ? 1 : 0);
}
