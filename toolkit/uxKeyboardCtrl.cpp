/*
 * Builds a keyboard panel from a display label and buttons whose ids are key codes: character keys
 * laid out from the row table, plus backspace and OK. While the keyboard has focus, OnMessage
 * passes UX_MSG_ON_BUTTON codes to Type, which edits edit_ and mirrors it on the display. OK
 * copies the display into result_ and closes the panel. OnPaint unchecks all keys on a fixed count
 * of paints, so a pressed key shows lit only briefly.
 */
#include "toolkit/uxKeyboardCtrl.h"

#include <algorithm>
#include <iterator>
#include <mutex>
#include <vector>

#include "toolkit/uxButton.h"
#include "toolkit/uxLabel.h"

namespace {
namespace ux_keyboard_ctrl {

// The key texts by key code.
constexpr const char* kKeyText[uxKeyboardCtrl::kKeys] = {
    "1", "2", "3", "4", "5", "6", "7", "8", "9", "0",
    "Q", "W", "E", "R", "T", "Z", "U", "I", "O", "P",
    "A", "S", "D", "F", "G", "H", "I", "J", "K", "L",
    "Y", "X", "C", "V", "B", "N", "M", "_",
};

struct KeyRow {
  int y;
  int firstX;
  int firstCode;
  int count;
};

// Each row starts 15 pixels further right than the one above, and codes run on across rows, so row
// 2 begins at code 10. Pitch 76 with width 68 leaves an 8-pixel gap, so row 1 spans x 10 to 762.
constexpr KeyRow kRows[] = {
    {180, 10, 0, 10},
    {250, 25, 10, 10},
    {320, 40, 20, 10},
    {390, 55, 30, 8},
};

constexpr int kKeyWidth = 68;
constexpr int kKeyHeight = 50;
constexpr int kKeyPitch = 76;
constexpr int kWideKeyWidth = 136;
constexpr uxCOLOR kKeyBackground = 0x202020;
constexpr uxCOLOR kKeyTextColour = 0xFFFFFF;

}  // namespace ux_keyboard_ctrl
}  // namespace

uxKeyboardCtrl::uxKeyboardCtrl(uxHost* manager, uxPOINT pos, int16_t w, int16_t h, uxCOLOR keyFrame, uxCOLOR panel)
    : uxPanelCtrl(manager, 0xFFFFFFFFu, "KBD", pos, w, h, panel, OPTION_FLAG_CAPTION | OPTION_FLAG_CLOSE) {
  display_ = new uxLabel(manager, uxPOINT(10, 100), 500, 50, 0x404040, 0xC0C0C0, 0x008080, 7);
  display_->setText("");
  AddElement(display_);
  auto key = [&](int code, int x, int y, int width, const char* text) {
    auto* b = new uxButton(manager, static_cast<unsigned>(code), uxPOINT(x, y), static_cast<int16_t>(width),
                           ux_keyboard_ctrl::kKeyHeight, ux_keyboard_ctrl::kKeyBackground, keyFrame, ux_keyboard_ctrl::kKeyTextColour, false, 1, 5);
    b->SetText(text, true, false);
    AddElement(b);
    return b;
  };
  for (const ux_keyboard_ctrl::KeyRow& row : ux_keyboard_ctrl::kRows)
    for (int i = 0; i < row.count; ++i)
      keys_[row.firstCode + i] =
          key(row.firstCode + i, row.firstX + i * ux_keyboard_ctrl::kKeyPitch, row.y, ux_keyboard_ctrl::kKeyWidth, ux_keyboard_ctrl::kKeyText[row.firstCode + i]);
  // Backspace and OK take codes 64 and 65, outside the 0 to 37 range of the character keys, which
  // is how Type tells them apart.
  backspace_ = key(kBackspace, 650, 100, ux_keyboard_ctrl::kWideKeyWidth, "<<");
  ok_ = key(kOk, 680, 390, ux_keyboard_ctrl::kWideKeyWidth, "OK");
  repaint_ = true;
}

void uxKeyboardCtrl::Clear() {
  const auto added = [this](uxBaseElement* e) {
    return e != display_ && e != backspace_ && e != ok_ && std::find(std::begin(keys_), std::end(keys_), e) == std::end(keys_);
  };
  // The elements to drop are collected and removed under the lock, and disposed only after the
  // lock is released.
  std::vector<uxBaseElement*> gone;
  {
    std::lock_guard<std::recursive_mutex> hold(elementLock_);
    std::copy_if(elements_.begin(), elements_.end(), std::back_inserter(gone), added);
    std::erase_if(elements_, added);
  }
  for (uxBaseElement* e : gone) Dispose(e);
}

void uxKeyboardCtrl::setText(const char* text) {
  edit_ = text ? text : "";
  display_->setText(edit_.c_str());
}

void uxKeyboardCtrl::Type(unsigned code) {
  if (code == kBackspace) {
    if (!edit_.empty()) edit_.pop_back();
  } else if (code == kOk) {
    // The display still holds edit_ here, so result_ receives the typed text; the last line of
    // Type then puts edit_ back on the display.
    result_ = display_->getText();
    display_->setText("");
    Close(true);
  } else if (code < kKeys) {
    edit_ += ux_keyboard_ctrl::kKeyText[code];
  }
  // The edit text stays for the next opening, after OK too.
  display_->setText(edit_.c_str());
}

int uxKeyboardCtrl::OnMessage(tagUX_Message* msg) {
  // A disabled keyboard returns 0 without letting the base panel handle the message.
  if (!enabled_) return 0;
  const int result = uxPanelCtrl::OnMessage(msg);
  if (!focus_) return result;
  switch (msg->type) {
    case UX_MSG_FOCUS:
      // A focus message with param 1 clears the last result and blocks typing until the next touch
      // release.
      if (msg->param == 1) {
        result_.clear();
        blocked_ = true;
      }
      break;
    case UX_MSG_TOUCH_EVENT:
      if (msg->m_evt_type == TYPE_RELEASE) blocked_ = false;
      break;
    case UX_MSG_ON_BUTTON:
      if (!blocked_) Type(msg->param);
      break;
    case UX_MSG_TAB_SELECT:
      Close(true);
      break;
    default:
      break;
  }
  return result;
}

int uxKeyboardCtrl::OnPaint() {
  if (!enabled_) return 0;
  // A pressed key stays lit for a while, then every key goes dark together.
  if (--flash_ <= 1) {
    flash_ = 20;
    for (uxButton* k : keys_) k->SetChecked(false, true);
    backspace_->SetChecked(false, true);
    ok_->SetChecked(false, true);
  }
  return uxPanelCtrl::OnPaint();
}
