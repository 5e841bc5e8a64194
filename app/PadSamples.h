#pragma once
// The drum pads' samples. Whoever chose a sample (a drum page, a kit load) hands it over
// here; the sample then lives until the player no longer reads it, whatever becomes of the
// page that chose it. The player swaps its pointer under the pad's own lock, so once its
// SetPadSample returns the audio thread has let go of the sample it held before: the old one
// is released here, on the caller's thread, never on the audio thread.
//
// Threads: page code and the loaders, under the UI mutex; never the audio thread.
#include <cstdint>
#include <memory>

#include "app/AppLinks.h"

class SampleFile;

class PadSamples {
 public:
  static constexpr int kPads = 16;

  explicit PadSamples(const AppLinks& links) : links_(links) {}
  PadSamples(const PadSamples&) = delete;
  PadSamples& operator=(const PadSamples&) = delete;

  // The pad is UID bits 12-15; a null sample silences the pad.
  void Give(int id, uint32_t uid, std::shared_ptr<SampleFile> sample);

 private:
  const AppLinks& links_;
  std::shared_ptr<SampleFile> held_[kPads];
};
