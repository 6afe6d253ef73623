#ifndef BENCH_TRANSPORT_H_
#define BENCH_TRANSPORT_H_

#include <memory>
#include <string>
#include <vector>

#include "database/chat_msg_item.h"

// What the peer pipelines move between their threads, and the three ways
// they move it.
namespace ykbus_bench {

// The ten fields of a bus message.
struct Record {
  std::string msg_type;
  std::string sys_msg_type;
  std::string msg_id;
  std::string from;
  std::string to;
  std::string send_ts;
  std::string deliver_ts;
  std::string recv_ts;
  std::string content_len;
  std::string content;
};

struct Envelope {
  enum class Kind { kMessage, kDelivery, kBatch, kDbDone, kStop };
  Kind kind = Kind::kMessage;
  std::unique_ptr<Record> record;
  int module = -1;             // kDelivery: the receiving module
  bool reply_to_fire = false;  // the message-db path: the runner reports back
  std::vector<ChatMsgItem> items;  // kBatch
};

// A stage's input with a fixed number of producer ports. Each port is used
// by one thread at a time; Receive and TryReceive by the consumer only. The
// inbox frees what is left in it when destroyed.
class Inbox {
 public:
  virtual ~Inbox() = default;
  virtual void Send(int port, Envelope* envelope) = 0;
  virtual Envelope* Receive() = 0;
  virtual Envelope* TryReceive() = 0;  // nullptr when empty

 protected:
  void DrainLeftovers() {
    while (Envelope* left = TryReceive())
      delete left;
  }
};

// Makes the inboxes of one pipeline; outlives them. `unbounded` inboxes
// never make a sender wait.
class Transport {
 public:
  virtual ~Transport() = default;
  virtual std::unique_ptr<Inbox> MakeInbox(int ports, bool unbounded) = 0;
};

// libzmq inproc: one PULL socket per inbox, one PUSH socket per port.
std::unique_ptr<Transport> MakeZmqTransport();
// A mutex, a condition variable and a vector swapped out whole; a sender
// wakes the consumer only when it sleeps.
std::unique_ptr<Transport> MakeCondVarTransport();
// One busy-polled single-producer ring per port; nobody ever sleeps.
std::unique_ptr<Transport> MakeRingTransport();

}  // namespace ykbus_bench

#endif  // BENCH_TRANSPORT_H_
