/*
 * Links managers through previous_ and sends registrations to the newest, whose destructor drains
 * its tasks from the back and then restores the one before.
 */
#include "base/at_exit.h"

namespace base {
namespace {
AtExitManager* g_top_manager = nullptr;
}  // namespace

AtExitManager::AtExitManager() : previous_(g_top_manager) { g_top_manager = this; }

AtExitManager::~AtExitManager() {
  if (g_top_manager == this) {
    ProcessCallbacksNow();
    g_top_manager = previous_;
  }
}

bool AtExitManager::RegisterTask(OnceClosure task) {
  AtExitManager* manager = g_top_manager;
  if (!manager)
    return false;
  std::lock_guard<std::mutex> hold(manager->mutex_);
  manager->tasks_.push_back(std::move(task));
  return true;
}

void AtExitManager::ProcessCallbacksNow() {
  AtExitManager* manager = g_top_manager;
  if (!manager)
    return;
  while (true) {
    OnceClosure task;
    {
      // Held only while popping: a running task may call RegisterTask, which takes this mutex, and
      // the loop then runs the new task next.
      std::lock_guard<std::mutex> hold(manager->mutex_);
      if (manager->tasks_.empty())
        return;
      task = std::move(manager->tasks_.back());
      manager->tasks_.pop_back();
    }
    std::move(task).Run();
  }
}

}  // namespace base
