/*
 * Moves envelope pointers between threads in three ways behind one inbox interface: libzmq
 * sockets, a locked vector swapped out whole, and lock-free rings. Send hands the envelope to the
 * inbox and Receive hands it to the consumer, while the envelope itself stays in place on the
 * heap. Each inbox drains itself when destroyed, so its threads must have stopped using it by
 * then.
 */
#include <zmq.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "bench/transport.h"

namespace ykbus_bench {
namespace {

[[noreturn]] void Die(const char* what) {
  std::fprintf(stderr, "ykbus_bench: %s: %s\n", what, zmq_strerror(zmq_errno()));
  std::abort();
}

// libzmq inproc.

class ZmqInbox : public Inbox {
 public:
  ZmqInbox(void* context, int ports, bool unbounded) {
    // An inproc name can be bound only once per context, so every inbox takes the next number for
    // its endpoint.
    static std::atomic<int> sequence{0};
    const std::string endpoint = "inproc://ykbus_bench_" + std::to_string(++sequence);
    pull_ = Socket(context, ZMQ_PULL, unbounded);
    if (zmq_bind(pull_, endpoint.c_str()) != 0)
      Die("zmq_bind");
    for (int p = 0; p < ports; ++p) {
      pushes_.push_back(Socket(context, ZMQ_PUSH, unbounded));
      if (zmq_connect(pushes_.back(), endpoint.c_str()) != 0)
        Die("zmq_connect");
    }
  }

  // The sockets were made on the pipeline's owner thread and move to their
  // stage threads at thread start; they come back here after the joins.
  ~ZmqInbox() override {
    // Comes before the closes, because a closed socket drops its queued pointers and their
    // envelopes would leak.
    DrainLeftovers();
    for (void* push : pushes_)
      zmq_close(push);
    zmq_close(pull_);
  }

  // The message is the pointer's own bytes, and ownership goes with it. A signal can interrupt a
  // blocked send, which is then tried again.
  void Send(int port, Envelope* envelope) override {
    while (zmq_send(pushes_[port], &envelope, sizeof envelope, 0) != sizeof envelope) {
      if (zmq_errno() != EINTR)
        Die("zmq_send");
    }
  }

  Envelope* Receive() override { return Take(0); }
  Envelope* TryReceive() override { return Take(ZMQ_DONTWAIT); }

 private:
  static void* Socket(void* context, int type, bool unbounded) {
    void* socket = zmq_socket(context, type);
    if (!socket)
      Die("zmq_socket");
    const int linger = 0;
    zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger);
    if (unbounded) {
      // Zero lifts the queue limit. It is set before bind and connect because libzmq applies it to
      // later connections only; with a limit, a full pipe makes zmq_send block.
      const int none = 0;
      zmq_setsockopt(socket, ZMQ_SNDHWM, &none, sizeof none);
      zmq_setsockopt(socket, ZMQ_RCVHWM, &none, sizeof none);
    }
    return socket;
  }

  // Blocks when flags is 0. With ZMQ_DONTWAIT an empty queue shows as EAGAIN and gives nullptr.
  Envelope* Take(int flags) {
    Envelope* envelope = nullptr;
    while (zmq_recv(pull_, &envelope, sizeof envelope, flags) != sizeof envelope) {
      if (zmq_errno() == EAGAIN && flags == ZMQ_DONTWAIT)
        return nullptr;
      if (zmq_errno() != EINTR)
        Die("zmq_recv");
    }
    return envelope;
  }

  void* pull_ = nullptr;
  std::vector<void*> pushes_;
};

class ZmqTransport : public Transport {
 public:
  ZmqTransport() : context_(zmq_ctx_new()) {
    if (!context_)
      Die("zmq_ctx_new");
    // inproc needs no I/O thread; only the context's reaper remains.
    zmq_ctx_set(context_, ZMQ_IO_THREADS, 0);
  }
  // zmq_ctx_term blocks until the context's sockets are closed, so the inboxes must be destroyed
  // first.
  ~ZmqTransport() override { zmq_ctx_term(context_); }

  std::unique_ptr<Inbox> MakeInbox(int ports, bool unbounded) override {
    return std::make_unique<ZmqInbox>(context_, ports, unbounded);
  }

 private:
  void* context_;
};

// Mutex and condition variable.

class CondVarInbox : public Inbox {
 public:
  ~CondVarInbox() override { DrainLeftovers(); }

  // All ports share one vector. The sender that finds the consumer asleep clears the flag and
  // wakes it, and later senders skip the notify until it sleeps again.
  void Send(int /*port*/, Envelope* envelope) override {
    bool wake;
    {
      std::lock_guard<std::mutex> hold(lock_);
      incoming_.push_back(envelope);
      wake = sleeping_;
      sleeping_ = false;
    }
    if (wake)
      wake_.notify_one();
  }

  Envelope* Receive() override {
    // The private batch is handed out without the lock. If three envelopes came in meanwhile, one
    // swap fetches them all and the next two calls need no lock.
    if (next_ == batch_.size()) {
      batch_.clear();
      next_ = 0;
      std::unique_lock<std::mutex> hold(lock_);
      while (incoming_.empty()) {
        // Set under the lock that wait releases, so a sender cannot slip in between the test and
        // the sleep unnoticed. The loop also covers spurious wakeups.
        sleeping_ = true;
        wake_.wait(hold);
      }
      sleeping_ = false;
      batch_.swap(incoming_);
    }
    return batch_[next_++];
  }

  Envelope* TryReceive() override {
    if (next_ == batch_.size()) {
      batch_.clear();
      next_ = 0;
      std::lock_guard<std::mutex> hold(lock_);
      batch_.swap(incoming_);
      if (batch_.empty())
        return nullptr;
    }
    return batch_[next_++];
  }

 private:
  std::mutex lock_;
  std::condition_variable wake_;
  std::vector<Envelope*> incoming_;  // lock_
  bool sleeping_ = false;            // lock_
  std::vector<Envelope*> batch_;     // consumer only
  size_t next_ = 0;                  // consumer only
};

class CondVarTransport : public Transport {
 public:
  std::unique_ptr<Inbox> MakeInbox(int, bool) override {
    return std::make_unique<CondVarInbox>();
  }
};

// Busy-polled rings.

inline void CpuRelax() { __builtin_ia32_pause(); }

// One producer thread, one consumer thread.
class SpscRing {
 public:
  static constexpr size_t kCapacity = 1 << 14;  // holds every queued message of a run

  SpscRing() : slots_(new Envelope*[kCapacity]) {}

  void Push(Envelope* envelope) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    // head_seen_ may lag behind, which makes the ring look fuller than it is but never emptier.
    // The shared head_ is therefore read only when the ring looks full.
    while (tail - head_seen_ >= kCapacity) {
      head_seen_ = head_.load(std::memory_order_acquire);
      if (tail - head_seen_ >= kCapacity)
        CpuRelax();
    }
    // The indexes only grow, and the mask maps them to slots because the capacity is a power of
    // two: 16385 lands in slot 1. The slot is filled before the release store that shows it to the
    // consumer.
    slots_[tail & (kCapacity - 1)] = envelope;
    tail_.store(tail + 1, std::memory_order_release);
  }

  Envelope* Pop() {
    const size_t head = head_.load(std::memory_order_relaxed);
    if (head == tail_seen_) {
      tail_seen_ = tail_.load(std::memory_order_acquire);
      if (head == tail_seen_)
        return nullptr;
    }
    Envelope* envelope = slots_[head & (kCapacity - 1)];
    // Comes after the read, since the producer may overwrite the slot once it sees the new head.
    head_.store(head + 1, std::memory_order_release);
    return envelope;
  }

 private:
  // Each index sits beside its owner's cached view of the other one, on a 64-byte line apart from
  // the other thread's pair, so the two sides do not contend for one line.
  alignas(64) std::atomic<size_t> head_{0};  // written by the consumer
  size_t tail_seen_ = 0;                      // consumer only
  alignas(64) std::atomic<size_t> tail_{0};  // written by the producer
  size_t head_seen_ = 0;                      // producer only
  alignas(64) std::unique_ptr<Envelope*[]> slots_;
};

class RingInbox : public Inbox {
 public:
  explicit RingInbox(int ports) : rings_(ports) {}
  ~RingInbox() override { DrainLeftovers(); }

  void Send(int port, Envelope* envelope) override { rings_[port].Push(envelope); }

  Envelope* Receive() override {
    while (true) {
      if (Envelope* envelope = TryReceive())
        return envelope;
      CpuRelax();
    }
  }

  // Round robin over the ports, starting after the last one served.
  Envelope* TryReceive() override {
    // With 3 ports and port 0 served last, the order is 1, 2, 0, so a busy port cannot starve the
    // others. Order holds within a port but not across ports.
    for (size_t i = 0; i < rings_.size(); ++i) {
      next_ = next_ + 1 == rings_.size() ? 0 : next_ + 1;
      if (Envelope* envelope = rings_[next_].Pop())
        return envelope;
    }
    return nullptr;
  }

 private:
  // Sized once in the constructor: its atomics keep a ring from being copied or moved, so the
  // vector cannot grow.
  std::vector<SpscRing> rings_;
  size_t next_ = 0;  // consumer only
};

class RingTransport : public Transport {
 public:
  std::unique_ptr<Inbox> MakeInbox(int ports, bool) override {
    return std::make_unique<RingInbox>(ports);
  }
};

}  // namespace

std::unique_ptr<Transport> MakeZmqTransport() { return std::make_unique<ZmqTransport>(); }
std::unique_ptr<Transport> MakeCondVarTransport() {
  return std::make_unique<CondVarTransport>();
}
std::unique_ptr<Transport> MakeRingTransport() { return std::make_unique<RingTransport>(); }

}  // namespace ykbus_bench
