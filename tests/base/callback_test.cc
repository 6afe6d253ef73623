/*
 * Checks how a closure made by BindOnce treats its bound arguments: when it copies them, how it
 * hands them to the callee and when it frees them. The tests bind Receiver::Take with a Tracked
 * value, whose copies share one counter, then run or drop the task and read that counter. Receiver
 * records what arrived, and Derived shows which override was reached.
 */
#include "base/callback.h"

#include <memory>
#include <string>

#include <gtest/gtest.h>

namespace {

// Counts live copies so the test sees what a task owns and frees.
struct Tracked {
  explicit Tracked(std::shared_ptr<int> live) : live(std::move(live)) { ++*this->live; }
  Tracked(const Tracked& other) : live(other.live) { ++*live; }
  // Copies the shared_ptr instead of moving it, because the source's destructor still decrements
  // through its own pointer. A copy leaves moved_in false, so true proves the callee's value was
  // built by a move.
  Tracked(Tracked&& other) noexcept : live(other.live), moved_in(true) { ++*live; }
  ~Tracked() { --*live; }
  std::shared_ptr<int> live;
  bool moved_in = false;
};

struct Receiver {
  virtual ~Receiver() = default;
  virtual void Take(Tracked value, const std::string& text) {
    took_moved = value.moved_in;
    last = text;
  }
  bool took_moved = false;
  std::string last;
};

struct Derived : Receiver {
  void Take(Tracked value, const std::string& text) override {
    Receiver::Take(std::move(value), "derived:" + text);
  }
};

TEST(OnceClosureTest, BoundArgumentsAreCopiedAndMovedIntoTheCallee) {
  auto live = std::make_shared<int>(0);
  Receiver receiver;
  {
    Tracked original(live);
    base::OnceClosure task = base::BindOnce(&Receiver::Take, &receiver, original,
                                            std::string("hello"));
    EXPECT_EQ(*live, 2);  // the original and the task's own copy
    std::move(task).Run();
    EXPECT_FALSE(task);
  }
  EXPECT_TRUE(receiver.took_moved);
  EXPECT_EQ(receiver.last, "hello");
  EXPECT_EQ(*live, 0);
}

TEST(OnceClosureTest, DestroyingAnUnrunTaskFreesOnlyItsCopies) {
  auto live = std::make_shared<int>(0);
  Receiver receiver;
  Tracked original(live);
  {
    base::OnceClosure task = base::BindOnce(&Receiver::Take, &receiver, original,
                                            std::string("never"));
    EXPECT_EQ(*live, 2);
  }
  // The task ended with the inner scope and took its copy along: 2 falls to 1, the original.
  EXPECT_EQ(*live, 1);
  EXPECT_EQ(receiver.last, "");
}

TEST(OnceClosureTest, MemberPointersDispatchVirtually) {
  auto live = std::make_shared<int>(0);
  Derived derived;
  Receiver* as_base = &derived;
  base::OnceClosure task = base::BindOnce(&Receiver::Take, as_base, Tracked(live), std::string("x"));
  std::move(task).Run();
  EXPECT_EQ(derived.last, "derived:x");
}

}  // namespace
