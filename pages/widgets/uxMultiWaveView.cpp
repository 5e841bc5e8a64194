/*
 * Shows the wave table's variants as a 3D stack with two chosen waves drawn over it. A full
 * repaint draws the frame, grid and stack through the bend curve, then caches the result in
 * image_. Lighter repaints restore that image and redraw only the waves and the "3D" label. The
 * setters set no repaint flag, so their changes show at the next paint that a repaint flag allows.
 * The sample setters keep the caller's pointer, so that buffer must stay valid while it is set.
 */
#include "pages/widgets/uxMultiWaveView.h"

#include <algorithm>
#include <cmath>

using widgets::Short;

namespace {
namespace ux_multi_wave_view {
constexpr widgets::StackGeometry kStack{230, 55, 300, 40};
constexpr uxCOLOR kGrid = 0x202020;
constexpr int kTextFont = 10;
}  // namespace ux_multi_wave_view
}  // namespace

uxMultiWaveView::uxMultiWaveView(uxHost* manager, uint32_t userData, uxPOINT* pos, int16_t w, int16_t h,
                                 uxCOLOR background, uxCOLOR frame, uxBaseElement* owner)
    : uxBaseElement(manager, -1, userData, "MultiWaveView"), background_(background), frame_(frame), owner_(owner) {
  const int x = pos ? pos->x : 0, y = pos ? pos->y : 0;
  rect_ = uxRECT(x, y, x + w, y + h, w, h);
  enabled_ = true;
  // The image is allocated only when a drawing context exists at construction and the size is
  // positive. Without it, full paints skip the capture.
  if (dc_ && w > 0 && h > 0) image_ = dc_->allocImage(uxRECT(0, 0, w, h), "WTOSC image");
  // Rows get a blue shade of 48 + 0.9 × row, so row 100 gets 138.
  gradient_.Init(std::max<int>(h, 0),
                 [](int row) { return widgets::GradientBlue(48.0f + 0.9f * static_cast<float>(row)); });
}

uxMultiWaveView::~uxMultiWaveView() {
  if (dc_) dc_->freeImage(&image_);
}

void uxMultiWaveView::SetWaveA(int index) { waveA_ = std::clamp(index, 0, WaveTable::kVariants - 1); }
void uxMultiWaveView::SetWaveB(int index) { waveB_ = std::clamp(index, 0, WaveTable::kVariants - 1); }

void uxMultiWaveView::SetSamplesA(const float* samples, int count) {
  samplesA_ = samples;
  // A null pointer gives count 0, and DrawWave then falls back to the table's own samples for that
  // wave.
  countA_ = samples ? std::max(count, 0) : 0;
}

void uxMultiWaveView::SetSamplesB(const float* samples, int count) {
  samplesB_ = samples;
  countB_ = samples ? std::max(count, 0) : 0;
}

void uxMultiWaveView::SetGains(float a, float b) {
  gainA_ = a;
  gainB_ = b;
}

// bend == bend is false only for NaN, which becomes 0. Other values are held to -1..1.
void uxMultiWaveView::SetBend(float bend) { bend_ = bend == bend ? std::clamp(bend, -1.0f, 1.0f) : 0.0f; }

void uxMultiWaveView::SetGrid(int x, int y) {
  gridX_ = x;
  gridY_ = y;
}

void uxMultiWaveView::DrawWave(int index, const float* samples, int count, float gain, uxCOLOR colour) {
  // Without its own samples, the wave reads its variant from table_, and WaveSamples sets count.
  if (!samples) samples = widgets::WaveSamples(table_, index, &count);
  if (!samples || count <= 0) return;
  const int k = widgets::StackDepth(index);
  // A deeper layer k moves the wave left by kStackLeft × k and down by kStackDown × k, so it lies
  // on its layer of the stack.
  const int x0 = ux_multi_wave_view::kStack.x - widgets::kStackLeft * k;
  const int base = ux_multi_wave_view::kStack.y + widgets::kStackDown * k;
  // Maps column i of 0..300 through the bend curve to a fractional sample index and interpolates
  // linearly. With 256 samples, where the curve gives 0.5, pos is 127.5 and v is the mean of
  // samples 127 and 128. v × gain × 40 is added to the layer's base.
  auto at = [&](int i) {
    const float c = static_cast<float>(i) / static_cast<float>(ux_multi_wave_view::kStack.width);
    const float pos = widgets::BendCurve(c, bend_) * static_cast<float>(count - 1);
    const int i0 = std::clamp(static_cast<int>(pos), 0, count - 1);
    const int i1 = std::min(i0 + 1, count - 1);
    const float t = pos - static_cast<float>(i0);
    const float v = samples[i0] + (samples[i1] - samples[i0]) * t;
    return base + arm::ToInt32(v * gain * static_cast<float>(ux_multi_wave_view::kStack.amplitude));
  };
  int py = at(0);
  // Draws 300 segments, one per column, each from the previous point.
  for (int i = 1; i <= ux_multi_wave_view::kStack.width; ++i) {
    const int y = at(i);
    dc_->DrawLine(Short(x0 + i - 1), Short(py), Short(x0 + i), Short(y), colour);
    py = y;
  }
  // A vertical line at the wave's right end joins the last point to base + amplitude. It is drawn
  // only when that column lies inside the view.
  const int closing = ux_multi_wave_view::kStack.x + ux_multi_wave_view::kStack.width - 1 - widgets::kStackLeft * k;
  if (closing >= 0 && closing < rect_.width)
    dc_->DrawLine(Short(closing), Short(py), Short(closing), Short(base + ux_multi_wave_view::kStack.amplitude), colour);
}

int uxMultiWaveView::OnPaint() {
  if (!enabled_ || !dc_) return 0;
  // repaint_ asks for the cached background to be rebuilt. repaintCtrls_ alone asks only for the
  // waves to be redrawn over the cache.
  const bool full = repaint_;
  if (!full && !repaintCtrls_) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  const int w = rect_.width, h = rect_.height;
  dc_->BeginPaint(Short(rect_.left), Short(rect_.top), Short(w), Short(h));
  if (full) {
    dc_->FillFrame(0, 0, Short(w - 1), Short(h - 1), background_);
    dc_->DrawFrame(0, 0, Short(w - 1), Short(h - 1), frame_);
    if (gridX_ > 0)
      for (int x = gridX_; x < w - 1; x += gridX_) dc_->DrawLine(Short(x), 1, Short(x), Short(h - 2), ux_multi_wave_view::kGrid);
    if (gridY_ > 0)
      for (int y = gridY_; y < h - 1; y += gridY_) dc_->DrawLine(1, Short(y), Short(w - 2), Short(y), ux_multi_wave_view::kGrid);
    // The bend is copied so the stack's callback uses the value taken under the lock.
    const float bend = bend_;
    // Maps stack column j to a sample index of a variant through the same bend curve, held to
    // 0..count-1.
    widgets::DrawStack(dc_, table_, ux_multi_wave_view::kStack, gradient_, [bend](int j, int count) {
      const float q = widgets::BendCurve(static_cast<float>(j) / static_cast<float>(ux_multi_wave_view::kStack.width), bend);
      return std::clamp(arm::ToInt32(q * static_cast<float>(count - 1)), 0, count - 1);
    });
    // The capture is taken before the waves are drawn, so restoring it later gives a background
    // without the old waves.
    if (image_.data) dc_->GetImage(uxRECT(0, 0, w, h), &image_);
    repaint_ = false;
  } else {
    dc_->DrawImage(0, 0, &image_);
  }
  // Both waves are drawn on every paint, full or not, over the background just drawn or restored.
  DrawWave(waveA_, samplesA_, countA_, gainA_, kWaveA);
  DrawWave(waveB_, samplesB_, countB_, gainB_, kWaveB);
  dc_->FontSelect(ux_multi_wave_view::kTextFont);
  dc_->SetForecolor(0xFFFFFF);
  dc_->SetBackcolor(0x303030);
  dc_->PutString(10, Short(h - 42), "3D");
  repaintCtrls_ = false;
  dc_->EndPaint();
  return 1;
}

int uxMultiWaveView::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  widgets::TouchToButton(this, msg, focus_ && enabled_);
  return result;
}
