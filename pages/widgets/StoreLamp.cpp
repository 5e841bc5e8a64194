/*
 * Lights and darkens the browsing pages' store buttons, and shows store messages in the message
 * popup. Light sets a tick count that Tick spends one call at a time while SAVE or SAVE AS is lit.
 * Fail zeroes that count. ShowMessage cuts the name to 24 UTF-8 characters before it shows it.
 */
#include "pages/widgets/StoreLamp.h"

#include <algorithm>

#include "app/PageServices.h"
#include "toolkit/uxButton.h"
#include "toolkit/uxPopupMsg.h"

void StoreLamp::Tick(uxButton* save, uxButton* saveAs, std::initializer_list<uxButton*> others) {
  // While neither button is lit the count is not spent. After Light(3), three lit ticks each take
  // one off, and the fourth darkens the whole row.
  if (!save->isChecked() && !saveAs->isChecked()) return;
  if (ticks_ > 0) {
    --ticks_;
    return;
  }
  save->SetChecked(false);
  saveAs->SetChecked(false);
  for (uxButton* b : others) b->SetChecked(false);
}

namespace {
namespace store_lamp {

// Characters of the name the message popup's line holds.
constexpr std::size_t kShownCharacters = 24;

// Any byte outside 10xxxxxx starts a UTF-8 character, so counting these counts characters and not
// bytes.
bool StartsCharacter(char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }

// The name cut to the popup's line, between two UTF-8 characters, with ".." where it was cut.
std::string Shown(const std::string& name) {
  // A 30-character name keeps 22 characters and gets "..", so the line shows 24. The loop stops at
  // the first byte of the 23rd character, so no character is split.
  if (std::count_if(name.begin(), name.end(), StartsCharacter) <= static_cast<long>(kShownCharacters)) return name;
  std::size_t characters = 0;
  std::size_t end = 0;
  for (; end < name.size(); ++end)
    if (StartsCharacter(name[end]) && ++characters > kShownCharacters - 2) break;
  return name.substr(0, end) + "..";
}

}  // namespace store_lamp
}  // namespace

void StoreLamp::Fail(PageServices* services, uxButton* pressed, const std::string& name) {
  // With the count at zero, the next Tick darkens any button still lit.
  ticks_ = 0;
  if (pressed != nullptr) pressed->SetChecked(false);
  ShowMessage(services, "STORE FAILED", name, "nothing was written");
}

void StoreLamp::ShowMessage(PageServices* services, const char* title, const std::string& name, const char* footer) {
  uxPopupMsg* popup = services->PopupMessage();
  // Without a popup nothing is shown and the popup timer is left as it was.
  if (popup == nullptr) return;
  popup->Message(title, store_lamp::Shown(name).c_str(), footer);
  popup->show();
  services->PopupTimer(popupMsg).store(kMessageTicks);
}
