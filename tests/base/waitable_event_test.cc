/*
 * Checks an auto-reset event first from one thread, through polls and timeouts, and then with a
 * second thread signalling. Events come from one factory that starts them unsignalled, so a true
 * result can only come from a signal the test itself sent, and each successful wait uses that
 * signal up.
 */
#include "base/waitable_event.h"

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

namespace {

using base::TimeDelta;
using base::WaitableEvent;

std::unique_ptr<WaitableEvent> NewEvent() {
  return std::make_unique<WaitableEvent>(WaitableEvent::ResetPolicy::AUTOMATIC,
                                         WaitableEvent::InitialState::NOT_SIGNALED);
}

TEST(WaitableEventTest, ZeroWaitChecksOnceAndResetsAutomatically) {
  auto event = NewEvent();
  EXPECT_FALSE(event->TimedWait(TimeDelta()));
  event->Signal();
  event->Signal();  // not counted
  EXPECT_TRUE(event->TimedWait(TimeDelta()));
  EXPECT_FALSE(event->TimedWait(TimeDelta()));
  // A negative wait ends at once with false, as a zero wait does; it must not turn into an endless
  // one.
  EXPECT_FALSE(event->TimedWait(TimeDelta::FromMilliseconds(-5)));
}

TEST(WaitableEventTest, TimedWaitTimesOutOnTheSteadyClock) {
  auto event = NewEvent();
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(event->TimedWait(TimeDelta::FromMilliseconds(20)));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(WaitableEventTest, SignalFromAnotherThreadWakesTheWaiter) {
  auto event = NewEvent();
  std::thread signaller([&] { event->Signal(); });
  EXPECT_TRUE(event->TimedWait(TimeDelta::FromSeconds(30)));
  signaller.join();
}

TEST(WaitableEventTest, WaiterMayDestroyTheEventOnceItsWaitReturns) {
  for (int i = 0; i < 200; ++i) {
    // Ownership leaves the smart pointer so that the event can be deleted before the signaller is
    // joined.
    auto* event = NewEvent().release();
    std::thread signaller([event] { event->Signal(); });
    EXPECT_TRUE(event->TimedWait(TimeDelta::FromSeconds(30)));
    delete event;  // the signaller may still be returning from Signal()
    signaller.join();
  }
}

}  // namespace
