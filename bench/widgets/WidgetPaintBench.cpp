// The instrument's widgets painted on the GUI thread, held against the 20 ms between two
// paints: a full cubic scope, the roll of the largest real MIDI file in full and with only
// its cursor moved, and the wavetable popup's stack of 52 waves.
#include <cmath>
#include <memory>
#include <vector>

#include "bench/toolkit/PaintBench.h"
#include "pages/widgets/uxMultiWaveView.h"
#include "pages/widgets/uxPianoRoll.h"
#include "pages/widgets/uxPopupWT.h"
#include "pages/widgets/uxScopeView.h"
#include "tests/pages/widgets/MidiCsvEvents.h"
#include "tests/toolkit/support/FakeHost.h"

namespace WidgetPaintBench {

namespace {

using toolkit_bench::Report;
using toolkit_bench::Screen;

// The screen is declared before the host so the host's context pointer is valid when it is built.
struct Rig {
  Screen screen;
  toolkit_test::FakeHost host{&screen.dc};
};

void ScopeCubicFullRepaint(benchmark::State& state) {
  Rig rig;
  uxPOINT at(10, 100);
  uxScopeView scope(&rig.host, 1, &at, 590, 200, 0x101010, 0x808080, nullptr, false, 0, 1, true);
  scope.SetInterpolation(uxScopeView::kCubic);
  scope.SetGrid(32, 25);
  // One point per pixel of the 590-wide scope; curve a stays within 0.05 to 0.95 and b within 0.1
  // to 0.5, inside the view.
  for (int i = 0; i < 590; ++i) {
    scope.Points()[i].a = 0.5f + 0.45f * std::sin(static_cast<float>(i) * 0.03f);
    scope.Points()[i].b = 0.3f + 0.2f * std::cos(static_cast<float>(i) * 0.05f);
  }
  // A single mark at point 100, so the mark drawing is part of each paint.
  scope.Points()[100].marks[0] = 1;
  for (auto _ : state) {
    scope.setRepaint();
    scope.OnPaint();
  }
  Report(state);
}
BENCHMARK(ScopeCubicFullRepaint)->Unit(benchmark::kMicrosecond);

// The roll as the MIDI track grid page holds it, with every note of the file.
struct RollRig : Rig {
  RollRig() {
    // Members are built before this body runs, and at is declared before roll, so the roll gets
    // the address of a set point.
    roll.Events() = widgets_test::EventsFromFile(widgets_test::kLargestMidiFile);
    notes = 0;
    // Only kSeqNote events are counted; zero means the file could not be read, and the benchmarks
    // then skip.
    for (const SeqEvent& e : roll.Events()) notes += e.type == kSeqNote;
    roll.SetFirstNote(48);
    roll.OnPaint();
  }
  uxPOINT at{5, 100};
  uxPianoRoll roll{&host, &at, 790, 300, 0x000000};
  int notes = 0;
};

void RollFullRepaint(benchmark::State& state) {
  RollRig rig;
  if (rig.notes == 0) {
    state.SkipWithError("needs midicsv and the planetblupi-music-midi package (scripts/setup)");
    return;
  }
  for (auto _ : state) {
    rig.roll.setRepaint();
    rig.roll.OnPaint();
  }
  state.counters["notes"] = rig.notes;
  Report(state);
}
BENCHMARK(RollFullRepaint)->Unit(benchmark::kMicrosecond);

void RollCursorRepaint(benchmark::State& state) {
  RollRig rig;
  if (rig.notes == 0) {
    state.SkipWithError("needs midicsv and the planetblupi-music-midi package (scripts/setup)");
    return;
  }
  int x = 0;
  for (auto _ : state) {
    // The cursor advances 7 pixels a step and wraps at 790: 7, 14, …, 784, then 1. setRepaintCtrls
    // here, against setRepaint in the full case, is what separates the two figures.
    rig.roll.SetCursor(x = (x + 7) % 790);
    rig.roll.setRepaintCtrls();
    rig.roll.OnPaint();
  }
  state.counters["notes"] = rig.notes;
  Report(state);
}
BENCHMARK(RollCursorRepaint)->Unit(benchmark::kMicrosecond);

std::unique_ptr<WaveTable> SineToSaw() {
  // The size is computed in std::size_t so the product of variants and samples cannot overflow
  // int.
  std::vector<float> frames(std::size_t{WaveTable::kVariants} * WaveTable::kSize);
  for (int v = 0; v < WaveTable::kVariants; ++v)
    for (int i = 0; i < WaveTable::kSize; ++i) {
      // Each sample blends a sine and a falling ramp by m = v / 255: variant 0 is pure sine; at p
      // = 0.25 and m = 0.5 the sample is 0.5 · 1 + 0.5 · 0.5 = 0.75.
      const float p = static_cast<float>(i) / WaveTable::kSize, m = static_cast<float>(v) / 255.0f;
      frames[std::size_t(v) * WaveTable::kSize + std::size_t(i)] =
          (1.0f - m) * std::sin(6.2831853f * p) + m * (1.0f - 2.0f * p);
    }
  auto table = std::make_unique<WaveTable>();
  table->FillVariants(WaveTable::kVariants, frames.data());
  return table;
}

void PopupWavetableStack(benchmark::State& state) {
  Rig rig;
  auto table = SineToSaw();
  uxPopupWT popup(&rig.host, "PopupWT", uxPOINT(175, 150), 450, 210, 0x202020, 0xFFFFFF);
  popup.SetWavetable(table.get());
  popup.SetTitle("SINE-SAW");
  for (auto _ : state) {
    // Shown and show again each time, so every iteration paints the popup as if freshly opened.
    popup.SetShown(true);
    popup.show();
    popup.OnPaint();
  }
  Report(state);
}
BENCHMARK(PopupWavetableStack)->Unit(benchmark::kMicrosecond);

void MultiWaveViewFullRepaint(benchmark::State& state) {
  Rig rig;
  auto table = SineToSaw();
  uxPOINT at(10, 100);
  uxMultiWaveView view(&rig.host, 60, &at, 580, 220, 0x101010, 0x808080, nullptr);
  view.SetWavetable(table.get());
  // Wave 128 and a bend of 0.3 pick one variant and a bent drawing for every repaint.
  view.SetWaveA(128);
  view.SetBend(0.3f);
  for (auto _ : state) {
    view.setRepaint();
    view.OnPaint();
  }
  Report(state);
}
BENCHMARK(MultiWaveViewFullRepaint)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace WidgetPaintBench
