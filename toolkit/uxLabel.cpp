/*
 * Draws a framed text field. In caption mode it draws a rounded frame instead, with a caption on
 * the frame's top edge and an optional unit after the value. In the script flavour the theme may
 * replace the colours given to the constructors, looked up under the label's name. setText marks a
 * repaint, but setLabelText does not, so its caption appears only at the next repaint. OnPaint
 * draws only while repaint_ is set.
 */
#include "toolkit/uxLabel.h"

#include "toolkit/CTheme.h"
#include "toolkit/uxDC.h"

namespace {
namespace ux_label {

// Outside the script flavour the given colour is used unchanged.
uxCOLOR LabelColour(const char* role, const std::string& name, uxCOLOR fallback, bool cascade) {
  if constexpr (ux::kScriptFlavour) return CTheme::ColorFromName(role, "Lbl", name, fallback, cascade);
  return fallback;
}

int16_t Short(int v) { return static_cast<int16_t>(v); }

constexpr int kCaptionFont = 9;
constexpr int kCaptionInset = 6;
constexpr int kCaptionRadius = 8;

}  // namespace ux_label
}  // namespace

uxLabel::uxLabel(uxHost* manager, const char* name, uxPOINT pos, int16_t w, int16_t h, uxCOLOR background,
                 uxCOLOR frame, uxCOLOR text, int font, int)
    : uxBaseElement(manager, -1, 0, name),
      background_(ux_label::LabelColour("Bg", name_, background, false)),
      textColour_(ux_label::LabelColour("Text", name_, text, false)),
      frame_(ux_label::LabelColour("BorderAcc", name_, frame, false)),
      disabledFrame_(ux_label::LabelColour("BorderDisabled", name_, 0x404040, true)),
      font_(font) {
  // Width and height are w and h themselves, so right and bottom lie one pixel past the last
  // column and row.
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  repaint_ = true;
  enabled_ = true;
}

#if SYNTH_TOOLKIT_SCRIPT
uxLabel::uxLabel(uxHost* manager, const char* name, uxPOINT pos, int16_t w, int16_t h, uxCOLOR background,
                 uxCOLOR frame, uxCOLOR text, int font)
    : uxLabel(manager, name, pos, w, h, background, frame, text, font, 0) {}
#endif

uxLabel::uxLabel(uxHost* manager, uxPOINT pos, int16_t w, int16_t h, uxCOLOR background, uxCOLOR frame,
                 uxCOLOR text, int font)
    : uxLabel(manager, "Label", pos, w, h, background, frame, text, ux::kScriptFlavour ? 7 : font, 0) {}

void uxLabel::setText(const char* text) {
  // A null text keeps the old text and marks no repaint.
  if (!text) return;
  text_ = text;
  repaint_ = true;
}

void uxLabel::setText(const char* text, uxCOLOR textColour, uxCOLOR background) {
  textColour_ = textColour;
  background_ = background;
  // Here a null text keeps the old text, but the colours still change and a repaint is marked.
  if (text) text_ = text;
  repaint_ = true;
}

void uxLabel::setLabelText(const char* caption, const char* unit, uxCOLOR unitColour) {
  captionMode_ = true;
  inset_ = ux_label::kCaptionInset;
  // Before the label has a DC, the select colour falls back to 0.
  const uxCOLOR select = dc_ ? dc_->getSelectColor() : 0;
  checkedFrame_ = ux_label::LabelColour("Border", name_, select, false);
  unitColour_ = unitColour;
  caption_ = caption ? caption : "";
  unit_ = unit ? unit : "";
}

int uxLabel::OnPaint() {
  if (!repaint_ || !dc_) return 0;
  const int w = rect_.width;
  const int h = rect_.height;
  dc_->FontSelect(static_cast<uint16_t>(font_));
  dc_->SetBackcolor(background_);
  dc_->BeginPaint(ux_label::Short(rect_.left), ux_label::Short(rect_.top), ux_label::Short(w), ux_label::Short(h));
  // A disabled label opens and closes the paint without drawing anything, yet still returns 1 and
  // clears repaint_.
  if (!enabled_) {
    dc_->EndPaint();
    repaint_ = false;
    return 1;
  }
  dc_->FillFrame(0, 0, ux_label::Short(w - 1), ux_label::Short(h - 1), background_);
  const tFontSize small = dc_->getFontSize(ux_label::kCaptionFont);
  if (captionMode_) {
    const int i = inset_;
    dc_->SetForecolor(textColour_);
    dc_->FontSelect(ux_label::kCaptionFont);
    // Right and bottom at w - 2i and h - 2i, as the value labels draw theirs.
    dc_->DrawRoundFrame(ux_label::Short(i), ux_label::Short(i), ux_label::Short(w - 2 * i), ux_label::Short(h - 2 * i), ux_label::kCaptionRadius,
                        checked_ ? checkedFrame_ : frame_);
    // The caption is centred on its small-font width and straddles the frame's top edge: with i =
    // 6 and a 10-pixel-high small font, it starts at y 2.
    dc_->PutString(ux_label::Short(w / 2 - int(caption_.size()) * small.width / 2), ux_label::Short(i + 1 - small.height / 2),
                   caption_.c_str());
  }
  dc_->SetForecolor(textColour_);
  dc_->FontSelect(static_cast<uint16_t>(font_));
  const tFontSize cell = dc_->getFontSize(FONT_SELECTED);
  if (grayed_) {
    dc_->PutString(ux_label::Short(w / 2 - cell.width / 2), ux_label::Short(h / 2 - cell.height / 2), "-");
  } else {
    const int n = static_cast<int>(text_.size());
    const int u = static_cast<int>(unit_.size());
    // Text and unit are centred as one run: w = 100, three 10-pixel cells and a two-letter unit 6
    // pixels wide give x = 50 - (12 + 30) / 2 = 29, and the unit starts at 50 + 15 = 65.
    dc_->PutString(ux_label::Short(w / 2 - (u * small.width + n * cell.width) / 2), ux_label::Short(h / 2 - cell.height / 2),
                   text_.c_str());
    // The plain frame is drawn after the text, only outside caption mode, so a grayed label gets
    // none.
    if (!captionMode_) dc_->DrawFrame(0, 0, ux_label::Short(w - 1), ux_label::Short(h - 1), frame_);
    if (!unit_.empty()) {
      dc_->SetForecolor(unitColour_);
      dc_->FontSelect(ux_label::kCaptionFont);
      // The unit's lower edge meets the text's.
      dc_->PutString(ux_label::Short(w / 2 + (n * cell.width) / 2), ux_label::Short(cell.height - 2 - small.height - cell.height / 2 + h / 2),
                     unit_.c_str());
    }
  }
  dc_->EndPaint();
  repaint_ = false;
  return 1;
}

int uxLabel::OnMessage(tagUX_Message* msg) {
  const int result = uxBaseElement::OnMessage(msg);
  // After the base has handled the message, any touch move marks the label for repaint.
  if (msg->type == UX_MSG_TOUCH_EVENT && msg->m_evt_type == TYPE_MOVE) repaint_ = true;
  return result;
}
