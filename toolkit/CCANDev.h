#pragma once
// The link to the front-panel boards: a raw CAN socket, a "CAN-RX" thread that hands every
// received frame to a callback and traces it, and senders of classic frames. It knows nothing
// of what the frames mean. The socket calls go through platform::CanSocketOps, so the same
// device runs on SocketCAN and on the virtual bus.
#include <linux/can.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/CanSocketOps.h"
#include "platform/HandoffQueue.h"

// What a script implements to receive frames (the script module's receiver).
class CANDevCB {
 public:
  virtual void run(int);
  virtual void MessageReceived(unsigned short id, unsigned char* data, unsigned char length);
  virtual ~CANDevCB() = default;
};

// The instrument's receiver: one function for the whole program.
using CanMessageFn = void (*)(uint16_t id, const uint8_t* data, uint8_t length);

// The script module calls its receiver under the interpreter's lock; the module installs the
// pair that takes and gives back that lock. `acquire`'s result is handed to `release`; a
// negative one hands over no frame (the interpreter takes no more calls).
struct CanCallbackLock {
  int (*acquire)();
  void (*release)(int token);
};

class CCANDev {
 public:
  explicit CCANDev(platform::CanSocketOps& sockets = platform::CanSockets());
  virtual ~CCANDev();
  CCANDev(const CCANDev&) = delete;
  CCANDev& operator=(const CCANDev&) = delete;

  virtual void OnCanMessage(unsigned short id, unsigned char* data, unsigned char length);
  virtual void Close();

  // 0, or -1 (thread attributes), -2 (socket), -3 (unknown interface), -4 (bind), -5 (no
  // receive thread). The instrument's device is always "can0". An open device is closed
  // first; opened again from its own frame callback, its new receive thread replaces the one
  // the callback runs on, which ends when the callback returns (-5 while another thread is
  // closing or opening the device).
  int Open(const char* name);
  void registerCallback(CANDevCB* cb) { m_cb = cb; }
  // A frame of `length` (0 to 8) bytes; any other length sends nothing. Never waits for the
  // bus: a frame it cannot take at once is dropped and counted.
  void SendRAW(uint16_t id, const uint8_t* data, int length);
  // For the audio thread, which must neither write the socket nor wait: the frame goes out as
  // SendRAW's, in the order given, written by the device's "CAN-TX" thread (started by the
  // first Open that succeeds). A frame given while no sender runs, or past kQueuedFrames not
  // yet written, is dropped and counted as the bus's refusals are.
  void QueueRAW(uint16_t id, const uint8_t* data, int length);
  static constexpr uint32_t kQueuedFrames = 64;
  // Whether every frame QueueRAW took has been written (or refused by the bus): a test that
  // queued frames waits for it before it looks at the bus.
  bool QueueIdle() const { return queuedDone_.load(std::memory_order_acquire) == queuedGiven_.load(std::memory_order_acquire); }
  // Frames the bus refused since the device was made.
  uint64_t DroppedFrames() const { return droppedFrames_.load(std::memory_order_relaxed); }
  // Any thread: datagrams the receive loop has read and is done with, the callback returned or
  // the datagram dropped (short, flagged). A test that sent frames waits for this count, then
  // for what the callback handed on, instead of for a time; a count of only the frames the
  // callback took would never reach the frames sent when one of them is dropped.
  uint32_t FramesTaken() const { return framesTaken_.load(std::memory_order_relaxed); }
  // A MIDI message carried over CAN: {status | channel, data1, data2}.
  void SendMessage(uint16_t id, uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2);

  static void SetMessageCallback(CanMessageFn fn);
  static void SetCallbackLock(CanCallbackLock lock);

  // The receive loop, run by the "CAN-RX" thread: until the run flag is cleared or the device
  // is opened again, one frame, the callback, the trace line.
  void ReceiveLoop();
  // Whether the caller is a receive thread this device started (inside one of its frame
  // callbacks).
  bool OnReceiveThread() const;
  // Whether a receive thread of this device is handing a frame to the callback now (it may be
  // waiting inside the callback for the very thread that asks).
  bool Delivering() const;
  // Waits for the receive threads Close left to end after their callbacks (the caller's aside).
  void JoinStopped();

  CANDevCB* m_cb = nullptr;
  std::atomic<bool> m_fRun{false};
  // Read by the sender and the period while Open and Close change it: -1 while closed.
  std::atomic<int> m_can_sock{-1};

 private:
  void NoteDrop(int error);
  void EndBurst();
  // False for a length the bus cannot carry (nothing is sent).
  static bool MakeFrame(uint16_t id, const uint8_t* data, int length, can_frame& frame);
  void WriteFrame(const can_frame& frame);
  // Under `stateLock_`, once the socket is withdrawn: until no write holds it any more.
  void WaitForWriters();
  // The sender: started with the first open (after the process gave up its privileges, which
  // a thread started before would keep), ended with the device.
  void StartSenderLocked();
  void StopSender();
  static void* SenderMain(void* self);
  void SendLoop();
  // One receive thread. While it hands a frame to the callback, a closer on another thread
  // does not wait for it (the callback may be waiting for that closer): it ends when the
  // callback returns, and a later Close, Open or the destructor joins it.
  struct Receiver {
    CCANDev* device = nullptr;
    pthread_t id{};
    uint32_t generation = 0;
    std::atomic<bool> delivering{false};
  };

  // Ends the receive threads (joins all but the caller's and those inside a callback) and
  // closes the socket; under `stateLock_`.
  void StopLocked();
  // Joins the stopped receive threads, all but the caller's, and, unless `all`, those inside a
  // callback; under `stateLock_`.
  void JoinStoppedLocked(bool all);
  void ReceiveFrames(Receiver* receiver);
  static void* ReceiveThreadMain(void* receiver);

  platform::CanSocketOps& sockets_;
  // Taken by Open and Close, never by a receive thread for its own device, and never held
  // while a frame callback runs on the caller's thread: two closers, or a closer and a
  // deleter, join each receive thread once, one after the other.
  mutable std::mutex stateLock_;
  std::unique_ptr<Receiver> running_;
  // Stopped receive threads not joined yet: one a reopen from its own callback replaced, or
  // one that was inside a callback when another thread closed the device.
  std::vector<std::unique_ptr<Receiver>> stopped_;
  // Counts the opens: a receive loop ends once the device was opened again after it started.
  std::atomic<uint32_t> generation_{0};
  std::atomic<uint32_t> burstDrops_{0};  // refused since the last frame that went out
  std::atomic<uint64_t> droppedFrames_{0};
  std::atomic<uint32_t> framesTaken_{0};
  // Writers between their read of the socket and the end of their write: the socket closes
  // only once none is left, or the frame would go to whatever the process opens next under
  // the same number.
  std::atomic<uint32_t> writers_{0};

  platform::HandoffQueue<can_frame, kQueuedFrames> queued_;
  std::atomic<uint32_t> queuedGiven_{0};
  std::atomic<uint32_t> queuedDone_{0};
  std::atomic<bool> senderRunning_{false};
  std::atomic<bool> senderStop_{false};
  pthread_t sender_{};
};

// Thread entry of the receive loop; `dev` is the CCANDev.
void* CANThread(void* dev);
