#ifndef BASE_SPIN_WAIT_H_
#define BASE_SPIN_WAIT_H_

#include <chrono>
#include <cstdint>

// Whether a waiting thread spins before it parks, and for how long. On a
// stream the next item comes within microseconds, and catching it awake
// saves a sleep and a wake-up on both sides; under light, paced traffic a
// spin only burns the CPU. So each thread keeps a window of its own, set by
// how its recent waits ended:
//  - work that came while the thread spun widens it (doubling, up to
//    kMaxSpinWindow): the spin paid, so one slow wake-up elsewhere is soon
//    forgotten;
//  - a wait that parked but was woken within kMaxSpinWindow widens it too
//    (from kFirstSpinWindow): a spin would have caught that work;
//  - a wait that parked up to kColdStreamWait may be a stream whose other
//    stages still sleep, each making the others wait longer: it widens the
//    window too, but after kMaxMissedSpins spins of the whole window that
//    caught nothing, such waits halve it instead, until a longer wait;
//  - a wait that parked for longer halves it, down to no spin at all.
// A new thread starts with no window. At most half the CPUs spin at once in
// the process: a thread that finds every spin slot taken parks at once.
// An idle thread spins at most one window, then parks; it costs nothing.
// A SpinWait belongs to one thread (ThisThreadSpinWait()); only the count
// of spinners is shared.
namespace base::internal {

inline constexpr std::chrono::microseconds kMaxSpinWindow{200};
inline constexpr std::chrono::microseconds kFirstSpinWindow{25};
inline constexpr std::chrono::microseconds kColdStreamWait{500};
inline constexpr int kMaxMissedSpins = 3;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// What a thread has learnt from its waits.
struct SpinHistory {
  std::chrono::nanoseconds window{0};
  int missed = 0;  // whole-window spins that caught nothing since a long wait

  bool operator==(const SpinHistory&) const = default;
};

// After a wait that the spin caught, and after one that parked and got its
// work `waited` after the wait began.
SpinHistory AfterCaughtSpin(SpinHistory history);
SpinHistory AfterPark(SpinHistory history, std::chrono::nanoseconds waited);

// How many threads may spin at once: half the CPUs this process may run
// on, at least one.
int SpinSlotLimit();
// A slot to spin in, or false when every slot is taken.
bool TakeSpinSlot();
void ReleaseSpinSlot();

class SpinWait {
 public:
  constexpr SpinWait() = default;

  // Starts a wait: true when `ready()` holds already or turns true within
  // this thread's window. On false the caller parks and, once it has its
  // work (or gives up), calls Parked().
  template <typename Ready>
  bool Spin(Ready ready);
  // Ends a wait that Spin() did not: adapts the window to its length.
  void Parked();

  std::chrono::nanoseconds window() const { return history_.window; }
  void set_window_for_testing(std::chrono::nanoseconds window) {
    history_.window = window;
  }

 private:
  static int64_t NowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
  }

  SpinHistory history_;
  int64_t wait_start_ns_ = 0;
};

// The calling thread's own; it lives as long as the thread, destroys nothing.
SpinWait& ThisThreadSpinWait();

template <typename Ready>
bool SpinWait::Spin(Ready ready) {
  if (ready())
    return true;
  wait_start_ns_ = NowNs();
  if (history_.window.count() == 0 || !TakeSpinSlot())
    return false;
  const int64_t deadline = wait_start_ns_ + history_.window.count();
  bool caught = false;
  while (!caught) {
    for (int i = 0; i < 64 && !caught; ++i) {
      CpuRelax();
      caught = ready();
    }
    if (!caught && NowNs() >= deadline)
      break;
  }
  ReleaseSpinSlot();
  if (caught)
    history_ = AfterCaughtSpin(history_);
  return caught;
}

}  // namespace base::internal

#endif  // BASE_SPIN_WAIT_H_
