// The transport on real loopback sockets: framing, buffer choice, CRC and length faults,
// one client at a time, and senders that must neither block nor die.
#include "app/host/TCPCommServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/host/HostTestKit.h"
#include "tests/support/LogCapture.h"
#include "tests/support/Waits.h"

namespace {

using host_test::Bytes;
using host_test::Client;
using host_test::Frame;

// Records what arrives; greets every client with "hello" so a client can tell it was served.
class Recorder : public TCPCommServer {
 public:
  struct Packet {
    uint32_t size;
    bool fixed;
    uint32_t crc;
  };
  ~Recorder() override { Stop(); }

  void OnPacket(const uint8_t* p, uint32_t n) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      packets_.push_back({n, p == FixedBuffer(), platform::crc32(0, p, n)});
    }
    cv_.notify_all();
  }
  void OnState(int state) override {
    if (state == kConnected) Send("hello", 5);
  }
  std::vector<Packet> WaitPackets(std::size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, testing_support::kReportedStateBound, [&] { return packets_.size() >= n; });
    return packets_;
  }
  bool WaitConnection(int state) {
    const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    while (Connection() != state && std::chrono::steady_clock::now() < bound)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Connection() == state;
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<Packet> packets_;
};

bool Greeted(Client& c, int timeoutMs = host_test::HangMs()) {
  const auto p = c.ReadPacket(timeoutMs);
  return p && *p == Bytes{'h', 'e', 'l', 'l', 'o'};
}

Bytes Pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<uint8_t>(i * 7 + (i >> 9));
  return b;
}

TEST(TCPCommServerThreads, PayloadsUpToEightMiBArriveInTheirBuffer) {
  Recorder server;
  server.Start(0);
  ASSERT_NE(server.BoundPort(), 0);
  Client client(server.BoundPort());
  ASSERT_TRUE(Greeted(client));
  struct Case {
    std::size_t size;
    bool fixed;
  };
  // A zero-length payload carries CRC 0 and passes.
  const Case cases[] = {{0, true}, {1, true}, {4095, true}, {4096, false}, {8388608, false}};
  for (const Case& c : cases) ASSERT_TRUE(client.SendPacket(Pattern(c.size)));
  const auto got = server.WaitPackets(std::size(cases));
  ASSERT_EQ(got.size(), std::size(cases));
  for (std::size_t i = 0; i < got.size(); ++i) {
    const Bytes sent = Pattern(cases[i].size);
    EXPECT_EQ(got[i].size, cases[i].size);
    EXPECT_EQ(got[i].fixed, cases[i].fixed) << "size " << cases[i].size;
    EXPECT_EQ(got[i].crc, platform::crc32(0, sent.data(), static_cast<uint32_t>(sent.size())));
  }
}

TEST(TCPCommServerThreads, BadCrcIsDroppedWithItsLineAndTheNextPacketIsServed) {
  testing_support::LogCapture log;
  Recorder server;
  server.Start(0);
  Client client(server.BoundPort());
  ASSERT_TRUE(Greeted(client));
  const Bytes first = {1, 2, 3, 4, 5};
  const Bytes second = {9, 9, 9, 9};
  const uint32_t right = platform::crc32(0, first.data(), 5);
  ASSERT_TRUE(client.Write(Frame(first, right ^ 1u)));
  // The magic is not checked.
  ASSERT_TRUE(client.Write(Frame(second, {}, 0x12345678u)));
  const auto got = server.WaitPackets(1);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].size, 4u);
  char line[96];
  std::snprintf(line, sizeof line, "[TCPComm] ERROR: crc32 <%04X -> %04X> on rxPacket payload_size: 5\n", right ^ 1u,
                right);
  EXPECT_NE(log.Text().find(line), std::string::npos) << log.Text();
}

TEST(TCPCommServerThreads, OversizedLengthClosesTheConnectionAndTheNextClientIsServed) {
  Recorder server;
  server.Start(0);
  {
    Client client(server.BoundPort());
    ASSERT_TRUE(Greeted(client));
    // Its payload would otherwise be read as a run of headers.
    ASSERT_TRUE(client.Write(Frame(Pattern(64), {}, 0xAA551122u, 8388609u)));
    EXPECT_TRUE(client.ClosedByServer());
  }
  Client next(server.BoundPort());
  ASSERT_TRUE(Greeted(next));
  ASSERT_TRUE(next.SendPacket(Pattern(10)));
  EXPECT_EQ(server.WaitPackets(1).size(), 1u);
}

TEST(TCPCommServerThreads, SendWithoutClientDoesNothing) {
  Recorder idle;
  idle.Send("x", 1);  // not started
  EXPECT_FALSE(idle.Post("x", 1));
  Recorder server;
  server.Start(0);
  server.Send("stale", 5);
  EXPECT_FALSE(server.Post("stale", 5));
  Client client(server.BoundPort());
  EXPECT_TRUE(Greeted(client));  // the first bytes a client sees
}

TEST(TCPCommServerThreads, OneClientAtATimeAndADisconnectListensAgain) {
  testing_support::LogCapture log;
  Recorder server;
  server.Start(0);
  auto first = std::make_unique<Client>(server.BoundPort());
  ASSERT_TRUE(Greeted(*first));
  Client second(server.BoundPort());
  ASSERT_TRUE(second.Connected());  // waits in the backlog
  EXPECT_FALSE(second.ReadPacket(300).has_value());
  first.reset();
  EXPECT_TRUE(Greeted(second));
  server.Stop();
  // Each line ends itself: a line left open took in whatever another thread printed next.
  const std::string text = log.Text();
  EXPECT_NE(text.find("[TCPComm] client disconnected\n"), std::string::npos);
  EXPECT_NE(text.find("[TCPComm] Accept client call...\n"), std::string::npos);
  EXPECT_NE(text.find("Mark the socket for listening...\n"), std::string::npos);
}

TEST(TCPCommServerThreads, APeerResetDuringSendsNeitherKillsNorHangs) {
  Recorder server;
  server.Start(0);
  Client client(server.BoundPort());
  ASSERT_TRUE(Greeted(client));
  const linger reset{1, 0};
  setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
  client.Close();
  // Writing to a reset connection raises SIGPIPE unless the sender asks otherwise.
  const Bytes block = Pattern(4096);
  for (int i = 0; i < 2000 && server.Connection() == TCPCommServer::kConnected; ++i) {
    server.Send(block.data(), 4096);
    server.Post(block.data(), 180);
  }
  EXPECT_TRUE(server.WaitConnection(TCPCommServer::kAccept));
}

TEST(TCPCommServerThreads, PostToAClientThatStoppedReadingDropsInsteadOfWaiting) {
  Recorder server;
  server.Start(0);
  Client client(server.BoundPort());
  ASSERT_TRUE(Greeted(client));
  const Bytes frame = Pattern(180);
  int dropped = 0;
  // Enough to fill any loopback socket buffer many times over; a post that waited would
  // never return.
  for (int i = 0; i < 400000 && dropped == 0 && server.Connection() == TCPCommServer::kConnected; ++i)
    if (!server.Post(frame.data(), 180)) ++dropped;
  EXPECT_TRUE(dropped > 0 || server.Connection() != TCPCommServer::kConnected);
}

// The pages send values under the UI mutex: a client that stops reading must cost it its
// link, not stop the sender. The next client is served as before.
TEST(TCPCommServerThreads, SendToAClientThatStoppedReadingDropsTheClientInsteadOfWaiting) {
  testing_support::LogCapture log;
  Recorder server;
  server.Start(0);
  auto client = std::make_unique<Client>(server.BoundPort());
  ASSERT_TRUE(Greeted(*client));
  const Bytes value = Pattern(20);
  const Bytes clip = Pattern(64 * 1024);
  // Far more than the loopback buffers and the queue hold together.
  auto sender = std::async(std::launch::async, [&] {
    for (int i = 0; i < 100000 && server.Connection() == TCPCommServer::kConnected; ++i)
      server.Send(i % 100 == 0 ? clip.data() : value.data(), i % 100 == 0 ? 64 * 1024 : 20);
  });
  const bool returned = sender.wait_for(testing_support::kReportedStateBound) == std::future_status::ready;
  if (!returned) client->Close();  // lets a waiting send fail, so the test ends
  sender.wait();
  EXPECT_TRUE(returned) << "a send waited for a client that does not read";
  EXPECT_TRUE(server.WaitConnection(TCPCommServer::kAccept));
  client.reset();
  Client next(server.BoundPort());
  EXPECT_TRUE(Greeted(next));
  server.Stop();  // the log is read once the link's threads are gone
  EXPECT_NE(log.Text().find("[TCPComm] ERROR: client does not read"), std::string::npos);
}

// Whatever ends the sending (a reset peer, a client that stopped reading), what the client
// sent before is still read: a command sent just before a client goes away is its command.
// The first packet is held in OnPacket until the sending has ended.
class HeldFirstPacket : public Recorder {
 public:
  ~HeldFirstPacket() override { Stop(); }
  void OnPacket(const uint8_t* p, uint32_t n) override {
    if (first_.exchange(false)) release_.get_future().wait();
    Recorder::OnPacket(p, n);
  }
  void Release() { release_.set_value(); }

 private:
  std::atomic<bool> first_{true};
  std::promise<void> release_;
};

TEST(TCPCommServerThreads, WhatAClientSentBeforeTheSendingEndedIsStillRead) {
  enum End { kPeerReset, kClientStoppedReading };
  struct Case {
    const char* what;
    End end;
    Bytes sent;  // after a first packet of 8 bytes
    std::vector<uint32_t> read;
  };
  const Bytes whole = Frame(Pattern(24));
  const Bytes large = Frame(Pattern(64 * 1024));
  Bytes wholeAndHalf = whole;
  wholeAndHalf.insert(wholeAndHalf.end(), large.begin(), large.begin() + 30000);
  const Case cases[] = {
      {"reset after a packet", kPeerReset, whole, {8, 24}},
      {"reset after a packet and half of the next", kPeerReset, wholeAndHalf, {8, 24}},
      {"reset after a large packet", kPeerReset, large, {8, 64 * 1024}},
      {"stopped reading after a packet", kClientStoppedReading, whole, {8, 24}},
      {"stopped reading after a packet and half of the next", kClientStoppedReading, wholeAndHalf, {8, 24}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeldFirstPacket server;
    server.Start(0);
    Client client(server.BoundPort());
    ASSERT_TRUE(Greeted(client));
    ASSERT_TRUE(client.SendPacket(Pattern(8)));
    ASSERT_TRUE(client.Write(c.sent));
    if (c.end == kPeerReset) {
      const linger reset{1, 0};
      setsockopt(client.Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
      client.Close();
    }
    const Bytes block = Pattern(64 * 1024);
    const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    while (!server.SendEnded() && server.Connection() == TCPCommServer::kConnected &&
           std::chrono::steady_clock::now() < bound) {
      server.Send(block.data(), static_cast<uint32_t>(block.size()));
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    server.Release();
    server.WaitPackets(c.read.size());
    EXPECT_TRUE(server.WaitConnection(TCPCommServer::kAccept));
    std::vector<uint32_t> read;
    for (const auto& p : server.WaitPackets(0)) read.push_back(p.size);
    EXPECT_EQ(read, c.read);
  }
}

// Holds one of the link's threads, found by its name, in a signal handler until released,
// as a loaded machine may leave it without time: what it was about to do waits.
class FrozenThread {
 public:
  explicit FrozenThread(const char* name) {
    struct sigaction hold{};
    hold.sa_handler = &Hold;
    sigemptyset(&hold.sa_mask);
    sigaction(SIGUSR1, &hold, &old_);
    held_ = true;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string line;
      if (std::getline(comm, line) && line == name) {
        syscall(SYS_tgkill, getpid(), std::stoi(task.path().filename().string()), SIGUSR1);
        break;
      }
    }
    const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    while (!in_ && std::chrono::steady_clock::now() < bound) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~FrozenThread() {
    Release();
    while (in_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    sigaction(SIGUSR1, &old_, nullptr);
  }
  bool Held() const { return in_; }
  void Release() { held_ = false; }

 private:
  static void Hold(int) {
    in_ = true;
    while (held_) {
      const timespec pause{0, 1000000};
      nanosleep(&pause, nullptr);
    }
    in_ = false;
  }
  static inline std::atomic<bool> held_{false};
  static inline std::atomic<bool> in_{false};
  struct sigaction old_{};
};

// A transport frame posted while one client was connected, and handed on only once the next
// one was, is not the next client's: it gets its greeting and then only what was sent to it.
TEST(TCPCommServerThreads, APacketPostedForAClientThatLeftNeverReachesTheNext) {
  Recorder server;
  server.Start(0);
  auto first = std::make_unique<Client>(server.BoundPort());
  ASSERT_TRUE(Greeted(*first));
  FrozenThread poster("TCPPost");
  ASSERT_TRUE(poster.Held());
  const Bytes stale = Pattern(180);
  ASSERT_TRUE(server.Post(stale.data(), 180));
  first.reset();
  Client next(server.BoundPort());
  ASSERT_TRUE(Greeted(next));
  poster.Release();
  const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
  while (!server.PostsIdle() && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  server.Send("end", 3);
  const auto got = next.ReadPacket();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(*got, (Bytes{'e', 'n', 'd'}));
}

// The greeting is the first thing a client gets: a value a page sends while the greeting is
// being made (the clip grid takes a while) does not overtake it.
class SlowGreeting : public Recorder {
 public:
  ~SlowGreeting() override { Stop(); }
  void OnState(int state) override {
    if (state == kConnected) {
      greeting_.set_value();
      release_.get_future().wait();
    }
    Recorder::OnState(state);
  }
  std::promise<void> greeting_;
  std::promise<void> release_;
};

TEST(TCPCommServerThreads, NothingSentWhileTheGreetingIsMadeOvertakesIt) {
  SlowGreeting server;
  server.Start(0);
  Client client(server.BoundPort());
  ASSERT_EQ(server.greeting_.get_future().wait_for(testing_support::kReportedStateBound), std::future_status::ready);
  server.Send("value", 5);
  server.release_.set_value();
  EXPECT_TRUE(Greeted(client));
}

// One client at a time, but no client holds the link for ever: a half-sent frame and a
// silent client each give way, while a client that talks keeps the link.
TEST(TCPCommServerThreads, AHalfSentFrameOrASilentClientGivesWayToTheNextClient) {
  struct Case {
    const char* what;
    Bytes sent;   // by the first client before it goes quiet
    bool talks;   // the first client keeps sending whole packets
    bool replaced;
  };
  const Bytes frame = Frame(Pattern(64));
  const Case cases[] = {
      {"half a header", {0x05, 0x00, 0x00}, false, true},
      {"a header and part of its payload", Bytes(frame.begin(), frame.begin() + 20), false, true},
      {"silent after its greeting", {}, false, true},
      {"talking", {}, true, false},
  };
  constexpr auto kSilent = std::chrono::milliseconds(600);
  for (const Case& c : cases) {
    // A talking client keeps the link only while it talks more often than the silence the
    // server allows; a loaded machine can hold this thread back for longer between two
    // packets. A round in which it did proves nothing either way and is played again, until
    // the hang bound: the server may only replace the client after such a gap.
    const auto bound = std::chrono::steady_clock::now() + testing_support::kReportedStateBound;
    for (bool judged = false; !judged;) {
      Recorder server;
      server.SetReceiveTimeouts(300, static_cast<int>(kSilent.count()));
      server.Start(0);
      auto last = std::chrono::steady_clock::now();  // no later than the server's accept
      auto longestGap = std::chrono::steady_clock::duration::zero();
      Client first(server.BoundPort());
      ASSERT_TRUE(Greeted(first)) << c.what;
      if (!c.sent.empty()) {
        ASSERT_TRUE(first.Write(c.sent)) << c.what;
      }
      Client second(server.BoundPort());
      // A connection that is to be replaced is waited for until a hang is plain; one that is
      // kept is watched over some thirty reads, five times the server's receive time-out.
      bool served = false;
      for (int i = 0; !served && (c.replaced ? std::chrono::steady_clock::now() < bound : i < 30); ++i) {
        if (c.talks) {
          first.SendPacket(Pattern(8));
          const auto now = std::chrono::steady_clock::now();
          longestGap = std::max(longestGap, now - last);
          last = now;
        }
        served = Greeted(second, 100);
      }
      // A server that replaced the client did so by now: the silence since its last packet
      // counts too.
      if (c.talks && served) longestGap = std::max(longestGap, std::chrono::steady_clock::now() - last);
      judged = c.replaced || longestGap < kSilent || std::chrono::steady_clock::now() > bound;
      if (judged) {
        EXPECT_EQ(served, c.replaced) << c.what;
      }
    }
  }
}

TEST(TCPCommServerThreads, APortInUseIsReportedAndNothingRuns) {
  testing_support::LogCapture log;
  Recorder first;
  first.Start(0);
  Recorder second;
  second.Start(first.BoundPort());
  EXPECT_EQ(second.BoundPort(), 0);
  EXPECT_EQ(second.BindError(), EADDRINUSE);
  // A line of its own: whatever the instrument logs next must not run on after it.
  EXPECT_NE(log.Text().find("[TCPComm] ERROR: bind failed\n"), std::string::npos);
}

// Instances side by side: each takes the next port the others left, and serves on it.
TEST(TCPCommServerThreads, PortsInUseArePassedOverForTheNextFreeOne) {
  Recorder first;
  first.Start(0);
  const int taken = first.BoundPort();
  ASSERT_NE(taken, 0);
  Recorder second;
  second.Start(taken, 20);
  Recorder third;
  third.Start(taken, 20);
  for (const Recorder* server : {&second, &third}) {
    EXPECT_GT(server->BoundPort(), taken);
    EXPECT_LT(server->BoundPort(), taken + 20);
    EXPECT_EQ(server->BindError(), 0);
  }
  EXPECT_NE(second.BoundPort(), third.BoundPort());
  Client client(third.BoundPort());
  EXPECT_TRUE(Greeted(client));
}

}  // namespace
