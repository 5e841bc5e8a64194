#include "midi/CAlsaMidi.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/EventDrops.h"
#include "platform/LogSink.h"
#include "platform/RealTimeMark.h"
#include "platform/RtThread.h"

namespace {
namespace c_alsa_midi {

constexpr int kReadSize = 32;
constexpr useconds_t kIdleWaitUs = 1000;
constexpr useconds_t kErrorRetryUs = 100000;
// Writes what the period gave for the ports; runs just below the port readers.
constexpr platform::ThreadConfig kSenderThread{"ALSA-MIDI-OUT", SCHED_FIFO, 48, 0};

// What every write to a device that was unplugged returns, for good: what it is sent sounds
// nowhere, so none of it counts as lost (its reader, if it has one, reports it gone).
constexpr ssize_t kDeviceGone = -ENODEV;

// Sound-system errors go to standard error, one line each.
void AlsaError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void AlsaError(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
}

}  // namespace c_alsa_midi
}  // namespace

CAlsaMidi::CAlsaMidi(RawMidiBackend& backend) : backend_(backend) {
  for (auto& named : namedPorts_) named.store(-1, std::memory_order_relaxed);
}

CAlsaMidi::~CAlsaMidi() {
  out_.Stop();
  for (int i = 0; i < PortCount(); ++i) ClosePort(i);
}

void CAlsaMidi::OnMidiInput(int port, int channel, int status, uint8_t data1, uint8_t data2) {
  const MidiMessageCallback cb = callback_.load(std::memory_order_acquire);
  if (cb) cb(0, port, channel, status, data1, data2);
}

int CAlsaMidi::ScanDevices() {
  for (int i = 0; i < PortCount(); ++i) ClosePort(i);
  {
    std::lock_guard<platform::PiMutex> lock(sendMutex_);
    // Given since the ports closed: for indexes the new list gives to other devices.
    out_.Drain();
    ports_.clear();
  }

  int card = -1;
  int err = backend_.NextCard(card);
  if (err < 0) {
    c_alsa_midi::AlsaError("cannot determine card number: %s", backend_.StrError(err));
    return -1;
  }
  if (card < 0) {
    if (!backend_.noCardsSaid.exchange(true, std::memory_order_relaxed)) c_alsa_midi::AlsaError("no sound cards found");
    return -2;
  }
  backend_.noCardsSaid.store(false, std::memory_order_relaxed);
  platform::LogWrite("\nDir Device    Name\n");
  platform::LogWrite("====================================\n");
  do {
    if (ListCard(card) < 0) return -1;
    err = backend_.NextCard(card);
    if (err < 0) {
      c_alsa_midi::AlsaError("cannot determine card number: %s", backend_.StrError(err));
      break;
    }
  } while (card >= 0);
  platform::LogWrite("\n");
  return 0;
}

int CAlsaMidi::ListCard(int card) {
  RawMidiControl* ctl = nullptr;
  int err = backend_.OpenControl(card, ctl);
  if (err < 0) {
    c_alsa_midi::AlsaError("cannot open control for card %d: %s", card, backend_.StrError(err));
    return -1;
  }
  int device = -1;
  for (;;) {
    err = backend_.NextDevice(ctl, device);
    if (err < 0) {
      c_alsa_midi::AlsaError("cannot determine device number: %s", backend_.StrError(err));
      break;
    }
    if (device < 0) break;
    ListDevice(ctl, card, device);
  }
  backend_.CloseControl(ctl);
  return 0;
}

void CAlsaMidi::ListDevice(RawMidiControl* ctl, int card, int device) {
  RawMidiInfo outInfo;
  RawMidiInfo inInfo;
  // Probes one stream of one subdevice; a missing stream is not an error. The kernel says
  // -ENOENT for a direction the device lacks and -ENXIO for a subdevice past its count.
  auto probe = [&](int sub, RawMidiStream stream, RawMidiInfo& info, bool& has) {
    const int e = backend_.Info(ctl, device, sub, stream, info);
    has = e == 0;
    return e == -ENXIO || e == -ENOENT ? 0 : e;
  };
  bool hasOut = false;
  bool hasIn = false;
  int err = probe(0, RawMidiStream::Output, outInfo, hasOut);
  if (err == 0) err = probe(0, RawMidiStream::Input, inInfo, hasIn);
  if (err < 0) {
    c_alsa_midi::AlsaError("cannot get rawmidi information %d:%d: %s", card, device, backend_.StrError(err));
    return;
  }
  if (!hasIn && !hasOut) return;
  const int subs = std::max(hasIn ? inInfo.subdevicesCount : 0,
                            hasOut ? outInfo.subdevicesCount : 0);
  const RawMidiInfo* info = hasIn ? &inInfo : &outInfo;
  char hw[48];
  if (info->subdeviceName[0] == '\0') {
    std::snprintf(hw, sizeof hw, "hw:%d,%d", card, device);
    if (!AddPort(hw, info->name, hasIn, hasOut)) return;
    if (subs <= 1)
      platform::LogPrintf("%c%c  hw:%d,%d    %s\n", hasIn ? 'I' : ' ', hasOut ? 'O' : ' ', card,
                          device, info->name);
    else
      platform::LogPrintf("%c%c  hw:%d,%d    %s (%d subdevices)\n", hasIn ? 'I' : ' ',
                          hasOut ? 'O' : ' ', card, device, info->name, subs);
    return;
  }
  for (int sub = 0;;) {
    if (hasIn || hasOut) {
      std::snprintf(hw, sizeof hw, "hw:%d,%d,%d", card, device, sub);
      // Numbered in decimal: a device can have more than nine subdevices.
      std::string name = info->name;
      if (sub > 0) name += " (" + std::to_string(sub + 1) + ")";
      if (!AddPort(hw, std::move(name), hasIn, hasOut)) return;
      platform::LogPrintf("%c%c  hw:%d,%d,%d  %s\n", hasIn ? 'I' : ' ', hasOut ? 'O' : ' ', card,
                          device, sub, info->subdeviceName);
    }
    if (++sub >= subs) break;
    err = probe(sub, RawMidiStream::Output, outInfo, hasOut);
    if (err == 0) err = probe(sub, RawMidiStream::Input, inInfo, hasIn);
    if (err < 0) {
      c_alsa_midi::AlsaError("cannot get rawmidi information %d:%d:%d: %s", card, device, sub,
                backend_.StrError(err));
      return;
    }
    info = hasIn ? &inInfo : &outInfo;
  }
}

bool CAlsaMidi::AddPort(const char* hwName, std::string name, bool input, bool output) {
  if (PortCount() >= kMaxPorts) {
    platform::LogPrintf("    %s  not listed: more than %d ports\n", hwName, kMaxPorts);
    return false;
  }
  auto port = std::make_unique<RawMidiPort>();
  port->hwName = hwName;
  port->name = std::move(name);
  port->hasInput = input;
  port->hasOutput = output;
  port->index = PortCount();
  port->owner = this;
  std::lock_guard<platform::PiMutex> lock(sendMutex_);
  ports_.push_back(std::move(port));
  return true;
}

int CAlsaMidi::OpenPort(int index, int portNumber, bool noThread) {
  if (!InRange(index)) return 0;
  RawMidiPort& p = *ports_[index];
  if (p.open.load()) return 0;
  polled_ = noThread;
  // Only the directions the device has: asking for a missing one fails the whole open.
  const int err = backend_.Open(p.hasInput ? &p.input : nullptr, p.hasOutput ? &p.output : nullptr,
                                p.hwName.c_str(), true);
  if (err < 0) {
    c_alsa_midi::AlsaError("Problem opening Alsa Midi port<%s> input: %s", p.hwName.c_str(),
              backend_.StrError(err));
    p.input = nullptr;
    p.output = nullptr;
    return -1;
  }
  p.portNumber = static_cast<uint8_t>(portNumber);
  // Cleared before the reader starts: from then on the flag is the reader's, and a failed read
  // it reports while this call is still logging must stay reported.
  p.readError.store(0);
  if (!noThread && p.input) {
    char threadName[24];
    std::snprintf(threadName, sizeof threadName, "ALSA-MIDI[%d]", index + 1);
    const platform::ThreadConfig config{threadName, SCHED_FIFO, 49, 0};
    p.run.store(1);
    const platform::ThreadStart start = platform::StartThread(p.thread, config, &InputThread, &p);
    if (start.attrInitFailed)
      platform::LogWrite("[Alsa Midi Device] Couldn't initialize Midi Serial device attributes\n");
    if (start.getParamsError)
      platform::LogPrintf("[Alsa Midi Device] get sched params %d\n", start.getParamsError);
    if (start.setPolicyError)
      platform::LogPrintf("[Alsa Midi Device] set sched policy %d\n", start.setPolicyError);
    if (start.setPriorityError)
      platform::LogPrintf("[Alsa Midi Device] set scheduler prio error %d\n", start.setPriorityError);
    if (start.setExplicitError)
      platform::LogPrintf("[Alsa Midi Device]set explicit sched error %d\n", start.setExplicitError);
    if (!start.started) {
      if (!start.attrInitFailed) platform::LogWrite("[Alsa Midi Device] Couldn't create Thread\n");
      // Leave the port closed, not half open with streams nobody reads or closes.
      p.run.store(0);
      if (p.input) backend_.Close(p.input);
      if (p.output) backend_.Close(p.output);
      p.input = nullptr;
      p.output = nullptr;
      return start.attrInitFailed ? -1 : -4;
    }
    p.threadStarted = true;
    int policy = 0;
    int priority = 0;
    platform::ThreadSchedule(p.thread, policy, priority);
    platform::LogPrintf("[Alsa Midi Device] policy:: %d pri :: %d\n", policy, priority);
  }
  p.open.store(1);
  if (p.output && !out_.Running() && !out_.Start(c_alsa_midi::kSenderThread))
    platform::LogWrite("[Alsa Midi Device] Couldn't create the sender thread: the period's notes stay queued\n");
  return 0;
}

int CAlsaMidi::OpenPortByName(const char* name, int portNumber, int named) {
  for (int i = 0; i < PortCount(); ++i) {
    if (ports_[i]->name != name) continue;
    const int result = OpenPort(i, portNumber, false);
    // Two of the page's ports may name one device: the second finds it open.
    if (result == 0 && named >= 0 && named < kNamedPorts && ports_[i]->open.load())
      namedPorts_[named].store(static_cast<int16_t>(i), std::memory_order_release);
    return result;
  }
  return -1;
}

int CAlsaMidi::GetPortState(const char* name, int& open, int& readError, int& run) const {
  for (const auto& p : ports_) {
    if (p->name != name) continue;
    open = p->open.load();
    readError = p->readError.load();
    run = p->run.load();
    return 1;
  }
  open = readError = run = 0;
  return 0;
}

void CAlsaMidi::ClosePort(int index) {
  if (!InRange(index)) return;
  RawMidiPort& p = *ports_[index];
  // Before the queue drains below: a page's port sends nothing more to a device it closes, nor,
  // after a rescan, to whatever device then has the index.
  for (auto& named : namedPorts_) {
    int16_t expected = static_cast<int16_t>(index);
    named.compare_exchange_strong(expected, -1, std::memory_order_acq_rel);
  }
  if (p.hasInput && p.input) {
    p.run.store(0);
    backend_.SetNonblock(p.input, true);
    if (p.threadStarted) {
      pthread_join(p.thread, nullptr);
      p.threadStarted = false;
    }
    backend_.Close(p.input);
    p.input = nullptr;
  }
  if (p.hasOutput && p.output) {
    std::lock_guard<platform::PiMutex> lock(sendMutex_);
    // What was given for this device goes to it before it closes: left queued, it would be
    // written nowhere (a note-off lost behind its note-on), or, after a rescan, to whatever
    // device then has this index.
    out_.Drain();
    p.open.store(0);
    backend_.Close(p.output);
    p.output = nullptr;
  }
  p.open.store(0);
}

void CAlsaMidi::PollInput() {
  uint8_t bytes[c_alsa_midi::kReadSize];
  for (auto& port : ports_) {
    RawMidiPort& p = *port;
    // A port with its own thread is read there; two readers would tear its parser.
    if (!p.open.load() || !p.input || p.threadStarted) continue;
    const ssize_t n = backend_.Read(p.input, bytes, sizeof bytes);
    if (n > 0) Parse(p, bytes, static_cast<int>(n));
  }
}

void* CAlsaMidi::InputThread(void* port) {
  auto* p = static_cast<RawMidiPort*>(port);
  p->owner->ReadLoop(*p);
  return nullptr;
}

void CAlsaMidi::ReadLoop(RawMidiPort& p) {
  p.ended.store(0);
  p.readError.store(0);
  uint8_t bytes[c_alsa_midi::kReadSize];
  while (p.run.load() && p.input) {
    const ssize_t n = backend_.Read(p.input, bytes, sizeof bytes);
    if (n == -EAGAIN) {
      usleep(c_alsa_midi::kIdleWaitUs);
    } else if (n <= 0) {
      p.readError.store(1);
      usleep(c_alsa_midi::kErrorRetryUs);
    } else if (p.index >= 0) {
      Parse(p, bytes, static_cast<int>(n));
    }
  }
  p.ended.store(1);
}

void CAlsaMidi::Parse(RawMidiPort& p, const uint8_t* bytes, int count) {
  for (int i = 0; i < count; ++i) {
    MidiMessage m;
    if (p.parser.Feed(bytes[i], m)) OnMidiInput(p.portNumber, m.channel, m.status, m.data1, m.data2);
  }
}

void CAlsaMidi::SendShortNamed(int named, int channel, int status, uint8_t data1, uint8_t data2) {
  if (named < 0 || named >= kNamedPorts) return;
  const int index = namedPorts_[named].load(std::memory_order_acquire);
  if (index >= 0) SendShort(index, channel, status, data1, data2);
}

void CAlsaMidi::SendShort(int index, int channel, int status, uint8_t data1, uint8_t data2) {
  MidiSendQueue::Message m;
  m.length = 3;
  m.bytes[0] = static_cast<uint8_t>((status & 0xF0) | (channel & 0x0F));
  m.bytes[1] = data1;
  m.bytes[2] = data2;
  if (platform::RealTimeMarked()) {
    // The list is read by the writer, under its lock: a rescan may be changing it now. No
    // port has an index past the list's room.
    if (index < 0 || index >= kMaxPorts) return;
    m.line = static_cast<uint16_t>(index);
    // A drop is counted by the queue.
    out_.Give(m);
    return;
  }
  std::lock_guard<platform::PiMutex> lock(sendMutex_);
  // What a marked thread queued before goes first: a note-off written here must not overtake
  // the note-on it ends.
  out_.Drain();
  WriteShort(index, m.bytes, m.length);
}

void CAlsaMidi::WriteQueued(void* self, const MidiSendQueue::Message& message) {
  auto* midi = static_cast<CAlsaMidi*>(self);
  if (!message.piece) {
    midi->WriteShort(message.line, message.bytes, message.length);
    return;
  }
  // The pieces of a long message come in a row: written in one write once the last is in.
  for (int b = 0; b < message.length && midi->longLength_ < MidiSendQueue::kLongest; ++b)
    midi->long_[midi->longLength_++] = message.bytes[b];
  if (message.more) return;
  const int length = midi->longLength_;
  midi->longLength_ = 0;
  midi->WriteSysEx(message.line, midi->long_, length);
}

void CAlsaMidi::WriteShort(int index, const uint8_t* bytes, int length) {
  if (!InRange(index)) return;
  RawMidiPort& p = *ports_[index];
  if (p.output == nullptr || !p.open.load()) return;
  // A port that does not take it now (its buffer full: a device that stopped reading) loses it.
  const ssize_t written = backend_.Write(p.output, bytes, static_cast<size_t>(length));
  if (written != length && written != c_alsa_midi::kDeviceGone) platform::CountDrop(platform::DropKind::kMidiOut);
}

void CAlsaMidi::SendSysEx(int index, const uint8_t* data, int length) {
  if (platform::RealTimeMarked()) {
    // Neither the line's lock nor a write: the sender writes it after what was given before.
    if (index >= 0 && index < kMaxPorts && length > 0) out_.GiveLong(static_cast<uint16_t>(index), data, length);
    return;
  }
  // The list and the port's output change under this lock (a rescan, a close); the short
  // messages given before go first.
  std::lock_guard<platform::PiMutex> lock(sendMutex_);
  out_.Drain();
  WriteSysEx(index, data, length);
}

void CAlsaMidi::WriteSysEx(int index, const uint8_t* data, int length) {
  ssize_t written = 0;
  if (InRange(index) && ports_[index]->output && ports_[index]->open.load() && length > 0) {
    written = backend_.Write(ports_[index]->output, data, static_cast<size_t>(length));
    if (written != length && written != c_alsa_midi::kDeviceGone) platform::CountDrop(platform::DropKind::kMidiOut);
    if (written < 0) written = 0;
  }
  // Printed in pieces from a stack buffer.
  char line[256];
  int used = std::snprintf(line, sizeof line, "SYSEX: ");
  for (ssize_t i = 0; i < written; ++i) {
    if (used > static_cast<int>(sizeof line) - 8) {
      platform::LogWrite(line);
      used = 0;
    }
    used += std::snprintf(line + used, sizeof line - used, "%02X ", data[i]);
  }
  std::snprintf(line + used, sizeof line - used, "\n");
  platform::LogWrite(line);
}
