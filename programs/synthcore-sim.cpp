// synthcore-sim: the instrument on a PC's stand-ins, for running it without the board and for
// end-to-end tests. Everything the board has at a fixed place comes from the command line.
#include <alsa/asoundlib.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "app/ProfilingDumper.h"
#if SYNTH_SIM_WINDOW
#include "programs/SimWindow.h"
#endif
#include "app/GUIManager.h"
#include "app/Startup.h"
#include "audio/AudioDriver.h"
#include "audio/CAudioProcess.h"
#include "audio/CKLTSynthEngine.h"
#include "audio/PcmBackend.h"
#include "engine/CSynthEngine.h"
#include "engine/Shaper.h"
#include "pages/StandardPages.h"
#include "platform/EventDrops.h"
#include "platform/MemoryFrameBuffer.h"
#include "platform/Paths.h"
#include "platform/ProfilingBuffer.h"
#include "platform/VirtualCanOps.h"

namespace {

constexpr const char* kUsage =
    "usage: synthcore-sim --root DIR [--can-dir DIR] [--screen FILE] [--pcm NAME | --capture FILE]\n"
    "                     [--host-port N] [--host-address IPV4] [--no-deadline-guard] [--profiling]\n"
    "                     [--self-test] [--no-window] [--fault audio-process|late-render]\n"
    "                     [--splash-echo]\n";

constexpr const char* kHelp =
    "\n"
    "synthcore-sim runs the instrument on this PC's stand-ins for the board's devices.\n"
    "scripts/run makes a data tree, builds and starts it; this is the program itself.\n"
    "\n"
    "  --root DIR            the data tree: the board's absolute paths, under DIR (required)\n"
    "  --can-dir DIR         the folder of the virtual CAN bus's hub socket (default DIR/run/can)\n"
    "  --screen FILE         the framebuffer file, 800x480 XRGB (default: in memory only)\n"
    "  --pcm NAME            the ALSA device to play on (default \"null\": no sound)\n"
    "  --capture FILE        record the audio to FILE (raw 32-bit float stereo, 48 kHz) instead\n"
    "  --host-port N         the host link's TCP port alone (0: any free one; default: the\n"
    "                        first free one from 10000)\n"
    "  --host-address IPV4   the address the host link listens on (default 127.0.0.1)\n"
    "  --no-deadline-guard   never switch off a voice slot whose render starts past its\n"
    "                        deadline (for checks whose subject is not the deadline: a loaded\n"
    "                        machine then stalls the audio, not the notes). By default a slot\n"
    "                        is switched off 50 ms past the board's deadline and comes back\n"
    "                        after a second of kept deadlines\n"
    "  --profiling           write the profiling dump to DIR/tmp/profiling2.data\n"
    "  --self-test           print the waveshaper's self-test lines\n"
    "  --no-window           no window even where there is a display; everything in files\n"
    "  --fault audio-process make the audio process's start fail (for tests)\n"
    "  --fault late-render   start every voice slot's render 100 ms past its deadline, as a\n"
    "                        machine stalled each period would (for the deadline guard's tests)\n"
    "  --splash-echo         print the start-up splash's lines on standard output\n"
    "\n"
    "The data tree needs DIR/dev/mem, a file of 16 MiB standing in for the board's GPIO\n"
    "registers (truncate -s 16M DIR/dev/mem), and the folders DIR/tmp, DIR/run/can,\n"
    "DIR/var/lib/ruv/working and DIR/usr/share/ruv/gui; DIR/dev/input/event0, a FIFO, takes\n"
    "touch records and DIR/dev/serial0 may link to a serial MIDI line. The factory data (sounds,\n"
    "the pages' pictures) come from factory-bank DIR; without them notes are silent.\n";

// How far past the board's deadline a slot's render may start on a PC before the slot is
// switched off: the kernel's fair scheduler lets a runnable thread wait up to 24 ms on a
// machine of eight cores or more, and a loaded desktop holds a thread back for that often.
constexpr int64_t kPcMarginUs = 50'000;

constexpr int kHostPortTries = 100;

// --fault late-render: each reading of the engine's clock is 100 ms past the one before, so
// every slot's render starts that far past its thread's period start.
std::atomic<int64_t> g_lateNs{0};
timespec LateClock() {
  timespec t = CSynthEngine::MonotonicNow();
  const int64_t late = g_lateNs.fetch_add(100'000'000, std::memory_order_relaxed) + 100'000'000;
  t.tv_sec += static_cast<time_t>(late / 1'000'000'000);
  t.tv_nsec += static_cast<long>(late % 1'000'000'000);
  if (t.tv_nsec >= 1'000'000'000) {
    t.tv_nsec -= 1'000'000'000;
    ++t.tv_sec;
  }
  return t;
}

int FailingAudioProcess(CAudioProcess*, EngineLogFn) { return -1; }

bool g_profiling = false;
int g_stopPipe[2] = {-1, -1};
int g_repaintPipe[2] = {-1, -1};
bool g_window = true;
const platform::MemoryFrameBuffer* g_screen = nullptr;
std::string g_canSocket;
std::string g_touchFifo;
// A PC has no expression pedal: this stands in for it, at full travel until the window moves
// it, so a part set to follow the pedal plays.
std::atomic<float> g_pedal{1.0f};

void OnStopSignal(int) {
  const char byte = 0;
  [[maybe_unused]] const ssize_t n = write(g_stopPipe[1], &byte, 1);
}

constexpr char kRepaint = 0;
constexpr char kRebuild = 1;
constexpr char kTicks = 2;

void OnRepaintSignal(int) {
  [[maybe_unused]] const ssize_t n = write(g_repaintPipe[1], &kRepaint, 1);
}

void OnRebuildSignal(int) {
  [[maybe_unused]] const ssize_t n = write(g_repaintPipe[1], &kRebuild, 1);
}

void OnTicksSignal(int) {
  [[maybe_unused]] const ssize_t n = write(g_repaintPipe[1], &kTicks, 1);
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(signal, &action, nullptr);
}

// SIGUSR2 asks for a paint of the whole screen from scratch and a line once it is on screen:
// a test compares it with what the screen showed before, and so sees what a page left undrawn.
// SIGRTMIN asks for pages built anew over the instrument's state, painted, and a line: a test
// compares them with the pages that lived through the loads before. SIGRTMIN+1 asks for the
// GUI thread's pass count and the panel frames taken: the GUI thread runs at idle priority and
// a busy machine can hold it back for seconds, so a test waits for passes, not time, to see
// that the screen is still, and for the count of frames before it waits for the passes that
// carry one's messages to the pages (the frames are taken on the "CAN-RX" thread).
void RepaintOnRequest() {
  char bytes[16];
  const ssize_t n = read(g_repaintPipe[0], bytes, sizeof bytes);
  for (ssize_t i = 0; i < n; ++i) {
    GUIManager* gui = SignalTarget();
    if (bytes[i] == kTicks) {
      std::fprintf(stderr, "synthcore-sim: gui passes %u, panel frames %u\n", gui ? gui->TickCount() : 0u,
                   gui ? gui->PanelFramesTaken() : 0u);
    } else if (bytes[i] == kRebuild) {
      if (gui) gui->RebuildPages();
      std::fprintf(stderr, "synthcore-sim: pages rebuilt\n");
    } else {
      if (gui) gui->RepaintScreen();
      std::fprintf(stderr, "synthcore-sim: screen repainted\n");
    }
  }
}

// ALSA's library reports a failed open in several lines of its own; the sim keeps the first
// (the cause) for its one line.
char g_alsaFirst[256];

void QuietAlsa(const char*, int, const char*, int, const char* format, ...) {
  if (g_alsaFirst[0] != '\0') return;
  va_list args;
  va_start(args, format);
  std::vsnprintf(g_alsaFirst, sizeof g_alsaFirst, format, args);
  va_end(args);
}

void OnAudioOpenFailed(const char* device, const char* reason) {
  if (g_alsaFirst[0] != '\0')
    std::fprintf(stderr, "synthcore-sim: the audio device \"%s\" cannot open: %s (%s)\n", device, reason, g_alsaFirst);
  else
    std::fprintf(stderr, "synthcore-sim: the audio device \"%s\" cannot open: %s\n", device, reason);
}

// Whether this process may use real-time scheduling: the calling thread tries it and goes back.
bool RealtimeGranted() {
  const int policy = sched_getscheduler(0);
  sched_param kept{};
  sched_getparam(0, &kept);
  sched_param fifo{};
  fifo.sched_priority = 1;
  if (sched_setscheduler(0, SCHED_FIFO, &fifo) != 0) return false;
  sched_setscheduler(0, policy, &kept);
  return true;
}

// With the audio stopped: every voice left sounding with no key held for it, and every event a
// queue dropped or refused, one line each (the whole-program checks fail on any).
void ReportSound(const AudioDriver& driver) {
  CAudioProcess* process = driver.Process();
  auto* synth = process != nullptr ? dynamic_cast<CKLTSynthEngine*>(process->Engine()) : nullptr;
  if (synth != nullptr && synth->engine() != nullptr) {
    CSynthEngine& engine = *synth->engine();
    const uint32_t hung = engine.VoicesSoundingWithNoKey();
    for (int n = 0; n < CSynthEngine::kSlots; ++n) {
      if (!(hung & (1u << n))) continue;
      const VoiceAllocEntry& e = engine.AllocationTable()[n];
      std::fprintf(stderr, "sound check: voice %d of part %d sounds with no key held (last note %d)\n", n,
                   engine.slot(n).BoundBank()->part, static_cast<int>(e.note));
    }
  }
  for (int k = 0; k < static_cast<int>(platform::DropKind::kCount); ++k) {
    const uint32_t n = platform::Drops(static_cast<platform::DropKind>(k));
    if (n != 0) std::fprintf(stderr, "sound check: %u %s events dropped or refused\n", n, platform::kDropKindNames[k]);
  }
}

// The main thread once the instrument runs (its own lines go to stderr, which no half-printed
// line of the instrument's holds up): shows the window where there is a display, dumps
// profiling records when asked, and waits for SIGINT, SIGTERM or the window's closing; then
// stops the audio output, so a capture file gets its last periods.
int Run(AudioDriver& driver) {
  ProfilingBuffer::SetEnabled(g_profiling);
  std::unique_ptr<ProfilingDumper> dumper;
  if (g_profiling) dumper = std::make_unique<ProfilingDumper>(platform::DataPath(ProfilingDumper::kPath));
#if SYNTH_SIM_WINDOW
  std::unique_ptr<SimWindow> window;
  if (g_window) window = SimWindow::Open(*g_screen, {g_canSocket, g_touchFifo, &g_pedal});
#endif
  std::fprintf(stderr, "synthcore-sim: running\n");
  pollfd fds[2] = {{g_stopPipe[0], POLLIN, 0}, {g_repaintPipe[0], POLLIN, 0}};
  const int passMs = static_cast<int>(ProfilingDumper::kPassMicros / 1000);
  for (;;) {
    int waitMs = dumper ? passMs : -1;
#if SYNTH_SIM_WINDOW
    if (window) {
      if (!window->Step(driver, dumper ? passMs : 10)) break;
      waitMs = 0;
    }
#endif
    const int ready = poll(fds, 2, waitMs);
    if (ready > 0 && fds[0].revents != 0) break;
    if (ready > 0 && fds[1].revents != 0) RepaintOnRequest();
    if (ready < 0 && errno != EINTR) break;
    if (dumper) dumper->Pass();
  }
  driver.Stop();
  std::fprintf(stderr, "synthcore-sim: stopped after %ld audio periods\n", driver.Periods());
  ReportSound(driver);
  return 0;
}

void EchoSplash(const char* line) {
  const size_t n = std::strlen(line);
  std::printf("[splash] %.*s\n", static_cast<int>(n > 0 && line[n - 1] == '\n' ? n - 1 : n), line);
}

// Two instances on one tree would share its bus, touch FIFO, screen and documents; the lock
// on the tree's folder lasts as long as the process (the kernel drops it at any exit). A root
// that cannot be opened is left to the start's own checks.
bool HoldDataTree(const std::string& root) {
  const int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return true;
  if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;  // the descriptor stays open until exit
  const int error = errno;
  close(fd);
  return error != EWOULDBLOCK;
}

// The board maps its GPIO registers from /dev/mem; the sim maps the tree's file of that name,
// which only a tree made for it has: an empty tree is said in those words, not the device's.
bool TreeHasGpioFile(const std::string& root) {
  if (access((root + "/dev/mem").c_str(), R_OK | W_OK) == 0) return true;
  std::fprintf(stderr,
               "synthcore-sim: the data tree \"%s\" has no usable dev/mem (%s): the file that stands in for the "
               "board's GPIO registers; make it 16 MiB long (truncate -s 16M DIR/dev/mem, DIR the tree), or let "
               "scripts/run make a whole tree (see --help)\n",
               root.c_str(), std::strerror(errno));
  return false;
}

// The address the host link listens on, and the first of the ports it may take, for its line.
char g_hostAddressText[INET_ADDRSTRLEN] = "127.0.0.1";
int g_hostFirstPort = 0;
int g_hostPortTries = 1;

// The port goes to the log, where scripts/run reads it for its banner (instances on other
// trees hold the ports before it); a link that could not bind is said on the terminal too,
// since the instrument runs on without it.
void OnHostLinkOpened(int port, int error) {
  if (port != 0) {
    std::printf("synthcore-sim: host link on %s:%d\n", g_hostAddressText, port);
    std::fflush(stdout);
    return;
  }
  char ports[32];
  if (g_hostPortTries > 1)
    std::snprintf(ports, sizeof ports, "ports %d-%d", g_hostFirstPort, g_hostFirstPort + g_hostPortTries - 1);
  else
    std::snprintf(ports, sizeof ports, "port %d", g_hostFirstPort);
  for (FILE* stream : {stdout, stderr}) {
    std::fprintf(stream, "synthcore-sim: the host link cannot listen on %s %s (%s); running without it\n",
                 g_hostAddressText, ports, std::strerror(error));
    std::fflush(stream);
  }
}

[[noreturn]] void Usage(const char* problem) {
  std::fprintf(stderr, "synthcore-sim: %s\n%s", problem, kUsage);
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  Platform p;
  std::string canDir;
  std::string screen;
  std::string capture;
  bool hostAddressSet = false;
  bool hostPortSet = false;
  bool selfTest = false;
  bool deadlineGuard = true;
  for (int i = 1; i < argc; ++i) {
    const std::string opt = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc || argv[i + 1][0] == '\0') Usage(("missing value for " + opt).c_str());
      return argv[++i];
    };
    if (opt == "--root") {
      p.dataRoot = value();
    } else if (opt == "--can-dir") {
      canDir = value();
    } else if (opt == "--screen") {
      screen = value();
    } else if (opt == "--pcm") {
      p.pcmDevice = value();
    } else if (opt == "--capture") {
      capture = value();
    } else if (opt == "--host-port") {
      const std::string v = value();
      char* end = nullptr;
      const long port = std::strtol(v.c_str(), &end, 10);
      if (*end != '\0' || port < 0 || port > 65535) Usage(("bad port " + v).c_str());
      p.hostPort = static_cast<int>(port);
      hostPortSet = true;
    } else if (opt == "--host-address") {
      const std::string v = value();
      in_addr address{};
      if (inet_pton(AF_INET, v.c_str(), &address) != 1) Usage(("bad IPv4 address " + v).c_str());
      p.hostAddress = address.s_addr;
      hostAddressSet = true;
    } else if (opt == "--no-deadline-guard") {
      deadlineGuard = false;
    } else if (opt == "--profiling") {
      g_profiling = true;
    } else if (opt == "--self-test") {
      selfTest = true;
    } else if (opt == "--no-window") {
      g_window = false;
    } else if (opt == "--fault") {
      const std::string v = value();
      if (v == "audio-process") {
        p.initAudioProcess = &FailingAudioProcess;
      } else if (v == "late-render") {
        CSynthEngine::SetDefaultClock(&LateClock);
      } else {
        Usage(("unknown fault " + v).c_str());
      }
    } else if (opt == "--splash-echo") {
      p.splashEcho = &EchoSplash;
    } else if (opt == "--help" || opt == "-h") {
      std::fputs(kUsage, stdout);
      std::fputs(kHelp, stdout);
      return 0;
    } else {
      Usage(("unknown option " + opt).c_str());
    }
  }
  if (p.dataRoot.empty()) Usage("--root is required");
  if (!capture.empty() && !p.pcmDevice.empty()) Usage("--pcm and --capture exclude each other");
  if (!TreeHasGpioFile(p.dataRoot)) return 253;
  if (!HoldDataTree(p.dataRoot)) {
    std::fprintf(stderr, "synthcore-sim: another instance runs on the data tree \"%s\"; each needs a tree of its own\n",
                 p.dataRoot.c_str());
    return 1;
  }
  // A file PCM has no card behind it, so the audio thread keeps the period's pace itself.
  // It opens even where its file cannot be made and only fails at its first write: the sim
  // makes the file first and ends as a failed audio device would.
  if (!capture.empty()) {
    const int fd = open(capture.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
      std::fprintf(stderr, "synthcore-sim: the capture file \"%s\" cannot be written: %s\n", capture.c_str(),
                   std::strerror(errno));
      return 251;
    }
    close(fd);
    p.pcmDevice = AlsaFileDevice(capture);
  }
  if (p.pcmDevice.empty()) p.pcmDevice = "null";
  if (canDir.empty()) canDir = p.dataRoot + "/run/can";
  // Only this machine reaches the host link unless an address is given.
  if (!hostAddressSet) p.hostAddress = htonl(INADDR_LOOPBACK);
  // Unless a port is asked for, instances on other trees each take the next free one.
  if (!hostPortSet) p.hostPortTries = kHostPortTries;
  g_hostFirstPort = p.hostPort;
  g_hostPortTries = p.hostPortTries;
  inet_ntop(AF_INET, &p.hostAddress, g_hostAddressText, sizeof g_hostAddressText);
  p.hostLinkOpened = &OnHostLinkOpened;
  p.privileged = false;
  p.touchSettles = false;
  if (!RealtimeGranted()) {
    std::fprintf(stderr, "synthcore-sim: real-time scheduling is not granted here; running with normal scheduling\n");
    p.schedulingReported = true;
  }
  Shaper::SetSelfTestLines(selfTest);
  // A shared machine stalls now and then; a slot that missed one deadline comes back after a
  // second of kept ones instead of waiting for the next part swap.
  CSynthEngine::SetSlotReturnUs(1'000'000);
  CSynthEngine::SetSlotCutoffUs(deadlineGuard ? CSynthEngine::kDeadlineUs + kPcMarginUs : CSynthEngine::kNoCutoff);
  snd_lib_error_set_handler(&QuietAlsa);
  p.audioOpenFailed = &OnAudioOpenFailed;
  if (pipe2(g_stopPipe, O_CLOEXEC) != 0 || pipe2(g_repaintPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("synthcore-sim: pipe");
    return 1;
  }
  Handle(SIGINT, &OnStopSignal);
  Handle(SIGTERM, &OnStopSignal);
  Handle(SIGUSR2, &OnRepaintSignal);
  Handle(SIGRTMIN, &OnRebuildSignal);
  Handle(SIGRTMIN + 1, &OnTicksSignal);
  p.run = &Run;

  static platform::VirtualCanOps sockets(canDir);
  static platform::MemoryFrameBuffer frameBuffer(screen);
  g_screen = &frameBuffer;
  g_canSocket = canDir + "/can0";
  g_touchFifo = p.dataRoot + "/dev/input/event0";
  p.canSockets = &sockets;
  p.frameBuffer = &frameBuffer;
  p.gpioOffset = 0;
  p.pedalLevel = &g_pedal;
  p.pages = &StandardPages();
  return SynthcoreMain(p);
}
