#include <zmq.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "base/waitable_event.h"
#include "tests/support/log_capture.h"
#include "tests/support/mock_clock.h"
#include "tests/support/test_receiver.h"
#include "ykbus/yk_bus_client_impl.h"

namespace {

using zorvane::ykbus::BusClientConfig;
using zorvane::ykbus::YKBusClientImpl;
using zorvane::ykbus::ZmqHandles;
using zorvane::ykbus_msg::BusMsgPriority;
using zorvane::ykbus_msg::YKBusMsg;
using ykbus_test::LogCapture;
using ykbus_test::MockClock;
using ykbus_test::RecordingReceiver;

const BusClientConfig kConfig{"tcp://127.0.0.1:64795", "tcp://127.0.0.1:64796",
                              "UIBusHelper"};
const auto kPriority = static_cast<BusMsgPriority>(1);
const base::TimeDelta kLong = base::TimeDelta::FromSeconds(60);
constexpr int64_t kT = 1'700'000'000'000;
// Short enough that a blocked receive soon comes back to the quit test.
constexpr int kRecvTimeoutMs = 20;

void* NewSocket(void* context, int type) {
  void* socket = zmq_socket(context, type);
  const int linger = 0;
  if (socket && zmq_setsockopt(socket, ZMQ_LINGER, &linger, sizeof linger) != 0) {
    zmq_close(socket);
    return nullptr;
  }
  return socket;
}

int SetRecvTimeout(void* socket) {
  return zmq_setsockopt(socket, ZMQ_RCVTIMEO, &kRecvTimeoutMs, sizeof kRecvTimeoutMs);
}

// A hand-made wire text: eight header lines, the blank line, the body.
std::string Wire(const std::string& type, const std::string& body,
                 const std::string& send_ts = "1000") {
  return type + "\r\nmsg\r\nid\r\nf\r\nm\r\n" + send_ts + "\r\n\r\n" +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The record whose wire text Wire() writes.
YKBusMsg Record(const std::string& type, const std::string& body,
                const std::string& send_ts = "1000") {
  YKBusMsg msg;
  msg.msg_type = type;
  msg.sys_msg_type = "msg";
  msg.msg_id = "id";
  msg.from = "f";
  msg.to = "m";
  msg.send_ts = send_ts;
  msg.content_len = std::to_string(body.size());
  msg.content = body;
  return msg;
}

// The ZeroMQ client with what a test needs to see inside: it can hold one
// send task until released, and tell when its receive loop has returned.
class ZmqClient : public YKBusClientImpl {
 public:
  using YKBusClientImpl::YKBusClientImpl;
  // Stops the sender while the gate still exists.
  ~ZmqClient() override {
    release_send.Signal();
    sender_thread()->Stop();
  }

  void SendTask(void* socket, int flags, const YKBusMsg& msg) override {
    if (hold_next_send.exchange(false)) {
      send_held.Signal();
      release_send.Wait();
    }
    YKBusClientImpl::SendTask(socket, flags, msg);
  }

  // A task posted behind the receive loop runs only once the loop has
  // returned.
  bool RecvLoopEnds() {
    auto ran = std::make_shared<base::WaitableEvent>(
        base::WaitableEvent::ResetPolicy::MANUAL,
        base::WaitableEvent::InitialState::NOT_SIGNALED);
    recv_thread()->task_runner()->PostTask(FROM_HERE, [ran] { ran->Signal(); });
    return ran->TimedWait(kLong);
  }

  // What StopAtProcessEnd marks first, without the quit flag or the joins.
  void MarkAbandoned() { abandoned_ = true; }

  std::atomic<bool> hold_next_send{false};
  base::WaitableEvent send_held{base::WaitableEvent::ResetPolicy::AUTOMATIC,
                                base::WaitableEvent::InitialState::NOT_SIGNALED};
  base::WaitableEvent release_send{base::WaitableEvent::ResetPolicy::AUTOMATIC,
                                   base::WaitableEvent::InitialState::NOT_SIGNALED};
};

// One inproc context: the client's PUSH send socket feeds its own PULL
// receive socket, so what it publishes comes back to its receivers; a raw
// PUSH of the test feeds the same PULL with hand-made frames. Frames keep
// their order only per sender, so a test uses one of the two.
class ZmqLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    void* context = zmq_ctx_new();
    ASSERT_NE(context, nullptr);
    ZmqHandles handles;
    handles.contexts[0] = context;
    handles.recv_socket = NewSocket(context, ZMQ_PULL);
    handles.send_socket = NewSocket(context, ZMQ_PUSH);
    injector_ = NewSocket(context, ZMQ_PUSH);
    ASSERT_NE(handles.recv_socket, nullptr);
    ASSERT_NE(handles.send_socket, nullptr);
    ASSERT_NE(injector_, nullptr);
    ASSERT_EQ(SetRecvTimeout(handles.recv_socket), 0);
    ASSERT_EQ(zmq_bind(handles.recv_socket, "inproc://ykbus"), 0);
    ASSERT_EQ(zmq_connect(handles.send_socket, "inproc://ykbus"), 0);
    ASSERT_EQ(zmq_connect(injector_, "inproc://ykbus"), 0);
    client_ = std::make_unique<ZmqClient>(kConfig, handles);
    ASSERT_EQ(client_->Init(), 0);
  }

  // The context cannot be destroyed while the injector is open in it.
  void TearDown() override {
    if (injector_)
      zmq_close(injector_);
    client_.reset();
  }

  void Inject(const std::string& text) {
    ASSERT_EQ(zmq_send(injector_, text.data(), text.size(), 0),
              static_cast<int>(text.size()));
  }

  // Declared before the client: it delivers until it is destroyed.
  RecordingReceiver receiver_, other_;
  void* injector_ = nullptr;
  std::unique_ptr<ZmqClient> client_;
};

TEST_F(ZmqLoopTest, PublishedMessagesComeBackWhole) {
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  std::string binary(64 * 1024, '\0');
  for (size_t i = 0; i < binary.size(); ++i)
    binary[i] = static_cast<char>(i);
  const std::vector<std::string> bodies = {
      "", "{}", std::string("a\0b\r\n\r\nc\0", 9), "\r\n", binary};
  std::vector<std::string> ids;
  for (const std::string& body : bodies) {
    std::string id;
    ASSERT_EQ(client_->PubRequest("t", body, "from_mod", &id, kPriority, "m"), 0);
    ids.push_back(id);
  }
  ASSERT_TRUE(receiver_.WaitForCount(bodies.size()));
  auto got = receiver_.Deliveries();
  for (size_t i = 0; i < bodies.size(); ++i) {
    const YKBusMsg& msg = *got[i].msg;
    EXPECT_EQ(msg.content, bodies[i]) << i;
    EXPECT_EQ(msg.content_len, std::to_string(bodies[i].size()));
    EXPECT_EQ(msg.msg_type, "t");
    EXPECT_EQ(msg.sys_msg_type, "req");
    EXPECT_EQ(msg.msg_id, ids[i]);
    EXPECT_EQ(msg.from, "from_mod");
    EXPECT_EQ(msg.to, "m");
    EXPECT_EQ(msg.deliver_ts, "");
    EXPECT_EQ(got[i].module, "m");
  }
}

TEST_F(ZmqLoopTest, WireCarriesTheTimeOfTheSendTask) {
  MockClock clock(kT);
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  client_->hold_next_send = true;
  std::string id;
  ASSERT_EQ(client_->PubMessage("t", "x", "f", &id, kPriority, "m"), 0);
  ASSERT_TRUE(client_->send_held.TimedWait(kLong));
  clock.SetMs(kT + 40);  // the send task starts 40 ms after the publish
  client_->release_send.Signal();
  ASSERT_TRUE(receiver_.WaitForCount(1));
  const YKBusMsg& msg = *receiver_.Deliveries()[0].msg;
  EXPECT_EQ(msg.send_ts, std::to_string(kT + 40));
  EXPECT_EQ(msg.recv_ts, std::to_string(kT + 40));
  EXPECT_EQ(capture.Count(400, "send task delay too long 40 t"), 1u);
}

TEST_F(ZmqLoopTest, RecvTsIsTakenBeforeParsing) {
  MockClock clock(kT);
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  clock.SetStepMs(31);  // every read moves the clock: the parse sees 31 ms pass
  Inject(Wire("t", "x"));
  ASSERT_TRUE(receiver_.WaitForCount(1));
  EXPECT_EQ(receiver_.Deliveries()[0].msg->recv_ts, std::to_string(kT));
  EXPECT_EQ(capture.Count(400, "parse msg too long !! 31"), 1u);
}

TEST_F(ZmqLoopTest, EmptyAndUnparsableFramesAreSkipped) {
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  struct Case {
    std::string frame;
    bool parse_error;
  } cases[] = {
      {"", false},  // never parsed
      {"no line end", true},
      {"a\r\nb\r\nc\r\nd\r\ne\r\nf\r\ng\r\n", true},
      {std::string("t\0\r\n", 4), true},
  };
  size_t errors = 0;
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    Inject(c.frame);
    Inject(Wire("t", "after " + std::to_string(i)));
    ASSERT_TRUE(receiver_.WaitForCount(i + 1));
    EXPECT_EQ(receiver_.Deliveries()[i].msg->content, "after " + std::to_string(i));
    errors += c.parse_error;
    EXPECT_EQ(capture.Count("parse msg error : "), errors) << i;
    if (c.parse_error) {
      EXPECT_EQ(capture.Count(300, "parse msg error : " + c.frame), 1u) << i;
    }
  }
}

TEST_F(ZmqLoopTest, QuitMessageEndsTheLoop) {
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  ASSERT_TRUE(client_->Subscribe("quit_from_server", &receiver_, "m"));
  Inject(Wire("t", "A"));
  Inject(Wire("quit_from_server", ""));
  Inject(Wire("t", "B"));
  ASSERT_TRUE(capture.WaitFor("recv quit msg, quit from ykbus client"));
  ASSERT_TRUE(client_->RecvLoopEnds());
  auto got = receiver_.Deliveries();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].msg->content, "A");
  EXPECT_EQ(capture.Count(600, "recv quit msg, quit from ykbus client"), 1u);
}

TEST_F(ZmqLoopTest, TimedOutReceiveReturnsToTheQuitTest) {
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  Inject(Wire("t", "A"));
  ASSERT_TRUE(receiver_.WaitForCount(1));
  client_->Quit();
  // No frame follows: only a receive that times out brings the loop back.
  ASSERT_TRUE(client_->RecvLoopEnds());
  EXPECT_EQ(capture.Count("recv msg error "), 0u);
}

// Once the process is ending, a frame that arrives is not dispatched and
// the loop returns, whatever the quit flag says.
TEST_F(ZmqLoopTest, LoopStopsBeforeItsNextDispatchAtTheProcessEnd) {
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  Inject(Wire("t", "A"));
  ASSERT_TRUE(receiver_.WaitForCount(1));
  client_->MarkAbandoned();
  Inject(Wire("t", "B"));
  ASSERT_TRUE(client_->RecvLoopEnds());
  EXPECT_EQ(receiver_.Deliveries().size(), 1u);
}

TEST_F(ZmqLoopTest, LineEndInAHeaderGoesOutAsAnEmptyFrame) {
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  ASSERT_TRUE(client_->Subscribe("t", &other_, "a"));
  std::string id;
  ASSERT_EQ(client_->PubMessage("t", "refused", "f", &id, kPriority, "a\r\nb"), 0);
  ASSERT_EQ(client_->PubMessage("t", "next", "f", &(id = ""), kPriority, "m"), 0);
  ASSERT_TRUE(receiver_.WaitForCount(1));
  EXPECT_EQ(receiver_.Deliveries()[0].msg->content, "next");
  EXPECT_EQ(capture.Count(300, "serialize msg failed"), 1u);
  EXPECT_EQ(capture.Count("parse msg error : "), 0u);
  EXPECT_EQ(other_.Count(), 0u);
}

TEST_F(ZmqLoopTest, SendTaskDelayWarnsStrictlyAbove30Ms) {
  MockClock clock(kT);
  LogCapture capture;
  ASSERT_TRUE(client_->Subscribe("t", &receiver_, "m"));
  struct Case {
    std::string send_ts;
    int64_t delay;
    bool warns;
  } cases[] = {
      {std::to_string(kT - 31), 31, true},
      {std::to_string(kT - 30), 30, false},
      {std::to_string(kT + 1000), -1000, false},
      {"", kT, true},  // no leading digits: read as 0
      {"soon", kT, true},
      {std::to_string(kT - 31) + "ms", 31, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    capture.Clear();
    YKBusMsg msg = Record("t", "", c.send_ts);
    // Called here, the sender thread being idle; the socket argument is
    // not read, the client sends on its own.
    client_->SendTask(nullptr, 0, msg);
    EXPECT_EQ(capture.Count("send task delay too long "), c.warns ? 1u : 0u) << i;
    EXPECT_EQ(capture.Count(400, "send task delay too long " + std::to_string(c.delay) + " t"),
              c.warns ? 1u : 0u) << i;
    // Sent all the same, stamped with the time of the send.
    ASSERT_TRUE(receiver_.WaitForCount(i + 1));
    EXPECT_EQ(receiver_.Deliveries()[i].msg->send_ts, std::to_string(kT)) << i;
  }
}

// Receives one frame on `socket`, waiting up to a generous deadline.
bool ReceiveFrame(void* socket, std::string* frame, bool* more) {
  zmq_msg_t msg;
  zmq_msg_init(&msg);
  const int size = zmq_msg_recv(&msg, socket, 0);
  if (size >= 0) {
    frame->assign(static_cast<const char*>(zmq_msg_data(&msg)), static_cast<size_t>(size));
    *more = zmq_msg_more(&msg) != 0;
  }
  zmq_msg_close(&msg);
  return size >= 0;
}

TEST(ZmqTransportTest, EachSendIsOneFrameOfWireText) {
  MockClock clock(kT);
  LogCapture capture;
  // The test keeps the context: the client gets none to destroy.
  void* context = zmq_ctx_new();
  ASSERT_NE(context, nullptr);
  void* peer = NewSocket(context, ZMQ_PULL);
  ASSERT_NE(peer, nullptr);
  const int deadline_ms = 60'000;
  ASSERT_EQ(zmq_setsockopt(peer, ZMQ_RCVTIMEO, &deadline_ms, sizeof deadline_ms), 0);
  ASSERT_EQ(zmq_bind(peer, "inproc://peer"), 0);
  ZmqHandles handles;
  handles.send_socket = NewSocket(context, ZMQ_PUSH);
  ASSERT_NE(handles.send_socket, nullptr);
  ASSERT_EQ(zmq_connect(handles.send_socket, "inproc://peer"), 0);
  {
    ZmqClient client(kConfig, handles);
    const std::string body("a\0\r\n", 4);
    YKBusMsg msg = Record("t", body);
    client.SendTask(nullptr, 0, msg);
    msg.to = "a\r\nb";
    client.SendTask(nullptr, 0, msg);

    std::string frame;
    bool more = true;
    ASSERT_TRUE(ReceiveFrame(peer, &frame, &more));
    EXPECT_EQ(frame, Wire("t", body, std::to_string(kT)));  // stamped afresh
    EXPECT_FALSE(more);
    ASSERT_TRUE(ReceiveFrame(peer, &frame, &more));
    EXPECT_EQ(frame, "");  // refused by the codec, sent all the same
    EXPECT_FALSE(more);
    EXPECT_EQ(capture.Count(300, "serialize msg failed"), 1u);
  }
  zmq_close(peer);
  zmq_ctx_destroy(context);
}

TEST(ZmqTransportTest, SendTaskPassesItsFlagsOn) {
  void* context = zmq_ctx_new();
  ASSERT_NE(context, nullptr);
  ZmqHandles handles;
  handles.contexts[0] = context;
  handles.send_socket = NewSocket(context, ZMQ_PUSH);  // no peer: a send would block
  ASSERT_NE(handles.send_socket, nullptr);
  LogCapture capture;
  ZmqClient client(kConfig, handles);
  client.SendTask(nullptr, ZMQ_DONTWAIT, Record("t", ""));
  EXPECT_EQ(capture.Count(300, std::string("send msg error ") + zmq_strerror(EAGAIN)), 1u);
}

TEST(ZmqTransportTest, NullHandlesFailEverySendAndEndTheLoop) {
  LogCapture capture;
  ZmqClient client(kConfig);
  ASSERT_EQ(client.Init(), 0);
  ASSERT_TRUE(capture.WaitFor("recv msg error "));
  ASSERT_TRUE(client.RecvLoopEnds());
  std::string id;
  ASSERT_EQ(client.PubMessage("t", "x", "f", &id, kPriority, "m"), 0);
  ASSERT_TRUE(capture.WaitFor("send msg error "));
  const std::string not_a_socket = zmq_strerror(ENOTSOCK);
  EXPECT_EQ(capture.Count(300, "recv msg error " + not_a_socket), 1u);
  EXPECT_EQ(capture.Count(300, "send msg error " + not_a_socket), 1u);
}

// Blocks in a receive on a socket of `context` until the context is
// terminated (or a generous deadline passes), then closes the socket so
// that the termination can finish.
class ContextWatcher {
 public:
  ContextWatcher(void* context, std::atomic<int>* order)
      : socket_(NewSocket(context, ZMQ_PULL)), thread_([this, order] {
          const int deadline_ms = 60'000;
          zmq_setsockopt(socket_, ZMQ_RCVTIMEO, &deadline_ms, sizeof deadline_ms);
          char byte;
          if (zmq_recv(socket_, &byte, 1, 0) == -1 && zmq_errno() == ETERM)
            terminated_as_ = ++*order;
          zmq_close(socket_);
        }) {}
  ~ContextWatcher() { Join(); }
  void Join() {
    if (thread_.joinable())
      thread_.join();
  }
  // 0 until the context was terminated; then its place in the order.
  int terminated_as() const { return terminated_as_; }

 private:
  void* socket_;
  std::atomic<int> terminated_as_{0};
  std::thread thread_;
};

TEST(ZmqTransportTest, TeardownOverTcpClosesSocketsThenDestroysBothContexts) {
  RecordingReceiver receiver;
  void* send_context = zmq_ctx_new();
  void* recv_context = zmq_ctx_new();
  ASSERT_NE(send_context, nullptr);
  ASSERT_NE(recv_context, nullptr);
  ZmqHandles handles;
  handles.contexts[0] = send_context;
  handles.contexts[1] = recv_context;
  handles.recv_socket = NewSocket(recv_context, ZMQ_PULL);
  handles.send_socket = NewSocket(send_context, ZMQ_PUSH);
  ASSERT_NE(handles.recv_socket, nullptr);
  ASSERT_NE(handles.send_socket, nullptr);
  ASSERT_EQ(SetRecvTimeout(handles.recv_socket), 0);
  ASSERT_EQ(zmq_bind(handles.recv_socket, "tcp://127.0.0.1:*"), 0);
  char endpoint[256];
  size_t endpoint_size = sizeof endpoint;
  ASSERT_EQ(zmq_getsockopt(handles.recv_socket, ZMQ_LAST_ENDPOINT, endpoint,
                           &endpoint_size), 0);
  ASSERT_EQ(zmq_connect(handles.send_socket, endpoint), 0);

  auto client = std::make_unique<ZmqClient>(kConfig, handles);
  ASSERT_EQ(client->Init(), 0);
  ASSERT_TRUE(client->Subscribe("t", &receiver, "m"));
  std::string id;
  ASSERT_EQ(client->PubMessage("t", std::string("over\0tcp", 8), "f", &id, kPriority, "m"),
            0);
  ASSERT_TRUE(receiver.WaitForCount(1));
  EXPECT_EQ(receiver.Deliveries()[0].msg->content, std::string("over\0tcp", 8));

  std::atomic<int> order{0};
  ContextWatcher send_watcher(send_context, &order);
  ContextWatcher recv_watcher(recv_context, &order);
  // Returns only if the receive loop came back to its quit test and both
  // contexts, their client sockets closed first, could be terminated.
  client.reset();
  send_watcher.Join();
  recv_watcher.Join();
  EXPECT_EQ(send_watcher.terminated_as(), 1);
  EXPECT_EQ(recv_watcher.terminated_as(), 2);
}

}  // namespace
