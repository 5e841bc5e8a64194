#include "toolkit/CCANDev.h"

#include <linux/can/raw.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/LogSink.h"
#include "platform/RtThread.h"
#include "toolkit/Flavour.h"

static_assert(sizeof(can_frame) == 16, "the bus carries the kernel's classic frame");

namespace {
namespace ccan_dev {

std::atomic<CanMessageFn> g_messageFn{nullptr};
std::atomic<int (*)()> g_lockAcquire{nullptr};
std::atomic<void (*)(int)> g_lockRelease{nullptr};

// SocketCAN raw sockets cannot be shut down, so on the board the receive thread looks at
// its run flag at least this often; on the virtual bus Close wakes it at once.
constexpr suseconds_t kReceiveTimeoutUs = 100000;
// The beat pulse is a timing mark: its sender runs just below the MIDI clock's.
constexpr platform::ThreadConfig kSenderThread{"CAN-TX", SCHED_FIFO, 47, 0};

float FloatAt(const uint8_t* bytes) {
  float v;
  std::memcpy(&v, bytes, sizeof v);
  return v;
}

// The value and matrix decodes read only bytes the frame carries: a short frame's trace shows
// its bytes and nothing made up from the ones it lacks.
void TraceFrame(const can_frame& frame, uint8_t length) {
  char line[160];
  int n = std::snprintf(line, sizeof line, "ID: %04X , DLC: %d , ", frame.can_id, length);
  for (uint8_t i = 0; i < length; ++i) n += std::snprintf(line + n, sizeof line - n, "%02X ", frame.data[i]);
  if (length >= 7 && frame.data[0] == 0xB0) {
    n += std::snprintf(line + n, sizeof line - n, " <%f>", FloatAt(frame.data + 3));
  } else if (length >= 8 && frame.data[0] >= 0xC0 && frame.data[0] <= 0xC3) {
    n += std::snprintf(line + n, sizeof line - n, "MX[%d] src:%d dst:%d amt:<%f>", frame.data[1], frame.data[2],
                       frame.data[3], FloatAt(frame.data + 4));
  }
  std::snprintf(line + n, sizeof line - n, "\n");
  platform::LogWrite(line);
}

}  // namespace ccan_dev
}  // namespace

void CANDevCB::run(int) { platform::LogWrite("Not implemented: CANDevCB.run()\n"); }

void CANDevCB::MessageReceived(unsigned short, unsigned char*, unsigned char) {
  platform::LogWrite("Not implemented: CANDevCB.MessageReceived()\n");
}

CCANDev::CCANDev(platform::CanSocketOps& sockets) : sockets_(sockets) {}

CCANDev::~CCANDev() {
  StopSender();
  CCANDev::Close();
  JoinStopped();
}

void CCANDev::SetMessageCallback(CanMessageFn fn) { ccan_dev::g_messageFn.store(fn); }

void CCANDev::SetCallbackLock(CanCallbackLock lock) {
  ccan_dev::g_lockAcquire.store(lock.acquire);
  ccan_dev::g_lockRelease.store(lock.release);
}

namespace {
namespace ccan_dev {
// The device whose receive thread the calling thread is, and the opening it serves.
thread_local const CCANDev* t_receiveThreadOf = nullptr;
thread_local uint32_t t_receiveGeneration = 0;
}  // namespace ccan_dev
}  // namespace

bool CCANDev::OnReceiveThread() const { return ccan_dev::t_receiveThreadOf == this; }

bool CCANDev::Delivering() const {
  // Whoever holds the state lock waits for no thread inside a callback (the destructor's
  // final join aside, which no caller of this overlaps).
  std::lock_guard<std::mutex> hold(stateLock_);
  if (running_ && running_->delivering.load()) return true;
  for (const auto& receiver : stopped_)
    if (receiver->delivering.load()) return true;
  return false;
}

void* CCANDev::ReceiveThreadMain(void* receiver) {
  auto* r = static_cast<Receiver*>(receiver);
  ccan_dev::t_receiveThreadOf = r->device;
  ccan_dev::t_receiveGeneration = r->generation;
  r->device->ReceiveFrames(r);
  return nullptr;
}

int CCANDev::Open(const char* name) {
  // A closer holding the lock may be waiting for the very thread that asks here.
  std::unique_lock<std::mutex> hold(stateLock_, std::defer_lock);
  if (OnReceiveThread()) {
    if (!hold.try_lock()) return -5;
  } else {
    hold.lock();
  }
  StopLocked();
  const char* ifname = ux::kScriptFlavour ? (name ? name : "") : "can0";
  // Published only once bound: a writer never sees a socket that a failed open closes.
  const int sock = sockets_.Socket();
  if (sock < 0) {
    std::perror("CAN Device socket");
    return -2;
  }
  auto fail = [this](int fd, int code) {
    if (m_can_sock.exchange(-1) == fd) WaitForWriters();
    sockets_.Close(fd);
    m_fRun = false;
    return code;
  };
  const int ifindex = sockets_.InterfaceIndex(sock, ifname);
  if (ifindex < 0) {
    std::perror("CAN Device SIOCGIFINDEX");
    return fail(sock, -3);
  }
  // No frame queues up before the accept-all filter below is in place.
  sockets_.SetSockOpt(sock, SOL_CAN_RAW, CAN_RAW_FILTER, nullptr, 0);
  if (sockets_.Bind(sock, ifindex) < 0) {
    std::perror("CAN Device bind");
    return fail(sock, -4);
  }
  const can_filter all{0, 0};
  sockets_.SetSockOpt(sock, SOL_CAN_RAW, CAN_RAW_FILTER, &all, sizeof all);
  const timeval timeout{0, ccan_dev::kReceiveTimeoutUs};
  sockets_.SetSockOpt(sock, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  m_can_sock.store(sock);

  m_fRun = true;
  auto receiver = std::make_unique<Receiver>();
  receiver->device = this;
  receiver->generation = generation_.load();
  const platform::ThreadStart start =
      platform::StartThread(receiver->id, {"CAN-RX", SCHED_OTHER, 0, 0}, &ReceiveThreadMain, receiver.get());
  if (start.attrInitFailed) {
    platform::LogWrite("CAN Device Couldn't initialize thread attributes\n");
    return fail(sock, -1);
  }
  if (!start.started) {
    platform::LogWrite("Couldn't create the CAN Input Thread\n");
    return fail(sock, -5);
  }
  running_ = std::move(receiver);
  StartSenderLocked();
  return 0;
}

void CCANDev::Close() {
  m_fRun = false;
  // Closed from its own callback: the loop ends when the callback returns, and the next
  // Close from another thread (or the destructor) joins it and closes the socket.
  if (OnReceiveThread()) return;
  std::lock_guard<std::mutex> hold(stateLock_);
  StopLocked();
}

void CCANDev::StopLocked() {
  m_fRun = false;
  // Before `delivering` is read below: a receive thread that marks itself delivering after
  // that read sees the new generation and hands over no frame.
  generation_.fetch_add(1);
  const int sock = m_can_sock.load();
  if (sock >= 0) sockets_.Shutdown(sock);
  if (running_) stopped_.push_back(std::move(running_));
  // A stopped thread left unjoined (this one, reopened or closed from its own callback, or
  // one inside a script's callback) reads the socket no more: the socket closes now. A script's
  // callback may wait for the very thread that closes; the instrument's receivers never do, and
  // their objects may end as soon as Close returns, so their thread is always joined.
  JoinStoppedLocked(!ux::kScriptFlavour);
  m_can_sock.store(-1);
  if (sock >= 0) {
    WaitForWriters();
    sockets_.Close(sock);
  }
  EndBurst();
}

void CCANDev::WaitForWriters() {
  // A write that took the socket before it was withdrawn is one non-waiting call: brief. A
  // sleep, not a yield, so that a closer above the writer's priority on its core lets it end.
  while (writers_.load() != 0) {
    timespec pause{0, 50000};
    nanosleep(&pause, nullptr);
  }
}

void CCANDev::JoinStopped() {
  std::lock_guard<std::mutex> hold(stateLock_);
  JoinStoppedLocked(true);
}

void CCANDev::JoinStoppedLocked(bool all) {
  const pthread_t self = pthread_self();
  for (auto it = stopped_.begin(); it != stopped_.end();) {
    Receiver& receiver = **it;
    if (pthread_equal(receiver.id, self) || (!all && receiver.delivering.load())) {
      ++it;
      continue;
    }
    pthread_join(receiver.id, nullptr);
    it = stopped_.erase(it);
  }
}

bool CCANDev::MakeFrame(uint16_t id, const uint8_t* data, int length, can_frame& frame) {
  // A negative length would become a data length byte above 8: an invalid frame.
  if (length < 0 || length > CAN_MAX_DLEN || (length > 0 && !data)) return false;
  frame = can_frame{};
  frame.can_id = id;
  frame.can_dlc = static_cast<uint8_t>(length);
  if (length > 0) std::memcpy(frame.data, data, static_cast<std::size_t>(length));
  return true;
}

void CCANDev::SendRAW(uint16_t id, const uint8_t* data, int length) {
  can_frame frame;
  if (MakeFrame(id, data, length, frame)) WriteFrame(frame);
}

void CCANDev::WriteFrame(const can_frame& frame) {
  // A frame the bus cannot take at once is dropped and counted, never waited for: the panel's
  // frames go out from threads that must not stall on a full bus.
  // Counted before the socket is read: a closer that withdrew the socket after this read
  // sees the count and waits for the write to end before it closes the socket.
  writers_.fetch_add(1);
  const int sock = m_can_sock.load();
  const ssize_t sent = sockets_.TryWrite(sock, &frame, sizeof frame);
  const int error = errno;
  writers_.fetch_sub(1);
  if (sent < static_cast<ssize_t>(sizeof frame)) {
    NoteDrop(sent < 0 ? error : EIO);
    return;
  }
  if (burstDrops_.load(std::memory_order_relaxed) != 0) EndBurst();
}

void CCANDev::QueueRAW(uint16_t id, const uint8_t* data, int length) {
  can_frame frame;
  if (!MakeFrame(id, data, length, frame)) return;
  // A script has no period to keep from waiting: its frames go out at once, and its device
  // leaves no thread behind when it closes.
  if constexpr (ux::kScriptFlavour) {
    WriteFrame(frame);
    return;
  }
  // Counted before the frame is given, so that the sender never has more done than given.
  queuedGiven_.fetch_add(1, std::memory_order_acq_rel);
  if (senderRunning_.load(std::memory_order_acquire) && queued_.Give(frame)) return;
  queuedDone_.fetch_add(1, std::memory_order_acq_rel);
  NoteDrop(ENOBUFS);
}

void CCANDev::StartSenderLocked() {
  if constexpr (ux::kScriptFlavour) return;
  if (senderRunning_.load(std::memory_order_relaxed)) return;
  senderStop_.store(false, std::memory_order_relaxed);
  const platform::ThreadStart start = platform::StartThread(sender_, ccan_dev::kSenderThread, &SenderMain, this);
  if (!start.started) {
    platform::LogWrite("Couldn't create the CAN output thread: no beat pulse out\n");
    return;
  }
  senderRunning_.store(true, std::memory_order_release);
}

void CCANDev::StopSender() {
  {
    std::lock_guard<std::mutex> hold(stateLock_);
    if (!senderRunning_.load(std::memory_order_relaxed)) return;
    senderRunning_.store(false, std::memory_order_release);
  }
  senderStop_.store(true, std::memory_order_seq_cst);
  queued_.Wake();
  pthread_join(sender_, nullptr);
}

void* CCANDev::SenderMain(void* self) {
  static_cast<CCANDev*>(self)->SendLoop();
  return nullptr;
}

void CCANDev::SendLoop() {
  // What was given before the stop still goes out (or is counted as the bus refuses it).
  for (;;) {
    const bool stop = senderStop_.load(std::memory_order_acquire);
    const uint32_t seen = queued_.Given();
    can_frame frame;
    bool took = false;
    while (queued_.Take(frame)) {
      took = true;
      WriteFrame(frame);
      queuedDone_.fetch_add(1, std::memory_order_acq_rel);
    }
    if (stop) return;
    if (!took) queued_.Sleep(seen);
  }
}

// A full bus refuses every frame for a while. Printing each refusal would cost the sending
// thread a write to the terminal per frame, the timing thread included; instead the first
// refusal of a burst is reported with the system's error and the burst's count when it ends,
// both through the log sink, which queues the lines of real-time threads.
void CCANDev::NoteDrop(int error) {
  droppedFrames_.fetch_add(1, std::memory_order_relaxed);
  if (burstDrops_.fetch_add(1, std::memory_order_relaxed) != 0) return;
  char text[96];
  platform::LogPrintf("CAN Device write: %s\n", strerror_r(error, text, sizeof text));
}

void CCANDev::EndBurst() {
  const uint32_t dropped = burstDrops_.exchange(0, std::memory_order_relaxed);
  if (dropped != 0) platform::LogPrintf("CAN Device write: %u frame%s dropped\n", dropped, dropped == 1 ? "" : "s");
}

void CCANDev::SendMessage(uint16_t id, uint8_t status, uint8_t channel, uint8_t data1, uint8_t data2) {
  const uint8_t bytes[3] = {static_cast<uint8_t>(status | channel), data1, data2};
  SendRAW(id, bytes, 3);
}

void CCANDev::OnCanMessage(unsigned short id, unsigned char* data, unsigned char length) {
  if constexpr (ux::kScriptFlavour) {
    // A receive thread stopped while it waited for the lock hands over no frame more.
    auto stopped = [this] { return OnReceiveThread() && generation_.load() != ccan_dev::t_receiveGeneration; };
    // Without a receiver no script runs, and the frame passes without the lock.
    if (!m_cb) return;
    // The lock goes back however the receiver returns: a script's receiver called from the
    // script's own thread may throw its error back to that script.
    struct Held {
      void (*release)(int);
      int token;
      ~Held() {
        if (release) release(token);
      }
    };
    int (*acquire)() = ccan_dev::g_lockAcquire.load();
    const Held held{ccan_dev::g_lockRelease.load(), acquire ? acquire() : 0};
    // Read again under the lock: the script registers, replaces and deletes receivers under
    // it, so the read above may name a receiver the script has deleted since.
    CANDevCB* cb = held.token < 0 || stopped() ? nullptr : m_cb;
    if (cb) cb->MessageReceived(id, data, length);
  } else {
    if (CanMessageFn fn = ccan_dev::g_messageFn.load()) fn(id, data, length);
  }
}

void CCANDev::ReceiveLoop() { ReceiveFrames(nullptr); }

void CCANDev::ReceiveFrames(Receiver* receiver) {
  const uint32_t generation = receiver ? receiver->generation : generation_.load();
  while (m_fRun && generation_.load() == generation) {
    // Zeroed each time so a short frame's trace shows no bytes of the one before.
    can_frame frame{};
    const ssize_t got = sockets_.Read(m_can_sock, &frame, sizeof frame);
    if (got == 0) break;  // the bus connection is gone for good
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
      if (!m_fRun) break;
      // A failing socket (interface down) must not spin this core.
      timespec pause{0, 10000000};
      nanosleep(&pause, nullptr);
      continue;
    }
    // The panel sends only standard data frames: an extended, remote or error frame is not
    // one of its messages, whatever its low bits would read as.
    if (got == static_cast<ssize_t>(sizeof frame) && (frame.can_id & (CAN_EFF_FLAG | CAN_RTR_FLAG | CAN_ERR_FLAG)) == 0) {
      const uint8_t length = frame.can_dlc > CAN_MAX_DLEN ? CAN_MAX_DLEN : frame.can_dlc;
      if (receiver) {
        // Marked before the generation is read again: a closer either sees the mark and leaves
        // this thread to end after the callback, or this thread sees the closer's new generation.
        receiver->delivering.store(true);
        if (generation_.load() != generation) {
          receiver->delivering.store(false);
          framesTaken_.fetch_add(1, std::memory_order_relaxed);
          break;
        }
      }
      OnCanMessage(static_cast<unsigned short>(frame.can_id & CAN_SFF_MASK), frame.data, length);
      if (receiver) receiver->delivering.store(false);
      ccan_dev::TraceFrame(frame, length);
    }
    framesTaken_.fetch_add(1, std::memory_order_relaxed);
  }
}

void* CANThread(void* dev) {
  if (dev) static_cast<CCANDev*>(dev)->ReceiveLoop();
  return nullptr;
}
