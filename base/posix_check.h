#ifndef BASE_POSIX_CHECK_H_
#define BASE_POSIX_CHECK_H_

#include <errno.h>

#include <source_location>

// The result of a pthread call whose every error means misuse (a lock
// destroyed while held, an invalid attribute or argument): any error stops
// the program with the call, the error and the place, as libzmq's
// posix_assert does. An error that correct use can meet (a time-out, a busy
// try-lock, a thread that cannot start for want of resources) is the
// caller's to handle before it gets here. Any thread.
namespace base::internal {

[[noreturn]] void PosixCheckFailed(int error, const char* call,
                                   const std::source_location& where);

inline void PosixCheck(
    int result, const char* call,
    const std::source_location& where = std::source_location::current()) {
  if (result != 0) [[unlikely]]
    PosixCheckFailed(result, call, where);
}

// For a call that may also fail for want of resources (EAGAIN, ENOMEM), an
// ordinary failure that the caller reports: false then, true on success.
inline bool PosixCheckResources(
    int result, const char* call,
    const std::source_location& where = std::source_location::current()) {
  if (result == EAGAIN || result == ENOMEM)
    return false;
  PosixCheck(result, call, where);
  return true;
}

}  // namespace base::internal

#endif  // BASE_POSIX_CHECK_H_
