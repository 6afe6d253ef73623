#ifndef BASE_PROCESS_END_H_
#define BASE_PROCESS_END_H_

#include <chrono>
#include <cstddef>

// What a process end does to the task threads of this library, which exit()
// on Linux does not: every task-running thread finishes the task it is in,
// every task still queued is destroyed unrun, later posts are refused and a
// thread that starts afterwards runs nothing. Any thread may end them, once;
// nothing restarts them. The bookkeeping is never destroyed, so a thread that
// leaves a long task after the static objects are gone touches nothing dead.
namespace base {

using EndDeadline = std::chrono::steady_clock::time_point;

// Abandons the queue of every task thread. A second call does nothing.
void AbandonTaskThreads();
bool TaskThreadsAbandoned();

// Waits until every task thread but the calling one has left its loop, or
// until `deadline`; returns how many are still inside a task then.
size_t WaitForTaskThreads(EndDeadline deadline);

// Tasks destroyed unrun since the threads were abandoned: those queued
// then, and those posted to an abandoned queue later.
size_t DroppedTaskCount();

namespace internal {

class TaskQueue;

// Called by TaskQueue::Run on its own thread. False once the threads are
// abandoned: the queue must then run nothing.
bool AddRunningQueue(TaskQueue* queue);
void RemoveRunningQueue(TaskQueue* queue);
void NoteDroppedTasks(size_t count);

// Lets a test end the threads more than once in one process.
void ResetTaskThreadsEndForTesting();

}  // namespace internal
}  // namespace base

#endif  // BASE_PROCESS_END_H_
