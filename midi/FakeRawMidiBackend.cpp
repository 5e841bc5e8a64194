/*
 * Simulates a raw MIDI backend. Cards, devices and subdevices come from the cards list, and each
 * hw name gets a Port on first mention, with a non-blocking pipe for input and a byte buffer for
 * output. Inject puts bytes into a port's pipe for Read to return. Write appends to the output and
 * records where each write ended, for Output, Writes, WaitForOutput and ClearOutput to inspect.
 * Open, NextCard, NextDevice and Info answer from the cards list with negative errno codes, and
 * the error fields make chosen calls fail. mutex_ guards the ports map and every port field, and
 * written_ is notified after each Write.
 */
#include "midi/FakeRawMidiBackend.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>


struct FakeRawMidiBackend::Port {
  int pipe[2] = {-1, -1};  // [1]: what the keyboard sends, [0]: what the input reads
  // Reserved up front so that writes allocate nothing: drivers' real-time paths write here.
  std::vector<uint8_t> output;
  // The offsets in output where each Write ended, in order; Writes slices output between
  // consecutive ones.
  std::vector<std::size_t> writeEnds;
  // When non-zero, every Open of this name returns it.
  int openError = 0;
  // Returned by the next readErrorCount Reads instead of reading.
  int readError = 0;
  int readErrorCount = 0;
  // Counts every Read call, including those that returned an injected error.
  int reads = 0;
  // Each direction allows one handle; a second Open of an open direction gets -EBUSY.
  bool inputOpen = false;
  bool outputOpen = false;
};

// What Open hands out as a RawMidiHandle: the port, the direction, and a blocking flag.
struct FakeRawMidiBackend::Handle {
  Port* port;
  bool input;
  // Atomic because Read checks it without mutex_ while SetNonblock may change it.
  std::atomic<bool> nonblock;
};

FakeRawMidiBackend::Handle* FakeRawMidiBackend::AsHandle(RawMidiHandle* h) {
  return reinterpret_cast<Handle*>(h);
}

FakeRawMidiBackend::FakeRawMidiBackend() = default;

FakeRawMidiBackend::~FakeRawMidiBackend() {
  // Closes both pipe ends of every port ever named; an end that pipe2 left at -1 is skipped.
  for (auto& [name, port] : ports_) {
    if (port->pipe[0] >= 0) close(port->pipe[0]);
    if (port->pipe[1] >= 0) close(port->pipe[1]);
  }
}

FakeRawMidiBackend::Port& FakeRawMidiBackend::PortFor(const std::string& hwName) {
  // operator[] makes an empty slot for an unknown name, so any query, even IsOpen or Output,
  // creates the port.
  auto& slot = ports_[hwName];
  if (!slot) {
    slot = std::make_unique<Port>();
    // Both ends are non-blocking: Inject never waits on a full pipe, and Read does its own
    // waiting. If pipe2 fails, both ends are -1, Inject returns false and Read returns -EBADF.
    if (pipe2(slot->pipe, O_NONBLOCK | O_CLOEXEC) != 0) slot->pipe[0] = slot->pipe[1] = -1;
    // Reserves room for 65536 bytes of output and 16384 writes.
    slot->output.reserve(1 << 16);
    slot->writeEnds.reserve(1 << 14);
  }
  return *slot;
}

const FakeRawMidiBackend::Card* FakeRawMidiBackend::FindCard(int number) const {
  for (const Card& c : cards)
    if (c.number == number) return &c;
  return nullptr;
}

// Accepts both hw:card,device and hw:card,device,sub, where sub is an index into subdevices. Card
// 1, device 0 with two subdevices knows hw:1,0, hw:1,0,0 and hw:1,0,1.
bool FakeRawMidiBackend::Known(const std::string& hwName) const {
  for (const Card& c : cards) {
    for (const Device& d : c.devices) {
      char name[48];
      std::snprintf(name, sizeof name, "hw:%d,%d", c.number, d.number);
      if (hwName == name) return true;
      for (std::size_t s = 0; s < d.subdevices.size(); ++s) {
        std::snprintf(name, sizeof name, "hw:%d,%d,%zu", c.number, d.number, s);
        if (hwName == name) return true;
      }
    }
  }
  return false;
}

void FakeRawMidiBackend::SetOpenError(const std::string& hwName, int error) {
  std::lock_guard<std::mutex> lock(mutex_);
  PortFor(hwName).openError = error;
}

bool FakeRawMidiBackend::Inject(const std::string& hwName, const std::vector<uint8_t>& bytes) {
  int fd;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The descriptor is copied so the write can run outside the lock.
    fd = PortFor(hwName).pipe[1];
  }
  // A short or failed write, such as to a full pipe, returns false.
  return fd >= 0 && write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
}

void FakeRawMidiBackend::InjectReadError(const std::string& hwName, int error, int count) {
  std::lock_guard<std::mutex> lock(mutex_);
  Port& p = PortFor(hwName);
  p.readError = error;
  p.readErrorCount = count;
}

int FakeRawMidiBackend::ReadCalls(const std::string& hwName) {
  std::lock_guard<std::mutex> lock(mutex_);
  return PortFor(hwName).reads;
}

std::vector<uint8_t> FakeRawMidiBackend::Output(const std::string& hwName) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so the caller's bytes do not change with later writes.
  return PortFor(hwName).output;
}

std::vector<std::vector<uint8_t>> FakeRawMidiBackend::Writes(const std::string& hwName) {
  std::lock_guard<std::mutex> lock(mutex_);
  const Port& p = PortFor(hwName);
  std::vector<std::vector<uint8_t>> writes;
  std::size_t begin = 0;
  for (const std::size_t end : p.writeEnds) {
    writes.emplace_back(p.output.begin() + begin, p.output.begin() + end);
    begin = end;
  }
  return writes;
}

void FakeRawMidiBackend::ClearOutput(const std::string& hwName) {
  std::lock_guard<std::mutex> lock(mutex_);
  Port& p = PortFor(hwName);
  p.output.clear();
  p.writeEnds.clear();
}

bool FakeRawMidiBackend::WaitForOutput(const std::string& hwName, std::size_t bytes,
                                       std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mutex_);
  Port& p = PortFor(hwName);
  // Waits until at least `bytes` bytes have been written since the last ClearOutput; returns false
  // if the timeout comes first.
  return written_.wait_for(lock, timeout, [&] { return p.output.size() >= bytes; });
}

bool FakeRawMidiBackend::IsOpen(const std::string& hwName, RawMidiStream stream) {
  std::lock_guard<std::mutex> lock(mutex_);
  Port& p = PortFor(hwName);
  return stream == RawMidiStream::Input ? p.inputOpen : p.outputOpen;
}

int FakeRawMidiBackend::NextCard(int& card) {
  // Once nextCardErrorAfter cards have been handed out, the next call fails with nextCardError and
  // the count starts over.
  if (nextCardError != 0 && cardsHandedOut_ >= nextCardErrorAfter) {
    cardsHandedOut_ = 0;
    return nextCardError;
  }
  // Walks cards in list order. Card -1 yields the first entry, a number yields the entry after it,
  // and past the end card becomes -1. With cards numbered 0 and 3, the calls give 0, 3, -1.
  std::size_t next = 0;
  if (card >= 0) {
    while (next < cards.size() && cards[next].number != card) ++next;
    ++next;
  }
  if (next >= cards.size()) {
    card = -1;
    cardsHandedOut_ = 0;
    return 0;
  }
  card = cards[next].number;
  ++cardsHandedOut_;
  return 0;
}

int FakeRawMidiBackend::OpenControl(int card, RawMidiControl*& ctl) {
  const Card* c = FindCard(card);
  ctl = nullptr;
  if (!c) return -ENODEV;
  if (c->controlError) return c->controlError;
  // The control handle is the Card itself. NextDevice and Info cast it back, and CloseControl has
  // nothing to free.
  ctl = reinterpret_cast<RawMidiControl*>(const_cast<Card*>(c));
  return 0;
}

void FakeRawMidiBackend::CloseControl(RawMidiControl*) {}

int FakeRawMidiBackend::NextDevice(RawMidiControl* ctl, int& device) {
  const Card& c = *reinterpret_cast<const Card*>(ctl);
  if (c.nextDeviceError) return c.nextDeviceError;
  std::size_t next = 0;
  if (device >= 0) {
    while (next < c.devices.size() && c.devices[next].number != device) ++next;
    ++next;
  }
  // Devices are walked the same way as cards in NextCard, ending with -1.
  device = next < c.devices.size() ? c.devices[next].number : -1;
  return 0;
}

int FakeRawMidiBackend::Info(RawMidiControl* ctl, int device, int subdevice,
                             RawMidiStream stream, RawMidiInfo& info) {
  const Card& c = *reinterpret_cast<const Card*>(ctl);
  const Device* d = nullptr;
  for (const Device& candidate : c.devices)
    if (candidate.number == device) d = &candidate;
  // Returns -ENXIO for an unknown device or a subdevice index outside its list.
  if (!d || subdevice < 0 || subdevice >= static_cast<int>(d->subdevices.size())) return -ENXIO;
  const bool input = stream == RawMidiStream::Input;
  const Subdevice& s = d->subdevices[subdevice];
  if (int e = input ? s.inputInfoError : s.outputInfoError) return e;
  // As the kernel answers: no stream in that direction.
  if (!(input ? s.input : s.output)) return -ENOENT;
  // subdevicesCount is one past the last subdevice with this direction, not how many have it. With
  // input on subdevices 0 and 2 only, it is 3.
  int count = 0;
  for (std::size_t i = 0; i < d->subdevices.size(); ++i)
    if (input ? d->subdevices[i].input : d->subdevices[i].output) count = static_cast<int>(i) + 1;
  info.subdevicesCount = count;
  // snprintf cuts the names to fit the info buffers.
  std::snprintf(info.name, sizeof info.name, "%s", d->name.c_str());
  std::snprintf(info.subdeviceName, sizeof info.subdeviceName, "%s", s.name.c_str());
  return 0;
}

int FakeRawMidiBackend::Open(RawMidiHandle** input, RawMidiHandle** output, const char* hwName,
                             bool nonblock) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Both outputs are nulled first, so any failure below leaves them null.
  if (input) *input = nullptr;
  if (output) *output = nullptr;
  Port& p = PortFor(hwName);
  // The checks run in this order: injected error, unknown name, then busy.
  if (p.openError) return p.openError;
  if (!Known(hwName)) return -ENOENT;
  if ((input && p.inputOpen) || (output && p.outputOpen)) return -EBUSY;
  if (input) {
    *input = reinterpret_cast<RawMidiHandle*>(new Handle{&p, true, nonblock});
    p.inputOpen = true;
  }
  if (output) {
    *output = reinterpret_cast<RawMidiHandle*>(new Handle{&p, false, nonblock});
    p.outputOpen = true;
  }
  return 0;
}

int FakeRawMidiBackend::Close(RawMidiHandle* handle) {
  Handle* h = AsHandle(handle);
  {
    std::lock_guard<std::mutex> lock(mutex_);
    (h->input ? h->port->inputOpen : h->port->outputOpen) = false;
  }
  delete h;
  return 0;
}

int FakeRawMidiBackend::SetNonblock(RawMidiHandle* handle, bool nonblock) {
  AsHandle(handle)->nonblock.store(nonblock);
  return 0;
}

ssize_t FakeRawMidiBackend::Read(RawMidiHandle* handle, void* buffer, size_t size) {
  Handle* h = AsHandle(handle);
  Port& p = *h->port;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    ++p.reads;
    // Injected errors are returned before any data is read.
    if (p.readErrorCount > 0) {
      --p.readErrorCount;
      return p.readError;
    }
  }
  for (;;) {
    const ssize_t n = read(p.pipe[0], buffer, size);
    if (n >= 0) return n;
    // Any read error other than EAGAIN comes back as a negative errno.
    if (errno != EAGAIN) return -errno;
    // The pipe is always non-blocking, so a non-blocking handle gets -EAGAIN when it is empty.
    if (h->nonblock.load()) return -EAGAIN;
    // A blocking read waits, but lets a switch to non-blocking end the wait.
    pollfd pfd{p.pipe[0], POLLIN, 0};
    // Polls for 1 ms at a time, so the flag is checked again after each turn.
    poll(&pfd, 1, 1);
  }
}

ssize_t FakeRawMidiBackend::Write(RawMidiHandle* handle, const void* buffer, size_t size) {
  Handle* h = AsHandle(handle);
  // Counted against a marked thread like the device's own write: the period gives its
  // messages to the ports' sender, and never writes a port itself.
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* bytes = static_cast<const uint8_t*>(buffer);
    // The bytes and their end offset are stored under one lock, so Writes never sees half of a
    // write.
    h->port->output.insert(h->port->output.end(), bytes, bytes + size);
    h->port->writeEnds.push_back(h->port->output.size());
  }
  // Called after the lock is released; it wakes WaitForOutput.
  written_.notify_all();
  // Every write is taken whole.
  return static_cast<ssize_t>(size);
}

// Accepts the error either negative, as the methods here return it, or positive.
const char* FakeRawMidiBackend::StrError(int error) { return std::strerror(error < 0 ? -error : error); }
