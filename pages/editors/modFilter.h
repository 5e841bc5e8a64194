#pragma once
// The editor of one of a part's two filters: eight value labels, the magnitude response of
// the chosen filter type measured on the filter slot a voice runs, at the level a note
// reaches it, two live captures of the filter's output, and, while linked, filter B's cutoff
// following filter A's.
#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

#include "app/IdleJob.h"
#include "engine/FilterSlot.h"
#include "toolkit/uxPanelCtrl.h"

class PageServices;
class uxLabel;
class uxScopeView;
class uxValueLabel;

// The response is measured by the page's idle job on the GUI thread, outside the UI mutex, and
// only while the page is shown, for the values it was last given: a turned encoder reaches
// the engine without waiting for a plot, and a hidden page plots once it is shown.
class modFilter : public uxPanelCtrl, public IdleJob {
 public:
  // The labels in page order; filter B has no LINK.
  enum Label { kReso, kLink, kCutoff, kType, kEnvAmt, kInput, kKbdTrack, kModulation, kLabels };
  static constexpr int kTypes = 12;
  static constexpr int kCutoffSteps = 1000;
  static constexpr int kImpulse = 1024;
  static constexpr int kBins = kImpulse / 2;
  // The voice's rate: bin j of the response is j x 48000 / 1024 Hz.
  static constexpr float kSampleRate = 48000.0f;
  // The impulse response is taken at least this long and folded onto the transform's length,
  // so that a resonance ringing past 1024 samples still gives the response at the bins'
  // frequencies; a ring still sounding past it is followed further, and all of it that was
  // followed is kept for the peak between the bins.
  static constexpr int kResponseLength = 16 * kImpulse;
  // The longest a ring still sounding past the kept length is followed.
  static constexpr int kLongestResponse = 64 * kImpulse;
  static constexpr int kBlock = 128;
  // The filters measured with an impulse do not change with level (all but types 4-6).
  static constexpr float kImpulseLevel = 0.125f;
  // The response view's level axis, in dB of gain: the pass band sits at two thirds of the
  // height, and the top rises in 6 dB steps over a higher resonant peak so the whole peak
  // shows; the view reaches 48 dB below the pass band.
  static constexpr float kTopDb = 24.0f;
  static constexpr float kMaxTopDb = 96.0f;
  static constexpr float kBottomDb = -48.0f;
  // The view point that shows a gain under the present top (the view takes levels up to 1).
  float ViewLevel(float gain) const;
  float TopDb() const { return topDb_; }
  // The ladder approximation (types 4-6) changes with level: it is measured with sines at
  // the level a full-scale oscillator reaches the filter through INPUT.
  static bool LevelDependent(int type) { return type >= 4 && type <= 6; }

  modFilter(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
            uxCOLOR colour, modFilter* linked);
  ~modFilter() override;

  int OnPaint() override;
  void SetFocus(bool focus) override;
  void RunIdle() override;
  int OnMessage(tagUX_Message* msg) override;
  int OnMidiCC(int a, int part, int controller, int value) override;

  void SetParamValue(int slot, float value);
  void UpdateFromEncoder(int slot, float value);
  // Measures the response for the values given last and puts it on the view, at once.
  void PlotResponse();
  void SetFilterType(int type);
  void SetLinked(int state);
  void SetLinkedCutoff(float hz);

  // The cutoff table (Hz) and the index a frequency takes in it (0 when none).
  static float CutoffEntry(int index);
  static int CutoffIndex(float hz);

  uxValueLabel* ValueLabel(int index) const { return labels_[index]; }
  uxScopeView* Response() const { return response_; }
  uxScopeView* Capture(int k) const { return captures_[k]; }
  uxLabel* LinkedLabel() const { return linkedA_; }
  float Cutoff() const { return cutoff_; }
  float Resonance() const { return resonance_; }
  // The type plotted for the stored one (a type outside the table plots as "Bypass").
  int PlotType() const { return type_; }
  int Linked() const { return linked_; }
  int Instance() const { return instance_; }
  const float* Buffer() const { return fft_.data(); }

 private:
  // Hands the values the page shows to the idle job.
  void RequestPlot();
  // The response into gain_ and measuredTop_ (the job's side), and from there onto the view.
  void Measure();
  // The measured response into the result the paints take.
  void Publish();
  void Install();
  void ApplyCutoff(float hz);
  void ApplyInput(float percent);
  // Gains of bins 0..kBins-1 into gain_.
  void MeasureImpulse(float hz, float reso);
  void MeasureSines(float hz, float reso);
  struct SinePair;
  // One step of the sweep: bin0 on the left channel, bin1 on the right, into gain_.
  void SweepStep(SinePair& pair, int bin0, int bin1, float hz, float reso, int settle, int measure, bool window = true);
  void RunSines(SinePair& pair, float hz, float reso, int settle, int measure, bool window, float gains[2]);
  // Gains at two frequencies given in bins (fractions allowed), by the measure the type takes.
  void GainsAtBins(const double bins[2], float hz, float reso, float gains[2]);
  // The highest gain within a bin of bin `peak`: a narrow peak falls between the bins.
  float PeakNear(int peak, float hz, float reso);
  // LINK's value on filter A: the panel lamp, the link state and filter B's lock.
  void ApplyLink(float value);
  bool LabelUsed(int label) const { return label != kLink || instance_ == 0; }

  PageServices* services_;
  int part_;
  int instance_;
  modFilter* linkedPage_;
  uxValueLabel* labels_[kLabels] = {};
  uxScopeView* response_ = nullptr;
  uxScopeView* captures_[2] = {};
  uxLabel* linkedA_ = nullptr;
  float cutoff_ = 2000.0f;
  float resonance_ = 0.0f;
  float ownCutoff_ = 2000.0f;
  float inputLevel_ = 0.0f;
  float topDb_ = kTopDb;
  int type_ = 7;
  // What the idle job plots, and a count of the changes asked for; the job's own state
  // follows (the GUI thread's alone).
  std::atomic<int> plotType_{7};
  std::atomic<float> plotCutoff_{2000.0f};
  std::atomic<float> plotReso_{0.0f};
  std::atomic<float> plotLevel_{0.0f};
  std::atomic<uint32_t> asked_{0};
  std::atomic<bool> shown_{false};
  uint32_t measured_ = 0;
  // The last whole measure, which a paint on any thread takes; the mutex is held for a copy.
  std::mutex resultMutex_;
  std::array<float, kBins> result_{};
  float resultTop_ = kTopDb;
  std::atomic<uint32_t> published_{0};
  uint32_t installed_ = 0;
  int measuredType_ = 7;
  float measureLevel_ = 0.0f;
  float measuredTop_ = kTopDb;
  int linked_ = 0;
  unsigned paints_ = 0;
  bool taken_[2] = {};
  // The filter slot a voice runs, as the voice sets it: type, cutoff in Hz, resonance 0..1.
  FilterSlot preview_;
  std::array<float, kBlock> in_{};
  std::array<float, kBlock> inRight_{};
  std::array<float, kBlock> outLeft_{};
  std::array<float, kBlock> outRight_{};
  std::array<float, 2 * kImpulse> fft_{};
  std::array<float, kLongestResponse> impulse_{};
  // How much of impulse_ the last measure filled: the kept length, or the ring's, longer.
  int impulseLength_ = kResponseLength;
  // How much of it the peak between the bins is measured over.
  int peakLength_ = kResponseLength;
  std::array<float, kBins> gain_{};
  std::array<int16_t, kBins> binAt_{};
};
