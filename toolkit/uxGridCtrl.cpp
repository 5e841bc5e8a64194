/*
 * Shows a scrolling log of text lines with the newest at the bottom, plus a grey bar at the right
 * edge that moves as the view scrolls back. Index 0 of lines_ holds the newest line; scroll_ is
 * the index drawn on the bottom row. Clear and OnPaint hold mutex_, and each change sets repaint_
 * for the next OnPaint.
 */
#include "toolkit/uxGridCtrl.h"

#if SYNTH_TOOLKIT_SCRIPT
#include "toolkit/uxDC.h"

namespace {
namespace ux_grid_ctrl {

int16_t Short(int v) { return static_cast<int16_t>(v); }

constexpr int kLineHeight = 14;
constexpr int kFont = 7;
constexpr int kTextX = 10;
constexpr uxCOLOR kIndicator = 0xC0C0C0;
constexpr int kIndicatorWidth = 10;
constexpr int kIndicatorRight = 320;

}  // namespace ux_grid_ctrl
}  // namespace

uxGridCtrl::uxGridCtrl(uxHost* manager, unsigned int id, uxPOINT pos, int16_t w, int16_t h, int capacity,
                       uxCOLOR text, uxCOLOR background)
    : uxBaseElement(manager, -1, id, "GridCtrl"), text_(text), background_(background), capacity_(capacity) {
  rect_ = uxRECT(pos.x, pos.y, pos.x + w - 1, pos.y + h - 1, w - 1, h - 1);
}

// Counts whole 14-pixel lines in rect_.height, which the constructor set to h - 1: h = 71 gives 70
// / 14 = 5.
int uxGridCtrl::Visible() const { return rect_.height / ux_grid_ctrl::kLineHeight; }

void uxGridCtrl::AddLine(const char* line) {
  if (!line) return;
  // When full, the oldest line (the back) is dropped before the new one enters at the front; a
  // capacity of 0 or less keeps nothing.
  if (static_cast<int>(lines_.size()) >= capacity_ && !lines_.empty()) lines_.pop_back();
  if (capacity_ > 0) lines_.insert(lines_.begin(), line);
  repaint_ = true;
}

void uxGridCtrl::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.clear();
  scroll_ = 0;
  repaint_ = true;
}

int uxGridCtrl::OnPaint() {
  if (!repaint_ || !dc_) return 0;
  std::lock_guard<std::mutex> hold(mutex_);
  const int width = rect_.width, height = rect_.height;
  const int v = Visible();
  const int n = static_cast<int>(lines_.size());
  dc_->BeginPaint(ux_grid_ctrl::Short(rect_.left), ux_grid_ctrl::Short(rect_.top), ux_grid_ctrl::Short(width), ux_grid_ctrl::Short(height));
  dc_->FillFrame(0, 0, ux_grid_ctrl::Short(width), ux_grid_ctrl::Short(height), background_);
  // A log that holds no more lines than the view shows has nothing to indicate.
  const int pages = v > 0 ? capacity_ / v : 0;
  if (pages > 0) {
    // Example: height 70 (v = 5) and capacity 20 give pages 4 and d = 3; with n = 10 lines the bar
    // runs from y 15 to 70 at scroll 0, and from 9 to 64 at scroll 2.
    const int d = ux_grid_ctrl::kLineHeight / pages;
    const int o = n > v ? d * (n - v) : 0;
    dc_->FillFrame(ux_grid_ctrl::Short(width - ux_grid_ctrl::kIndicatorWidth), ux_grid_ctrl::Short(o - d * scroll_), ux_grid_ctrl::kIndicatorRight,
                   ux_grid_ctrl::Short(height - d * scroll_), ux_grid_ctrl::kIndicator);
  }
  dc_->FontSelect(ux_grid_ctrl::kFont);
  dc_->SetForecolor(text_);
  dc_->SetBackcolor(background_);
  // Line k has its top at height - 14k, so lines_[scroll_] sits on the bottom row and older lines
  // climb; the loop stops at the end of lines_ or when a line would start above the top.
  for (int k = 1; scroll_ + k - 1 < n && ux_grid_ctrl::kLineHeight * k <= height; ++k)
    dc_->PutString(ux_grid_ctrl::kTextX, ux_grid_ctrl::Short(height - ux_grid_ctrl::kLineHeight * k), lines_[std::size_t(scroll_ + k - 1)].c_str());
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}

int uxGridCtrl::OnMessage(tagUX_Message* msg) {
  if (msg->type != UX_MSG_KEY || !focus_) return uxBaseElement::OnMessage(msg);
  const int n = static_cast<int>(lines_.size()), v = Visible();
  // INC scrolls toward older lines, at most to n - v, where the oldest line reaches the top row;
  // with focus, no key message reaches the base.
  if (msg->param == UX_PARAM_INC && n > v && scroll_ < n - v) {
    ++scroll_;
    repaint_ = true;
  } else if (msg->param == UX_PARAM_DEC && scroll_ > 0) {
    --scroll_;
    repaint_ = true;
  }
  return 0;
}
#endif
