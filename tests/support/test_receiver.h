#ifndef TESTS_SUPPORT_TEST_RECEIVER_H_
#define TESTS_SUPPORT_TEST_RECEIVER_H_

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/condition_variable.h"
#include "base/lock.h"
#include "tests/support/wait.h"
#include "ykbus/yk_bus_client.h"

// A bus receiver that records what it is handed, from the receiver thread,
// and lets a test wait for a number of deliveries.
namespace ykbus_test {

struct Delivery {
  std::shared_ptr<zorvane::ykbus_msg::YKBusMsg> msg;
  std::string module;
};

class RecordingReceiver : public zorvane::ykbus::YKBusMessageReceiver {
 public:
  int OnMessage(std::shared_ptr<zorvane::ykbus_msg::YKBusMsg> msg,
                const std::string& module) override {
    if (on_message)
      on_message(*msg);
    base::AutoLock hold(lock_);
    deliveries_.push_back({std::move(msg), module});
    changed_.Broadcast();
    return 0;
  }

  bool WaitForCount(size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    base::AutoLock hold(lock_);
    return WaitUntil(changed_, timeout, [&] { return deliveries_.size() >= count; });
  }

  std::vector<Delivery> Deliveries() {
    base::AutoLock hold(lock_);
    return deliveries_;
  }

  size_t Count() {
    base::AutoLock hold(lock_);
    return deliveries_.size();
  }

  // Runs on the receiver thread before the delivery is recorded.
  std::function<void(const zorvane::ykbus_msg::YKBusMsg&)> on_message;

 private:
  base::Lock lock_;
  base::ConditionVariable changed_{&lock_};
  std::vector<Delivery> deliveries_;
};

}  // namespace ykbus_test

#endif  // TESTS_SUPPORT_TEST_RECEIVER_H_
