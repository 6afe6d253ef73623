#ifndef BASE_POSIX_CHECK_H_
#define BASE_POSIX_CHECK_H_

#include <errno.h>

// The result of a pthread call whose every error means misuse (a lock
// destroyed while held, an invalid attribute or argument): any error stops
// the program with the call, the error and the caller's file and line, as
// libzmq's posix_assert does. An error that correct use can meet (a
// time-out, a busy try-lock, a thread that cannot start for want of
// resources) is the caller's to handle before it gets here. Any thread.
namespace base::internal {

[[noreturn]] void PosixCheckFailed(int error, const char* call, const char* file,
                                   int line);

// __builtin_FILE/__builtin_LINE rather than std::source_location, which the
// fuzz build's clang 14 lacks.
inline void PosixCheck(int result, const char* call, const char* file = __builtin_FILE(),
                       int line = __builtin_LINE()) {
  if (result != 0) [[unlikely]]
    PosixCheckFailed(result, call, file, line);
}

// For a call that may also fail for want of resources (EAGAIN, ENOMEM), an
// ordinary failure that the caller reports: false then, true on success.
inline bool PosixCheckResources(int result, const char* call,
                                const char* file = __builtin_FILE(),
                                int line = __builtin_LINE()) {
  if (result == EAGAIN || result == ENOMEM)
    return false;
  PosixCheck(result, call, file, line);
  return true;
}

}  // namespace base::internal

#endif  // BASE_POSIX_CHECK_H_
