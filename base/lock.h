#ifndef BASE_LOCK_H_
#define BASE_LOCK_H_

#include <pthread.h>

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
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_ADAPTIVE_NP);
    pthread_mutex_init(&mutex_, &attributes);
    pthread_mutexattr_destroy(&attributes);
  }
  ~Lock() { pthread_mutex_destroy(&mutex_); }
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;

  void Acquire() { pthread_mutex_lock(&mutex_); }
  void Release() { pthread_mutex_unlock(&mutex_); }
  bool Try() { return pthread_mutex_trylock(&mutex_) == 0; }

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
