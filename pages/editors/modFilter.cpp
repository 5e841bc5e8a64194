#include "pages/editors/modFilter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/PageServices.h"
#include "data/ParamTable.h"
#include "data/ParamUid.h"
#include "engine/VoiceStatus.h"
#include "numeric/LevelCurve.h"
#include "numeric/SplitRadixFft.h"
#include "pages/editors/CaptureDrawing.h"
#include "pages/editors/EditorLabels.h"
#include "pages/editors/PanelAddress.h"
#include "pages/editors/PanelFocus.h"
#include "pages/widgets/TableTurn.h"
#include "pages/widgets/uxScopeView.h"
#include "toolkit/uxGroup.h"
#include "toolkit/uxLabel.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace mod_filter {

// A label's encoder slot; the bits above it carry the part.
using editor_labels::SlotOf;

constexpr int kPanelGroup = 3;
constexpr double kTwoPi = 6.283185307179586;
// The view's grid lines are 6 dB apart.
constexpr float kDbStep = 6.0f;
// Sine sweep of the level-dependent types: samples before the first step and each later one.
constexpr int kFirstSettle = 4 * modFilter::kImpulse;
constexpr int kStepSettle = modFilter::kImpulse / 4;
// A sine between the bins starts from silence and settles as long as a resonance rings.
constexpr int kPeakSettle = 3 * modFilter::kImpulse;
constexpr int kPeakMeasure = 2 * modFilter::kImpulse;
// The peak search: steps a bin is scanned in, then halvings round the best.
constexpr int kScanSteps = 16;
constexpr int kPeakRounds = 5;
constexpr int kSineScanSteps = 4;
constexpr int kSineRounds = 4;
// The level-dependent sweep: every bin below this is measured, above it the even bins and
// this many odd ones round the highest.
constexpr int kDenseSineBins = 48;
// A low cutoff with resonance rings longer than a step between the higher bins.
constexpr int kLowSettle = 6 * modFilter::kBlock;
constexpr int kPeakOddBins = 8;
// The bins on either side of the highest measured over a longer window, and its length:
// shorter, a ring at a low cutoff (100 Hz, full resonance) still lifts or sinks the bin
// beside it by up to 2 dB against what is heard.
constexpr int kNearBins = 4;
constexpr int kNearMeasure = 4 * modFilter::kImpulse;
// Bins 0 and 1 are measured over two transform lengths: bin 1's sine makes two whole cycles,
// its overtones four and more, two of the window's bins away, where they cancel under a Hann
// window, and a ring far above falls on the window's far side lobes. Over one length bin 1
// had to go unwindowed, and a ring leaked into it (type 6 at 8700 Hz, full resonance, INPUT
// 30: drawn 10 dB over what is heard). A ring below kLowRingHz lies within the window's main
// lobe and beats with bin 1's sine: there the measure is unwindowed, where every whole-cycle
// tone cancels and the ring's leak is smaller (windowed, type 6 at its lowest cutoff, full
// resonance and INPUT 30 drew bin 1 5 dB under what is heard).
constexpr int kLowBinsMeasure = 2 * modFilter::kImpulse;
constexpr float kLowRingHz = 200.0f;
// Under half a bin the windowed measure of a sine takes in its image at the negative
// frequency: the peak search looks no lower.
constexpr double kLowestSineBin = 0.5;
constexpr float kDefaultInput = 80.0f;
// The voice never runs a filter below this cutoff (nor at one that is no number).
constexpr float kMinCutoffHz = 50.0f;
// An impulse response is followed past the kept length while its last transform length holds
// more than this share of its energy (some 70 dB down in level), up to the longest.
constexpr double kTailFloor = 1e-7;
// The peak between the bins is measured over the response until its last transform length
// holds no more than this share (some 55 dB down): a ring cut there leaves it some 0.03 dB
// under, where each step of the scan over a longer response costs as much as a whole plot.
constexpr double kPeakTailFloor = 3e-6;
constexpr int kFilterKey = 370;
constexpr int kLinkKey = 371;
constexpr int kKeyStride = 8;
using editor_labels::kFlagsFromController;
using editor_labels::kFlagsFromPanel;
constexpr const char* kTypeNames[modFilter::kTypes] = {"Bypass",    "LP24",     "MG_LD12",  "MG_LD24",
                                                       "MG_VCF_LP", "MG_VCF_BP", "MG_VCF_HP", "SEM_LP12",
                                                       "SEM_BP12",  "SEM_HP12", "SEM_NS12", "KORG35_LP"};

// The cutoff curve's fixed rows; between them the table rises evenly in log frequency.
struct Row {
  int index;
  float hz;
};
constexpr Row kRows[] = {{0, 50.0f},     {37, 100.0f},    {100, 145.1f},   {200, 225.7f},   {300, 380.3f},
                         {400, 625.5f},  {500, 1021.6f},  {600, 1751.5f},  {700, 3161.9f},  {800, 5767.5f},
                         {900, 10217.1f}, {990, 16387.8f}, {995, 16801.7f}, {998, 17053.8f}, {999, 17200.0f}};

struct CutoffTable {
  float hz[modFilter::kCutoffSteps];
  CutoffTable() {
    for (std::size_t r = 0; r + 1 < std::size(kRows); ++r) {
      const Row a = kRows[r], b = kRows[r + 1];
      const double la = std::log(a.hz), lb = std::log(b.hz);
      for (int i = a.index; i < b.index; ++i)
        hz[i] = static_cast<float>(std::exp(la + (lb - la) * (i - a.index) / (b.index - a.index)));
      hz[a.index] = a.hz;
    }
    hz[modFilter::kCutoffSteps - 1] = 17200.0f;
  }
};

const CutoffTable& Cutoffs() {
  static const CutoffTable table;
  return table;
}

const char* FormatHz(float hz, char* text, std::size_t size) {
  std::snprintf(text, size, hz < 1000.0f ? "%.1f" : "%.0f", static_cast<double>(hz));
  return text;
}

const char* FormatCutoff(float v, bool isIndex) {
  static char text[24];
  if (!isIndex) return FormatHz(v, text, sizeof text);
  if (!(v < static_cast<float>(modFilter::kCutoffSteps))) return std::strcpy(text, "17200");
  return FormatHz(modFilter::CutoffEntry(static_cast<int>(v)), text, sizeof text);
}

struct LabelSpec {
  const char* text;
  int param;
  int slot;
  int x, y;
  const char* unit;
  int type;
  bool checked;
  int font;
  uxCOLOR third;
  const char* choices[2];
};

// Page order.
constexpr LabelSpec kSpecs[modFilter::kLabels] = {
    {" RESO ", 0x302, 0, 10, 410, "%", 1, true, 13, 0xC0C0C0, {}},
    {" LINK ", 0x306, 9, 210, 340, nullptr, 8, false, 13, 0xC0C0C0, {"OFF", "ON"}},
    {" CUTOFF ", 0x300, 8, 210, 410, "Hz", 17, true, 13, 0xC0C0C0, {}},
    {" TYPE ", 0x305, 16, 410, 410, "", 8, true, 12, 0x808080, {}},
    {" ENV-AMT ", 0x301, 24, 610, 410, "%", 2, true, 13, 0xC0C0C0, {}},
    {" INPUT ", 0x303, 25, 610, 340, "%", 1, false, 13, 0xC0C0C0, {}},
    {" KBD TRACK ", 0x304, 17, 410, 340, "%", 16, false, 13, 0xC0C0C0, {}},
    {"MODULATION", 0x308, 1, 10, 340, nullptr, 8, false, 13, 0xC0C0C0, {"LIN", "EXP"}},
};

// A type outside the table plots as "Bypass".
int PlotTypeOf(int type) { return type >= 0 && type < modFilter::kTypes ? type : 0; }

int TypeOf(float value) { return value >= -1e6f && value <= 1e6f ? static_cast<int>(value) : 0; }

}  // namespace mod_filter
}  // namespace

float modFilter::CutoffEntry(int index) {
  return mod_filter::Cutoffs().hz[index < 0 ? 0 : (index >= kCutoffSteps ? kCutoffSteps - 1 : index)];
}

int modFilter::CutoffIndex(float hz) {
  const float* t = mod_filter::Cutoffs().hz;
  if (!(hz > t[0]) || hz > t[kCutoffSteps - 1]) return 0;
  for (int i = 1; i < kCutoffSteps; ++i)
    if (hz <= t[i]) return i;
  return 0;
}

float modFilter::ViewLevel(float gain) const {
  const float top = std::pow(10.0f, topDb_ / 20.0f), bottom = std::pow(10.0f, kBottomDb / 20.0f);
  return (gain > bottom ? (gain < top ? gain : top) : bottom) / top;
}

modFilter::modFilter(PageServices* services, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h,
                     uxCOLOR colour, modFilter* linked)
    : uxPanelCtrl(services, id, name, pos, w, h, uxCOLOR(0x303030)), services_(services),
      part_(param_uid::Kind(id)), instance_(param_uid::Instance(id)), linkedPage_(linked) {
  SplitRadixFft::InitTables();
  for (int j = 0; j < kBins; ++j) binAt_[j] = static_cast<int16_t>(SplitRadixFft::OutputIndex(kImpulse, j));
  (void)mod_filter::Cutoffs();
  preview_.SetSampleRate(kSampleRate);
  preview_.SetFrames(kBlock);
  inputLevel_ = LevelCurve(mod_filter::kDefaultInput);

  uxGroup* groupA = new uxGroup(services, 0, "ENCODER A", uxPOINT(10, 340), 180, 150, colour);
  uxGroup* groupB =
      instance_ == 0 ? new uxGroup(services, 0, "ENCODER B", uxPOINT(210, 340), 180, 150, 0x2C0000) : nullptr;
  uxGroup* groupC = new uxGroup(services, 0, "ENCODER C", uxPOINT(410, 340), 180, 150, colour);
  uxGroup* groupD = new uxGroup(services, 0, "ENCODER D", uxPOINT(610, 340), 180, 150, colour);
  for (uxGroup* g : {groupA, groupB, groupC, groupD})
    if (g != nullptr) AddElement(g);
  if (instance_ != 0) {
    linkedA_ = new uxLabel(services, uxPOINT(210, 340), 180, 70, 0x202020, 0x404040, 0xFFFFFF, 13);
    linkedA_->setLabelText("LINKED-A", "Hz", 0xA4A4A4);
    linkedA_->setText("0");
    linkedA_->SetGrayed(true);
    AddElement(linkedA_);
  }
  for (int i = 0; i < kLabels; ++i) {
    if (!LabelUsed(i)) continue;
    const mod_filter::LabelSpec& s = mod_filter::kSpecs[i];
    auto* label = new uxValueLabel(services, static_cast<int>(id + static_cast<uint32_t>(s.param)),
                                   static_cast<uint32_t>(s.slot) | static_cast<uint32_t>(part_) << 12, uxPOINT(s.x, s.y), 180, 70, 0x202020, 0xC00000,
                                   s.third, 0xFFFFFF, 0xA4A4A4, true);
    label->SetLabelText(s.text, s.unit, s.font);
    for (const char* c : s.choices)
      if (c != nullptr) label->AddEnumText(c);
    if (i == kType)
      for (const char* c : mod_filter::kTypeNames) label->AddEnumText(c);
    label->SetEncoderMode(s.type);
    if (i == kCutoff) {
      label->setConvertFunction(mod_filter::FormatCutoff);
      label->setEncoderFactor(0.2f, "fine");
    }
    label->SetFloatValue(i == kCutoff ? 60.0f : (i == kInput ? mod_filter::kDefaultInput : 0.0f), 0);
    label->SetChecked(s.checked, false);
    labels_[i] = label;
    uxGroup* group = s.slot < 8 ? groupA : (s.slot < 16 ? groupB : (s.slot < 24 ? groupC : groupD));
    if (group != nullptr)
      group->AddElement(label);
    else
      AddElement(label);
  }

  uxPOINT at(10, 100);
  response_ = new uxScopeView(services, 0, &at, 512, 200, 0x101010, 0x808080, this, false, 0, 1, false);
  response_->SetGrid(32, 25);
  response_->SetLevelAxis(uxScopeView::kLevelDecibel, kBottomDb - kTopDb, 0.0f);
  AddElement(response_);
  for (int k = 0; k < 2; ++k) {
    uxPOINT c(532, k == 0 ? 100 : 205);
    captures_[k] = new uxScopeView(services, 0, &c, 258, 95, 0x101010, 0x808080, this, false, 0, 0, false);
    captures_[k]->SetGrid(16, 12);
    AddElement(captures_[k]);
  }
  RequestPlot();
  services_->AddIdleJob(this);
}

modFilter::~modFilter() { services_->RemoveIdleJob(this); }

void modFilter::RequestPlot() {
  plotType_.store(type_ >= 0 && type_ < kTypes ? type_ : 0, std::memory_order_relaxed);
  plotCutoff_.store(cutoff_, std::memory_order_relaxed);
  plotReso_.store(resonance_, std::memory_order_relaxed);
  plotLevel_.store(inputLevel_, std::memory_order_relaxed);
  asked_.fetch_add(1, std::memory_order_release);
}

void modFilter::RunIdle() {
  // A hidden page waits until it is shown; a turn that came in while this ran is plotted on
  // the next pass, from its own values.
  if (!shown_.load(std::memory_order_relaxed)) return;
  const uint32_t asked = asked_.load(std::memory_order_acquire);
  if (asked == measured_) return;
  Measure();
  if (asked_.load(std::memory_order_acquire) != asked) return;
  measured_ = asked;
  Publish();
}

void modFilter::PlotResponse() {
  measured_ = asked_.load(std::memory_order_acquire);
  Measure();
  Publish();
  Install();
}

void modFilter::Publish() {
  std::lock_guard lock(resultMutex_);
  result_ = gain_;
  resultTop_ = measuredTop_;
  published_.store(measured_, std::memory_order_release);
}

void modFilter::Measure() {
  // Each response starts from silence, so a plot never depends on the one before it.
  const int type = plotType_.load(std::memory_order_relaxed);
  const float cutoff = plotCutoff_.load(std::memory_order_relaxed);
  const float resonance = plotReso_.load(std::memory_order_relaxed);
  measuredType_ = type;
  measureLevel_ = plotLevel_.load(std::memory_order_relaxed);
  preview_.SetType(type);
  const float hz = cutoff >= mod_filter::kMinCutoffHz ? cutoff : mod_filter::kMinCutoffHz;
  const float reso = std::isfinite(resonance) ? resonance : 0.0f;
  if (LevelDependent(type))
    MeasureSines(hz, reso);
  else
    MeasureImpulse(hz, reso);
  int peak = 0;
  for (int j = 1; j < kBins; ++j)
    if (gain_[j] > gain_[peak]) peak = j;
  const float highest = PeakNear(peak, hz, reso);
  if (highest > gain_[peak]) gain_[peak] = highest;
  // A step of headroom over the peak: a curve on the view's top edge is not drawn.
  const float peakDb = gain_[peak] > 0.0f ? 20.0f * std::log10(gain_[peak]) : kTopDb;
  const float top = mod_filter::kDbStep * std::ceil((peakDb + 1.0f) / mod_filter::kDbStep);
  measuredTop_ = top > kTopDb ? (top < kMaxTopDb ? top : kMaxTopDb) : kTopDb;
}

void modFilter::Install() {
  // A paint may run on another thread than the job's (a whole-screen repaint, a rebuild):
  // the job's own buffer may be half way through the next measure, the published one is whole.
  std::lock_guard lock(resultMutex_);
  installed_ = published_.load(std::memory_order_relaxed);
  topDb_ = resultTop_;
  response_->SetLevelAxis(uxScopeView::kLevelDecibel, kBottomDb - topDb_, 0.0f);
  uxScopeView::Point* points = response_->Points();
  for (int j = 0; j < kBins; ++j) {
    points[j].a = ViewLevel(result_[j]);
    points[j].marks[0] = 0;
    points[j].marks[uxScopeView::kDottedMark] = 0;
  }
  response_->setRepaint();
}

void modFilter::MeasureImpulse(float hz, float reso) {
  preview_.Reset();
  fft_.fill(0.0f);
  double total = 0.0, frame = 0.0;
  impulseLength_ = kLongestResponse;
  peakLength_ = 0;
  for (int start = 0; start < kLongestResponse; start += kBlock) {
    // A ring still sounding at the kept length goes on being folded in, a transform length
    // at a time, until it has died away: cut short, a full resonance at the lowest cutoffs
    // drew the bins beside its peak 0.07 dB under what is heard.
    if (start % kImpulse == 0) {
      if (start >= kResponseLength && peakLength_ == 0 && !(frame > mod_filter::kPeakTailFloor * total))
        peakLength_ = start;
      if (start >= kResponseLength && !(frame > mod_filter::kTailFloor * total)) {
        impulseLength_ = start;
        break;
      }
      frame = 0.0;
    }
    in_.fill(0.0f);
    if (start == 0) in_[0] = kImpulseLevel;
    preview_.Process(in_.data(), in_.data(), outLeft_.data(), outRight_.data(), hz, reso);
    for (int i = 0; i < kBlock; ++i) {
      const float x = outLeft_[i] / kImpulseLevel;
      impulse_[static_cast<std::size_t>(start + i)] = x;
      fft_[2 * ((start + i) % kImpulse)] += x;
      frame += static_cast<double>(x) * x;
    }
    if (start % kImpulse == kImpulse - kBlock) total += frame;
  }
  if (peakLength_ == 0) peakLength_ = impulseLength_;
  SplitRadixFft::Transform(fft_.data(), kImpulse, SplitRadixFft::kForward);
  for (int j = 0; j < kBins; ++j) {
    const int p = binAt_[j];
    gain_[j] = std::hypot(fft_[2 * p], fft_[2 * p + 1]);
  }
}

struct modFilter::SinePair {
  double w[2];
  double phase[2];
};

namespace {
namespace mod_filter {

// cos and sin of phase + step x i for i < kBlock, by rotation from one exact pair a block.
void FillRotation(double phase, double step, double* c, double* s) {
  const double cs = std::cos(step), ss = std::sin(step);
  double x = std::cos(phase), y = std::sin(phase);
  for (int i = 0; i < modFilter::kBlock; ++i) {
    c[i] = x;
    s[i] = y;
    const double t = x * cs - y * ss;
    y = x * ss + y * cs;
    x = t;
  }
}

}  // namespace mod_filter
}  // namespace

// Two sines, one per channel, through the preview filter from its present state: `settle`
// samples, then the gain of each over `measure` samples, by the component at its own
// frequency (Hann-windowed when `window` is set).
void modFilter::RunSines(SinePair& pair, float hz, float reso, int settle, int measure, bool window, float gains[2]) {
  const double level = measureLevel_;
  double re[2] = {}, im[2] = {}, weight = 0.0;
  double cosines[2][kBlock], sines[2][kBlock], hann[kBlock], unused[kBlock];
  float* in[2] = {in_.data(), inRight_.data()};
  const float* out[2] = {outLeft_.data(), outRight_.data()};
  for (int start = 0; start < settle + measure; start += kBlock) {
    for (int c = 0; c < 2; ++c) {
      mod_filter::FillRotation(pair.phase[c], pair.w[c], cosines[c], sines[c]);
      // Bin 0 is a constant at the level (a sine of no frequency would be silence).
      const double* wave = pair.w[c] == 0.0 ? cosines[c] : sines[c];
      for (int i = 0; i < kBlock; ++i) in[c][i] = static_cast<float>(level * wave[i]);
    }
    preview_.Process(in[0], in[1], outLeft_.data(), outRight_.data(), hz, reso);
    if (start >= settle) {
      if (window) {
        mod_filter::FillRotation(mod_filter::kTwoPi * (start - settle + 0.5) / measure, mod_filter::kTwoPi / measure, hann, unused);
        for (double& h : hann) h = 0.5 - 0.5 * h;
      } else {
        std::fill(std::begin(hann), std::end(hann), 1.0);
      }
      for (int i = 0; i < kBlock; ++i) weight += hann[i];
      for (int c = 0; c < 2; ++c)
        for (int i = 0; i < kBlock; ++i) {
          re[c] += hann[i] * out[c][i] * cosines[c][i];
          im[c] += hann[i] * out[c][i] * sines[c][i];
        }
    }
    for (int c = 0; c < 2; ++c) pair.phase[c] = std::fmod(pair.phase[c] + pair.w[c] * kBlock, mod_filter::kTwoPi);
  }
  for (int c = 0; c < 2; ++c) {
    // A sine's component is half its amplitude; a constant (bin 0) is all of it.
    const double scale = pair.w[c] == 0.0 ? 1.0 : 2.0;
    gains[c] = static_cast<float>(scale * std::hypot(re[c], im[c]) / weight / level);
  }
}

void modFilter::SweepStep(SinePair& pair, int bin0, int bin1, float hz, float reso, int settle, int measure,
                          bool window) {
  pair.w[0] = mod_filter::kTwoPi * bin0 / kImpulse;
  pair.w[1] = mod_filter::kTwoPi * bin1 / kImpulse;
  // The constant of bin 0 is the level itself.
  if (bin0 == 0) pair.phase[0] = 0.0;
  if (bin1 == 0) pair.phase[1] = 0.0;
  // Hann-windowed, a measure keeps out a tone the filter rings with on its own, which falls
  // between the bins and would leak into each by an amount that wanders with its phase; the
  // tones at the sine's multiples, two of the window's bins or more away, still cancel.
  float gains[2];
  RunSines(pair, hz, reso, settle, measure, window, gains);
  gain_[bin0] = gains[0];
  gain_[bin1] = gains[1];
}

void modFilter::MeasureSines(float hz, float reso) {
  // Two sweeps side by side, one per channel, each step going on from the state the last
  // one left (a resonance settles far sooner than from silence). A step measures whole
  // cycles of its frequency, so the tones the filter adds at its multiples cancel out: the
  // low bins over the transform's length, the even bins above them over half of it. The odd
  // bins above are drawn between their neighbours, in log gain over log frequency (exact on a
  // slope), except round the highest, which are measured as the low ones.
  constexpr int kLow = mod_filter::kDenseSineBins / 2;
  constexpr int kEven = (kBins - mod_filter::kDenseSineBins) / 4;
  preview_.Reset();
  SinePair pair{{0.0, 0.0}, {0.0, 0.0}};
  for (int i = 0; i + 1 < kLow; ++i)
    SweepStep(pair, 2 + i, kLow + 1 + i, hz, reso, i == 0 ? mod_filter::kFirstSettle : mod_filter::kLowSettle, kImpulse);
  // Bins 1 and 0 (a constant) together and last, over the longer window; the step from the
  // constant to a slow sine would take longer to settle than the others. The longer window
  // takes its extra length from the settling, which keeps the plot's cost.
  SweepStep(pair, 1, 0, hz, reso, mod_filter::kFirstSettle + kImpulse - mod_filter::kLowBinsMeasure,
            mod_filter::kLowBinsMeasure, hz >= mod_filter::kLowRingHz);
  for (int i = 0; i < kEven; ++i)
    SweepStep(pair, mod_filter::kDenseSineBins + 2 * i, mod_filter::kDenseSineBins + 2 * (kEven + i), hz, reso,
              i == 0 ? kImpulse : mod_filter::kStepSettle, kImpulse / 2);
  int peak = 0;
  for (int j = 1; j < kBins; j += j < mod_filter::kDenseSineBins ? 1 : 2)
    if (gain_[j] > gain_[peak]) peak = j;
  // Right beside the highest, the tone the filter rings with on its own lies within the main
  // lobe of a step's window and would lift a bin towards its own level (or, in opposite
  // phase, sink it): the bins within kNearBins of it are measured over a window long enough
  // to part the sine from that tone, two at a time.
  int near[2 * mod_filter::kNearBins + 2], m = 0;
  for (int j = peak - mod_filter::kNearBins; j <= peak + mod_filter::kNearBins; ++j)
    if (j != peak && j > 1 && j < kBins) near[m++] = j;
  if (m % 2 != 0) {
    near[m] = near[m - 1];
    ++m;
  }
  for (int i = 0; i < m; i += 2)
    SweepStep(pair, near[i], near[i + 1], hz, reso, i == 0 ? kImpulse : mod_filter::kStepSettle,
              mod_filter::kNearMeasure);
  // The odd bins further round it, two at a time.
  int odd[mod_filter::kPeakOddBins], n = 0;
  for (int j = (peak | 1) - mod_filter::kPeakOddBins + 2; j < (peak | 1) + mod_filter::kPeakOddBins && j < kBins; j += 2)
    if (j > mod_filter::kDenseSineBins && std::abs(j - peak) > mod_filter::kNearBins) odd[n++] = j;
  if (n % 2 != 0) {
    odd[n] = odd[n - 1];
    ++n;
  }
  for (int i = 0; i < n; i += 2)
    SweepStep(pair, odd[i], odd[i + 1], hz, reso, mod_filter::kStepSettle, kImpulse);
  auto measured = [&](int j) {
    return j < mod_filter::kDenseSineBins || (j & 1) == 0 || std::abs(j - peak) <= mod_filter::kNearBins ||
           std::find(odd, odd + n, j) != odd + n;
  };
  constexpr double kFloor = 1e-12;
  for (int j = mod_filter::kDenseSineBins + 1; j < kBins; j += 2) {
    if (measured(j)) continue;
    // The last bin has no neighbour above: it goes on along the slope of the two below.
    const int a = j + 1 < kBins ? j - 1 : j - 3, b = j + 1 < kBins ? j + 1 : j - 1;
    const double la = std::log(std::max<double>(gain_[a], kFloor)), lb = std::log(std::max<double>(gain_[b], kFloor));
    const double t = std::log(static_cast<double>(j) / a) / std::log(static_cast<double>(b) / a);
    gain_[j] = static_cast<float>(std::exp(la + (lb - la) * t));
  }
}

void modFilter::GainsAtBins(const double bins[2], float hz, float reso, float gains[2]) {
  if (LevelDependent(measuredType_)) {
    preview_.Reset();
    SinePair pair{{mod_filter::kTwoPi * bins[0] / kImpulse, mod_filter::kTwoPi * bins[1] / kImpulse}, {0.0, 0.0}};
    RunSines(pair, hz, reso, mod_filter::kPeakSettle, mod_filter::kPeakMeasure, true, gains);
    return;
  }
  // The impulse response's transform at any frequency, over its ring until it has nearly
  // died away: cut at the kept length, a ring at the lowest cutoffs drew its peak 0.27 dB low.
  for (int c = 0; c < 2; ++c) {
    const double w = mod_filter::kTwoPi * bins[c] / kImpulse;
    double re = 0.0, im = 0.0, cosines[kBlock], sines[kBlock];
    for (int start = 0; start < peakLength_; start += kBlock) {
      mod_filter::FillRotation(std::fmod(w * start, mod_filter::kTwoPi), w, cosines, sines);
      for (int i = 0; i < kBlock; ++i) {
        re += impulse_[static_cast<std::size_t>(start + i)] * cosines[i];
        im -= impulse_[static_cast<std::size_t>(start + i)] * sines[i];
      }
    }
    gains[c] = static_cast<float>(std::hypot(re, im));
  }
}

float modFilter::PeakNear(int peak, float hz, float reso) {
  // Scan the bins on either side in steps, then narrow round the best step. Each sine's
  // measure runs the filter anew, so those take coarser steps and narrow once more.
  const bool sines = LevelDependent(measuredType_);
  const int steps = sines ? mod_filter::kSineScanSteps : mod_filter::kScanSteps, rounds = sines ? mod_filter::kSineRounds : mod_filter::kPeakRounds;
  double best = peak, step = 1.0 / steps;
  float highest = 0.0f;
  // A sine's measure cannot tell a frequency this close to 0 from its mirror image below 0.
  const double lowest = sines ? mod_filter::kLowestSineBin : 0.0;
  auto consider = [&](const double (&bins)[2]) {
    float gains[2];
    GainsAtBins(bins, hz, reso, gains);
    for (int c = 0; c < 2; ++c)
      if (bins[c] >= lowest && gains[c] > highest) {
        highest = gains[c];
        best = bins[c];
      }
  };
  for (int k = -steps; k < steps; k += 2) consider({peak + k * step, peak + (k + 1) * step});
  for (int round = 0; round < rounds; ++round) {
    step *= 0.5;
    consider({best - step, best + step});
  }
  return highest;
}

void modFilter::SetFilterType(int type) {
  type_ = mod_filter::PlotTypeOf(type);
  RequestPlot();
  services_->sendPanelEnum(mod_filter::kFilterKey + mod_filter::kKeyStride * instance_, part_, type >= 1 ? 1 : 0);
}

void modFilter::ApplyCutoff(float hz) {
  cutoff_ = hz;
  RequestPlot();
  if (instance_ == 0 && linked_ != 0 && linkedPage_ != nullptr) linkedPage_->SetLinkedCutoff(hz);
}

void modFilter::SetParamValue(int slot, float value) {
  switch (slot) {
    case 0:
      resonance_ = value * 0.01f;
      RequestPlot();
      labels_[kReso]->SetFloatRawValue(value);
      break;
    case 1: labels_[kModulation]->SetFloatRawValue(value); break;
    case 17: labels_[kKbdTrack]->SetFloatRawValue(value); break;
    case 24: labels_[kEnvAmt]->SetFloatRawValue(value); break;
    case 25:
      labels_[kInput]->SetFloatRawValue(value);
      ApplyInput(value);
      break;
    case 8:
      labels_[kCutoff]->SetFloatRawValue(static_cast<float>(CutoffIndex(value)));
      ownCutoff_ = value;
      if (instance_ != 0 && linked_ != 0) break;
      ApplyCutoff(value);
      break;
    case 9:
      if (instance_ != 0) break;
      labels_[kLink]->SetFloatRawValue(value);
      ApplyLink(value);
      break;
    case 16:
      SetFilterType(editor_labels::ChoicePlayed(0x305, instance_, value, type_));
      labels_[kType]->SetFloatRawValue(value);
      break;
    default:
      break;
  }
}

void modFilter::UpdateFromEncoder(int slot, float value) {
  switch (slot) {
    case 0:
      resonance_ = value * 0.01f;
      RequestPlot();
      break;
    case 8: {
      const int index = mod_filter::TypeOf(value);
      if (index < 0 || index >= kCutoffSteps || (instance_ != 0 && linked_ != 0)) break;
      ownCutoff_ = CutoffEntry(index);
      ApplyCutoff(CutoffEntry(index));
      break;
    }
    case 9:
      if (instance_ == 0) ApplyLink(value);
      break;
    case 25:
      ApplyInput(value);
      break;
    case 16:
      SetFilterType(editor_labels::ChoicePlayed(0x305, instance_, value, type_));
      break;
    default:
      break;
  }
}

void modFilter::ApplyInput(float percent) {
  // A full-scale oscillator reaches the filter at the voice's drive; a silent input is drawn
  // at the quietest level it has.
  const float level = LevelCurve(percent);
  inputLevel_ = level > kLevelCurve[1] ? level : kLevelCurve[1];
  if (LevelDependent(type_)) RequestPlot();
}

void modFilter::ApplyLink(float value) {
  const int state = mod_filter::TypeOf(value);
  services_->sendPanelEnum(mod_filter::kLinkKey, part_, state);
  // The voice follows a stored link whichever way it came (preset, panel, encoder), so
  // filter B's page locks with it.
  linked_ = state == 1 ? 1 : 0;
  if (linkedPage_ != nullptr) {
    linkedPage_->SetLinked(linked_);
    if (linked_ != 0) linkedPage_->SetLinkedCutoff(cutoff_);
  }
}

void modFilter::SetLinked(int state) {
  if (labels_[kCutoff] != nullptr) labels_[kCutoff]->SetGrayed(state == 1);
  if (linkedA_ != nullptr) linkedA_->SetGrayed(state != 1);
  // Unlinked, the voice plays filter B at its own cutoff again.
  const bool unlinked = linked_ != 0 && state != 1 && linkedA_ != nullptr;
  linked_ = state;
  if (unlinked) ApplyCutoff(ownCutoff_);
}

void modFilter::SetLinkedCutoff(float hz) {
  if (linkedA_ == nullptr) return;
  char text[24];
  linkedA_->setText(mod_filter::FormatHz(hz, text, sizeof text));
  cutoff_ = hz;
  RequestPlot();
}

int modFilter::OnPaint() {
  if (isFocus() && (++paints_ & 3) == 0) {
    if (auto* status = static_cast<VoiceStatus*>(const_cast<void*>(services_->VoiceMonitor(part_)));
        status != nullptr && instance_ < 2) {
      const float frequency = status->oscillator[0].frequency.load(std::memory_order_relaxed);
      for (int k = 0; k < 2; ++k) {
        ScopeCapture& capture = status->scope[2 * instance_ + k];
        if (!capture_drawing::TakeOnce(capture, taken_[k])) continue;
        uxScopeView* view = captures_[k];
        char text[32];
        std::snprintf(text, sizeof text, "%.2f Hz", static_cast<double>(frequency));
        view->SetTexts("", text, "");
        capture_drawing::Plot(capture, view, [](float sample) { return 0.1f + 1.1f * sample; });
      }
    }
  }
  // What the idle job measured last goes on the view on this thread, under the UI mutex.
  if (installed_ != published_.load(std::memory_order_acquire)) Install();
  uxPanelCtrl::OnPaint();
  repaint_ = false;
  return 1;
}

int modFilter::OnMidiCC(int a, int part, int controller, int value) {
  for (int i = 0; i < kLabels; ++i) {
    if (!LabelUsed(i) || labels_[i]->OnMidiCC(a, part, controller, value) == 0) continue;
    float v = labels_[i]->GetFloatValue();
    if (i == kCutoff) {
      v = CutoffEntry(mod_filter::TypeOf(v));
      if (linked_ != 0 && linkedPage_ != nullptr) linkedPage_->SetLinkedCutoff(v);
    }
    SetParamValue(mod_filter::SlotOf(labels_[i]), v);
    services_->ValueChanged(static_cast<uint32_t>(labels_[i]->GetID()), mod_filter::kFlagsFromController, v);
  }
  return 1;
}

void modFilter::SetFocus(bool focus) {
  uxPanelCtrl::SetFocus(focus);
  shown_.store(focus, std::memory_order_relaxed);
}

int modFilter::OnMessage(tagUX_Message* msg) {
  // A cutoff turned past the end it already lies beyond keeps its value.
  if (msg->type == UX_MSG_ENCODER_EVENT && isFocus() && labels_[kCutoff] != nullptr &&
      !table_turn::Aim(*labels_[kCutoff], *msg, mod_filter::Cutoffs().hz, kCutoffSteps, ownCutoff_))
    return uxBaseElement::OnMessage(msg);
  const int result = uxPanelCtrl::OnMessage(msg);
  if (msg->type == UX_MSG_FOCUS) shown_.store(isFocus(), std::memory_order_relaxed);
  switch (msg->type) {
    case EN_MSG_SET_VALUE: {
      float value;
      if (!ReadPanelValue(*msg, value)) break;
      const int canId = static_cast<int>(msg->param);
      const bool ours = static_cast<int>(msg->flag) == part_;
      if (ours && canId == mod_filter::kFilterKey + mod_filter::kKeyStride * instance_) {
        if (!isFocus()) services_->ActivatePanel(3 + instance_, -1, 1);
        int next = mod_filter::TypeOf(labels_[kType]->GetFloatRawValue()) + 1;
        if (next >= kTypes || next < 0) next = 0;
        labels_[kType]->SetFloatValue(static_cast<float>(next), mod_filter::kFlagsFromPanel);
        SetParamValue(16, static_cast<float>(next));
        break;
      }
      if (ours && canId == mod_filter::kLinkKey + mod_filter::kKeyStride * instance_ && instance_ == 0) {
        const int now = mod_filter::TypeOf(labels_[kLink]->GetFloatRawValue());
        const int next = now == 0 ? 1 : 0;
        labels_[kLink]->SetFloatValue(static_cast<float>(next), mod_filter::kFlagsFromPanel);
        SetParamValue(9, static_cast<float>(next));
        break;
      }
      const PanelAddress address(canId, mod_filter::kPanelGroup, static_cast<int>(msg->flag));
      for (int i = 0; i < kLabels; ++i) {
        if (!LabelUsed(i)) continue;
        if (!address.Names(*labels_[i])) continue;
        const int slot = mod_filter::SlotOf(labels_[i]);
        SetParamValue(slot, value);
        labels_[i]->SetFloatValue(value, mod_filter::kFlagsFromPanel);
      }
      if (isFocus() && linked_ != 0 && linkedPage_ != nullptr && ours && address.instance == 0 &&
          address.ctrl == static_cast<int>(param_uid::Ctrl(static_cast<uint32_t>(labels_[kCutoff]->GetID()))))
        linkedPage_->SetLinkedCutoff(value);
      break;
    }
    case UX_MSG_ENCODER_VALUE_CHANGED:
      if (!isFocus()) break;
      for (int i = 0; i < kLabels; ++i) {
        if (!LabelUsed(i)) continue;
        const int slot = mod_filter::SlotOf(labels_[i]);
        if (editor_labels::TurnedBy(*msg, labels_[i], slot)) UpdateFromEncoder(slot, labels_[i]->GetFloatValue());
      }
      break;
    case UX_MSG_VALUES_CHANGED:
      if (!editor_labels::ReloadsPart(*msg, part_)) break;
      for (int i = 0; i < kLabels; ++i) {
        if (!LabelUsed(i)) continue;
        const float value = editor_labels::PlayedValue(*services_, *labels_[i]);
        labels_[i]->SetFloatValue(value, FLAG_SEND_CAN);
        SetParamValue(mod_filter::SlotOf(labels_[i]), value);
      }
      break;
    case UX_MSG_FOCUS:
      AnnounceFocus(*services_, *msg, instance_ == 0 ? 8 : 9);
      break;
    case UX_MSG_CLOSE_PANEL:
      CloseOnRequest(*this, *msg);
      break;
    default:
      break;
  }
  return result;
}
