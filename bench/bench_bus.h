#ifndef BENCH_BENCH_BUS_H_
#define BENCH_BENCH_BUS_H_

#include <functional>
#include <string>
#include <vector>

#include "database/chat_msg_item.h"

// What every benchmarked bus offers the workloads: our library through its
// exports, and the peer pipelines. The workloads are written once against
// this, so every subject does the same work.
namespace ykbus_bench {

// A delivered message as a module's handler sees it; valid during the call.
struct Incoming {
  const std::string& msg_type;
  const std::string& msg_id;
  const std::string& from;
  const std::string& content;
  bool is_request;
};

// Run on the module's own runner thread, one call at a time per module.
struct Handlers {
  std::function<void(int module, const Incoming& msg)> on_message;
  std::function<void(int module, std::vector<ChatMsgItem>& items)> on_batch;
};

// One run's modules and callers. Every module subscribes the run's single
// message type; with `message_db`, module 0 is "module_message_db" and the
// type is "db.chatmsg.save".
struct Topology {
  int modules = 1;
  int callers = 1;
  bool message_db = false;
  bool unbounded = false;  // queues must hold everything that is sent
  Handlers handlers;
};

// Start, then the run's publishes and requests, then Stop once every
// expected delivery has happened. Caller c is used by one thread at a time.
class BenchBus {
 public:
  virtual ~BenchBus() = default;
  virtual std::string Name() const = 0;
  virtual void Start(const Topology& topology) = 0;
  virtual void Stop() = 0;

  // The destination naming the given modules: one, or joined by "|".
  virtual std::string To(const std::vector<int>& modules) const = 0;
  virtual bool Publish(int caller, const std::string& to, const std::string& content) = 0;
  // Blocks until the response arrives; false on failure or time-out.
  virtual bool Request(int caller, const std::string& to, const std::string& content,
                       std::string* response) = 0;
  // From a handler: answers `request` on behalf of `module`.
  virtual void Respond(int module, const Incoming& request, const std::string& content) = 0;
};

}  // namespace ykbus_bench

#endif  // BENCH_BENCH_BUS_H_
