/*
 * Measures a bus under a set of loads. Each workload starts the bus with its own handlers, warms
 * it up, runs a measured phase, stops the bus and returns its figures, with the CPU cores last.
 * Handlers run on the bus's threads and count into a Completion, on which the publishing thread
 * waits for the end of a phase. They capture local variables by reference, so Stop has to come
 * before those go out of scope. A failed run yields NaN figures, and AllWorkloads ties each
 * function to its name and metrics.
 */
#include "bench/workloads.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include "bench/measure.h"

namespace ykbus_bench {
namespace {

// A small body that carries its index, so a handler can find its send time.
std::vector<std::string> Bodies(int n) {
  std::vector<std::string> bodies;
  bodies.reserve(n);
  for (int i = 0; i < n; ++i)
    bodies.push_back(std::to_string(i) + ":{\"event\":\"typing\",\"peer\":\"alice\"}");
  return bodies;
}

int64_t IndexOf(const std::string& content) {
  // Parsing stops at the colon, so "17:{..." gives 17. Text that does not start with a number
  // gives 0.
  return std::strtoll(content.c_str(), nullptr, 10);
}

std::string ChatSave(int i) {
  // The offset keeps the last group of the uuid at 12 digits: i = 5 ends in 100000000005. Each i
  // also gets its own mid, here 7000005.
  return "{\"uuid\":\"8d3f6c2e-0000-4000-8000-" + std::to_string(100000000000 + i) +
         "\",\"mid\":" + std::to_string(7000000 + i) +
         ",\"session_tag\":\"s_1001\",\"session_app\":\"im\",\"session_type\":1,"
         "\"sender\":\"alice\",\"sender_app\":\"desktop\",\"send_status\":\"sent\","
         "\"msg_mode\":0,\"msg_type\":\"text\",\"timestamp\":1766700000000,"
         "\"read_flag\":0,\"content\":\"see you at the meeting, message " +
         std::to_string(i) + "\",\"state\":0,\"need_receive_ack\":true}";
}

// NaN passes through arithmetic, so a rate such as n / seconds comes out as NaN without a check.
// It is unequal even to itself, so a reader has to test for it with isnan.
constexpr double kFailed = NAN;

// The number of module names in common/module_names.h: as many modules as a
// real client subscribes.
constexpr int kClientModules = 86;

double Seconds(int64_t from_ns, int64_t to_ns) {
  return static_cast<double>(to_ns - from_ns) / 1e9;
}

struct Timed {
  double seconds = kFailed;
  double cores = kFailed;
};

// Publishes every body to `to` as fast as the bus takes them and waits for
// `expected` deliveries; the seconds taken and the CPU meanwhile, or NaN
// when a delivery is lost.
Timed TimedBurst(BenchBus& bus, const std::string& to, const std::vector<std::string>& bodies,
                 Completion& done, int64_t expected) {
  // Starts again from zero, which is right only once all earlier deliveries have been counted; the
  // callers see to that by waiting for the warm-up.
  done.Reset(expected);
  const CpuMeter cpu;
  const int64_t start = NowNs();
  bool ok = true;
  for (size_t i = 0; i < bodies.size() && ok; ++i)
    ok = bus.Publish(0, to, bodies[i]);
  // After a refused publish the count could not be reached, so the wait is skipped rather than
  // left to run into its deadline.
  if (!ok || !done.Wait())
    return {};
  // Braced values are evaluated left to right: the time is read first, then the CPU, both after
  // the last delivery.
  return {Seconds(start, NowNs()), cpu.Cores()};
}

// Publishes one message to each module and waits, so that every thread of
// the run has started and handled something before measuring.
bool WarmUp(BenchBus& bus, Completion& done, int modules) {
  std::vector<int> all;
  for (int m = 0; m < modules; ++m)
    all.push_back(m);
  // One message names all modules, so it is delivered once to each, and the target is their
  // number.
  done.Reset(modules);
  return bus.Publish(0, bus.To(all), "0:warm-up") && done.Wait();
}

// Starts `modules` modules whose handlers only count into `done`, warmed up.
bool StartCounting(BenchBus& bus, Completion& done, int modules) {
  Topology topology;
  topology.modules = modules;
  // Holds a reference to `done`, which therefore has to live until the bus is stopped.
  topology.handlers.on_message = [&done](int, const Incoming&) { done.Add(); };
  bus.Start(topology);
  return WarmUp(bus, done, modules);
}

std::vector<double> OneWaySaturation(BenchBus& bus, const Sizes& sizes) {
  const int n = sizes.saturation;
  const std::vector<std::string> bodies = Bodies(n);
  Completion done;
  const bool ok = StartCounting(bus, done, 1);
  const Timed timed = ok ? TimedBurst(bus, bus.To({0}), bodies, done, n) : Timed();
  bus.Stop();
  // 3000 messages in 0.5 s make 6000 msgs/s. A failed start leaves NaN in both figures.
  return {n / timed.seconds, timed.cores};
}

// One message in flight at a time; `gap` > 0 paces sends that far apart, so
// that every thread sleeps between messages.
std::vector<double> OneWayLatency(BenchBus& bus, int n, std::chrono::microseconds gap) {
  const std::vector<std::string> bodies = Bodies(n);
  std::vector<int64_t> sent(n);
  std::vector<double> latency_us(n, NAN);
  Completion done;
  Topology topology;
  // The warm-up message carries index 0 as well. Without this flag it would fill slot 0 with a
  // time measured against a send that has not happened.
  bool warm = true;
  topology.handlers.on_message = [&](int, const Incoming& msg) {
    if (!warm) {
      const int64_t i = IndexOf(msg.content);
      latency_us[i] = static_cast<double>(NowNs() - sent[i]) / 1e3;
    }
    // Counted after the slot is written, so when the publisher's wait returns the latency is in
    // place.
    done.Add();
  };
  bus.Start(topology);
  bool ok = WarmUp(bus, done, 1);
  warm = false;
  const std::string to = bus.To({0});
  // Clears the warm-up's count. From here the count runs on and Expect only raises the target, to
  // 1 for the first message, 2 for the second.
  done.Reset(0);
  const CpuMeter cpu;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < n && ok; ++i) {
    if (gap.count() > 0) {
      // Advances the schedule, not the current time, so delays do not add up. If a delivery takes
      // longer than the gap, the next sleep returns at once and the sends catch up.
      next += gap;
      std::this_thread::sleep_until(next);
    }
    done.Expect(i + 1);
    // Taken before Publish, so the latency includes the time spent in that call.
    sent[i] = NowNs();
    ok = bus.Publish(0, to, bodies[i]) && done.Wait();
  }
  const double cores = cpu.Cores();
  bus.Stop();
  if (!ok)
    return {kFailed, kFailed, kFailed};
  // Percentile sorts the samples in place, so from here on their order no longer follows the
  // message index.
  return {Percentile(latency_us, 50), Percentile(latency_us, 99), cores};
}

std::vector<double> FanOut(BenchBus& bus, const Sizes& sizes) {
  constexpr int kModules = 4;
  const int n = sizes.fan_out;
  const std::vector<std::string> bodies = Bodies(n);
  Completion done;
  const bool ok = StartCounting(bus, done, kModules);
  const Timed timed =
      ok ? TimedBurst(bus, bus.To({0, 1, 2, 3}), bodies, done, int64_t{n} * kModules)
         : Timed();
  bus.Stop();
  // The burst waits for four deliveries per message, but the rate counts messages: 1000 messages
  // in 0.5 s give 2000 msgs/s, though 4000 deliveries were made.
  return {n / timed.seconds, timed.cores};
}

struct Broadcast {
  std::vector<double> latency_us;  // one per delivery
  double cores = kFailed;
};

// Sends n messages to "*", one every `gap` on a fixed schedule, to
// `modules` modules. Open loop: a send never waits for the deliveries of
// the one before, so a slow bus builds a queue instead of slowing the
// sender. Empty latencies when a delivery is lost.
Broadcast PacedBroadcast(BenchBus& bus, int modules, int n, std::chrono::microseconds gap) {
  const std::vector<std::string> bodies = Bodies(n);
  std::vector<int64_t> sent(n);
  // Message i reaches module m in slot i * modules + m: each runner writes
  // only its own slots, read once every delivery has been counted.
  std::vector<double> latency_us(static_cast<size_t>(n) * modules, NAN);
  Completion done;
  Topology topology;
  topology.modules = modules;
  bool warm = true;
  topology.handlers.on_message = [&](int module, const Incoming& msg) {
    if (!warm) {
      const int64_t i = IndexOf(msg.content);
      // With 4 modules, message 2 at module 3 goes to slot 2 * 4 + 3 = 11. Runners therefore need
      // no lock between them.
      latency_us[i * modules + module] = static_cast<double>(NowNs() - sent[i]) / 1e3;
    }
    done.Add();
  };
  bus.Start(topology);
  bool ok = WarmUp(bus, done, modules);
  warm = false;
  done.Reset(int64_t{n} * modules);
  const CpuMeter cpu;
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < n && ok; ++i) {
    next += gap;
    // Only the clock holds back a send here. When Publish itself takes longer than the gap, the
    // following sends go out without sleep until the schedule is met again.
    std::this_thread::sleep_until(next);
    sent[i] = NowNs();
    ok = bus.Publish(0, "*", bodies[i]);
  }
  // The one wait for all deliveries. After it no handler is still writing latencies, so the vector
  // can be moved out.
  ok = ok && done.Wait();
  Broadcast result;
  result.cores = cpu.Cores();
  bus.Stop();
  if (ok)
    result.latency_us = std::move(latency_us);
  return result;
}

std::vector<double> PacedToFour(BenchBus& bus, const Sizes& sizes) {
  Broadcast run = PacedBroadcast(bus, 4, sizes.paced_four, std::chrono::microseconds(1000));
  if (run.latency_us.empty())
    return {kFailed, kFailed, kFailed};
  // The percentiles are taken over all deliveries of all four modules together, not per message:
  // 200 messages give 800 samples.
  return {Percentile(run.latency_us, 50), Percentile(run.latency_us, 99), run.cores};
}

std::vector<double> PacedToClient(BenchBus& bus, const Sizes& sizes) {
  Broadcast run = PacedBroadcast(bus, kClientModules, sizes.broadcast_paced,
                                 std::chrono::microseconds(1000));
  if (run.latency_us.empty())
    return {kFailed, kFailed, kFailed};
  // The limit of 10000 us is inclusive. For 300 messages to 86 modules there are 25800 deliveries,
  // and 25542 of them on time make 99 percent.
  const auto on_time = std::count_if(run.latency_us.begin(), run.latency_us.end(),
                                     [](double us) { return us <= 10000; });
  const double share = 100.0 * static_cast<double>(on_time) /
                       static_cast<double>(run.latency_us.size());
  return {share, Percentile(run.latency_us, 99), run.cores};
}

std::vector<double> BurstToClient(BenchBus& bus, const Sizes& sizes) {
  const int n = sizes.broadcast_burst;
  const int64_t deliveries = int64_t{n} * kClientModules;
  const std::vector<std::string> bodies = Bodies(n);
  Completion done;
  const bool ok = StartCounting(bus, done, kClientModules);
  const Timed timed = ok ? TimedBurst(bus, "*", bodies, done, deliveries) : Timed();
  bus.Stop();
  // Counts deliveries, where FanOut counts messages: 200 messages to 86 modules in 0.5 s are 17200
  // deliveries, or 34400 per second.
  return {static_cast<double>(deliveries) / timed.seconds, timed.cores};
}

// `callers` threads (the first is this one) each send `each` requests and
// block for every response.
std::vector<double> Requests(BenchBus& bus, int callers, int each) {
  const std::vector<std::string> bodies = Bodies(each);
  Topology topology;
  topology.callers = callers;
  // Echoes the request with "re:" in front, from the module's own thread. The response goes back
  // to the blocked caller and does not come through this handler.
  topology.handlers.on_message = [&](int module, const Incoming& msg) {
    if (msg.is_request)
      bus.Respond(module, msg, "re:" + msg.content);
  };
  bus.Start(topology);
  const std::string to = bus.To({0});
  std::string response;
  bool ok = bus.Request(0, to, "0:warm-up", &response) && response == "re:0:warm-up";
  // Each caller writes only its own row, and the rows have their full size before any thread
  // starts, so the samples need no lock.
  std::vector<std::vector<double>> rtt_us(callers, std::vector<double>(each, NAN));
  std::atomic<bool> all_ok{ok};
  auto run = [&](int caller) {
    std::string reply;
    // One caller's failure ends the others too, each before its next request.
    for (int i = 0; i < each && all_ok.load(std::memory_order_relaxed); ++i) {
      const int64_t start = NowNs();
      // The reply must echo body i exactly. All callers send the same bodies, so this tells one
      // round from another, but not one caller from another.
      if (!bus.Request(caller, to, bodies[i], &reply) || reply != "re:" + bodies[i]) {
        all_ok = false;
        return;
      }
      rtt_us[caller][i] = static_cast<double>(NowNs() - start) / 1e3;
    }
  };
  const CpuMeter cpu;
  const int64_t start = NowNs();
  std::vector<std::thread> others;
  // Caller 0 runs on this thread, so one caller starts no extra thread. After a failed warm-up
  // nobody runs at all.
  for (int c = 1; c < callers && ok; ++c)
    others.emplace_back(run, c);
  if (ok)
    run(0);
  // The rows may be read, and the end time taken, only when every caller has finished.
  for (std::thread& t : others)
    t.join();
  const int64_t end = NowNs();
  const double cores = cpu.Cores();
  bus.Stop();
  // Checked before the rows are pooled, so the unfilled NaN slots of a failed run never reach the
  // sort in Percentile.
  if (!all_ok)
    return {kFailed, kFailed, kFailed, kFailed};
  std::vector<double> all;
  for (const auto& samples : rtt_us)
    all.insert(all.end(), samples.begin(), samples.end());
  // 4 callers with 100 requests each in 0.05 s make 8000 req/s.
  return {static_cast<double>(callers) * each / Seconds(start, end), Percentile(all, 50),
          Percentile(all, 99), cores};
}

std::vector<double> ChatSaves(BenchBus& bus, const Sizes& sizes) {
  const int n = sizes.chat_saves;
  std::vector<std::string> bodies;
  for (int i = 0; i < n; ++i)
    bodies.push_back(ChatSave(i));
  Completion done;
  Topology topology;
  topology.message_db = true;
  topology.handlers.on_message = [&](int, const Incoming&) { done.Add(); };
  // Saves may arrive in batches or singly, and both handlers count messages: a batch of 250 adds
  // 250. How the bus groups them does not change the target.
  topology.handlers.on_batch = [&](int, std::vector<ChatMsgItem>& items) {
    done.Add(static_cast<int64_t>(items.size()));
  };
  bus.Start(topology);
  const std::string to = bus.To({0});
  done.Reset(1);
  // The warm-up save uses index n, just past the measured 0 to n - 1, so its uuid and mid are not
  // repeated.
  const bool ok = bus.Publish(0, to, ChatSave(n)) && done.Wait();
  const Timed timed = ok ? TimedBurst(bus, to, bodies, done, n) : Timed();
  bus.Stop();
  return {timed.seconds * 1e3, timed.cores};
}

std::vector<double> IdleCpu(BenchBus& bus, const Sizes& sizes) {
  constexpr int kModules = 4;
  Completion done;
  const bool ok = StartCounting(bus, done, kModules);
  // Started after the warm-up has been waited for, so the sleep covers threads that have nothing
  // to deliver.
  const CpuMeter cpu;
  std::this_thread::sleep_for(std::chrono::duration<double>(sizes.idle_seconds));
  const double cores = ok ? cpu.Cores() : kFailed;
  bus.Stop();
  // One core is a million microseconds of CPU per second, so 0.0002 cores read as 200 us per s.
  return {cores * 1e6, cores};
}

// Module 0 blocks in its first call; the messages sent to it meanwhile stay
// queued. A marker to module 1 behind them shows that all have passed the
// shared stages.
std::vector<double> HeapPerQueued(BenchBus& bus, const Sizes& sizes) {
  const int n = sizes.heap_queued;
  const std::vector<std::string> bodies = Bodies(n);
  Completion blocked, drained, marker;
  Gate gate;
  std::atomic<bool> first{true};
  Topology topology;
  topology.modules = 2;
  // Module 0 consumes nothing while it is held. With bounded inboxes a send could wait for it, and
  // the marker behind would not get through.
  topology.unbounded = true;
  topology.handlers.on_message = [&](int module, const Incoming&) {
    if (module == 1) {
      marker.Add();
      return;
    }
    // The exchange returns true once only, so just the first message to module 0 stops at the
    // gate.
    if (first.exchange(false)) {
      blocked.Add();
      gate.Pass();
    }
    drained.Add();
  };
  bus.Start(topology);
  blocked.Reset(1);
  marker.Reset(1);
  // The n queued messages and the one that blocks.
  drained.Reset(n + 1);
  const std::string to = bus.To({0});
  bool ok = bus.Publish(0, to, "0:block") && blocked.Wait();
  const CpuMeter cpu;
  // Read once the blocker is inside its handler, so its own memory is in the baseline and not in
  // the growth.
  const int64_t before = HeapInUse();
  for (int i = 0; i < n && ok; ++i)
    ok = bus.Publish(0, to, bodies[i]);
  ok = ok && bus.Publish(0, bus.To({1}), "0:marker") && marker.Wait();
  const int64_t queued = HeapInUse();
  // Opened even after a failure; otherwise the held handler would sit out its deadline while the
  // bus is being stopped.
  gate.Open();
  ok = ok && drained.Wait();
  const double cores = cpu.Cores();
  bus.Stop();
  if (!ok)
    return {kFailed, kFailed};
  // Growth of 400000 bytes over 500 queued messages is 800 bytes each.
  return {static_cast<double>(queued - before) / n, cores};
}

}  // namespace

Sizes ShortSizes() {
  Sizes sizes;
  sizes.saturation = 3000;
  sizes.closed_loop = 300;
  sizes.paced = 20;
  sizes.fan_out = 1000;
  sizes.request_one = 300;
  sizes.request_four_each = 100;
  // The workload's name says 1000 as fixed text, so the two have to be changed together.
  sizes.chat_saves = 1000;
  sizes.idle_seconds = 0.1;
  sizes.heap_queued = 500;
  sizes.paced_four = 200;
  sizes.broadcast_paced = 300;
  sizes.broadcast_burst = 200;
  return sizes;
}

std::vector<Workload> AllWorkloads() {
  // The flag is true for rates and the on-time share, and false for times, bytes and CPU.
  const Metric throughput{"msgs/s", true};
  const Metric p50{"p50 us", false};
  const Metric p99{"p99 us", false};
  // A workload's metrics stand in the order in which its function returns the values, so the two
  // must be changed together. The 86 in the names is plain text and does not follow
  // kClientModules.
  std::vector<Workload> workloads = {
      {"one-way saturation", {throughput}, OneWaySaturation},
      {"one-way closed loop", {p50, p99},
       [](BenchBus& bus, const Sizes& s) {
         return OneWayLatency(bus, s.closed_loop, std::chrono::microseconds(0));
       }},
      {"one-way paced 1 ms", {p50, p99},
       [](BenchBus& bus, const Sizes& s) {
         return OneWayLatency(bus, s.paced, std::chrono::microseconds(1000));
       }},
      {"fan-out to 4 modules", {throughput}, FanOut},
      {"request, 1 caller", {{"req/s", true}, p50, p99},
       [](BenchBus& bus, const Sizes& s) { return Requests(bus, 1, s.request_one); }},
      {"request, 4 callers", {{"req/s", true}, p50, p99},
       [](BenchBus& bus, const Sizes& s) { return Requests(bus, 4, s.request_four_each); }},
      {"1000 chat saves", {{"ms to last", false}}, ChatSaves},
      {"idle, threads started", {{"CPU us per s", false}}, IdleCpu},
      {"heap per queued msg", {{"bytes", false}}, HeapPerQueued},
      {"paced 1 ms to 4 modules", {p50, p99}, PacedToFour},
      {"broadcast to 86 modules paced 1 ms", {{"within 10 ms %", true}, p99}, PacedToClient},
      {"broadcast burst to 86 modules", {{"deliveries/s", true}}, BurstToClient},
  };
  // Every run returns, last, the cores it used over its measured phase.
  for (Workload& workload : workloads)
    workload.metrics.push_back({"CPU cores", false});
  return workloads;
}

}  // namespace ykbus_bench
