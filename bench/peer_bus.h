#ifndef BENCH_PEER_BUS_H_
#define BENCH_PEER_BUS_H_

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_bus.h"
#include "bench/transport.h"

// A bus built like ours, on a chosen transport: the caller, a sender
// thread, a receiver thread that routes by destination and completes
// request waits, a fire thread that batches chat saves, and one runner
// thread per module. Each record travels as one heap envelope, moved from
// stage to stage; a fan-out copies it per extra module. With
// `time_critical`, the sender and receiver threads ask for the scheduling
// that ours asks for (round-robin real time where granted, else nice -10).
namespace ykbus_bench {

class PeerBus : public BenchBus {
 public:
  using TransportFactory = std::function<std::unique_ptr<Transport>()>;
  PeerBus(std::string name, TransportFactory factory, bool time_critical);
  ~PeerBus() override;

  std::string Name() const override { return name_; }
  void Start(const Topology& topology) override;
  void Stop() override;
  std::string To(const std::vector<int>& modules) const override;
  bool Publish(int caller, const std::string& to, const std::string& content) override;
  bool Request(int caller, const std::string& to, const std::string& content,
               std::string* response) override;
  void Respond(int module, const Incoming& request, const std::string& content) override;

 private:
  // Requests whose caller blocks; looked up by the receiver thread.
  struct Wait {
    std::string msg_type;
    std::string msg_id;
    bool active = false;
  };

  void SenderLoop();
  void ReceiverLoop();
  void FireLoop();
  void RunnerLoop(int module);
  void DrainMessageDb(std::vector<Envelope*>& pending, bool* idle);
  int FindWait(const std::string& msg_type, const std::string& msg_id);
  void Route(Envelope* envelope);

  // Producer ports of each inbox.
  int SenderPortOfCaller(int caller) const { return caller; }
  int SenderPortOfModule(int module) const { return callers_ + module; }
  int SenderHarnessPort() const { return callers_ + modules_; }

  const std::string name_;
  const TransportFactory factory_;
  const bool time_critical_;
  std::unique_ptr<Transport> transport_;
  Topology topology_;
  int modules_ = 0;
  int callers_ = 0;
  std::string type_;
  std::vector<std::string> module_names_;
  std::vector<std::string> caller_names_;

  std::unique_ptr<Inbox> sender_;
  std::unique_ptr<Inbox> receiver_;
  std::unique_ptr<Inbox> fire_;
  std::vector<std::unique_ptr<Inbox>> runners_;
  std::vector<std::unique_ptr<Inbox>> replies_;  // one per caller
  std::thread sender_thread_, receiver_thread_, fire_thread_;
  std::vector<std::thread> runner_threads_;

  std::mutex wait_lock_;
  std::vector<Wait> waits_;  // one per caller; wait_lock_
};

}  // namespace ykbus_bench

#endif  // BENCH_PEER_BUS_H_
