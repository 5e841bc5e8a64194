// Every voice editor over the page rig, from one table: after each kind of load, each value
// label shows what the voice plays for a stored value beyond either end of the engine's range,
// what the editor draws from it is the voice's own setting for that end, the encoders still
// turn the editor's values, and what the editor painted is what a voice renders at every
// value's ends and middle and every choice. A new editor joins the table by a row.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "data/ParamRange.h"
#include "data/ParamUid.h"
#include "engine/AlgOsc.h"
#include "engine/EnvGen.h"
#include "engine/ResonatorOsc.h"
#include "engine/Shaper.h"
#include "engine/SynthVoice.h"
#include "engine/VoiceLfo.h"
#include "pages/editors/modADSR.h"
#include "pages/editors/modALGOsc.h"
#include "pages/editors/modFilter.h"
#include "pages/editors/modLFO.h"
#include "pages/editors/modMIX.h"
#include "pages/editors/modMatrix.h"
#include "pages/editors/modNoise.h"
#include "pages/editors/modOSCCfg.h"
#include "pages/editors/modOsc.h"
#include "pages/editors/modRESOsc.h"
#include "pages/editors/modShaper.h"
#include "pages/editors/modWTOsc.h"
#include "pages/widgets/WaveStack.h"
#include "pages/widgets/uxMultiWaveView.h"
#include "pages/widgets/uxScopeView.h"
#include "data/WaveTable.h"
#include "engine/SpectralWaveOsc.h"
#include "engine/VoiceStatus.h"
#include "engine/RegionPlayer.h"
#include "data/MultiWaveReader.h"
#include "data/CDataSets.h"
#include "toolkit/uxBarCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "tests/app/EditorRenders.h"
#include "tests/app/PageFixtures.h"
#include "tests/app/PageMessages.h"
#include "tests/app/PageRig.h"
#include "toolkit/uxValueLabel.h"

namespace {
namespace editor_table_test {

namespace msg = page_msg;

const uxPOINT kAt(0, 40);
constexpr uxCOLOR kColour = 0x303030;

uxPanelCtrl* OscEditor(int type, PageServices* s, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h) {
  switch (type) {
    case modOsc::kWavetable: return new modWTOsc(s, id, name, pos, w, h, kColour);
    case modOsc::kAlgorithmic: return new modALGOsc(s, id, name, pos, w, h, kColour);
    default: return new modRESOsc(s, id, name, pos, w, h, kColour);
  }
}

// What an editor draws from a value (control number `ctrl`) the voice plays at `end`: the
// drawn setting and the voice's own for that end, or false when it draws nothing from it.
using Draws = bool (*)(uxPanelCtrl* shown, uint32_t ctrl, float end, double& drawn, double& played);

bool FilterDraws(uxPanelCtrl* shown, uint32_t ctrl, float end, double& drawn, double& played) {
  auto* page = static_cast<modFilter*>(shown);
  if (ctrl == 0x300) drawn = page->Cutoff(), played = end;
  else if (ctrl == 0x302) drawn = page->Resonance(), played = end / 100.0;
  else return false;
  return true;
}

bool LfoDraws(uxPanelCtrl* shown, uint32_t ctrl, float end, double& drawn, double& played) {
  if (ctrl != 0x501) return false;
  drawn = static_cast<modLFO*>(shown)->Rate();
  played = end;
  return true;
}

bool ResonatorDraws(uxPanelCtrl* shown, uint32_t ctrl, float end, double& drawn, double& played) {
  auto* page = dynamic_cast<modRESOsc*>(shown);
  if (page == nullptr) return false;
  const ResonatorOsc& bank = page->Resonator();
  switch (ctrl & 0xF0F) {  // the oscillator's block of 16 aside
    case 0x204: drawn = bank.Stretch(), played = ResonatorOsc::StretchOf(end); return true;
    case 0x207: drawn = bank.Skew(), played = ResonatorOsc::SkewOf(end); return true;
    case 0x20C: drawn = bank.Damping(), played = ResonatorOsc::DampingOf(end); return true;
    default: return false;
  }
}


class Holder;

// A value an editor draws from: its control number in the editor's block and the setting it
// keeps while the others move. Its ends come from the engine's range table; `choices` counts
// those of a choice the table has no row for.
struct DrawnValue {
  uint32_t ctrl;
  float base;
  int choices = 0;
};

// What an editor drew (read from the framebuffer or its widget's drawn points) against what a
// voice renders at the settings the engine plays from `params`, the stored values.
using Compare = void (*)(page_rig::PageRig<Holder>& rig, uxPanelCtrl* shown, const std::map<int, float>& params,
                         uint32_t id);

struct Renders {
  std::vector<DrawnValue> values;
  Compare compare;
};

// The value the engine plays for a stored one: held to its range, a refused one leaving the
// setting it had (`otherwise`).
float PlayedAt(const std::map<int, float>& params, uint32_t id, uint32_t ctrl, float otherwise) {
  const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
  float value = it != params.end() ? it->second : otherwise;
  return ParamRange::Hold(static_cast<int32_t>(ctrl), param_uid::Instance(id), value) ? value : otherwise;
}

// Above this gain (40 dB down) the curve is held to the voice within 0.05 dB: the measure and
// the plot agree to about 0.01 dB there, and below it the view's floor nears.
constexpr double kCloseFloor = 0.01;

void FilterCompare(page_rig::PageRig<Holder>& rig, uxPanelCtrl* shown, const std::map<int, float>& params, uint32_t id) {
  auto* page = static_cast<modFilter*>(shown);
  rig.services.RunIdleJobs();
  page->OnPaint();
  const int type = static_cast<int>(PlayedAt(params, id, 0x305, 1.0f));
  const float cutoff = PlayedAt(params, id, 0x300, 1000.0f), reso = PlayedAt(params, id, 0x302, 0.0f);
  // A silent input has no gain to measure: the curve is the one the quietest input meets.
  const float input = std::max(PlayedAt(params, id, 0x303, 80.0f), 1.0f);
  const uxScopeView::Point* drawn = page->Response()->Points();
  const double top = std::pow(10.0, page->TopDb() / 20.0);
  int peak = 1;
  for (int j = 1; j < modFilter::kBins; ++j)
    if (drawn[j].a > drawn[peak].a) peak = j;
  std::vector<int> bins = {peak - 1, peak + 1};
  for (int j = 1; j < modFilter::kBins; j += 37) bins.push_back(j);
  const bool ringing = modFilter::LevelDependent(type) && reso >= 95.0f;
  for (int j : bins) {
    if (j < 1 || j >= modFilter::kBins || j == peak) continue;
    if (ringing) {
      // Oscillating on its own, the filter's answer to a sine wanders with how long it has
      // run (over one transform length by 1-2 dB where it passes, by 15 dB deep below): what
      // is heard is its average over many cycles, deep below left out. Within a bin of a
      // multiple of the tone it rings with, the sound holds that tone's overtone, which no
      // measure of a sine parts from its answer. Not held: the quietest input, under which
      // the ring stands some 60 dB over the answer, beyond what a window the plot can afford
      // parts.
      if (input < 2.0f) continue;
      bool overtone = false;
      for (int m = 2; m * peak < modFilter::kBins + peak; ++m) overtone |= std::abs(j - m * peak) <= 1;
      if (overtone) continue;
      const double heard = editor_render::VoiceGain(type, cutoff, reso, j, input, 4);
      if (heard < 0.1) continue;
      // Averaged so, the curve stands within 0.4 dB of it at every ringing row (the bins
      // beside a 100 Hz peak the farthest).
      EXPECT_NEAR(20.0 * std::log10(drawn[j].a * top), 20.0 * std::log10(heard), 0.6)
          << "bin " << j << " (" << j * 48000.0 / modFilter::kImpulse << " Hz), type " << type << " cutoff " << cutoff
          << " reso " << reso << " input " << input;
      continue;
    }
    const double gain = editor_render::VoiceGain(type, cutoff, reso, j, input);
    const double shownGain = page->ViewLevel(static_cast<float>(gain)), unity = page->ViewLevel(1.0f);
    // Well inside the view, a curve a tenth of a decibel off is plainly drawn off.
    if (gain > kCloseFloor) {
      EXPECT_NEAR(20.0 * std::log10(drawn[j].a * top), 20.0 * std::log10(gain), 0.05)
          << "bin " << j << " (" << j * 48000.0 / modFilter::kImpulse << " Hz), type " << type << " cutoff " << cutoff
          << " reso " << reso << " input " << input;
    }
    EXPECT_NEAR(drawn[j].a, shownGain, 0.002 * unity + 0.01 * shownGain)
        << "drawn " << 20.0 * std::log10(drawn[j].a * top) << " dB, played " << 20.0 * std::log10(gain) << " dB, "
        << "bin " << j << " (" << j * 48000.0 / modFilter::kImpulse << " Hz), gain " << gain << ", type " << type
        << " cutoff " << cutoff << " reso " << reso << " input " << input;
  }
}

// The histogram's painted bars against a voice at the editor's pitch (A3) striking its bank:
// one bar for each partial that rings, at its frequency on the histogram's axis, and the
// render holding the partials drawn as ringing, the others at the leak of the other channel
// (45 dB and more down).
void ResonatorCompare(page_rig::PageRig<Holder>& rig, uxPanelCtrl* shown, const std::map<int, float>& params,
                      uint32_t id) {
  auto* page = dynamic_cast<modRESOsc*>(shown);
  ASSERT_NE(page, nullptr) << "the shown editor is not the resonator's";
  rig.Paint();
  const std::vector<int> painted = editor_render::PaintedBars(rig, *page->Histogram());
  voice_test::VoiceRig voice;
  voice.Param(16, 0, SynthVoice::kResonator);
  voice.Param(17, 0, 100);
  voice.Param(16, 1, 3);
  voice.Param(773, 0, 0);
  voice.Param(771, 0, 100);
  for (uint32_t ctrl = 0x220; ctrl < 0x230; ++ctrl) {
    const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
    float value = it != params.end() ? it->second : 0.0f;
    if (it != params.end() && ParamRange::Hold(static_cast<int32_t>(ctrl), 0, value))
      voice.Param(static_cast<int32_t>(ctrl), 0, value);
  }
  voice.Route(0, SynthVoice::kSrcEnv1, SynthVoice::kDstVca1Env);
  voice.Env1(0.0f, 30.0f, 100.0f, 1.0f);
  ASSERT_TRUE(voice.Start(69, 1.0f));
  voice.Run(32);  // the strike's own noise dies away first
  std::vector<float> out;
  for (int b = 0; b < 128; ++b) {
    voice.Block();
    for (std::size_t i = 0; i < voice.left.size(); ++i) out.push_back(voice.left[i] + voice.right[i]);
  }
  const ResonatorOsc& bank = voice.voice->resonatorOsc(0).Bank();
  // The partials that sound: tuned below the Nyquist frequency, by the render's own weights.
  const int count = ResonatorOsc::SoundingPartials(bank.ActivePartials());
  float weights[ResonatorOsc::kMaxPartials] = {};
  ResonatorOsc::Weights(bank.Weighting(), bank.TimbreTarget(), count, weights);
  std::vector<int> sounding;
  double loudest = 1e-30;
  for (int m = 0; m < count; ++m)
    if (bank.Rings(m) && weights[m] != 0.0f) {
      sounding.push_back(m);
      loudest = std::max(loudest, editor_render::MagnitudeAt(out, bank.DisplayAt(m).frequency * voice_test::kRate));
    }
  std::string bars, partials;
  for (int x : painted) bars += " " + std::to_string(x);
  for (int m : sounding)
    partials += " " + std::to_string(m) + "@" + std::to_string(bank.DisplayAt(m).frequency * voice_test::kRate);
  ASSERT_EQ(painted.size(), sounding.size()) << "painted bars at" << bars << " against the partials the voice rings:"
                                             << partials;
  if (sounding.empty()) return;
  const double topHz = bank.DisplayAt(sounding.back()).frequency;
  for (std::size_t k = 0; k < sounding.size(); ++k)
    EXPECT_NEAR(painted[k], bank.DisplayAt(sounding[k]).frequency / topHz * painted.back(), 1.5)
        << "bar of partial " << sounding[k];
  for (int m = 0; m < ResonatorOsc::kMaxPartials; ++m) {
    const double hz = bank.DisplayAt(m).frequency * voice_test::kRate;
    if (!(hz > 0.0) || hz > 8000.0) break;
    const double db = 20.0 * std::log10(editor_render::MagnitudeAt(out, hz) / loudest);
    // A drawn partial rings within 40 dB of the loudest where the strike is strong (up to
    // 3 kHz; above, how loud it rings is the strike's falling spectrum, not what is drawn);
    // a partial weighted down to a sliver is drawn as one.
    if (std::find(sounding.begin(), sounding.end(), m) != sounding.end())
      EXPECT_TRUE(weights[m] < 0.1f || hz > 3000.0 || db > -40.0) << "drawn partial " << m << " at " << hz << " Hz: " << db << " dB";
    else
      EXPECT_LT(db, -45.0) << "undrawn partial " << m << " at " << hz << " Hz";
  }
}

// The LFO's preview against the voice's LFO running one cycle of the same wave at half scale
// (the preview shows a cycle's shape: RATE, DEPTH and DELAY leave it).
void LfoCompare(page_rig::PageRig<Holder>&, uxPanelCtrl* shown, const std::map<int, float>& params, uint32_t id) {
  auto* page = static_cast<modLFO*>(shown);
  const int wave = static_cast<int>(PlayedAt(params, id, 0x500, 0.0f));
  // Not held here: the user waves (the last two) show their steps in the wave editor instead
  // of the preview.
  if (wave >= VoiceLfo::kUser) return;
  if (wave == VoiceLfo::kRand) {
    // RAND draws from the thread's sequence as a voice does: from the same start, the same
    // values held as long.
    VoiceLfo::SeedRandom(4242u);
    page->Update();
    VoiceLfo::SeedRandom(4242u);
  }
  VoiceLfo lfo;
  lfo.SetSampleRate(1024.0f);
  lfo.SetBlockSize(1);
  lfo.SetAmplitude(0.8f);
  lfo.SetType(wave);
  int off = 0;
  for (int i = 0; i < modLFO::kPreviewPoints; ++i) {
    float v = 0.0f;
    lfo.Process(&v, 0.0f, 2.0f);
    off += std::abs(page->Scope()->Points()[i].a - 0.5f * v) > 1e-5f;
  }
  EXPECT_EQ(off, 0) << "points off the voice's wave " << wave;
}

// The envelope's curve against the voice's own envelope at its rate, set through the voice's
// parameter path from the stored values, struck at full velocity and let go on the step the
// curve was let go on (the B walk with the pedal's second release). The curve steps 50 times
// a second, so a segment's end can fall up to a step later than the voice's: each drawn point
// lies within the voice's levels over the steps before it, one more for each segment ended.
void EnvelopeCompare(page_rig::PageRig<Holder>&, uxPanelCtrl* shown, const std::map<int, float>& params, uint32_t id) {
  auto* page = static_cast<modADSR*>(shown);
  const int inst = param_uid::Instance(id);
  voice_test::VoiceRig voice;
  for (uint32_t ctrl = 0x400; ctrl < 0x40A; ++ctrl) {
    const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
    float value = it != params.end() ? it->second : 0.0f;
    if (it != params.end() && ParamRange::Hold(static_cast<int32_t>(ctrl), inst, value))
      voice.Param(static_cast<int32_t>(ctrl), inst, value);
  }
  voice.Param(0x406, inst, 0.0f);  // the curve is the bare level: velocity is not drawn
  EnvGen a = voice.voice->envelope(inst);
  a.Reset();
  a.Trigger(1.0f);
  EnvGen b = a;
  b.SetUseRelease2(true);
  const bool pedalB = static_cast<int>(PlayedAt(params, id, 0x408, 0.0f)) == 2;
  constexpr int kPerStep = static_cast<int>(voice_test::kRate / modADSR::kPointsPerSecond);
  std::vector<float> block(kPerStep);
  struct Range {
    double lo, hi;
  };
  std::vector<Range> ranges[2];
  std::vector<Range> drawn[2] = {std::vector<Range>(modADSR::kPoints, {2.0, -2.0}),
                                 std::vector<Range>(modADSR::kPoints, {2.0, -2.0})};
  int lag = 2;
  float x = 0.0f;
  for (int k = 0; x < static_cast<float>(modADSR::kPoints - 1); ++k, x += page->WalkStep()) {
    for (int c = 0; c < 2; ++c) {
      EnvGen& env = c == 0 ? a : b;
      const double start = env.level();
      const int32_t before = env.state();
      if (k == page->ReleaseStep()) {
        env.Release();
      } else {
        env.ProcessBlock(block.data(), kPerStep);
      }
      Range r = {std::min(start, env.level()), std::max(start, env.level())};
      for (float v : block) r = {std::min(r.lo, static_cast<double>(v)), std::max(r.hi, static_cast<double>(v))};
      if (k == page->ReleaseStep()) r = {env.level(), env.level()};
      if (c == 0 && env.state() != before) lag += 2;
      ranges[c].push_back(r);
      Range w = ranges[c].back();
      for (int j = 1; j <= lag && j < static_cast<int>(ranges[c].size()); ++j) {
        const Range& e = ranges[c][ranges[c].size() - 1 - static_cast<std::size_t>(j)];
        w = {std::min(w.lo, e.lo), std::max(w.hi, e.hi)};
      }
      const int i = std::min(static_cast<int>(x), modADSR::kPoints - 1);
      drawn[c][static_cast<std::size_t>(i)] = w;
    }
  }
  const uxScopeView::Point* points = page->Scope()->Points();
  int off = 0;
  for (int i = 0; i < modADSR::kPoints; ++i) {
    const Range& w = drawn[0][static_cast<std::size_t>(i)];
    if (w.lo > w.hi) continue;
    const bool bad = points[i].a < 0.9 * w.lo - 1e-4 || points[i].a > 0.9 * w.hi + 1e-4;
    if (bad && off++ < 3)
      ADD_FAILURE() << "point " << i << " drawn " << points[i].a << ", the voice " << 0.9 * w.lo << ".." << 0.9 * w.hi;
    const bool releasedB = pedalB && page->ReleaseStep() >= 0 && i >= static_cast<int>(page->ReleaseStep() * page->WalkStep()) + 1;
    const Range& wb = drawn[1][static_cast<std::size_t>(i)];
    if (releasedB && (points[i].b < 0.9 * wb.lo - 1e-4 || points[i].b > 0.9 * wb.hi + 1e-4) && off++ < 3)
      ADD_FAILURE() << "point " << i << " of RELEASE B drawn " << points[i].b << ", the voice " << 0.9 * wb.lo << ".."
                    << 0.9 * wb.hi;
  }
  EXPECT_EQ(off, 0) << "points off the voice's envelope";
}

// The drawn cycle against the table a voice plays from the stored values: a low key, where the
// voice plays its cycle unfiltered (times its fixed gain), at its point under each drawn one.
void AlgCompare(page_rig::PageRig<Holder>&, uxPanelCtrl* shown, const std::map<int, float>& params, uint32_t id) {
  auto* page = dynamic_cast<modALGOsc*>(shown);
  ASSERT_NE(page, nullptr) << "the shown editor is not the algorithmic oscillator's";
  const int inst = param_uid::Instance(id);
  voice_test::VoiceRig voice;
  voice.Param(16, inst, SynthVoice::kAlgorithmic);
  for (uint32_t ctrl = 0x210; ctrl < 0x21C; ++ctrl) {
    const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
    float value = it != params.end() ? it->second : 0.0f;
    if (it != params.end() && ParamRange::Hold(static_cast<int32_t>(ctrl), inst, value))
      voice.Param(static_cast<int32_t>(ctrl), inst, value);
  }
  ASSERT_TRUE(voice.Start(12, 1.0f));
  voice.Run(400);  // the shape glides to its setting first
  const AlgOsc& osc = voice.voice->algorithmicOsc(inst);
  ASSERT_LT(osc.LastBuild().frequency, 130.0f) << "the voice filters its cycle above 130 Hz";
  const float* table = osc.DisplayTable();
  const int n = page->CycleView()->PointCount();
  int off = 0;
  for (int k = 0; k < n; ++k) {
    const int at = static_cast<int>(static_cast<float>(AlgOsc::kN) / static_cast<float>(n) * static_cast<float>(k));
    // The voice's shape glides onto its setting: a pulse's edges stand where the editor's do.
    const float played = 0.5f + table[at] / 0.55f * modALGOsc::kCycleScale;
    const float drawn = page->CycleView()->Points()[k].a;
    if (std::abs(drawn - played) > 2e-4f && off++ < 3)
      ADD_FAILURE() << "point " << k << " drawn " << drawn << ", played " << played;
  }
  EXPECT_EQ(off, 0) << "points off the voice's table";
}

// The table the wavetable rows play: a frame for each of the 256 variants, a sine and a
// bright cycle by turns, so that a wave drawn a variant off the one played shows; the editor
// finds it by the name its load reads.
constexpr char kTableName[] = "sweep";
void StoreSweepTable(PageServices* s, uint32_t id) {
  std::vector<int16_t> frames(static_cast<std::size_t>(WaveTable::kVariants) * WaveTable::kSize);
  for (int n = 0; n < WaveTable::kSize; ++n) {
    const double ph = 2.0 * M_PI * n / WaveTable::kSize;
    double bright = 0.0;
    for (int j = 1; j <= 40; ++j) bright += std::sin(j * ph) / j;
    for (int k = 0; k < WaveTable::kVariants; ++k)
      frames[static_cast<std::size_t>(k * WaveTable::kSize + n)] =
          static_cast<int16_t>(k % 2 == 0 ? 30000.0 * std::sin(ph) : 15000.0 * bright);
  }
  s->WaveTables().LoadNativeData(kTableName, frames.data(), frames.size(), 1);
  s->SetSampleName(static_cast<int>((id & 0xFFF000) | 1), kTableName, 0);
}

// The 3D view's two waves, read from the screen, against a voice playing the table at the
// stored settings, a low key where the cycle it builds is the table's own: the red front wave
// is the variant at the position the voice plays, the yellow live wave the cycle the voice
// built (through its record, as the render hands it to the page), both bent across the cycle
// as the voice bends its phase.
void WavetableCompare(page_rig::PageRig<Holder>& rig, uxPanelCtrl* shown, const std::map<int, float>& params,
                      uint32_t id) {
  auto* page = dynamic_cast<modWTOsc*>(shown);
  ASSERT_NE(page, nullptr) << "the shown editor is not the wavetable oscillator's";
  const int inst = param_uid::Instance(id), part = param_uid::Kind(id);
  WaveTable* table = rig.services.waveTables.Find(kTableName);
  ASSERT_NE(table, nullptr);
  voice_test::VoiceRig voice;
  voice.Param(16, inst, SynthVoice::kWavetable);
  voice.voice->AttachWavetable(inst, table);
  for (uint32_t ctrl = 0x200; ctrl < 0x210; ++ctrl) {
    const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
    float value = it != params.end() ? it->second : 0.0f;
    if (it != params.end() && ParamRange::Hold(static_cast<int32_t>(ctrl), inst, value))
      voice.Param(static_cast<int32_t>(ctrl), inst, value);
  }
  ASSERT_TRUE(voice.Start(12, 1.0f));
  voice.Run(4000);  // the position glides to its setting first
  const SpectralWaveOsc& osc = voice.voice->wavetableOsc(inst);
  const float played = osc.SmoothedPosition() * 255.0f;
  const float bend = std::clamp(PlayedAt(params, id, 0x20E, 0.0f) / 100.0f, -1.0f, 1.0f);
  std::vector<float> cycle(osc.DisplayTable(), osc.DisplayTable() + osc.DisplayLength());
  ASSERT_FALSE(cycle.empty());
  // The record the page reads, as the render fills it.
  VoiceStatus::Oscillator& record = rig.services.voices[part].oscillator[inst];
  record.position.store(osc.SmoothedPosition());
  record.frequency.store(osc.UnisonFrequency(0));
  record.cycle.Publish(cycle.data(), static_cast<int>(cycle.size()));
  rig.Paint();
  rig.Paint();
  // The front variant: the one the voice builds its cycle from, the variant its position
  // lies on or, between two, the lower.
  const int front = std::clamp(static_cast<int>(played), 0, WaveTable::kVariants - 1);
  int count = 0;
  const float* variant = widgets::WaveSamples(table, front, &count);
  ASSERT_NE(variant, nullptr);
  const uxRECT* r = page->View3D()->getClientRect();
  struct Wave {
    const float* samples;
    int count, index;
    float gain;
    uxCOLOR colour;
  };
  // The live cycle stands where the variant it was played from does.
  const int live = front;
  int off = 0;
  for (const Wave& w : {Wave{variant, count, front, 1.0f, uxMultiWaveView::kWaveA},
                        Wave{cycle.data(), static_cast<int>(cycle.size()), live, 0.25f, uxMultiWaveView::kWaveB}}) {
    const int k = widgets::StackDepth(w.index);
    const int x0 = 230 - widgets::kStackLeft * k, base = 55 + widgets::kStackDown * k;
    for (int i = 1; i < 300; ++i) {
      const float at = widgets::BendCurve(static_cast<float>(i) / 300.0f, bend) * static_cast<float>(w.count - 1);
      const int i0 = std::clamp(static_cast<int>(at), 0, w.count - 1), i1 = std::min(i0 + 1, w.count - 1);
      const float v = w.samples[i0] + (w.samples[i1] - w.samples[i0]) * (at - static_cast<float>(i0));
      const int y = base + static_cast<int>(std::lround(v * w.gain * 40.0f));
      const int x = r->left + x0 + i;
      bool drawn = false, covered = false;
      for (int dy = -1; dy <= 1; ++dy) {
        const uint32_t pixel = rig.Pixel(x, r->top + y + dy);
        drawn |= pixel == w.colour;
        covered |= w.colour == uxMultiWaveView::kWaveA && pixel == uxMultiWaveView::kWaveB;
      }
      if (!drawn && !covered && off++ < 3)
        ADD_FAILURE() << (w.colour == uxMultiWaveView::kWaveA ? "front" : "live") << " wave column " << i
                      << ": no point at " << y << " (the voice's " << v << ", position " << played << ", bend "
                      << bend << ")";
    }
  }
  EXPECT_EQ(off, 0) << "columns off the voice's cycle";
}
// POS, BEND, SPECT.MORPH and MORPH (the live wave alone shows those two). POS stands where
// the variant the voice plays lies a place further back in the stack than the stored number.
const Renders kWavetableRenders = {{{0x207, 251.0f}, {0x20E, 0.0f}, {0x208, 0.0f}, {0x20A, 0.0f}},
                                   &WavetableCompare};

// The routes the matrix row stores: the macros and FIX into destinations of their own, at
// both ends of the amount, beyond them, in the middle and at nothing.
const ModRoute kStoredRoutes[] = {{0, 22, 1, 2, -150.0f, 0.0f}, {1, 23, 2, 2, 37.5f, 0.0f},
                                  {2, 24, 4, 2, 150.0f, 0.0f},  {3, 19, 9, 1, -60.0f, 0.0f},
                                  {4, 22, 17, 1, 100.0f, 0.0f}, {5, 23, 22, 2, 0.0f, 0.0f}};
void StoreRoutes(PageServices* s, uint32_t id) {
  auto* fake = dynamic_cast<page_rig::FakePageServices*>(s);
  if (fake == nullptr) return;
  for (const ModRoute& r : kStoredRoutes) fake->routes[static_cast<int>(r.slot | (id & 0xF0000))] = r;
}

// The matrix's bars, read from the screen, against a voice given the stored routes and macros
// as the engine gives them: each bar filled from its middle to the amount the voice plays,
// its marker at the value the voice's route sends (through the voice's record, as the render
// hands it to the page), on the bar's scale of -100 at its left edge to 100 at its right.
void MatrixCompare(page_rig::PageRig<Holder>& rig, uxPanelCtrl* shown, const std::map<int, float>& params,
                   uint32_t id) {
  auto* page = static_cast<modMatrix*>(shown);
  const int part = param_uid::Kind(id);
  voice_test::VoiceRig voice;
  for (uint32_t ctrl = 0x700; ctrl < 0x703; ++ctrl) {
    const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
    float value = it != params.end() ? it->second : 0.0f;
    if (it != params.end() && ParamRange::Hold(static_cast<int32_t>(ctrl), 0, value))
      voice.Param(static_cast<int32_t>(ctrl), 0, value);
  }
  for (const ModRoute& r : kStoredRoutes)
    voice.Route(r.slot, r.source, r.destination, r.amount * 0.01f, static_cast<int32_t>(r.polarity));
  ASSERT_TRUE(voice.Start(60, 1.0f));
  voice.Run(8);
  VoiceStatus& record = rig.services.voices[part];
  for (int r = 0; r < modMatrix::kRows; ++r) record.route[r].store(voice.voice->matrix().GetRouteValue(r));
  // The page reads the record every other paint and draws it at the next.
  for (int p = 0; p < 3; ++p) rig.Tick(false);
  int off = 0;
  for (const ModRoute& stored : kStoredRoutes) {
    const float amount = std::clamp(stored.amount, -100.0f, 100.0f);
    const float sent = voice.voice->matrix().GetRouteValue(stored.slot) * 100.0f;
    // The bar's cell lies between the source's and the group's.
    const uxRECT source = *page->CellOf(stored.slot, modMatrix::kSource)->getClientRect();
    const uxRECT group = *page->CellOf(stored.slot, modMatrix::kGroup)->getClientRect();
    const uxRECT cell(source.left + source.width, source.top, group.left, source.top + source.height,
                      group.left - source.left - source.width, source.height);
    const uxRECT* r = &cell;
    const float scale = static_cast<float>(r->width - 2) / 200.0f;
    const int middle = r->width - 1 - r->width / 2;
    // The fill along the bar's bottom row: its end away from the middle.
    int lo = middle, hi = middle;
    for (int x = 0; x < r->width; ++x)
      if (rig.Pixel(r->left + x, r->top + r->height - 2) == 0xC00000u) lo = std::min(lo, x), hi = std::max(hi, x);
    const int end = amount < 0.0f ? lo : hi;
    const int expected = middle + static_cast<int>(std::lround(amount * scale));
    if (std::abs(end - expected) > 1 && off++ < 3)
      ADD_FAILURE() << "route " << stored.slot << " filled to column " << end << ", the voice's amount " << amount
                    << " at " << expected;
    // The marker: the white columns near the bar's top.
    int mark = -1;
    for (int x = 0; x < r->width && mark < 0; ++x)
      if (rig.Pixel(r->left + x, r->top + 6) == 0xFFFFFFu) mark = x;

    const int at = middle + static_cast<int>(std::lround(std::clamp(sent, -100.0f, 100.0f) * scale));
    if ((mark < 0 || std::abs(mark - at) > 2) && off++ < 3)
      ADD_FAILURE() << "route " << stored.slot << " marked at column " << mark << ", the voice sends " << sent
                    << " at " << at;
  }
  EXPECT_EQ(off, 0) << "bars off the voice's routes";
  // A chosen route's AMOUNT shows the amount the voice plays, and turns from there.
  for (const ModRoute& stored : kStoredRoutes) {
    page->Table()->selectRow(stored.slot);
    rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 0));
    EXPECT_EQ(page->ValueLabel(modMatrix::kAmount)->GetFloatValue(), std::clamp(stored.amount, -100.0f, 100.0f))
        << "route " << stored.slot;
  }
  // The next case's detents turn a row of no stored route.
  page->Table()->selectRow(modMatrix::kRows - 1);
  rig.Give(tagUX_Message(UX_MSG_TABLE_ITEM_SEL, 0, 0));
}
// MACRO 1-3.
const Renders kMatrixRenders = {{{0x700, 50.0f}, {0x701, -30.0f}, {0x702, 80.0f}}, &MatrixCompare};

// The sample the noise rows play: a stereo WAV of 3800 frames, a sine on the left and a
// triangle on the right, kept in the part's sample cache under the name its load reads.
constexpr char kNoiseName[] = "pair";
constexpr int kNoiseFrames = 3800;
float NoiseFrame(int channel, int n) {
  const double x = static_cast<double>(n) / kNoiseFrames;
  return static_cast<float>(channel == 0 ? 0.8 * std::sin(2.0 * M_PI * 3.0 * x)
                                         : 0.6 * (2.0 * std::abs(2.0 * (5.0 * x - std::floor(5.0 * x + 0.5))) - 1.0));
}
void StoreNoise(PageServices* s, uint32_t id) {
  std::vector<uint8_t> wav;
  auto put = [&wav](uint32_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) wav.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  const uint32_t data = kNoiseFrames * 4;
  for (char c : std::string("RIFF")) wav.push_back(static_cast<uint8_t>(c));
  put(36 + data, 4);
  for (char c : std::string("WAVEfmt ")) wav.push_back(static_cast<uint8_t>(c));
  put(16, 4), put(1, 2), put(2, 2), put(48000, 4), put(192000, 4), put(4, 2), put(16, 2);
  for (char c : std::string("data")) wav.push_back(static_cast<uint8_t>(c));
  put(data, 4);
  for (int n = 0; n < kNoiseFrames; ++n)
    for (int c = 0; c < 2; ++c) put(static_cast<uint16_t>(static_cast<int16_t>(std::lround(NoiseFrame(c, n) * 32767.0f))), 2);
  s->WaveCache().LoadStream(kNoiseName, wav.data(), wav.size());
  s->SetSampleName(static_cast<int>((id & 0xFFF000) | 2), kNoiseName, 0);
}

// The noise editor's two views against the part's noise source playing the sample at the
// stored settings (its record telling the page the ratio, as the render does): each view's
// points are the channel the voice plays on that side, each at the place in the sample it
// stands for, held to the voice's level for that side. A side the balance silences, or a
// sample played at no speed, has nothing to hold a point to.
void NoiseCompare(page_rig::PageRig<Holder>& rig, uxPanelCtrl* shown, const std::map<int, float>& params,
                  uint32_t id) {
  auto* page = dynamic_cast<modNoise*>(shown);
  ASSERT_NE(page, nullptr);
  MultiWaveReader* set = rig.services.waveCache.Find(kNoiseName);
  ASSERT_NE(set, nullptr);
  voice_test::VoiceRig voice;
  for (uint32_t ctrl = 0x240; ctrl < 0x244; ++ctrl) {
    const auto it = params.find(static_cast<int>((id & 0xFF000) | ctrl));
    float value = it != params.end() ? it->second : 0.0f;
    if (it != params.end() && ParamRange::Hold(static_cast<int32_t>(ctrl), 0, value))
      voice.Param(static_cast<int32_t>(ctrl), 0, value);
  }
  RegionPlayer& noise = voice.voice->noise();
  RegionDisplay& record = rig.services.voices[param_uid::Kind(id)].noise;
  record.shown.store(0);
  noise.SetDisplay(&record);
  noise.AttachSample(set);
  noise.SetGain(1.0f);
  noise.NoteOn(60, 1.0f);
  std::vector<float> out[2];
  std::array<float, voice_test::kFrames> left{}, right{};
  noise.Render(left.data(), right.data(), nullptr, 0.0f);
  // The sample's frames a voice frame, as the record shows them (at the speed PITCH sets).
  const float ratio = record.ratio[0].load();
  if (!(ratio > 1e-3f)) return;
  const int length = static_cast<int>(kNoiseFrames / ratio) + 2 * voice_test::kFrames;
  for (;;) {
    out[0].insert(out[0].end(), left.begin(), left.end());
    out[1].insert(out[1].end(), right.begin(), right.end());
    if (static_cast<int>(out[0].size()) >= length) break;
    noise.Render(left.data(), right.data(), nullptr, 0.0f);
  }
  noise.SetDisplay(nullptr);
  // The page hears of the note at its next tick, as it does while it is shown.
  rig.Tick();
  rig.Paint();
  int off = 0;
  bool sounds[2] = {false, false};
  for (int c = 0; c < 2; ++c) {
    // What the voice played at the place in the sample point i stands for.
    auto played = [&](int i) {
      const int k = static_cast<int>(static_cast<float>(i) * static_cast<float>(kNoiseFrames) / 380.0f);
      const double t = k / static_cast<double>(ratio);
      const auto n = static_cast<std::size_t>(t);
      const double f = t - static_cast<double>(n);
      return out[c][n] * (1.0 - f) + out[c][n + 1] * f;
    };
    double cross = 0.0, power = 0.0;
    for (int i = 0; i < modNoise::kPoints; ++i) {
      const float k = NoiseFrame(c, static_cast<int>(static_cast<float>(i) * kNoiseFrames / 380.0f));
      cross += played(i) * k, power += static_cast<double>(k) * k;
    }
    const double gain = cross / power;
    const uxScopeView::Point* points = page->View(c)->Points();
    if (gain < 1e-3) {
      // A side the balance silences is drawn flat.
      for (int i = 0; i < modNoise::kPoints; ++i)
        if ((points[i].a != 0.4f || points[i].marks[0] != 0) && off++ < 3)
          ADD_FAILURE() << (c == 0 ? "left" : "right") << " point " << i << " drawn " << points[i].a
                        << " on a side the voice leaves silent";
      continue;
    }
    sounds[c] = true;
    for (int i = 0; i < modNoise::kPoints; ++i) {
      const double expected = 0.4 + 0.6 * played(i) / gain;
      if (std::abs(points[i].a - expected) > 0.02 && off++ < 3)
        ADD_FAILURE() << (c == 0 ? "left" : "right") << " point " << i << " drawn " << points[i].a << ", played "
                      << expected << " (ratio " << ratio << ")";
    }
  }
  EXPECT_EQ(off, 0) << "points off the voice's noise";
  // The loop marked is what the voice plays on with past the sample's end: the sample holds
  // no loop points of its own, so one that plays on repeats the whole of it.
  const std::size_t end = static_cast<std::size_t>(kNoiseFrames / ratio) + voice_test::kFrames / 2;
  double after = 0.0;
  for (int c = 0; c < 2; ++c)
    for (std::size_t n = end; n < out[c].size(); ++n) after += std::abs(out[c][n]);
  const bool repeats = after > 1e-3;
  int wrong = 0;
  for (int c = 0; c < 2; ++c)
    for (int i = 0; i < modNoise::kPoints && sounds[c]; ++i)
      if ((page->View(c)->Points()[i].marks[0] != 0) != repeats && wrong++ < 3)
        ADD_FAILURE() << (c == 0 ? "left" : "right") << " point " << i << (repeats ? " unmarked" : " marked")
                      << " where the voice " << (repeats ? "repeats the sample" : "plays it once");
}
// PITCH, PAN, FREQ-TRG, MODE.
const Renders kNoiseRenders = {{{0x240, 100.0f}, {0x241, 0.0f}, {0x242, 0.0f}, {0x243, 0.0f}}, &NoiseCompare};

// SHAPE, ALGORITHM, SLAVE.
const Renders kAlgRenders = {{{0x217, 100.0f}, {0x218, 2.0f}, {0x219, 30.0f}}, &AlgCompare};
// The drawn transfer curve against the voice's shaper: the input ramp the curve is drawn
// over, shaped in one block at the stored CURVE and TYPE (as the voice's parameter path sets
// them) at unit gain.
void ShaperCompare(page_rig::PageRig<Holder>&, uxPanelCtrl* shown, const std::map<int, float>& params, uint32_t id) {
  auto* page = static_cast<modShaper*>(shown);
  voice_test::VoiceRig voice;
  voice.Param(0x602, 0, PlayedAt(params, id, 0x602, 0.0f));
  Shaper& shaper = voice.voice->shaper();
  const float curve = PlayedAt(params, id, 0x600, 0.0f) * 0.01f;
  std::vector<float> in(modShaper::kPoints), right(modShaper::kPoints), zero(modShaper::kPoints, 0.0f);
  for (int j = 0; j < modShaper::kPoints; ++j)
    // A point stands for the inputs just above its own: a curve that jumps at 0 is drawn at
    // the side it goes on with.
    in[static_cast<std::size_t>(j)] =
        (j <= 190 ? -1.0f + static_cast<float>(j) / 190.0f : static_cast<float>(j - 191) / 190.0f) + 0.0000001f;
  right = in;
  const int block = shaper.BlockSize();
  shaper.SetBlockSize(modShaper::kPoints);
  shaper.Process(in.data(), right.data(), zero.data(), zero.data(), curve, 1.0f);
  shaper.SetBlockSize(block);
  int off = 0;
  for (int j = 0; j < modShaper::kPoints; ++j) {
    const float played = 0.45f + in[static_cast<std::size_t>(j)] * 0.54f;
    if (std::abs(page->CurveView()->Points()[j].a - played) > 1e-4f && off++ < 3)
      ADD_FAILURE() << "point " << j << " drawn " << page->CurveView()->Points()[j].a << ", played " << played;
  }
  EXPECT_EQ(off, 0) << "points off the voice's shaper";
}

// CURVE, TYPE.
const Renders kShaperRenders = {{{0x600, 30.0f}, {0x602, 0.0f}}, &ShaperCompare};
const Renders kLfoRenders = {{{0x500, 0.0f}}, &LfoCompare};
// RATIO A, RATIO DR, ATTACK, DECAY, SUSTAIN, RELEASE, MODE, PEDAL, RELEASE B.
const Renders kEnvelopeRenders = {{{0x400, 20.0f},
                                   {0x401, 10.0f},
                                   {0x402, 0.4f},
                                   {0x403, 0.8f},
                                   {0x404, 60.0f},
                                   {0x405, 1.2f},
                                   {0x407, 0.0f},
                                   {0x408, 2.0f},
                                   {0x409, 3.0f}},
                                  &EnvelopeCompare};
const Renders kFilterRenders = {{{0x300, 1000.0f}, {0x302, 50.0f}, {0x303, 80.0f}, {0x305, 1.0f}}, &FilterCompare};
// The same values round a ladder ringing on its own at full resonance, driven softly.
const Renders kRingingFilterRenders = {{{0x300, 8700.0f}, {0x302, 100.0f}, {0x303, 30.0f}, {0x305, 6.0f}},
                                       &FilterCompare};
// Every type at full resonance at both ends of the cutoff, where the ring is lowest and highest.
const Renders kLowRingingFilterRenders = {{{0x300, 100.0f}, {0x302, 100.0f}, {0x303, 30.0f}, {0x305, 5.0f}},
                                          &FilterCompare};
// The lowest cutoff the voice runs, where a four-pole or ladder at full resonance rings longest.
const Renders kLowestRingingFilterRenders = {{{0x300, 50.0f}, {0x302, 100.0f}, {0x303, 30.0f}, {0x305, 2.0f}},
                                             &FilterCompare};
const Renders kHighRingingFilterRenders = {{{0x300, 20000.0f}, {0x302, 100.0f}, {0x303, 30.0f}, {0x305, 5.0f}},
                                           &FilterCompare};
// SPREAD, TIMBRE MODE (no range row: its four choices), TIMBRE, SKEW, DAMPING, COARSE, FINE. TIMBRE
// stands where the four choices would weight the partials apart.
const Renders kResonatorRenders = {{{0x224, 80.0f},
                                    {0x223, 0.0f, 4},
                                    {0x226, 8.0f},
                                    {0x227, 0.0f},
                                    {0x22C, 90.0f},
                                    {0x220, 0.0f},
                                    {0x221, 0.0f}},
                                   &ResonatorCompare};

// One editor: how it is built over an id, what it draws from its values, and, for the
// oscillator container, the editor it shows and what a load stores for its type (load k of
// the rounds below).
struct Row {
  const char* name;
  uint32_t id;
  uxPanelCtrl* (*make)(PageServices* s, uint32_t id, int* store);
  Draws draws = nullptr;
  uxPanelCtrl* (*shown)(uxPanelCtrl* editor) = nullptr;
  void (*beforeLoad)(std::map<int, float>& params, uint32_t id, int load) = nullptr;
  const Renders* renders = nullptr;
};

const Row kRows[] = {
    {"envelope", 0x10000 | 0x1000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* { return new modADSR(s, id, "ENV", kAt, 800, 440, kColour); },
     nullptr, nullptr, nullptr, &kEnvelopeRenders},
    {"filter", 0x20000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modFilter(s, id, "FILTER", kAt, 800, 440, kColour, nullptr);
     },
     &FilterDraws, nullptr, nullptr, &kFilterRenders},
    {"ringing filter", 0x20000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modFilter(s, id, "FILTER", kAt, 800, 440, kColour, nullptr);
     },
     &FilterDraws, nullptr, nullptr, &kRingingFilterRenders},
    {"filter ringing low", 0x20000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modFilter(s, id, "FILTER", kAt, 800, 440, kColour, nullptr);
     },
     &FilterDraws, nullptr, nullptr, &kLowRingingFilterRenders},
    {"filter ringing lowest", 0x20000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modFilter(s, id, "FILTER", kAt, 800, 440, kColour, nullptr);
     },
     &FilterDraws, nullptr, nullptr, &kLowestRingingFilterRenders},
    {"filter ringing high", 0x20000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modFilter(s, id, "FILTER", kAt, 800, 440, kColour, nullptr);
     },
     &FilterDraws, nullptr, nullptr, &kHighRingingFilterRenders},
    {"LFO", 0x30000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* { return new modLFO(s, id, "LFO", kAt, 800, 440, kColour); },
     &LfoDraws, nullptr, nullptr, &kLfoRenders},
    {"wave shaper", 0x10000,
     [](PageServices* s, uint32_t id, int* store) -> uxPanelCtrl* {
       return new modShaper(s, id, "SHAPER", kAt, 800, 440, kColour, store);
     },
     nullptr, nullptr, nullptr, &kShaperRenders},
    {"resonator", 0x10000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modRESOsc(s, id, "RESO", kAt, 800, 440, kColour);
     },
     &ResonatorDraws, nullptr, nullptr, &kResonatorRenders},
    {"algorithmic oscillator", 0x10000 | 0x1000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modALGOsc(s, id, "ALG", kAt, 800, 440, kColour);
     },
     nullptr, nullptr, nullptr, &kAlgRenders},
    {"wavetable", 0x10000 | 0x1000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       StoreSweepTable(s, id);
       return new modWTOsc(s, id, "WT", kAt, 800, 440, kColour);
     },
     nullptr, nullptr, nullptr, &kWavetableRenders},
    {"noise", 0x20000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       StoreNoise(s, id);
       return new modNoise(s, id, "NOISE", kAt, 800, 440, kColour);
     },
     nullptr, nullptr, nullptr, &kNoiseRenders},
    {"matrix", 0x20000 | 0x0B0,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       StoreRoutes(s, id);
       return new modMatrix(s, id, "MATRIX", kAt, 800, 440, kColour);
     },
     nullptr, nullptr, nullptr, &kMatrixRenders},
    {"oscillator configuration", 0x10000 | 0x2000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* { return new modOSCCfg(s, id, "OSC", kAt, 800, 440); }},
    {"mixer", 0x30000,
     [](PageServices* s, uint32_t id, int* store) -> uxPanelCtrl* {
       return new modMIX(s, id, "MIXER", kAt, 800, 440, kColour, store);
     }},
    // Each load stores the next oscillator type: every load but the first switches it.
    {"oscillator container", 0x10000 | 0x1000,
     [](PageServices* s, uint32_t id, int*) -> uxPanelCtrl* {
       return new modOsc(s, id, "OSC", kAt, 800, 440, kColour, &OscEditor);
     },
     &ResonatorDraws,
     [](uxPanelCtrl* editor) -> uxPanelCtrl* { return static_cast<modOsc*>(editor)->Shown(); },
     [](std::map<int, float>& params, uint32_t id, int load) {
       params[static_cast<int>((id & 0xFF000) | 0x010)] = static_cast<float>(load % modOsc::kTypes);
     },
     &kResonatorRenders},
};

// The rig's page: the editor a row builds, given every message and paint.
class Holder : public uxPanelCtrl {
 public:
  Holder(PageServices* s, const Row& row)
      : uxPanelCtrl(s, 0, "holder", kAt, 800, 440, kColour), row_(row), editor_(row.make(s, row.id, &store_)) {}
  ~Holder() override { delete editor_; }
  int OnMessage(tagUX_Message* m) override { return editor_->OnMessage(m); }
  int OnPaint() override { return editor_->OnPaint(); }
  // The editor the panel's encoders and the screen reach.
  uxPanelCtrl* Shown() const { return row_.shown != nullptr ? row_.shown(editor_) : editor_; }

 private:
  const Row& row_;
  int store_ = 0;
  uxPanelCtrl* editor_;
};

void CollectLabels(uxBaseElement* e, std::vector<uxValueLabel*>& out) {
  if (auto* label = dynamic_cast<uxValueLabel*>(e)) {
    out.push_back(label);
    return;
  }
  if (auto* panel = dynamic_cast<uxPanelCtrl*>(e))
    for (uxBaseElement* child : *panel->GetElementList())
      if (child != nullptr) CollectLabels(child, out);
}

// The engine's range of a label's value: its row when the value is a continuous one (or one
// played in whole steps).
const ParamRange::Row* RangeOf(const uxValueLabel& label) {
  const uint32_t uid = static_cast<uint32_t>(label.GetID());
  const ParamRange::Row* r = ParamRange::Find(static_cast<int32_t>(param_uid::Ctrl(uid)), param_uid::Instance(uid));
  return r != nullptr && (r->kind == ParamRange::kContinuous || r->kind == ParamRange::kWhole) ? r : nullptr;
}

// The loads an editor meets: a program change on its part, a song load (every part), and
// the same with the flag that keeps the view.
tagUX_Message Load(int load, uint32_t id) {
  switch (load % 3) {
    case 0: return msg::ValuesChanged(param_uid::Part(id));
    case 1: return msg::ValuesChanged(-1, 0);
    default: return msg::ValuesChanged(-1);
  }
}

class EditorTable : public ::testing::TestWithParam<int> {
 protected:
  const Row& row() const { return kRows[GetParam()]; }
  page_rig::ImageRoot images;
  page_rig::PageRig<Holder> rig;
};

// A value stored beyond either end of the engine's range shows as the end the voice plays,
// after every kind of load.
TEST_P(EditorTable, LabelsShowWhatTheVoicePlaysForValuesBeyondItsRange) {
  Holder& holder = rig.Build(row());
  rig.Show();
  for (int load = 0; load < 6; ++load) {
    if (row().beforeLoad != nullptr) row().beforeLoad(rig.services.params, row().id, load);
    rig.Give(Load(load, row().id));
    std::vector<uxValueLabel*> labels;
    CollectLabels(holder.Shown(), labels);
    int checked = 0;
    for (const bool top : {true, false}) {
      for (uxValueLabel* label : labels)
        if (const ParamRange::Row* r = RangeOf(*label))
          rig.services.params[label->GetID()] = top ? r->hi + (r->hi - r->lo) + 1.0f : r->lo - (r->hi - r->lo) - 1.0f;
      rig.Give(Load(load, row().id));
      for (uxValueLabel* label : labels) {
        const ParamRange::Row* r = RangeOf(*label);
        if (r == nullptr) continue;
        ++checked;
        const float end = top ? r->hi : r->lo;
        EXPECT_NEAR(label->GetFloatValue(), end, 1e-4f * (r->hi - r->lo))
            << label->getName() << " uid " << std::hex << label->GetID() << std::dec << " load " << load
            << (top ? " above" : " below") << ", shows " << label->getText();
        double drawn = 0.0, played = 0.0;
        if (row().draws != nullptr &&
            row().draws(holder.Shown(), param_uid::Ctrl(static_cast<uint32_t>(label->GetID())), end, drawn, played)) {
          EXPECT_NEAR(drawn, played, 1e-6 + 1e-5 * std::abs(played))
              << "drawn from uid " << std::hex << label->GetID() << std::dec << " load " << load
              << (top ? " above" : " below");
        }
      }
    }
    EXPECT_GT(checked, 0) << "load " << load << ": no label of a value the engine holds to a range";
  }
}

// After every kind of load (the container's switching the oscillator type) the encoders turn
// the shown editor's values.
TEST_P(EditorTable, EncodersTurnTheEditorAfterEveryKindOfLoad) {
  Holder& holder = rig.Build(row());
  rig.Show();
  for (int load = 0; load < 6; ++load) {
    SCOPED_TRACE(load);
    if (row().beforeLoad != nullptr) row().beforeLoad(rig.services.params, row().id, load);
    rig.Give(Load(load, row().id));
    std::vector<uxValueLabel*> labels;
    CollectLabels(holder.Shown(), labels);
    rig.services.Take();
    for (uint16_t encoder = 144; encoder < 148; ++encoder) rig.Encoder(encoder, msg::kTurnRight);
    for (uint16_t encoder = 144; encoder < 148; ++encoder) rig.Encoder(encoder, msg::kTurnLeft);
    const std::vector<std::string> calls = rig.services.Take();
    int turned = 0;
    for (const std::string& line : calls) {
      unsigned uid = 0;
      if (std::sscanf(line.c_str(), "ValueChanged %X", &uid) != 1) continue;
      for (uxValueLabel* label : labels) turned += static_cast<unsigned>(label->GetID()) == uid ? 1 : 0;
    }
    EXPECT_GT(turned, 0) << "no encoder turned a value of the shown editor";
    // What the editor draws after the turns is what the voice makes of the values they sent.
    for (uxValueLabel* label : labels) {
      const uint32_t uid = static_cast<uint32_t>(label->GetID());
      const float sent = page_rig::SentValue(calls, uid);
      double drawn = 0.0, played = 0.0;
      if (std::isnan(sent) || row().draws == nullptr || !row().draws(holder.Shown(), param_uid::Ctrl(uid), sent, drawn, played))
        continue;
      EXPECT_NEAR(drawn, played, 1e-6 + 1e-3 * std::abs(played)) << "drawn from uid " << std::hex << uid << " after a turn";
    }
  }
}

// What an editor draws is what a voice renders at the settings the engine plays: every value
// it draws from at both ends and the middle of its range, every choice, as a load of each kind
// brings it (the container's switching the oscillator type first) and after a detent inward
// from there.
TEST_P(EditorTable, WhatItDrawsIsWhatTheVoiceRenders) {
  if (row().renders == nullptr) GTEST_SKIP() << "draws nothing a voice renders";
  const Renders& renders = *row().renders;
  Holder& holder = rig.Build(row());
  rig.Show();
  rig.services.storeValues = true;
  const uint32_t block = row().id & 0xFF000;
  int load = 0;
  for (const DrawnValue& value : renders.values) {
    std::vector<float> settings;
    if (const ParamRange::Row* r = ParamRange::Find(static_cast<int32_t>(value.ctrl), param_uid::Instance(row().id))) {
      if (r->kind == ParamRange::kContinuous || r->kind == ParamRange::kWhole)
        settings = {r->lo, 0.5f * (r->lo + r->hi), r->hi};
      else
        for (float v = r->lo; v <= r->hi; v += 1.0f) settings.push_back(v);
    } else {
      for (int c = 0; c < value.choices; ++c) settings.push_back(static_cast<float>(c));
    }
    ASSERT_FALSE(settings.empty()) << std::hex << value.ctrl;
    for (const float setting : settings) {
      for (const bool turn : {false, true}) {
        SCOPED_TRACE(testing::Message() << "ctrl " << std::hex << value.ctrl << std::dec << " at " << setting
                                        << (turn ? " and a detent" : "") << ", load " << load % 3);
        rig.services.params.clear();
        for (const DrawnValue& other : renders.values) rig.services.params[static_cast<int>(block | other.ctrl)] = other.base;
        rig.services.params[static_cast<int>(block | value.ctrl)] = setting;
        if (row().beforeLoad != nullptr) {
          // Another type first: the editor shown after the load is one the load switched to.
          row().beforeLoad(rig.services.params, row().id, load % 2);
          rig.Give(Load(load, row().id));
          row().beforeLoad(rig.services.params, row().id, modOsc::kResonator);
        }
        rig.Give(Load(load, row().id));
        ++load;
        if (turn) {
          // Inward: the middle and a choice's bottom turn up, the top down.
          const bool up = setting < settings.back() || settings.size() == 1;
          for (uint16_t encoder = 144; encoder < 148; ++encoder) rig.Encoder(encoder, up ? msg::kTurnRight : msg::kTurnLeft);
        }
        renders.compare(rig, holder.Shown(), rig.services.params, row().id);
      }
    }
  }
}

// A choice stored beyond those the engine has is refused by the voice, which plays on with the
// choice it had: the editor draws that one too, whichever end the stored number lies beyond
// and whatever kind of load brings it.
TEST_P(EditorTable, AChoiceTheVoiceRefusesLeavesWhatItDrawsAtTheChoicePlayed) {
  if (row().renders == nullptr) GTEST_SKIP() << "draws nothing a voice renders";
  const Renders& renders = *row().renders;
  Holder& holder = rig.Build(row());
  rig.Show();
  rig.services.storeValues = true;
  const uint32_t block = row().id & 0xFF000;
  int load = 0, checked = 0;
  for (const DrawnValue& value : renders.values) {
    const ParamRange::Row* r = ParamRange::Find(static_cast<int32_t>(value.ctrl), param_uid::Instance(row().id));
    if (r == nullptr || r->kind != ParamRange::kChoice) continue;
    // A choice other than the one the rest of the table starts from.
    const float played = value.base != r->hi ? r->hi : r->lo;
    for (const float refused : {r->hi + 1.0f, r->lo - 1.0f, r->hi + 100.0f}) {
      SCOPED_TRACE(testing::Message() << "ctrl " << std::hex << value.ctrl << std::dec << " played " << played
                                      << ", stored " << refused << ", load " << load % 3);
      std::map<int, float>& params = rig.services.params;
      params.clear();
      for (const DrawnValue& other : renders.values) params[static_cast<int>(block | other.ctrl)] = other.base;
      if (row().beforeLoad != nullptr) row().beforeLoad(params, row().id, modOsc::kResonator);
      params[static_cast<int>(block | value.ctrl)] = played;
      rig.Give(Load(load, row().id));
      const std::map<int, float> playing = params;
      params[static_cast<int>(block | value.ctrl)] = refused;
      rig.Give(Load(load, row().id));
      ++load;
      renders.compare(rig, holder.Shown(), playing, row().id);
      // Its label names the choice played too, not the stored number.
      std::vector<uxValueLabel*> labels;
      CollectLabels(holder.Shown(), labels);
      for (uxValueLabel* label : labels) {
        if (param_uid::Ctrl(static_cast<uint32_t>(label->GetID())) != value.ctrl) continue;
        EXPECT_EQ(label->GetFloatValue(), played) << label->getName();
        EXPECT_STREQ(label->getText(), label->getEnumText(static_cast<int>(played))) << label->getName();
      }
      ++checked;
    }
  }
  if (checked == 0) GTEST_SKIP() << "draws from no choice the engine's range table holds";
}

// A load only shows the stored values: whatever an editor shows for a value beyond the
// engine's range, the document keeps what was stored (a preset saved after a load without an
// edit is the one loaded).
TEST_P(EditorTable, ALoadLeavesTheStoredValuesAsTheyWere) {
  Holder& holder = rig.Build(row());
  rig.Show();
  rig.services.storeValues = true;
  for (int load = 0; load < 6; ++load) {
    if (row().beforeLoad != nullptr) row().beforeLoad(rig.services.params, row().id, load);
    rig.Give(Load(load, row().id));
    std::vector<uxValueLabel*> labels;
    CollectLabels(holder.Shown(), labels);
    for (const bool top : {true, false}) {
      for (uxValueLabel* label : labels)
        if (const ParamRange::Row* r = RangeOf(*label))
          rig.services.params[label->GetID()] = top ? r->hi + (r->hi - r->lo) + 1.0f : r->lo - (r->hi - r->lo) - 1.0f;
      const std::map<int, float> stored = rig.services.params;
      rig.Give(Load(load, row().id));
      for (const auto& [uid, value] : stored)
        EXPECT_EQ(rig.services.params[uid], value)
            << "uid " << std::hex << uid << std::dec << " load " << load << (top ? " above" : " below");
    }
  }
}

// A detent turns from what the label shows: from a value stored beyond the range, one step
// inward sends a value inside it (not the stored one less a step, which the voice holds back
// to the same end: a dead detent), and one step outward stays at the end.
TEST_P(EditorTable, ADetentFromAHeldValueTurnsFromTheEndShown) {
  Holder& holder = rig.Build(row());
  rig.Show();
  for (int load = 0; load < 3; ++load) {
    if (row().beforeLoad != nullptr) row().beforeLoad(rig.services.params, row().id, load);
    rig.Give(Load(load, row().id));
    std::vector<uxValueLabel*> labels;
    CollectLabels(holder.Shown(), labels);
    for (const bool top : {true, false}) {
      for (const bool inward : {true, false}) {
        for (uxValueLabel* label : labels)
          if (const ParamRange::Row* r = RangeOf(*label))
            rig.services.params[label->GetID()] = top ? r->hi + (r->hi - r->lo) + 1.0f : r->lo - (r->hi - r->lo) - 1.0f;
        rig.Give(Load(load, row().id));
        rig.services.Take();
        const bool right = top != inward;
        for (uint16_t encoder = 144; encoder < 148; ++encoder) rig.Encoder(encoder, right ? msg::kTurnRight : msg::kTurnLeft);
        const std::vector<std::string> calls = rig.services.Take();
        for (uxValueLabel* label : labels) {
          const ParamRange::Row* r = RangeOf(*label);
          const float sent = r != nullptr ? page_rig::SentValue(calls, label->GetID()) : NAN;
          if (std::isnan(sent)) continue;
          const float end = top ? r->hi : r->lo;
          const bool ok = inward ? (top ? sent < end : sent > end) && sent >= r->lo && sent <= r->hi
                                 : std::abs(sent - end) <= 1e-4f * (r->hi - r->lo);
          EXPECT_TRUE(ok) << "uid " << std::hex << label->GetID() << std::dec << " load " << load
                          << (top ? " above" : " below") << (inward ? " inward" : " outward") << " sent " << sent;
        }
      }
    }
  }
}

// What a detent sends is what the label showed for it: stored and loaded again, every label
// the turn moved shows the same text (a label that shows its value scaled must not send the
// scaled number: the voice would play a tenth of what was shown).
TEST_P(EditorTable, ATurnedValueLoadsBackAsItWasShown) {
  Holder& holder = rig.Build(row());
  rig.Show();
  rig.services.storeValues = true;
  for (int load = 0; load < 3; ++load) {
    if (row().beforeLoad != nullptr) row().beforeLoad(rig.services.params, row().id, load);
    std::vector<uxValueLabel*> labels;
    CollectLabels(holder.Shown(), labels);
    for (uxValueLabel* label : labels)
      if (const ParamRange::Row* r = RangeOf(*label)) rig.services.params[label->GetID()] = r->lo + 0.4f * (r->hi - r->lo);
    rig.Give(Load(load, row().id));
    labels.clear();
    CollectLabels(holder.Shown(), labels);
    rig.services.Take();
    for (uint16_t encoder = 144; encoder < 148; ++encoder) rig.Encoder(encoder, msg::kTurnRight);
    const std::vector<std::string> calls = rig.services.Take();
    std::vector<std::string> shown;
    for (uxValueLabel* label : labels) shown.push_back(label->getText());
    rig.Give(Load(load, row().id));
    for (std::size_t i = 0; i < labels.size(); ++i) {
      if (RangeOf(*labels[i]) != nullptr && !std::isnan(page_rig::SentValue(calls, labels[i]->GetID()))) {
        EXPECT_EQ(std::string(labels[i]->getText()), shown[i])
            << "uid " << std::hex << labels[i]->GetID() << std::dec << " load " << load << " sent "
            << page_rig::SentValue(calls, labels[i]->GetID());
      }
    }
  }
}

// The held value is the sound engine's, for a part's values only: the same control number
// of an effect, the mixer or a setting comes back as stored, as does a value the engine refuses.
// A switch comes back as the 0 or 1 it plays.
TEST(PlayedValue, IsThePartsEnginesHeldValueOnly) {
  const struct {
    uint32_t uid;
    float stored, played;
  } cases[] = {{0x20300, 20000.0f, 17400.0f}, {0x30300, -5.0f, 0.0f},       {0x80300, 20000.0f, 20000.0f},
               {0x50011, 500.0f, 500.0f},     {0x100300, 20000.0f, 20000.0f}, {0x20305, 40.0f, 40.0f},
               // A switch is off or on as its module reads the number: not zero, above zero,
               // a whole part not zero.
               {0x20800, 0.5f, 1.0f},         {0x20800, -1.0f, 1.0f},         {0x20805, -1.0f, 0.0f},
               {0x20805, 0.5f, 1.0f},         {0x20805, 2.0f, 1.0f},          {0x20242, 0.5f, 0.0f},
               {0x20242, -2.0f, 1.0f},
               // Played in whole steps: a file's fraction comes back as the step played,
               // not one its label rounds the other way.
               {0x20200, -11.6f, -11.0f},     {0x21220, 1.7f, 1.0f},          {0x20401, 99.99f, 99.0f}};
  for (const auto& c : cases)
    EXPECT_EQ(PageServices::Played(static_cast<int>(c.uid), c.stored), c.played) << std::hex << c.uid;
  EXPECT_TRUE(std::isnan(PageServices::Played(0x20300, NAN)));
}

INSTANTIATE_TEST_SUITE_P(EveryEditor, EditorTable, ::testing::Range(0, static_cast<int>(std::size(kRows))),
                         [](const ::testing::TestParamInfo<int>& info) {
                           std::string name = kRows[info.param].name;
                           for (char& c : name)
                             if (c == ' ') c = '_';
                           return name;
                         });

}  // namespace editor_table_test
}  // namespace
