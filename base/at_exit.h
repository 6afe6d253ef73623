#ifndef BASE_AT_EXIT_H_
#define BASE_AT_EXIT_H_

#include <mutex>
#include <vector>

#include "base/callback.h"

// The process-wide exit manager: clean-up tasks registered at run time run
// newest first when the manager is destroyed. One manager at a time; any
// thread may register.
namespace base {

class AtExitManager {
 public:
  AtExitManager();
  ~AtExitManager();
  AtExitManager(const AtExitManager&) = delete;
  AtExitManager& operator=(const AtExitManager&) = delete;

  // False when no manager exists.
  static bool RegisterTask(OnceClosure task);
  static void ProcessCallbacksNow();

 private:
  std::mutex mutex_;
  std::vector<OnceClosure> tasks_;
  AtExitManager* previous_;
};

}  // namespace base

#endif  // BASE_AT_EXIT_H_
