// ALSA's PCM behind the driver's seam.
#include <alsa/asoundlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "audio/PcmBackend.h"

namespace {
namespace alsa_pcm_backend {

// Plays through an ALSA PCM. Configure allocates the hardware and software parameter sets when
// first needed and keeps them between calls, until the matching apply step or Close frees them.
class AlsaPcmBackend final : public PcmBackend {
 public:
  ~AlsaPcmBackend() override { Close(); }

  // Copies the card name into the caller's buffer, cut to size, and frees the copy ALSA allocated;
  // a negative ALSA error is returned unchanged.
  int CardName(int index, char* name, std::size_t size) override {
    char* text = nullptr;
    const int result = snd_card_get_name(index, &text);
    if (result < 0) return result;
    std::snprintf(name, size, "%s", text);
    std::free(text);
    return 0;
  }

  int Open(const char* device) override {
    // Closing first lets a repeated Open release the previous handle and any half-built parameter
    // sets.
    Close();
    // Opened non-blocking; SetBlocking can switch the handle to blocking later.
    const int result = snd_pcm_open(&pcm_, device, SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (result < 0) pcm_ = nullptr;
    return result;
  }

  int Configure(PcmStep step, unsigned* value) override {
    if (pcm_ == nullptr) return -EBADFD;
    // The first hardware step starts from the device's full configuration space. Each later step
    // narrows it, in the caller's order, until kApplyHardware installs it.
    if (hw_ == nullptr) {
      snd_pcm_hw_params_malloc(&hw_);
      snd_pcm_hw_params_any(pcm_, hw_);
    }
    // Period and buffer sizes are ALSA frame counts, so they go through frames. The size the
    // near-setter chose is written back to the caller, as the rate and period count setters write
    // theirs back through value.
    snd_pcm_uframes_t frames = *value;
    int result = 0;
    switch (step) {
      case PcmStep::kAccess: return snd_pcm_hw_params_set_access(pcm_, hw_, SND_PCM_ACCESS_RW_INTERLEAVED);
      case PcmStep::kFormat: return snd_pcm_hw_params_set_format(pcm_, hw_, SND_PCM_FORMAT_FLOAT_LE);
      case PcmStep::kChannels: return snd_pcm_hw_params_set_channels(pcm_, hw_, *value);
      case PcmStep::kRate: return snd_pcm_hw_params_set_rate_near(pcm_, hw_, value, nullptr);
      case PcmStep::kPeriodSize:
        result = snd_pcm_hw_params_set_period_size_near(pcm_, hw_, &frames, nullptr);
        *value = static_cast<unsigned>(frames);
        return result;
      case PcmStep::kPeriods: return snd_pcm_hw_params_set_periods_near(pcm_, hw_, value, nullptr);
      case PcmStep::kBufferSize:
        result = snd_pcm_hw_params_set_buffer_size_near(pcm_, hw_, &frames);
        *value = static_cast<unsigned>(frames);
        return result;
      case PcmStep::kApplyHardware:
        // The set is freed whatever the result, so a failed apply starts again from the full space
        // at the next hardware step.
        result = snd_pcm_hw_params(pcm_, hw_);
        snd_pcm_hw_params_free(hw_);
        hw_ = nullptr;
        return result;
      default: break;
    }
    // Reached only for software steps. The set starts from the PCM's current software parameters,
    // which reflect any hardware set already applied.
    if (sw_ == nullptr) {
      snd_pcm_sw_params_malloc(&sw_);
      snd_pcm_sw_params_current(pcm_, sw_);
    }
    switch (step) {
      case PcmStep::kStartThreshold: return snd_pcm_sw_params_set_start_threshold(pcm_, sw_, *value);
      case PcmStep::kAvailMin: return snd_pcm_sw_params_set_avail_min(pcm_, sw_, *value);
      case PcmStep::kApplySoftware:
        result = snd_pcm_sw_params(pcm_, sw_);
        snd_pcm_sw_params_free(sw_);
        sw_ = nullptr;
        return result;
      // Any step not named in either switch is refused with -EINVAL.
      default: return -EINVAL;
    }
  }

  int SetBlocking() override { return pcm_ != nullptr ? snd_pcm_nonblock(pcm_, 0) : -EBADFD; }
  int Prepare() override { return pcm_ != nullptr ? snd_pcm_prepare(pcm_) : -EBADFD; }
  long Write(const float* interleaved, unsigned long frames) override {
    return pcm_ != nullptr ? snd_pcm_writei(pcm_, interleaved, frames) : -EBADFD;
  }
  // Waits at most 100 ms for the device to be ready.
  int Wait() override { return pcm_ != nullptr ? snd_pcm_wait(pcm_, 100) : -EBADFD; }
  // The 1 tells snd_pcm_recover not to print; without a PCM, the error is returned as given.
  int Recover(int error) override { return pcm_ != nullptr ? snd_pcm_recover(pcm_, error, 1) : error; }

  // True only when an open PCM reports a card index of 0 or more.
  bool HasCard() override {
    if (pcm_ == nullptr) return false;
    snd_pcm_info_t* info = nullptr;
    snd_pcm_info_malloc(&info);
    const bool card = snd_pcm_info(pcm_, info) == 0 && snd_pcm_info_get_card(info) >= 0;
    snd_pcm_info_free(info);
    return card;
  }

  void Close() override {
    if (hw_ != nullptr) snd_pcm_hw_params_free(hw_);
    if (sw_ != nullptr) snd_pcm_sw_params_free(sw_);
    hw_ = nullptr;
    sw_ = nullptr;
    if (pcm_ != nullptr) snd_pcm_close(pcm_);
    pcm_ = nullptr;
  }

  const char* ErrorText(int error) override { return snd_strerror(error); }

 private:
  snd_pcm_t* pcm_ = nullptr;
  snd_pcm_hw_params_t* hw_ = nullptr;
  snd_pcm_sw_params_t* sw_ = nullptr;
};

}  // namespace alsa_pcm_backend
}  // namespace

std::unique_ptr<PcmBackend> MakeAlsaPcm() { return std::make_unique<alsa_pcm_backend::AlsaPcmBackend>(); }

// Builds a device string that writes raw samples to path. A backslash is put before each backslash
// and single quote, so the quoted name stays whole; for example, it's becomes file:'it\'s',raw.
std::string AlsaFileDevice(const std::string& path) {
  std::string name = "file:'";
  for (char c : path) {
    if (c == '\\' || c == '\'') name += '\\';
    name += c;
  }
  return name + "',raw";
}
