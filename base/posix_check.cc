#include "base/posix_check.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace base::internal {

void PosixCheckFailed(int error, const char* call, const char* file, int line) {
  // strerrordesc_np and strerrorname_np read constant tables: safe on any
  // thread, unlike strerror.
  const char* name = strerrorname_np(error);
  const char* text = strerrordesc_np(error);
  std::fprintf(stderr, "%s failed: %s (%s) at %s:%d\n", call,
               text ? text : "unknown error", name ? name : "?", file, line);
  std::fflush(stderr);
  std::abort();
}

}  // namespace base::internal
