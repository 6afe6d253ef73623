/*
 * Measures a bus under set loads: throughput, latency, request round trips, chat saves, idle CPU
 * and heap per queued message. Each workload installs handlers, starts the bus, sends a first
 * message through it, measures, and calls Stop whether or not the run succeeded. The handlers
 * report through objects on the workload's stack, so Stop has to come before those go out of
 * scope. A failed run yields NaN in place of its numbers.
 */
#include "bench/workloads.h"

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

// Parsing stops at the colon, so a body that starts with "42:" gives 42.
int64_t IndexOf(const std::string& content) {
  return std::strtoll(content.c_str(), nullptr, 10);
}

// The index makes uuid and mid differ from save to save. Adding it to 100000000000 keeps the last
// uuid group at twelve digits: 7 gives 100000000007.
std::string ChatSave(int i) {
  return "{\"uuid\":\"8d3f6c2e-0000-4000-8000-" + std::to_string(100000000000 + i) +
         "\",\"mid\":" + std::to_string(7000000 + i) +
         ",\"session_tag\":\"s_1001\",\"session_app\":\"im\",\"session_type\":1,"
         "\"sender\":\"alice\",\"sender_app\":\"desktop\",\"send_status\":\"sent\","
         "\"msg_mode\":0,\"msg_type\":\"text\",\"timestamp\":1766700000000,"
         "\"read_flag\":0,\"content\":\"see you at the meeting, message " +
         std::to_string(i) + "\",\"state\":0,\"need_receive_ack\":true}";
}

// NaN carries through later arithmetic, so n / seconds and seconds * 1e3 need no check of their
// own.
constexpr double kFailed = NAN;

double Seconds(int64_t from_ns, int64_t to_ns) {
  return static_cast<double>(to_ns - from_ns) / 1e9;
}

// Publishes every body to `to` as fast as the bus takes them and waits for
// `expected` deliveries; the seconds taken, or NaN when a delivery is lost.
double TimedBurst(BenchBus& bus, const std::string& to, const std::vector<std::string>& bodies,
                  Completion& done, int64_t expected) {
  // Reset comes before the first publish, as deliveries may be counted while the loop still sends.
  // A failed publish ends the loop and skips the wait.
  done.Reset(expected);
  const int64_t start = NowNs();
  bool ok = true;
  for (size_t i = 0; i < bodies.size() && ok; ++i)
    ok = bus.Publish(0, to, bodies[i]);
  ok = ok && done.Wait();
  return ok ? Seconds(start, NowNs()) : kFailed;
}

// Publishes one message to each module and waits, so that every thread of
// the run has started and handled something before measuring.
bool WarmUp(BenchBus& bus, Completion& done, int modules) {
  std::vector<int> all;
  for (int m = 0; m < modules; ++m)
    all.push_back(m);
  // The one message is delivered once per module, so 4 modules make 4 counts. The run's on_message
  // has to count into `done` for this to finish.
  done.Reset(modules);
  return bus.Publish(0, bus.To(all), "0:warm-up") && done.Wait();
}

// Starts `modules` modules whose handlers only count into `done`, warmed up.
bool StartCounting(BenchBus& bus, Completion& done, int modules) {
  Topology topology;
  topology.modules = modules;
  topology.handlers.on_message = [&done](int, const Incoming&) { done.Add(); };
  bus.Start(topology);
  return WarmUp(bus, done, modules);
}

std::vector<double> OneWaySaturation(BenchBus& bus, const Sizes& sizes) {
  const int n = sizes.saturation;
  const std::vector<std::string> bodies = Bodies(n);
  Completion done;
  const bool ok = StartCounting(bus, done, 1);
  // The bodies are built beforehand, so the clock covers sending and delivery alone. 3000 messages
  // in 0.5 s give 6000 msgs/s.
  const double seconds = ok ? TimedBurst(bus, bus.To({0}), bodies, done, n) : kFailed;
  bus.Stop();
  return {n / seconds};
}

// One message in flight at a time; `gap` > 0 paces sends that far apart, so
// that every thread sleeps between messages.
std::vector<double> OneWayLatency(BenchBus& bus, int n, std::chrono::microseconds gap) {
  const std::vector<std::string> bodies = Bodies(n);
  std::vector<int64_t> sent(n);
  std::vector<double> latency_us(n, NAN);
  Completion done;
  Topology topology;
  bool warm = true;
  topology.handlers.on_message = [&](int, const Incoming& msg) {
    // The warm-up body also has index 0, but sent[0] is not set yet. The flag changes only after
    // that delivery was counted and before the next publish, so the handler does not read it
    // meanwhile.
    if (!warm) {
      const int64_t i = IndexOf(msg.content);
      latency_us[i] = static_cast<double>(NowNs() - sent[i]) / 1e3;
    }
    done.Add();
  };
  bus.Start(topology);
  bool ok = WarmUp(bus, done, 1);
  warm = false;
  const std::string to = bus.To({0});
  done.Reset(0);
  auto next = std::chrono::steady_clock::now();
  for (int i = 0; i < n && ok; ++i) {
    if (gap.count() > 0) {
      // Counted from the last due time and not from now, so late wakeups do not add up. If a
      // message took longer than the gap, the next one goes at once.
      next += gap;
      std::this_thread::sleep_until(next);
    }
    // The count runs on through the loop, so the target rises with it: message 0 waits for 1
    // delivery, message 1 for 2.
    done.Expect(i + 1);
    // Written before the publish, because the handler reads it on another thread.
    sent[i] = NowNs();
    ok = bus.Publish(0, to, bodies[i]) && done.Wait();
  }
  bus.Stop();
  if (!ok)
    return {kFailed, kFailed};
  return {Percentile(latency_us, 50), Percentile(latency_us, 99)};
}

std::vector<double> FanOut(BenchBus& bus, const Sizes& sizes) {
  constexpr int kModules = 4;
  const int n = sizes.fan_out;
  const std::vector<std::string> bodies = Bodies(n);
  Completion done;
  const bool ok = StartCounting(bus, done, kModules);
  // Waits for every delivery, 4000 for 1000 messages, while the rate below counts the 1000
  // published messages.
  const double seconds =
      ok ? TimedBurst(bus, bus.To({0, 1, 2, 3}), bodies, done, int64_t{n} * kModules)
         : kFailed;
  bus.Stop();
  return {n / seconds};
}

// `callers` threads (the first is this one) each send `each` requests and
// block for every response.
std::vector<double> Requests(BenchBus& bus, int callers, int each) {
  const std::vector<std::string> bodies = Bodies(each);
  Topology topology;
  topology.callers = callers;
  topology.handlers.on_message = [&](int module, const Incoming& msg) {
    if (msg.is_request)
      bus.Respond(module, msg, "re:" + msg.content);
  };
  bus.Start(topology);
  const std::string to = bus.To({0});
  std::string response;
  // The warm-up is a request too, so the reply path has also run before the clock starts.
  bool ok = bus.Request(0, to, "0:warm-up", &response) && response == "re:0:warm-up";
  std::vector<std::vector<double>> rtt_us(callers, std::vector<double>(each, NAN));
  // One failure stops the other callers after their current request. Relaxed loads are enough: the
  // flag carries no other data, and the final check comes after the joins.
  std::atomic<bool> all_ok{ok};
  auto run = [&](int caller) {
    std::string reply;
    for (int i = 0; i < each && all_ok.load(std::memory_order_relaxed); ++i) {
      const int64_t start = NowNs();
      if (!bus.Request(caller, to, bodies[i], &reply) || reply != "re:" + bodies[i]) {
        all_ok = false;
        return;
      }
      // Each caller writes only its own row, so the samples need no lock.
      rtt_us[caller][i] = static_cast<double>(NowNs() - start) / 1e3;
    }
  };
  const int64_t start = NowNs();
  std::vector<std::thread> others;
  for (int c = 1; c < callers && ok; ++c)
    others.emplace_back(run, c);
  if (ok)
    run(0);
  for (std::thread& t : others)
    t.join();
  const int64_t end = NowNs();
  bus.Stop();
  if (!all_ok)
    return {kFailed, kFailed, kFailed};
  std::vector<double> all;
  for (const auto& samples : rtt_us)
    all.insert(all.end(), samples.begin(), samples.end());
  // 4 callers with 100 requests each in 0.05 s give 8000 req/s. The percentiles are taken over all
  // 400 samples together.
  return {static_cast<double>(callers) * each / Seconds(start, end), Percentile(all, 50),
          Percentile(all, 99)};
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
  // A save may arrive singly or in a batch, so both handlers count, and a batch counts its items
  // and not the call.
  topology.handlers.on_batch = [&](int, std::vector<ChatMsgItem>& items) {
    done.Add(static_cast<int64_t>(items.size()));
  };
  bus.Start(topology);
  const std::string to = bus.To({0});
  done.Reset(1);
  // Index n lies just past the measured saves, 0 to n - 1, so its uuid is not sent again.
  const bool ok = bus.Publish(0, to, ChatSave(n)) && done.Wait();
  const double seconds = ok ? TimedBurst(bus, to, bodies, done, n) : kFailed;
  bus.Stop();
  return {seconds * 1e3};
}

std::vector<double> IdleCpu(BenchBus& bus, const Sizes& sizes) {
  constexpr int kModules = 4;
  Completion done;
  const bool ok = StartCounting(bus, done, kModules);
  const double cpu_start = ProcessCpuSeconds();
  const int64_t start = NowNs();
  std::this_thread::sleep_for(std::chrono::duration<double>(sizes.idle_seconds));
  // Counts the whole process, so a thread that polls without pause adds about 1000000 us per
  // second. The measured wall time allows for a long sleep: 0.002 s of CPU in 0.1 s gives 20000.
  const double cpu = ProcessCpuSeconds() - cpu_start;
  const double wall = Seconds(start, NowNs());
  bus.Stop();
  return {ok ? cpu / wall * 1e6 : kFailed};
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
  // Module 0 takes nothing while it is blocked. With bounded inboxes a full queue could stall a
  // shared stage, and the marker would not arrive.
  topology.unbounded = true;
  topology.handlers.on_message = [&](int module, const Incoming&) {
    if (module == 1) {
      marker.Add();
      return;
    }
    // The exchange lets only the first call of module 0 block; later ones just count.
    if (first.exchange(false)) {
      blocked.Add();
      gate.Pass();
    }
    drained.Add();
  };
  bus.Start(topology);
  blocked.Reset(1);
  marker.Reset(1);
  // The n queued messages plus the one that blocks.
  drained.Reset(n + 1);
  const std::string to = bus.To({0});
  bool ok = bus.Publish(0, to, "0:block") && blocked.Wait();
  // The bodies exist and the blocking message is already in its handler, so neither adds to the
  // growth measured from here.
  const int64_t before = HeapInUse();
  for (int i = 0; i < n && ok; ++i)
    ok = bus.Publish(0, to, bodies[i]);
  ok = ok && bus.Publish(0, bus.To({1}), "0:marker") && marker.Wait();
  const int64_t queued = HeapInUse();
  // Opened after a failure too; otherwise a handler could stay blocked, and Stop would wait for
  // its thread.
  gate.Open();
  ok = ok && drained.Wait();
  bus.Stop();
  // 500 messages that add 400000 bytes give 800 each.
  return {ok ? static_cast<double>(queued - before) / n : kFailed};
}

}  // namespace

Sizes ShortSizes() {
  Sizes sizes;
  sizes.saturation = 3000;
  sizes.closed_loop = 300;
  // Sent 1 ms apart, these take about 20 ms.
  sizes.paced = 20;
  sizes.fan_out = 1000;
  sizes.request_one = 300;
  sizes.request_four_each = 100;
  sizes.chat_saves = 1000;
  sizes.idle_seconds = 0.1;
  sizes.heap_queued = 500;
  return sizes;
}

// A workload's metrics must stand in the order in which its function returns the values: Requests
// gives the rate, then p50, then p99.
std::vector<Workload> AllWorkloads() {
  const Metric throughput{"msgs/s", true};
  const Metric p50{"p50 us", false};
  const Metric p99{"p99 us", false};
  return {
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
  };
}

}  // namespace ykbus_bench
