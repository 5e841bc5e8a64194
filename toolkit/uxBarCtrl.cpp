/*
 * Draws a rectangular level meter. The setters store the level, marker, range and colours and flag
 * a repaint. OnPaint draws only when the bar is enabled, flagged and has a drawing context,
 * opening a paint region at the bar's position. DrawBar then draws in local coordinates in a fixed
 * order: background, the fill for the current orientation, the centred text, and the frame. Every
 * coordinate is saturated to 16 bits, so an extreme level draws at the edge instead of wrapping.
 * Touch-move messages flag a repaint after the base handling.
 */
#include "toolkit/uxBarCtrl.h"

#include <algorithm>
#include <cstdint>

#include "platform/ArmConvert.h"
#include "toolkit/uxDC.h"

namespace {
namespace ux_bar_ctrl {

// Saturating: a level far outside the range must stay far outside, not wrap into view.
// Wide, so that an edge computed next to a saturated coordinate cannot overflow either.
int16_t Short(int64_t v) { return static_cast<int16_t>(std::clamp<int64_t>(v, -32768, 32767)); }
int Trunc(float v) { return arm::ToInt32(v); }

constexpr int kTextFont = 9;
constexpr uxCOLOR kTextColour = 0xC8C8C8;
constexpr uxCOLOR kMarker = 0xFFFFFF;
constexpr int kTextY = 10;
constexpr int kMarkerTop = 5;

}  // namespace ux_bar_ctrl
}  // namespace

// Unlike the base element this one starts enabled. The negative colour starts equal to the bar
// colour, so both halves of a bipolar bar look the same until setBarColorNegativ is called.
uxBarCtrl::uxBarCtrl(uxHost* manager, unsigned int id, int16_t x, int16_t y, int16_t w, int16_t h,
                     uxCOLOR background, uxCOLOR frame, uxCOLOR bar)
    : uxBaseElement(manager, -1, id, "BarCtrl"),
      background_(background),
      x_(x),
      y_(y),
      w_(w),
      h_(h),
      bar_(bar),
      negative_(bar),
      frame_(frame) {
  enabled_ = true;
}

// The level passes through Bounded when it is set. The return value is always true.
bool uxBarCtrl::setLevel(float v) {
  level_ = Bounded(v);
  repaint_ = true;
  return true;
}

void uxBarCtrl::setMarker(float v) {
  marker_ = Bounded(v);
  repaint_ = true;
}

// Changing the range does not bound the stored level or marker again; they keep whatever value
// they were given.
void uxBarCtrl::setMax(float v) {
  max_ = v;
  repaint_ = true;
}

void uxBarCtrl::setMin(float v) {
  min_ = v;
  repaint_ = true;
}

void uxBarCtrl::setBarColor(uxCOLOR c) {
  bar_ = c;
  repaint_ = true;
}

void uxBarCtrl::setBarColorNegativ(uxCOLOR c) {
  negative_ = c;
  repaint_ = true;
}

// W1 and H1 are the last pixel indices. With w = 100, min 0, max 10 and level 5, sx = 99 / 10 =
// 9.9, so left-to-right fills up to x 49, and right-to-left fills from the truncated 99 - 49.5,
// which is 49, up to 99.
void uxBarCtrl::DrawBar() {
  const int W1 = w_ - 1, H1 = h_ - 1;
  const float r = max_ - min_;
  // The whole background is filled on every paint, so a bar that shrank leaves no trace of its
  // earlier length.
  dc_->FillFrame(0, 0, w_, h_, background_);
  // Without a range there is no scale: the bar is left out, the rest is drawn.
  if (r != 0.0f) {
    const float sx = static_cast<float>(W1) / r, sy = static_cast<float>(H1) / r;
    const float above = level_ - min_;
    switch (orientation_) {
      case uxBarCtrl_LeftRight:
        dc_->FillFrame(0, 0, ux_bar_ctrl::Short(ux_bar_ctrl::Trunc(sx * above)), ux_bar_ctrl::Short(H1), bar_);
        break;
      case uxBarCtrl_RightLeft:
        dc_->FillFrame(ux_bar_ctrl::Short(ux_bar_ctrl::Trunc(static_cast<float>(W1) - sx * above)), 0, ux_bar_ctrl::Short(W1), ux_bar_ctrl::Short(H1), bar_);
        break;
      case uxBarCtrl_BottomUp:
        dc_->FillFrame(0, ux_bar_ctrl::Short(ux_bar_ctrl::Trunc(static_cast<float>(H1) - sy * above)), ux_bar_ctrl::Short(W1), ux_bar_ctrl::Short(H1), bar_);
        break;
      case uxBarCtrl_TopDown:
        dc_->FillFrame(0, 0, ux_bar_ctrl::Short(W1), ux_bar_ctrl::Short(ux_bar_ctrl::Trunc(sy * above)), bar_);
        break;
      // The bipolar modes measure the level from zero, not from min. With h = 40, c = 39 - 20 =
      // 19. With the range -1 to 1, sy = 19.5, so a level of 0.5 gives p = 19 - 9.75, truncated to
      // 9, and the bar fills rows 9 to 19. A negative level fills from c downwards in the negative
      // colour.
      case uxBarCtrl_verticalBipolar: {
        const int c = H1 - h_ / 2;
        const int p = ux_bar_ctrl::Trunc(static_cast<float>(c) - sy * level_);
        if (level_ < 0.0f)
          dc_->FillFrame(0, ux_bar_ctrl::Short(c), ux_bar_ctrl::Short(W1), ux_bar_ctrl::Short(p), negative_);
        else
          dc_->FillFrame(0, ux_bar_ctrl::Short(p), ux_bar_ctrl::Short(W1), ux_bar_ctrl::Short(c), bar_);
        break;
      }
      // With w = 100 the centre is c = 99 - 50 = 49. The marker variant scales by (w - 2) / r and
      // fills only the lower half, from H1 / 2. A level of exactly 0 takes the negative colour and
      // fills from p = c to c.
      case uxBarCtrl_horicontalBipolar:
      case uxBarCtrl_horicontalBipolarMarker: {
        const bool marker = orientation_ == uxBarCtrl_horicontalBipolarMarker;
        const float s = marker ? static_cast<float>(w_ - 2) / r : sx;
        const int c = W1 - w_ / 2;
        const int p = ux_bar_ctrl::Trunc(static_cast<float>(c) + level_ * s);
        const int top = marker ? H1 / 2 : 0;
        const uxCOLOR colour = level_ > 0.0f ? bar_ : negative_;
        if (level_ <= 0.0f)
          dc_->FillFrame(ux_bar_ctrl::Short(p), ux_bar_ctrl::Short(top), ux_bar_ctrl::Short(c), ux_bar_ctrl::Short(H1), colour);
        else
          dc_->FillFrame(ux_bar_ctrl::Short(c), ux_bar_ctrl::Short(top), ux_bar_ctrl::Short(p), ux_bar_ctrl::Short(H1), colour);
        if (marker) {
          // The marker is two pixels wide. When positive it takes m - 1 and m, otherwise m and m +
          // 1. It runs from kMarkerTop down to H1 - H1 / 2, which is row 20 when h = 40.
          const int64_t m = ux_bar_ctrl::Trunc(static_cast<float>(c) + marker_ * s);
          const int64_t left = marker_ > 0.0f ? m - 1 : m;
          dc_->FillFrame(ux_bar_ctrl::Short(left), ux_bar_ctrl::kMarkerTop, ux_bar_ctrl::Short(left + 1), ux_bar_ctrl::Short(H1 - H1 / 2), ux_bar_ctrl::kMarker);
        }
        break;
      }
      default:
        break;
    }
  }
  // A bar no wider than one glyph of this font gets no text.
  dc_->FontSelect(ux_bar_ctrl::kTextFont);
  const int cw = dc_->getFontSize(FONT_SELECTED).width;
  // Centred as if the text were one glyph wide.
  if (w_ - cw > 0) {
    dc_->SetForecolor(ux_bar_ctrl::kTextColour);
    dc_->SetBackcolor(background_);
    dc_->PutString(ux_bar_ctrl::Short((w_ - cw) / 2), ux_bar_ctrl::kTextY, text_.c_str());
  }
  // The frame is drawn last so it sits over the fill's edges.
  dc_->DrawFrame(0, 0, ux_bar_ctrl::Short(W1), ux_bar_ctrl::Short(H1), frame_);
}

// Returns 1 only when it painted. repaint_ is cleared only after a paint, so a skipped paint stays
// pending.
int uxBarCtrl::OnPaint() {
  if (!enabled_ || !repaint_ || !dc_) return 0;
  dc_->BeginPaint(ux_bar_ctrl::Short(x_), ux_bar_ctrl::Short(y_), w_, h_);
  DrawBar();
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}

// Any touch move marks the bar for repaint, wherever the touch landed.
int uxBarCtrl::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  if (msg->type == UX_MSG_TOUCH_EVENT && msg->m_evt_type == TYPE_MOVE) repaint_ = true;
  return result;
}
