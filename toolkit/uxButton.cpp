/*
 * Implements a touch button that paints into its rectangle through its drawing context and turns
 * touch events into button messages. Its colours come from theme lookups keyed on the button name
 * when the script flavour is built, and fall back to the values given otherwise. Setters only
 * store values and raise repaint_; OnPaint draws only while that flag is set and clears it
 * afterwards. OnMessage lets the base element see every message first. While focused, it toggles
 * checked_ or state_ according to mode_ and sends ON and OFF messages carrying userData_.
 */
#include "toolkit/uxButton.h"

#include "toolkit/CTheme.h"
#include "toolkit/Flavour.h"
#include "toolkit/uxDC.h"

namespace {
namespace ux_button {

uxCOLOR ButtonColour(const char* role, const char* name, uxCOLOR fallback, bool cascade) {
  // In the instrument flavour the theme is never consulted. A null name is looked up as an empty
  // one.
  if constexpr (ux::kScriptFlavour) return CTheme::ColorFromName(role, "Btn", name ? name : "", fallback, cascade);
  return fallback;
}

// The drawing context takes int16_t coordinates, so values outside that range wrap.
int16_t Short(int v) { return static_cast<int16_t>(v); }

}  // namespace ux_button
}  // namespace

// The first three colours theme the caller's values. The check-text, check-fill and select colours
// have fixed fallbacks and are looked up with cascade set.
uxButton::uxButton(uxHost* manager, const char* name, unsigned int id, uxPOINT pos, int16_t w, int16_t h,
                   uxCOLOR background, uxCOLOR bounding, uxCOLOR text, bool largeFont, int16_t align, int frameOffset)
    : uxBaseElement(manager, -1, id, name),
      background_(ux_button::ButtonColour("FgAcc", name, background, false)),
      bounding_(ux_button::ButtonColour("BorderAcc", name, bounding, false)),
      text_(ux_button::ButtonColour("Text", name, text, false)),
      checkText_(ux_button::ButtonColour("TextAcc", name, 0x303030, true)),
      check_(ux_button::ButtonColour("Fg", name, 0x0000D2, true)),
      select_(ux_button::ButtonColour("Border", name, 0xFF0000, true)),
      largeFont_(largeFont),
      frameOffset_(frameOffset),
      align_(align) {
  // Right and bottom lie one past the last pixel, so OnPaint draws out to w - 1 and h - 1.
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  repaint_ = true;
  enabled_ = true;
}

// The theme lookups use the name "Button".
uxButton::uxButton(uxHost* manager, unsigned int id, uxPOINT pos, int16_t w, int16_t h, uxCOLOR background,
                   uxCOLOR bounding, uxCOLOR text, bool largeFont, int16_t align, int frameOffset)
    : uxButton(manager, "Button", id, pos, w, h, background, bounding, text, largeFont, align, frameOffset) {}

// The small flag is shared by both captions and only takes effect with largeFont_. A null text
// leaves everything unchanged and asks for no repaint.
void uxButton::SetText(const char* text, bool first, bool small) {
  if (!text) return;
  (first ? caption_ : altCaption_) = text;
  smallFont_ = small;
  repaint_ = true;
}

// The text is copied at call time, so later changes behind ref are not shown until this is called
// again.
void uxButton::SetTextRef(char** ref) {
  if (!ref || !*ref) return;
  caption_ = *ref;
  repaint_ = true;
}

void uxButton::setButtonState(bool state) {
  state_ = state;
  repaint_ = true;
}

// The index order is background, bounding, check, text, select, and an index outside it is
// ignored. checkText_ cannot be reached this way.
void uxButton::SetColor(eButtonColorSelect which, uxCOLOR colour) {
  uxCOLOR* const fields[] = {&background_, &bounding_, &check_, &text_, &select_};
  if (which < 0 || which >= static_cast<int>(std::size(fields))) return;
  *fields[which] = colour;
  repaint_ = true;
}

uxCOLOR uxButton::GetColor(eButtonColorSelect which) const {
  const uxCOLOR fields[] = {background_, bounding_, check_, text_, select_};
  // An index outside the five colours reads as 0.
  return which >= 0 && which < static_cast<int>(std::size(fields)) ? fields[which] : 0;
}

// Returns 0 when nothing was drawn and 1 after a paint. An image, when set, replaces both fills.
int uxButton::OnPaint() {
  if (!enabled_ || !repaint_ || !dc_) return 0;
  const int w = rect_.width;
  const int h = rect_.height;
  // A grid toggle is never drawn lit; its state shows only through the caption and text colour.
  const bool grid = mode_ == BtnModeGridToggle;
  const bool lit = checked_ && !grid;
  dc_->BeginPaint(ux_button::Short(rect_.left), ux_button::Short(rect_.top), ux_button::Short(w), ux_button::Short(h));
  if (image_ != -1) {
    // An index the drawing context does not hold draws nothing rather than reading beyond its list.
    tImage img;
    if (dc_->getImageRef(image_, &img)) dc_->DrawImage(0, 0, &img);
  } else if (lit) {
    dc_->FillFrame(ux_button::Short(frameOffset_), 0, ux_button::Short(w - 1), ux_button::Short(h - 1), check_);
  } else {
    dc_->FillFrame(0, 0, ux_button::Short(w - 1), ux_button::Short(h - 1), background_);
  }
  dc_->DrawFrame(ux_button::Short(frameOffset_), 0, ux_button::Short(w - 1), ux_button::Short(h - 1), selected_ ? select_ : bounding_);

  // altCaption_ shows only while state_ is false and it is not empty.
  const std::string& text = (state_ || altCaption_.empty()) ? caption_ : altCaption_;
  // Fonts: 12 without large font, 8 for large plus small, 11 otherwise.
  dc_->FontSelect(!largeFont_ ? 12 : smallFont_ ? 8 : 11);
  if (lit) {
    dc_->SetBackcolor(check_);
    dc_->SetForecolor(text_);
  } else {
    dc_->SetBackcolor(background_);
    // For example, a checked toggle is drawn lit with text_, while an unchecked grid toggle with
    // state_ false uses checkText_.
    dc_->SetForecolor((checked_ || grid) && !state_ ? checkText_ : text_);
  }
  const tFontSize cell = dc_->getFontSize(FONT_SELECTED);
  const int n = static_cast<int>(text.size());
  // Vertical centring: h = 30 and a cell height of 16 give y = 15 - 8 = 7.
  const int y = h / 2 - cell.height / 2;
  int x = -1;
  switch (align_) {
    case 0: x = 3; break;
    // Centring: w = 100, five letters of width 8 give x = 50 - 20 = 30.
    case 1: x = w / 2 - (n * cell.width) / 2; break;
    // The paint area keeps its last column: a caption ending on it would wrap its last letter.
    case 2: x = w - n * cell.width - 1; break;
    // Any other align value leaves x at -1, so no caption is drawn.
    default: break;
  }
  if (x != -1) dc_->PutString(ux_button::Short(x), ux_button::Short(y), text.c_str());
  dc_->EndPaint();
  // Until a setter or touch raises the flag again, OnPaint returns 0.
  repaint_ = false;
  return 1;
}

int uxButton::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  // Non-touch messages, unfocused buttons and labels get the base element's result unchanged.
  if (msg->type != UX_MSG_TOUCH_EVENT || !focus_ || label_) return result;
  switch (msg->m_evt_type) {
    case TYPE_PRESS: {
      repaint_ = true;
      // One press per release: a second finger before the release is not a new press.
      if (pressed_ || !intersect(uxPOINT(msg->m_x, msg->m_y))) return 0;
      // Toggling happens before the ON message, so its receiver already sees the new value.
      if (mode_ == BtnModeToggle) checked_ = !checked_;
      if (mode_ == BtnModeGridToggle) state_ = !state_;
      pressed_ = true;
      tagUX_Message on(UX_MSG_ON_BUTTON, static_cast<int>(userData_), 0);
      return SendMessage(&on);
    }
    case TYPE_MOVE:
      repaint_ = true;
      return result;
    case TYPE_RELEASE: {
      // Neither the position nor pressed_ is checked here, so every release seen while focused
      // sends an OFF message.
      pressed_ = false;
      tagUX_Message off(UX_MSG_OFF_BUTTON, static_cast<int>(userData_), 0);
      return SendMessage(&off);
    }
    default:
      return result;
  }
}
