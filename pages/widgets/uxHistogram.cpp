/*
 * Draws a row of level bars in a bordered box with an optional grid. The setters store copies of
 * the bar records and request a repaint. OnPaint draws only when a repaint is due. Each bar is
 * three one-pixel columns, placed either by index or by its position over the largest position.
 * Touches go to the base element first and are then turned into button messages.
 */
#include "pages/widgets/uxHistogram.h"

#include <algorithm>
#include <cmath>

#include "pages/widgets/WidgetDraw.h"
#include "toolkit/uxDC.h"

using widgets::Short;

namespace {
namespace ux_histogram {
constexpr uxCOLOR kGrid = 0x202020;
constexpr uxCOLOR kBar = 0xFF2020;
}  // namespace ux_histogram
}  // namespace

uxHistogram::uxHistogram(uxHost* manager, uint32_t userData, uxPOINT* pos, int16_t w, int16_t h,
                         uxCOLOR background, uxCOLOR frame, int value)
    : uxBaseElement(manager, -1, userData, "Histogram"), background_(background), frame_(frame), value_(value) {
  // A null position places the histogram at 0,0.
  const int x = pos ? pos->x : 0, y = pos ? pos->y : 0;
  rect_ = uxRECT(x, y, x + w, y + h, w, h);
  enabled_ = true;
}

void uxHistogram::SetBars(const uxHistogramBar* bars, int count) {
  if (bars && count > 0)
    bars_.assign(bars, bars + count);
  else
    bars_.clear();
  // OnPaint draws only while repaint_ is set, so each setter sets it.
  repaint_ = true;
}

void uxHistogram::SetGrid(int x, int y) {
  gridX_ = x;
  gridY_ = y;
  repaint_ = true;
}

void uxHistogram::SetSpacing(float factor) {
  spacing_ = factor;
  repaint_ = true;
}

void uxHistogram::SetPlaceByPosition(bool on) {
  byPosition_ = on;
  repaint_ = true;
}

int uxHistogram::PositionColumn(float position, float largest) const {
  // Rejects positions at or below 0 or NaN, positions above the largest, and a non-finite largest.
  // With width 200 the span is 195, so the largest position fills columns 195–197, inside the
  // frame at 199.
  if (!(position > 0.0f) || !(largest >= position) || !std::isfinite(largest)) return -1;
  // The last bar's three columns end inside the frame's right edge.
  const int span = rect_.width - 5;
  return arm::ToInt32(position / largest * static_cast<float>(span));
}

float uxHistogram::BarLevel(float level) {
  // A negative or NaN level has no root: it is a bar of nothing.
  if (!(level > 0.0f)) return 0.0f;
  // A level of 0.25 gives sqrt(0.09) = 0.3, and a level of 1 gives 0.6. Levels from about 2.78
  // upward reach the cap of 1.
  return std::min(1.0f, std::sqrt(level * 0.36f));
}

int uxHistogram::OnPaint() {
  if (!dc_) return 0;
  // A disabled histogram draws nothing and drops any pending repaint, so the next setter call is
  // what redraws it.
  if (!enabled_) {
    repaint_ = repaintCtrls_ = false;
    return 0;
  }
  if (!repaint_) return 0;
  const int w = rect_.width, h = rect_.height;
  dc_->BeginPaint(Short(rect_.left), Short(rect_.top), Short(w), Short(h));
  dc_->FillFrame(0, 0, Short(w), Short(h), background_);
  // The grid is drawn only when it makes at least two cells in that direction.
  if (gridX_ > 0 && w / gridX_ > 1)
    for (int x = gridX_; x < w; x += gridX_) dc_->DrawLine(Short(x), 1, Short(x), Short(h - 2), ux_histogram::kGrid);
  if (gridY_ > 0 && h / gridY_ > 1)
    for (int y = gridY_; y < h; y += gridY_) dc_->DrawLine(1, Short(y), Short(w - 2), Short(y), ux_histogram::kGrid);
  dc_->DrawFrame(0, 0, Short(w - 1), Short(h - 1), frame_);
  const int n = static_cast<int>(bars_.size());
  float largest = 0.0f;
  // Only finite positions set the scale. If none is above 0, largest stays 0 and PositionColumn
  // rejects every bar.
  if (byPosition_)
    for (const uxHistogramBar& b : bars_)
      if (std::isfinite(b.position) && b.position > largest) largest = b.position;
  if (n > 0) {
    // With width 200 and 10 bars the pitch is 19, and bar i stands at i × 19 × spacing. Counting
    // from 1 keeps the first bar off the left frame.
    const int pitch = (w - 2) / n;
    for (int i = 1; i <= n; ++i) {
      const float level = BarLevel(bars_[static_cast<std::size_t>(i - 1)].level);
      const int x = byPosition_ ? PositionColumn(bars_[static_cast<std::size_t>(i - 1)].position, largest)
                                : arm::ToInt32(static_cast<float>(i * pitch) * spacing_);
      if (byPosition_ && x < 0) continue;
      // With height 100 and bar height 0.5, y is 50. The two outer columns start one pixel above
      // the middle one.
      const int y = arm::ToInt32(static_cast<float>(h) - static_cast<float>(h) * level);
      dc_->DrawLine(Short(x), Short(y - 1), Short(x), Short(h - 1), ux_histogram::kBar);
      dc_->DrawLine(Short(x + 1), Short(y), Short(x + 1), Short(h - 1), ux_histogram::kBar);
      dc_->DrawLine(Short(x + 2), Short(y - 1), Short(x + 2), Short(h - 1), ux_histogram::kBar);
    }
  }
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}

int uxHistogram::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  // Touch becomes a button message only while the view has focus and is enabled.
  widgets::TouchToButton(this, msg, focus_ && enabled_);
  return result;
}
