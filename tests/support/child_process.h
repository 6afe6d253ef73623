#ifndef TESTS_SUPPORT_CHILD_PROCESS_H_
#define TESTS_SUPPORT_CHILD_PROCESS_H_

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

// Waiting for a child process with a deadline: a pidfd becomes readable
// when the child ends, so there is no polling loop.
namespace ykbus_test {

// The child's wait status, or -1 when it did not end within `timeout`: it
// is then killed and reaped.
inline int WaitForChild(pid_t pid, std::chrono::milliseconds timeout) {
  const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
  bool ended = true;
  if (pidfd >= 0) {
    pollfd ready{pidfd, POLLIN, 0};
    int polled;
    do {
      polled = poll(&ready, 1, static_cast<int>(timeout.count()));
    } while (polled < 0 && errno == EINTR);
    ended = polled > 0;
    close(pidfd);
  }
  if (!ended)
    kill(pid, SIGKILL);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return ended ? status : -1;
}

inline bool EndedWithZero(int status) {
  return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace ykbus_test

#endif  // TESTS_SUPPORT_CHILD_PROCESS_H_
