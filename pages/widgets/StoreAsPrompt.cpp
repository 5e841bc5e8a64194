#include "pages/widgets/StoreAsPrompt.h"

#include "toolkit/uxKeyboardCtrl.h"
#include "toolkit/uxPanelCtrl.h"
#include "toolkit/uxSelectCtrl.h"

namespace {
namespace store_as_prompt {

constexpr char kDefaultName[] = "[default]";

}  // namespace store_as_prompt
}  // namespace

StoreAsPrompt::~StoreAsPrompt() { delete keyboard_; }

void StoreAsPrompt::Init(uxHost* host, uxPanelCtrl* page) {
  keyboard_ = new uxKeyboardCtrl(host, uxPOINT(0, 40), 800, 440, 0xC0C0C0, 0x202020);
  select_ = new uxSelectCtrl(host, 0, uxPOINT(10, 140), 120, 100, 0xFFFFFF, 0xFF0000, page, keyboard_);
  page->AddElement(select_);
}

void StoreAsPrompt::Open(const std::string& shown) {
  // A page marks a name whose load was refused (" <FILE DAMAGED>"): the mark is no part of the
  // name, and stored with it would make a file of its own.
  std::string name = shown;
  if (const std::size_t mark = name.find('<'); mark != std::string::npos && !name.empty() && name.back() == '>') {
    name.resize(mark);
    while (!name.empty() && name.back() == ' ') name.pop_back();
  }
  keyboard_->setText(name == store_as_prompt::kDefaultName || name.empty() ? "" : (name + "_").c_str());
  open_ = true;
  select_->SetActive(0, -1);
}

std::string StoreAsPrompt::Close() {
  if (!open_) return std::string();
  open_ = false;
  std::string text = keyboard_->getText();
  keyboard_->setText("");
  return text;
}
