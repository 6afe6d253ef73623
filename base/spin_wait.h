#ifndef BASE_SPIN_WAIT_H_
#define BASE_SPIN_WAIT_H_

#include <chrono>

// A short, bounded spin before a thread parks: under a steady stream of
// work the next item usually arrives within microseconds, and catching it
// awake saves a sleep and a wake-up on both sides. Idle threads still park
// after the window, so an idle process costs nothing.
namespace base::internal {

inline constexpr std::chrono::microseconds kSpinWindow{200};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `ready()` or the window has passed; returns ready().
template <typename Ready>
bool SpinFor(Ready ready) {
  if (ready())
    return true;
  const auto deadline = std::chrono::steady_clock::now() + kSpinWindow;
  while (true) {
    for (int i = 0; i < 64; ++i) {
      CpuRelax();
      if (ready())
        return true;
    }
    if (std::chrono::steady_clock::now() >= deadline)
      return false;
  }
}

}  // namespace base::internal

#endif  // BASE_SPIN_WAIT_H_
