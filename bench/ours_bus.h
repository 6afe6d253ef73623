#ifndef BENCH_OURS_BUS_H_
#define BENCH_OURS_BUS_H_

#include <memory>
#include <string>
#include <vector>

#include "bench/bench_bus.h"

// Our library through its exports. The library keeps one helper per
// process: InitMsgHelper runs once, and every run subscribes fresh module
// and type names and unsubscribes them at Stop, which also ends the run's
// module runner threads. Start sets log4cpp's root to `log_priority`.
namespace ykbus_bench {

class OursBus : public BenchBus {
 public:
  OursBus(std::string name, int log_priority);
  ~OursBus() override;

  std::string Name() const override { return name_; }
  void Start(const Topology& topology) override;
  void Stop() override;
  std::string To(const std::vector<int>& modules) const override;
  bool Publish(int caller, const std::string& to, const std::string& content) override;
  bool Request(int caller, const std::string& to, const std::string& content,
               std::string* response) override;
  void Respond(int module, const Incoming& request, const std::string& content) override;

 private:
  class Listener;

  const std::string name_;
  const int log_priority_;
  std::string type_;
  std::vector<std::string> modules_;
  std::vector<std::string> callers_;
  std::vector<std::unique_ptr<Listener>> listeners_;
};

// Initialises the library once, with log4cpp's root writing into an
// appender that drops every record.
void StartOurLibrary();

}  // namespace ykbus_bench

#endif  // BENCH_OURS_BUS_H_
