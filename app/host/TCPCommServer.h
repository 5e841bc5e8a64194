#pragma once
// The transport of the host link: a listening TCP socket serving one client at a time in
// its own thread, and a framing of length-prefixed packets whose payload is CRC-checked.
//
// Packet, little-endian: payload length (u32), magic 0xAA551122 (u32, not checked on
// receipt), CRC-32 of the payload (u32), then the payload.
//
// Every socket error is printed and leads back to listening; the process never stops on a
// link error. Send and Post may be called from any thread; the client socket is closed
// only under the send mutex, so a sender never writes to a descriptor that was reused.
//
// Send never waits for the client: it copies the packet into a bounded queue that the
// link's sender thread ("TCPSend") writes out. A client that stops reading fills the queue,
// and the send that finds it full drops the client with a line; the pages, the panel path
// and the program loader that send from under the UI mutex go on.
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <vector>

#include "platform/HandoffQueue.h"
#include "platform/PiMutex.h"

class TCPCommServer {
 public:
  static constexpr uint32_t kMagic = 0xAA551122u;
  static constexpr uint32_t kHeaderSize = 12;
  static constexpr uint32_t kFixedPayload = 4096;
  static constexpr uint32_t kMaxPayload = 0x800000;
  static constexpr int kBacklog = 128;

  enum ConnectionState : int { kListen = 1, kAccept = 2, kConnected = 3, kDisconnected = 4, kError = 5 };
  enum ReceiveState : int { kRxStart = 0, kRxHeader = 1, kRxBuffer = 2, kRxPayload = 3, kRxCheck = 4, kRxError = 5 };

  // Where received bytes come from: the client socket, or bytes a test supplies.
  class ByteSource {
   public:
    virtual ~ByteSource() = default;
    // As recv: the count read (1 to `max`), 0 when the peer closed, -1 on an error.
    virtual long Read(uint8_t* to, uint32_t max) = 0;
  };

  TCPCommServer();
  virtual ~TCPCommServer();
  TCPCommServer(const TCPCommServer&) = delete;
  TCPCommServer& operator=(const TCPCommServer&) = delete;

  // Binds the listening address at `port` (0: a free one, see BoundPort) and starts the
  // server thread. A port in use is passed over for the next, up to `tries` ports in all.
  // Failures are printed; the link then stays down (BoundPort 0, BindError says why).
  void Start(int port, int tries = 1);
  // The IPv4 address (network order) Start binds; every interface until set.
  void SetListenAddress(uint32_t address) { listenAddress_ = address; }
  // Ends the server thread and closes both sockets. A subclass calls it first in its own
  // destructor, so the thread never calls into a half-destroyed object.
  void Stop();
  // The port the listening socket is bound to; 0 when none.
  int BoundPort() const { return boundPort_.load(std::memory_order_relaxed); }
  // The errno of Start's last failed bind or listen; 0 when it bound.
  int BindError() const { return bindError_; }

  // One packet to the connected client, queued for the sender thread; nothing without a
  // client, nor before its greeting (what OnState sends) is queued. A full queue
  // (kQueuePackets packets or kQueueBytes bytes waiting) drops the client.
  void Send(const void* data, uint32_t length);
  static constexpr int kQueuePackets = 1024;
  static constexpr std::size_t kQueueBytes = 16u << 20;
  // For the audio thread: never waits, neither for a mutex nor for the socket, and writes
  // nothing. The packet (at most kPostedMax bytes) is handed to the link's "TCPPost" thread,
  // which sends it as Send does, after what is queued and in the order posted. False without
  // a client (or before its greeting is queued); a packet posted past kPostedQueue not yet
  // handed on is dropped and counted (DroppedPosts).
  bool Post(const void* data, uint32_t length);
  static constexpr uint32_t kPostedMax = 256;
  static constexpr uint32_t kPostedQueue = 64;
  uint64_t DroppedPosts() const { return droppedPosts_.load(std::memory_order_relaxed); }
  // Whether every packet Post took has been handed to the send queue (or found no client): a
  // test that posted waits for it.
  bool PostsIdle() const { return postsDone_.load(std::memory_order_acquire) == postsGiven_.load(std::memory_order_acquire); }

  // A received packet whose CRC matched (server thread).
  virtual void OnPacket(const uint8_t* payload, uint32_t size);
  // A new connection state (server thread).
  virtual void OnState(int state);

  // Receives packets from `source` as the server thread does from a client, until the
  // source ends or fails. The connection state is connected meanwhile; Send still needs a
  // real client.
  void ReceiveStream(ByteSource& source);

  int Connection() const { return conn_.load(std::memory_order_acquire); }
  // True once a send failed or the client stopped reading: nothing more goes to this client,
  // while the receive thread still reads what it sent.
  bool SendEnded() const { return sendEnded_.load(std::memory_order_acquire); }

  // The connected client's time limits: a frame begun must be complete within `partialMs`,
  // and a client that sent nothing for `silentMs` gives way to a new connection.
  static constexpr int kPartialFrameMs = 5000;
  static constexpr int kSilentClientMs = 10000;
  void SetReceiveTimeouts(int partialMs, int silentMs);
  // Payloads shorter than the fixed buffer are received into it; larger ones on the heap.
  const uint8_t* FixedBuffer() const { return fixed_; }

 private:
  class SocketSource;
  static void* ThreadMain(void* self);
  void Run();
  void Accept();
  void ReceiveStep(ByteSource& source);
  // False when the read ended the connection (or was interrupted).
  bool Received(long n);
  void FreeHeap();
  void CloseClient();
  // Hold the send mutex.
  bool SendLocked(const uint8_t* header, const void* data, uint32_t length);
  void EndSendingLocked();
  // Waits up to `ms` for the listening socket (true) or for Stop.
  bool WaitListen(int ms);
  bool WaitClient();
  static constexpr int kWaitStepMs = 100;
  static constexpr int kKeepIdleSeconds = 10;
  static constexpr int kKeepIntervalSeconds = 5;
  static constexpr int kKeepCount = 3;
  static void* SenderMain(void* self);
  void SenderRun();
  // Send, for the client counted `*client` in queueClient_ only (any client when null).
  void Queue(const void* data, uint32_t length, const uint32_t* client);
  // Empties the queue; hold queueMutex_.
  void DropQueuedLocked();

  int port_ = 0;
  uint32_t listenAddress_ = 0;  // INADDR_ANY
  int listenFd_ = -1;
  int clientFd_ = -1;
  int wakeFd_ = -1;
  pthread_t thread_{};
  bool threadStarted_ = false;
  std::atomic<bool> running_{false};
  std::atomic<int> conn_{0};
  // Whether Post and Send may hand a packet on: only once the connection's first packets
  // (queued by OnState) are on their way, so nothing overtakes the greeting. Set false
  // holding queueMutex_, with the new client's count.
  std::atomic<bool> directReady_{false};
  // Set once nothing more may be sent to this client; the connection itself is ended by the
  // receive thread, which first reads what the client sent before the end.
  std::atomic<bool> sendEnded_{false};
  std::atomic<int> boundPort_{0};
  int bindError_ = 0;
  int rx_ = kRxStart;
  uint8_t header_[kHeaderSize] = {};
  uint32_t missing_ = 0;
  uint32_t length_ = 0;
  uint8_t fixed_[kFixedPayload] = {};
  uint8_t* heap_ = nullptr;
  uint8_t* payload_ = fixed_;
  platform::PiMutex sendMutex_;
  std::atomic<int> partialMs_{kPartialFrameMs};
  std::atomic<int> silentMs_{kSilentClientMs};
  int64_t lastReceiveMs_ = 0;  // server thread
  int64_t frameStartMs_ = 0;   // server thread

  // The send queue: a ring of packets (header and payload), the bytes they hold, and the
  // sender thread that empties it. Lock order: sendMutex_ before queueMutex_.
  platform::PiMutex queueMutex_;
  std::condition_variable_any queueWake_;
  std::vector<uint8_t> queue_[kQueuePackets];
  int queueHead_ = 0;
  int queueCount_ = 0;
  std::size_t queueBytes_ = 0;
  // Counts the clients the queue has served; changed holding both mutexes, so either one
  // reads it. A packet the sender thread took for one client is not written to the next, nor
  // one Post took for it (Post reads the count without a lock).
  std::atomic<uint32_t> queueClient_{0};
  bool senderStop_ = false;
  pthread_t sender_{};
  bool senderStarted_ = false;

  // What Post was given, and the thread that hands it to Send.
  struct Posted {
    uint32_t client;
    uint32_t length;
    uint8_t bytes[kPostedMax];
  };
  static void* PosterMain(void* self);
  void PosterRun();
  platform::HandoffQueue<Posted, kPostedQueue> posted_;
  std::atomic<uint32_t> postsGiven_{0};
  std::atomic<uint32_t> postsDone_{0};
  std::atomic<uint64_t> droppedPosts_{0};
  std::atomic<bool> posterRunning_{false};
  std::atomic<bool> posterStop_{false};
  pthread_t poster_{};
};
