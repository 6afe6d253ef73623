#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

// The library's threads never stop. A Windows host's end stops every thread
// before any static object is destroyed; exit() here destroys them (log4cpp's
// categories, the library's constants) while the receiver and fire threads
// may still log or compare, for instance the fire thread running the last
// message-db replies. So these executables end as that host does: the leak
// check, then no static destructors.
int main(int argc, char** argv) {
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  _exit(result);
}
