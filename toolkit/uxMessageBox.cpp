/*
 * Draws an overlay with a title bar and either one formatted text or a log of lines stacked upward
 * from the bottom edge. Colours are resolved once at construction, and show() places the box,
 * titles it and works out how many log lines fit. A non-empty text takes priority over the log at
 * paint time. Each paint records the exclusive region it took, so the destructor can give it back
 * while the box is still shown.
 */
#include "toolkit/uxMessageBox.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "toolkit/CTheme.h"
#include "toolkit/Flavour.h"
#include "toolkit/uxDC.h"

namespace {
namespace ux_message_box {

constexpr uxCOLOR kTitleBackground = 0x505050;
constexpr uxCOLOR kTitleText = 0x000000;
constexpr uxCOLOR kTitleTextBackground = 0xA40000;
constexpr int kTitleFont = 12;
constexpr int kLineFont = 9;
constexpr int kLineGap = 3;

uxCOLOR BoxColour(const char* role, const char* name, uxCOLOR fallback, bool cascade) {
  // Only the script flavour asks the theme for a colour; a null name is looked up as an empty one.
  if constexpr (ux::kScriptFlavour) return CTheme::ColorFromName(role, "MsgBox", name ? name : "", fallback, cascade);
  return fallback;
}

}  // namespace ux_message_box
}  // namespace

uxMessageBox::uxMessageBox(uxHost* manager, const char* name, int16_t w, int16_t h, uxCOLOR background,
                           uxCOLOR border, uxCOLOR text, int font)
    : uxBaseElement(manager, -1, 0, name),
      background_(ux_message_box::BoxColour("Bg", name, background, false)),
      textColour_(ux_message_box::BoxColour("Text", name, text, false)),
      border_(ux_message_box::BoxColour("Border", name, border, false)),
      titleBackground_(ux_message_box::BoxColour("TitleBg", name, ux_message_box::kTitleBackground, true)),
      titleText_(ux_message_box::BoxColour("TitleText", name, ux_message_box::kTitleText, true)),
      titleTextBackground_(ux_message_box::BoxColour("TitleTextBg", name, ux_message_box::kTitleTextBackground, true)),
      font_(font) {
  // The rectangle stays at the origin; the screen position lives in x_ and y_, which show() sets.
  rect_ = uxRECT(0, 0, w, h, w, h);
  enabled_ = false;
  repaint_ = false;
  if (dc_) dc_->resetExclusiveRegion();
}

uxMessageBox::~uxMessageBox() {
  if (enabled_ && dc_) dc_->giveBackExclusiveRegion(heldRegion_);
}

void uxMessageBox::show(uxPOINT pos, const char* title) {
  x_ = pos.x;
  y_ = pos.y;
  enabled_ = true;
  repaint_ = true;
  firstLine_ = 0;
  const int ch = dc_ ? dc_->getFontSize(font_).height : 0;
  // The title bar takes 40 rows and each line takes its font height plus the gap, so height 200
  // with a 12-row font gives 160 / 15 = 10 lines. With no drawing context the divisor is just the
  // gap, never zero.
  maxLines_ = std::max(0, (rect_.height - 40) / (ch + ux_message_box::kLineGap));
  setName(title);
}

void uxMessageBox::hide() {
  // After the first call, repeated calls do nothing, so the region is reset and the focus message
  // is sent only once.
  if (!enabled_) return;
  enabled_ = false;
  if (dc_) dc_->resetExclusiveRegion();
  tagUX_Message msg(UX_MSG_FOCUS, 0, 0);
  SendMessage(&msg);
}

void uxMessageBox::setText(const char* format, ...) {
  // A null format clears the text, which sends OnPaint back to drawing the log.
  if (!format) {
    text_.clear();
    return;
  }
  char text[64];
  va_list args;
  va_start(args, format);
  // Longer output is cut to 63 characters.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  text_ = text;
}

void uxMessageBox::AddLine(const char* format, ...) {
  char line[256] = "";
  if (format) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
  }
  // line is a non-const array, so this call picks the char* overload rather than recursing. A null
  // format adds an empty line.
  AddLine(line);
}

void uxMessageBox::AddLine(char* line) {
  // Lines added before show() (no limit yet) keep only the newest.
  while (!lines_.empty() && int(lines_.size()) >= maxLines_) lines_.pop_back();
  lines_.emplace_front(line ? line : "");
  repaint_ = true;
  OnPaint();
}

int uxMessageBox::OnPaint() {
  if (!enabled_ || !repaint_ || !dc_) return 1;
  const int w = rect_.width;
  const int h = rect_.height;
  dc_->FontSelect(static_cast<uint16_t>(font_));
  dc_->SetBackcolor(background_);
  dc_->SetForecolor(textColour_);
  dc_->BeginPaint(static_cast<int16_t>(x_), static_cast<int16_t>(y_), static_cast<int16_t>(w),
                  static_cast<int16_t>(h), EXCLUSIVE_REGION);
  heldRegion_ = dc_->ExclusiveRegion();
  dc_->FillFrame(0, 40, static_cast<int16_t>(w - 1), static_cast<int16_t>(h + 40), background_);
  dc_->FillFrame(0, 0, static_cast<int16_t>(w - 1), 40, titleBackground_);
  dc_->DrawFrame(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), border_);
  dc_->FontSelect(ux_message_box::kTitleFont);
  dc_->SetForecolor(titleText_);
  dc_->SetBackcolor(titleTextBackground_);
  int ch = dc_->getFontSize(FONT_SELECTED).height;
  dc_->PutString(10, static_cast<int16_t>(22 - ch / 2), name_.c_str());
  if (!text_.empty()) {
    if (h - ch > 0) dc_->PutString(5, static_cast<int16_t>((h - ch) / 2), text_.c_str());
    dc_->DrawFrame(0, 0, static_cast<int16_t>(w - 1), static_cast<int16_t>(h - 1), border_);
  } else {
    dc_->FontSelect(ux_message_box::kLineFont);
    dc_->SetForecolor(textColour_);
    dc_->SetBackcolor(background_);
    ch = dc_->getFontSize(FONT_SELECTED).height;
    int k = 1;
    for (std::size_t i = std::size_t(std::max(firstLine_, 0)); i < lines_.size(); ++i, ++k) {
      // Rows climb from the bottom with the newest lowest: with h 200 and a step of 15, the newest
      // line sits at y 185 and the next at 170.
      dc_->PutString(10, static_cast<int16_t>(h - k * (ch + ux_message_box::kLineGap)), lines_[i].c_str());
      if (k * (ch + ux_message_box::kLineGap) > h - 40) break;
    }
  }
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}
