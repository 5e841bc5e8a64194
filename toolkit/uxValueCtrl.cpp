/*
 * Draws a framed caption followed by a value in one of five forms: a choice's text, a formatted
 * integer, a bar, plain text or a scaled float. The constructor copies caption and format into
 * fixed buffers, replaces a format that does not suit the kind and sets the range. SetValue,
 * SetEnumValue, SetMinMax and SetTextValue store what OnPaint later draws. Each setter raises
 * repaint_, which OnPaint clears once it has drawn.
 */
#include "toolkit/uxValueCtrl.h"

#if SYNTH_TOOLKIT_SCRIPT
#include <cstdio>
#include <cstring>

#include "platform/ArmConvert.h"
#include "toolkit/uxDC.h"

namespace {
namespace ux_value_ctrl {

int16_t Short(int v) { return static_cast<int16_t>(v); }

constexpr int kFont = 7;
constexpr int kCharWidth = 7;
// Values show at most this many characters.
constexpr std::size_t kValueChars = 15;

void Copy(char* to, std::size_t size, const char* from) {
  // Truncates to size - 1 characters and always terminates; a null source becomes an empty string.
  std::snprintf(to, size, "%s", from ? from : "");
}

// A script's format must hold exactly one conversion, of the kind the value is: an "%s" or a
// "%*d" given an int would read arguments that are not there.
bool FormatFits(const char* f, bool floating) {
  int conversions = 0;
  for (const char* p = f; *p; ++p) {
    if (*p != '%') continue;
    // Steps past the '%'; a second '%' is a literal and counts as no conversion.
    ++p;
    if (*p == '%') continue;
    while (*p && std::strchr("-+ #0", *p)) ++p;
    while (*p >= '0' && *p <= '9') ++p;
    if (*p == '.') {
      ++p;
      while (*p >= '0' && *p <= '9') ++p;
    }
    // A '*' width, a length modifier or a wrong letter fails here, e.g. "%*d" or "%ld"; "%5.1f"
    // for a float passes.
    if (!*p || !std::strchr(floating ? "fFeEgGaA" : "dioxXuc", *p)) return false;
    ++conversions;
  }
  return conversions == 1;
}

}  // namespace ux_value_ctrl
}  // namespace

uxValueCtrl::uxValueCtrl(uxHost* manager, int id, unsigned int data, const char* caption, uxPOINT pos, int16_t w,
                         int16_t h, CtrlType kind, uxCOLOR label, uxCOLOR value, uxCOLOR background,
                         const char* format)
    : uxBaseElement(manager, id, data, ""), label_(label), valueColour_(value), background_(background), kind_(kind) {
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  repaint_ = true;
  enabled_ = true;
  ux_value_ctrl::Copy(caption_, sizeof caption_, caption);
  ux_value_ctrl::Copy(format_, sizeof format_, format);
  // Length and bar width come from the caller's format, before any replacement: "%3d" gives a
  // 21-pixel bar.
  formatLen_ = static_cast<int>(std::strlen(format_));
  barWidth_ = ux_value_ctrl::kCharWidth * formatLen_;
  if (kind_ == uxValueCtrl_val && !ux_value_ctrl::FormatFits(format_, false)) ux_value_ctrl::Copy(format_, sizeof format_, "%d");
  if (kind_ == uxValueCtrl_val_float && !ux_value_ctrl::FormatFits(format_, true)) ux_value_ctrl::Copy(format_, sizeof format_, "%.2f");
  // The inverted range lets the first SetEnumValue set both bounds: values 2 then 5 give min 2,
  // max 5.
  if (kind_ == uxValueCtrl_enumerator) {
    min_ = 100.0f;
    max_ = 0.0f;
  } else if (kind_ != uxValueCtrl_text) {
    SetMinMax(0.0f, 100.0f);
  }
}

int uxValueCtrl::SetValue(int v) {
  repaint_ = true;
  const float f = static_cast<float>(v);
  // A rejected value still requests a repaint; out-of-range or unchanged values return 0.
  if (f > max_ || f < min_ || v == value_) return 0;
  value_ = v;
  return 1;
}

void uxValueCtrl::SetMinMax(float min, float max) {
  min_ = min;
  max_ = max;
  // No range, no bar: the frame alone shows.
  barScale_ = max != min ? static_cast<float>(barWidth_) / (max - min) : 0.0f;
}

void uxValueCtrl::SetEnumValue(unsigned char val, const char* text) {
  // Past MAX_ENUMS the entry is dropped, but its value still widens the range.
  if (count_ < MAX_ENUMS) {
    enums_[count_].val = val;
    ux_value_ctrl::Copy(enums_[count_].text, sizeof enums_[count_].text, text);
    ++count_;
  }
  const float f = val;
  if (f < min_) min_ = f;
  if (f > max_) max_ = f;
}

void uxValueCtrl::SetTextValue(char* text) {
  ux_value_ctrl::Copy(text_, sizeof text_, text);
  // The paint looks at the element's own flag; the other one is what callers may test.
  repaint_ = true;
  repaintCtrls_ = true;
}

int uxValueCtrl::GetMaxValue() {
  switch (kind_) {
    case uxValueCtrl_enumerator:
      // The enumerator's maximum is its last index, not its largest stored value.
      return count_ > 0 ? count_ - 1 : 0;
    case uxValueCtrl_val:
    case uxValueCtrl_bar:
      return arm::ToInt32(max_);
    default:
      return 0;
  }
}

int uxValueCtrl::GetMinValue() {
  return kind_ == uxValueCtrl_val || kind_ == uxValueCtrl_bar ? arm::ToInt32(min_) : 0;
}

int uxValueCtrl::OnPaint() {
  if (!enabled_ || !repaint_ || !dc_) return 0;
  const int w = rect_.width;
  const int h = rect_.height;
  const int n = static_cast<int>(std::strlen(caption_));
  // The value starts one character after the caption: caption "Vol" puts it at x 28.
  const int vx = (n + 1) * ux_value_ctrl::kCharWidth;
  dc_->BeginPaint(ux_value_ctrl::Short(rect_.left), ux_value_ctrl::Short(rect_.top), ux_value_ctrl::Short(w), ux_value_ctrl::Short(h));
  dc_->FontSelect(ux_value_ctrl::kFont);
  dc_->FillFrame(0, 0, ux_value_ctrl::Short(w - 1), ux_value_ctrl::Short(h - 1), background_);
  // Inverse swaps the roles: the label colour fills the box and the caption is drawn in the
  // background colour.
  if (inverse_) {
    dc_->FillFrame(0, 0, ux_value_ctrl::Short(w - 1), ux_value_ctrl::Short(h - 1), label_);
    dc_->DrawFrame(0, 0, ux_value_ctrl::Short(w - 1), ux_value_ctrl::Short(h - 1), background_);
    dc_->SetForecolor(background_);
    dc_->SetBackcolor(label_);
  } else {
    dc_->DrawFrame(0, 0, ux_value_ctrl::Short(w - 1), ux_value_ctrl::Short(h - 1), label_);
    dc_->SetForecolor(label_);
    dc_->SetBackcolor(background_);
  }
  dc_->PutString(2, 5, caption_);
  dc_->SetBackcolor(background_);
  dc_->SetForecolor(valueColour_);
  char out[ux_value_ctrl::kValueChars + 1];
  switch (kind_) {
    case uxValueCtrl_enumerator:
      for (int i = 0; i < count_; ++i) {
        // The first entry whose value equals value_ is drawn; with none matching, no value text
        // appears.
        if (enums_[i].val != value_) continue;
        const int len = static_cast<int>(std::strlen(enums_[i].text));
        dc_->FillFrame(ux_value_ctrl::Short(vx), 3, ux_value_ctrl::Short(ux_value_ctrl::kCharWidth * (len + n + 1)), 16, background_);
        dc_->PutString(ux_value_ctrl::Short(vx), 5, enums_[i].text);
        break;
      }
      break;
    case uxValueCtrl_val:
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
      // The 16-byte buffer cuts the result at kValueChars characters; the format was checked in
      // the constructor to take exactly one int.
      std::snprintf(out, sizeof out, format_, value_);
      dc_->PutString(ux_value_ctrl::Short(vx), 5, out);
      break;
    case uxValueCtrl_bar:
      // The filled part is value times barScale wide, so value 50 on a 0 to 100 range fills about
      // half the outline.
      if (barScale_ != 0.0f)
        dc_->FillFrame(ux_value_ctrl::Short(vx), 3, ux_value_ctrl::Short(vx + arm::ToInt32(static_cast<float>(value_) * barScale_)), 16,
                       valueColour_);
      dc_->DrawFrame(ux_value_ctrl::Short(vx), 3, ux_value_ctrl::Short(vx + barWidth_), 16, valueColour_);
      break;
    case uxValueCtrl_text:
      dc_->PutString(ux_value_ctrl::Short(vx), 5, text_);
      break;
    case uxValueCtrl_val_float: {
      // A formula, when set, replaces the plain multiply by scale_.
      const float f = formula_ ? formula_(value_) : static_cast<float>(value_) * scale_;
      std::snprintf(out, sizeof out, format_, static_cast<double>(f));
#pragma GCC diagnostic pop
      dc_->PutString(ux_value_ctrl::Short(vx), 5, out);
      break;
    }
  }
  // The selection frame is drawn last so no value fill covers it.
  if (selected_) dc_->DrawFrame(0, 0, ux_value_ctrl::Short(w - 1), ux_value_ctrl::Short(h - 1), label_);
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}

int uxValueCtrl::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  // A finger moving over the focused control redraws it; the base class result is passed on
  // unchanged.
  if (focus_ && msg->type == UX_MSG_TOUCH_EVENT && msg->m_evt_type == TYPE_MOVE) repaint_ = true;
  return result;
}
#endif
