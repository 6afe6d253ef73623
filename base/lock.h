#ifndef BASE_LOCK_H_
#define BASE_LOCK_H_

#include <errno.h>
#include <pthread.h>

#include "base/posix_check.h"

// A non-recursive mutual-exclusion lock and its scoped holder. Taking a
// Lock that the calling thread already holds is a deadlock. The lock is a
// pthread mutex that is destroyed with the object, so tools that track locks
// never mistake a later lock at the same address for this one.
namespace base {

class Lock {
 public:
  Lock() {
    // Adaptive: a contended lock spins briefly before it sleeps, since
    // every hold here is a few instructions.
    pthread_mutexattr_t attributes;
    internal::PosixCheck(pthread_mutexattr_init(&attributes), "pthread_mutexattr_init");
    internal::PosixCheck(
        pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP),
        "pthread_mutexattr_settype");
    internal::PosixCheck(pthread_mutex_init(&mutex_, &attributes), "pthread_mutex_init");
    internal::PosixCheck(pthread_mutexattr_destroy(&attributes),
                         "pthread_mutexattr_destroy");
  }
  // Destroying a lock that is held stops the program.
  ~Lock() {
    internal::PosixCheck(pthread_mutex_destroy(&mutex_), "pthread_mutex_destroy");
  }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() {
    internal::PosixCheck(pthread_mutex_lock(&mutex_), "pthread_mutex_lock");
  }
  void Release() {
    internal::PosixCheck(pthread_mutex_unlock(&mutex_), "pthread_mutex_unlock");
  }
  // False when another thread holds the lock.
  bool Try() {
    const int result = pthread_mutex_trylock(&mutex_);
    if (result == EBUSY)
      return false;
    internal::PosixCheck(result, "pthread_mutex_trylock");
    return true;
  }

 private:
  friend class ConditionVariable;
  pthread_mutex_t mutex_;
};

class AutoLock {
 public:
  explicit AutoLock(Lock& lock) : lock_(lock) { lock_.Acquire(); }
  ~AutoLock() { lock_.Release(); }
  AutoLock(const AutoLock&) = delete;
  AutoLock& operator=(const AutoLock&) = delete;

 private:
  Lock& lock_;
};

}  // namespace base

#endif  // BASE_LOCK_H_
