/*
 * Keeps a framed log of short text lines, newest first, limited to as many as fit the box's height
 * in its font. AddLine formats or takes a line and Add pushes it to the front, dropping the oldest
 * when full. OnPaint draws the newest at the bottom edge and older ones upward until they run off
 * the top.
 */
#include "toolkit/uxTextBox.h"

#include <cstdarg>
#include <cstdio>

#include "toolkit/uxDC.h"

namespace {
namespace ux_text_box {

int16_t Short(int v) { return static_cast<int16_t>(v); }

constexpr uxCOLOR kFrame = 0x000000;
constexpr int kTextX = 10;

}  // namespace ux_text_box
}  // namespace

uxTextBox::uxTextBox(uxHost* manager, const char* name, uxPOINT pos, int16_t w, int16_t h, uxCOLOR background,
                     uxCOLOR /*second: drawn nowhere*/, uxCOLOR text, int font)
    : uxBaseElement(manager, -1, 0, name), text_(text), background_(background), font_(font) {
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  // Nothing is drawn until a line is added or Clear runs.
  repaint_ = false;
  repaintCtrls_ = false;
  // A font without glyphs of its own has no height: such a box keeps no lines.
  const int glyph = dc_ ? dc_->getFontSize(font).height : 0;
  // E.g. a 100-pixel box with a 12-pixel font keeps 8 lines.
  capacity_ = glyph > 0 ? h / glyph : 0;
}

void uxTextBox::Add(const char* line) {
  if (!line || capacity_ <= 0) return;
  // When full, the oldest line, at the back, is dropped before the new one goes in front.
  if (static_cast<int>(lines_.size()) >= capacity_) lines_.pop_back();
  lines_.insert(lines_.begin(), line);
  repaint_ = true;
}

void uxTextBox::AddLine(char* line) { Add(line); }

void uxTextBox::AddLine(const char* format, ...) {
  if (!format) return;
  char line[64];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  Add(line);
}

void uxTextBox::Clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  lines_.clear();
  scroll_ = 0;
  repaint_ = true;
}

int uxTextBox::OnPaint() {
  if (!repaint_ || !dc_) return 0;
  const int w = rect_.width, h = rect_.height;
  dc_->BeginPaint(ux_text_box::Short(rect_.left), ux_text_box::Short(rect_.top), ux_text_box::Short(w), ux_text_box::Short(h));
  dc_->FillFrame(0, 0, ux_text_box::Short(w - 1), ux_text_box::Short(h - 1), background_);
  dc_->DrawFrame(0, 0, ux_text_box::Short(w - 1), ux_text_box::Short(h - 1), ux_text_box::kFrame);
  dc_->FontSelect(static_cast<uint16_t>(font_));
  dc_->SetForecolor(text_);
  dc_->SetBackcolor(background_);
  const int ch = dc_->getFontSize(FONT_SELECTED).height;
  // Line k sits k font heights above the bottom: with h 100 and height 12, the newest at 88, the
  // next at 76.
  for (std::size_t k = 1; k <= lines_.size(); ++k) {
    const int top = h - static_cast<int>(k) * ch;
    dc_->PutString(ux_text_box::kTextX, ux_text_box::Short(top), lines_[k - 1].c_str());
    // The first line whose top is above the box is still drawn, clipped, and ends the loop.
    if (top < 0) break;
  }
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}
