#ifndef TESTS_SUPPORT_RECORDING_LISTENER_H_
#define TESTS_SUPPORT_RECORDING_LISTENER_H_

#include <pthread.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/condition_variable.h"
#include "base/lock.h"
#include "tests/support/wait.h"
#include "bus_msg_helper/bus_msg_listener.h"

// A host listener that records every message with the thread it ran on,
// and lets a test wait for a number of calls. Uses only what a host has:
// the public listener interface.
namespace ykbus_test {

struct ListenerCall {
  zorvane::msg_helper::FiredBusMsg msg;
  std::thread::id thread;
  std::string thread_name;
};

inline std::string CurrentThreadName() {
  char name[32] = {};
  pthread_getname_np(pthread_self(), name, sizeof(name));
  return name;
}

class RecordingListener : public zorvane::msg_helper::BusMsgListener {
 public:
  void OnBusMsg(zorvane::msg_helper::FiredBusMsg msg) override {
    if (before_record)
      before_record(msg);
    base::AutoLock hold(lock_);
    calls_.push_back({std::move(msg), std::this_thread::get_id(), CurrentThreadName()});
    changed_.Broadcast();
  }

  bool WaitForCount(size_t count,
                    std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    base::AutoLock hold(lock_);
    return WaitUntil(changed_, timeout, [&] { return calls_.size() >= count; });
  }

  std::vector<ListenerCall> Calls() {
    base::AutoLock hold(lock_);
    return calls_;
  }

  std::vector<std::string> Contents() {
    base::AutoLock hold(lock_);
    std::vector<std::string> out;
    for (const ListenerCall& call : calls_)
      out.push_back(call.msg.content);
    return out;
  }

  size_t Count() {
    base::AutoLock hold(lock_);
    return calls_.size();
  }

  // Runs on the listener's thread before the call is recorded.
  std::function<void(const zorvane::msg_helper::FiredBusMsg&)> before_record;

 private:
  base::Lock lock_;
  base::ConditionVariable changed_{&lock_};
  std::vector<ListenerCall> calls_;
};

}  // namespace ykbus_test

#endif  // TESTS_SUPPORT_RECORDING_LISTENER_H_
