/*
 * Opens the sound device through a PcmBackend, configures it step by step, and runs a real-time
 * thread that turns the owning CAudioProcess's mix into interleaved stereo periods.
 * OpenAudioDriver picks the device, applies kHardwareSteps with a parallel values array, sets the
 * software parameters and then starts ThreadMain, which runs Loop until stop_ is set or a write
 * fails. Each pass of Loop calls the period hook, clamps and interleaves the two mix channels,
 * hands them to WritePeriod and, for a device with no card, sleeps in Pace. Stop sets stop_, joins
 * the thread and closes the device, and the destructor calls it.
 */
#include "audio/AudioDriver.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ProfilingBuffer.h"
#include "platform/RealTimeMark.h"
#include "audio/CAudioProcess.h"
#include "platform/Denormals.h"
#include "platform/LogSink.h"
#include "platform/RtThread.h"

namespace {
namespace audio_driver {

constexpr char kCardName[] = "snd_rpi_proto";
constexpr int kAudioPriority = 90;
constexpr int kAudioCpu = 3;
constexpr int kUnderrun = -32;  // -EPIPE
// One period of 128 frames at 48000 Hz in nanoseconds; the integer division gives 2666666 ns.
constexpr int64_t kPeriodNanos = int64_t{1000000000} * 128 / 48000;

// withText tells whether message is a format that takes the sound system's error text, or plain
// text printed with a newline added.
struct HardwareStep {
  PcmStep step;
  const char* message;  // printed with the error text where it has a %s
  bool withText;
};
// The order here is the order the device is configured in, and it must stay in step with the
// values array in OpenAudioDriver, whose entry i is passed to step i.
constexpr HardwareStep kHardwareSteps[] = {
    {PcmStep::kAccess, "Failed set_access %s\n", true},
    {PcmStep::kFormat, "Failed set_format %s\n", true},
    {PcmStep::kChannels, "Failed to set the channels: %s\n", true},
    {PcmStep::kRate, "Failed to set the sample rate: %s\n", true},
    {PcmStep::kPeriodSize, "Failed to set the period size", false},
    {PcmStep::kPeriods, "Failed to set the number of periods", false},
    {PcmStep::kBufferSize, "Failed to set buffer size in frames", false},
    {PcmStep::kApplyHardware, "Audio device hardware configuration failed:<%s>\n", true},
};

// Expects a normalised tv_nsec and a non-negative ns; whole seconds are carried over, e.g. tv_nsec
// 999000000 plus 2666666 leaves 1666666 and one more second.
void AddNanos(timespec& t, int64_t ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
}

}  // namespace audio_driver
}  // namespace

// Delegates with the backend that MakeAlsaPcm returns.
AudioDriver::AudioDriver() : AudioDriver(MakeAlsaPcm()) {}
AudioDriver::AudioDriver(std::unique_ptr<PcmBackend> backend) : pcm_(std::move(backend)) {}
// Stop joins a running thread before the backend is destroyed with the driver.
AudioDriver::~AudioDriver() { Stop(); }

// A null name is stored as the empty string.
void AudioDriver::SetDevice(const char* name) { device_ = name != nullptr ? name : ""; }

int OpenAudioDriver(AudioDriver* driver, CAudioProcess* process) {
  // A null argument or a driver whose thread is already running is refused before anything is
  // changed.
  if (driver == nullptr || process == nullptr || driver->started_) return -EINVAL;
  AudioDriver& d = *driver;
  PcmBackend& pcm = *d.pcm_;
  d.owner_ = process;

  char name[80];
  // Card indexes are tried from 0 until CardName fails; a card with the expected name overrides
  // any device set through SetDevice.
  for (int card = 0; pcm.CardName(card, name, sizeof name) >= 0; ++card) {
    if (std::strcmp(name, audio_driver::kCardName) == 0) {
      char device[32];
      // For a match at card 1 the device becomes "plughw:1,0".
      std::snprintf(device, sizeof device, "plughw:%d,0", card);
      d.device_ = device;
      break;
    }
  }

  int result = pcm.Open(d.device_.c_str());
  if (result < 0) {
    platform::LogPrintf(result == -EBUSY ? "The \"%s\" audio device is used by another application"
                                         : "Failed to open the \"%s\" audio device",
                        d.device_.c_str());
    platform::LogWrite("\n");
    return result;
  }

  // Entry i feeds kHardwareSteps[i]: two channels, the process rate, frames_ per period, kPeriods
  // periods and a buffer of kPeriods * frames_ frames (256 with the defaults).
  unsigned values[] = {0, 0, 2, CAudioProcess::kRate, static_cast<unsigned>(d.frames_), AudioDriver::kPeriods,
                       static_cast<unsigned>(AudioDriver::kPeriods * d.frames_), 0};
  for (std::size_t i = 0; i < std::size(audio_driver::kHardwareSteps); ++i) {
    result = pcm.Configure(audio_driver::kHardwareSteps[i].step, &values[i]);
    if (result < 0) {
      if (audio_driver::kHardwareSteps[i].withText)
        platform::LogPrintf(audio_driver::kHardwareSteps[i].message, pcm.ErrorText(result));
      else
        platform::LogPrintf("%s\n", audio_driver::kHardwareSteps[i].message);
      pcm.Close();
      // The device is closed again; a failure on the first step (the access mode) returns 1 rather
      // than the sound system's negative code.
      return i == 0 ? 1 : result;
    }
  }
  // The period count is read back from values[5] after its step, as Configure left it.
  d.periodsAccepted_ = values[5];

  // Failures of the software parameters below are only logged; the device stays open and the
  // thread still starts.
  unsigned threshold = static_cast<unsigned>(d.frames_);
  if (pcm.Configure(PcmStep::kStartThreshold, &threshold) < 0) platform::LogPrintf("Failed to set start threshold.\n");
  unsigned availMin = d.periodsAccepted_;
  if (pcm.Configure(PcmStep::kAvailMin, &availMin) < 0)
    platform::LogPrintf("Software setup for minimum available frames failed.\n");
  unsigned none = 0;
  if (pcm.Configure(PcmStep::kApplySoftware, &none) < 0) platform::LogPrintf("Software setup failed.\n");

  // Two floats per frame, left then right, e.g. 256 floats for 128 frames.
  d.interleaved_.assign(static_cast<std::size_t>(2 * d.frames_), 0.0f);
  d.paced_ = !pcm.HasCard();
  d.stop_.store(false, std::memory_order_relaxed);
  // running_ is set before the thread exists so Running() is already true when it starts, and is
  // cleared again if it cannot be created.
  d.running_.store(true, std::memory_order_release);
  const platform::ThreadConfig config{"AudioProcess", SCHED_FIFO, audio_driver::kAudioPriority, audio_driver::kAudioCpu};
  const platform::ThreadStart start = platform::StartThread(d.thread_, config, &AudioDriver::ThreadMain, driver);
  // The fall-back to normal scheduling is reported only when the program has not reported it
  // already.
  if (start.fellBack && !d.fallbackReported_)
    platform::LogPrintf("Couldn't set high priority scheduling for the audio output\n");
  if (!start.started) {
    d.running_.store(false, std::memory_order_release);
    platform::LogPrintf(start.setPolicyError != 0 ? "Couldn't set scheduling policy.\n"
                                                  : "Couldn't create the audio thread.\n");
    pcm.Close();
    // Returns the thread-creation error if there is one, otherwise -1.
    return start.createError != 0 ? start.createError : -1;
  }
  d.started_ = true;
  return 0;
}

// pthread entry point; arg is the driver passed by OpenAudioDriver.
void* AudioDriver::ThreadMain(void* arg) {
  static_cast<AudioDriver*>(arg)->Loop();
  return nullptr;
}

void AudioDriver::Loop() {
  // Flush-to-zero holds for the whole life of the audio thread.
  platform::ScopedFlushToZero ftz;
  if (pcm_->SetBlocking() < 0) platform::LogPrintf("Failed to set the audio device to blocking mode\n");
  if (pcm_->Prepare() < 0) platform::LogPrintf("Failed to prepare the audio device\n");
  timespec next{};
  // Pace advances this deadline by one period each time it is called.
  clock_gettime(CLOCK_MONOTONIC, &next);
  while (!stop_.load(std::memory_order_acquire)) {
    // Marked from the period's start to its hand-over to the device: the write and the
    // paced stand-in's sleep to the next period are the waits the thread is made of.
    platform::SetRealTimeMark(true);
    if (ProfilingBuffer::Enabled()) ProfilingBuffer::Write(10, static_cast<uint8_t>(sched_getcpu()), 1, 0, 0);
    // The hook runs before the mix pointers are read so that this period's mix is the one written.
    owner_->RunPeriodHook();
    // Out of range samples would clip in the codec anyway; a NaN would not be caught by a
    // min/max clamp and must not reach it at all.
    const float* left = owner_->MixLeft();
    const float* right = owner_->MixRight();
    float peak = 0.0f;
    for (int i = 0; i < frames_; ++i) {
      const float l = left[i], r = right[i];
      // l == l is false only for a NaN, which becomes silence; any other value is clamped to [-1,
      // 1].
      interleaved_[2 * i] = l == l ? std::clamp(l, -1.0f, 1.0f) : 0.0f;
      interleaved_[2 * i + 1] = r == r ? std::clamp(r, -1.0f, 1.0f) : 0.0f;
      peak = std::max(peak, std::max(std::fabs(interleaved_[2 * i]), std::fabs(interleaved_[2 * i + 1])));
    }
    // Only raises the stored peak; TakePeak sets it back to 0.
    if (peak > peak_.load(std::memory_order_relaxed)) peak_.store(peak, std::memory_order_relaxed);
    platform::SetRealTimeMark(false);
    // A failed or stopped write ends the loop, and the code after it then runs.
    if (!WritePeriod()) break;
    periods_.fetch_add(1, std::memory_order_relaxed);
    if (paced_) Pace(next);
  }
  // Whatever ended the stream (a stop, a device that failed), no period comes any more.
  owner_->StreamStopped();
  // Cleared only after StreamStopped has returned.
  running_.store(false, std::memory_order_release);
}

// Repeats Write until the whole period is taken, resuming after partial writes: after 100 of 128
// frames the next call starts at float 200 with 28 frames.
bool AudioDriver::WritePeriod() {
  long written = 0;
  while (written < frames_) {
    const long result = pcm_->Write(interleaved_.data() + 2 * written, static_cast<unsigned long>(frames_ - written));
    if (result >= 0) {
      written += result;
      continue;
    }
    // After an underrun the device is prepared again and the loop writes the rest of the period; a
    // failed prepare ends the stream.
    if (result == audio_driver::kUnderrun) {
      owner_->OnUnderrun();
      platform::LogPrintf("Recovery from underrun");
      const int prepared = pcm_->Prepare();
      if (prepared < 0) {
        platform::LogPrintf(", prepare failed: %s\n", pcm_->ErrorText(prepared));
        return false;
      }
      platform::LogPrintf("\n");
    } else if (result == -EAGAIN) {
      // The device is not ready to take frames: wait for it, then retry.
      pcm_->Wait();
    } else {
      // Any other error is not a frame count: let the sound system recover, or stop.
      const int recovered = pcm_->Recover(static_cast<int>(result));
      if (recovered < 0) {
        platform::LogPrintf("Audio write failed: %s\n", pcm_->ErrorText(static_cast<int>(result)));
        return false;
      }
    }
    // Checked after every failed attempt so that Stop is not held up by a device that keeps
    // failing.
    if (stop_.load(std::memory_order_acquire)) return false;
  }
  return true;
}

// Sleeps to the next period boundary; more than two periods behind, it starts counting
// again from now rather than rushing to catch up.
void AudioDriver::Pace(timespec& next) {
  audio_driver::AddNanos(next, audio_driver::kPeriodNanos);
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Signed nanoseconds by which now is past the new deadline; negative while there is time left.
  const double behind = (now.tv_sec - next.tv_sec) * 1e9 + static_cast<double>(now.tv_nsec - next.tv_nsec);
  // More than two periods late (over 5333332 ns) the deadline restarts from now without sleeping.
  if (behind > 2.0 * audio_driver::kPeriodNanos) {
    next = now;
    return;
  }
  // clock_nanosleep returns the error number itself; an interrupted sleep is resumed towards the
  // same absolute deadline.
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr) == EINTR) {
  }
}

void AudioDriver::Stop() {
  stop_.store(true, std::memory_order_release);
  // Joins only a thread OpenAudioDriver started; the loop leaves at its next stop_ check.
  if (started_) {
    pthread_join(thread_, nullptr);
    started_ = false;
  }
  running_.store(false, std::memory_order_release);
  if (pcm_) pcm_->Close();
}
