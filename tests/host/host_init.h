#ifndef TESTS_HOST_HOST_INIT_H_
#define TESTS_HOST_HOST_INIT_H_

#include <mutex>

#include "ykbus_helper_export/ykbus_helper_export.h"

// The library is initialised once per process, as a host does.
namespace ykbus_test {

inline void EnsureHelperStarted() {
  static std::once_flag once;
  std::call_once(once, [] { zorvane::msg_helper_export::InitMsgHelper(0, 0); });
}

inline constexpr auto kPriority = static_cast<zorvane::ykbus_msg::BusMsgPriority>(1);

}  // namespace ykbus_test

#endif  // TESTS_HOST_HOST_INIT_H_
