/*
 * Keeps a vector of items and the index current_. OnPaint draws a 30-pixel-high box with the
 * current item's icon and text, then lets that item's element paint. Increment and decrement keys
 * move the index while the list has focus, send UX_MSG_LIST_SELECT with the new item's userdata,
 * and give the item's element a focus message. Other messages go to the current element first,
 * then to the base.
 */
#include "toolkit/uxLISTCtrl.h"

#if SYNTH_TOOLKIT_SCRIPT
namespace {
namespace ux_list_ctrl {

int16_t Short(int v) { return static_cast<int16_t>(v); }

constexpr int kFont = 12;

}  // namespace ux_list_ctrl
}  // namespace

uxLISTCtrl::uxLISTCtrl(uxHost* manager, unsigned int id, int16_t x, int16_t y, int16_t w, uxCOLOR background,
                       uxCOLOR frame)
    : uxBaseElement(manager, -1, id, "ListCTRL"), frame_(frame), background_(background), x_(x), y_(y), width_(w) {
  repaint_ = true;
}

int uxLISTCtrl::AddItem(int userdata, const char* text, tImage* icon, uxBaseElement* element) {
  tListItem item;
  item.item_text = text ? text : "";
  item.pIcon = icon;
  item.userdata = userdata;
  item.pElemt = element;
  items_.push_back(std::move(item));
  repaint_ = true;
  return static_cast<int>(items_.size()) - 1;
}

// An empty list has no current item: it shows its frame and hands messages to nobody.
tListItem* uxLISTCtrl::Current() {
  return current_ >= 0 && current_ < static_cast<int>(items_.size()) ? &items_[std::size_t(current_)] : nullptr;
}

int uxLISTCtrl::OnPaint() {
  tListItem* item = Current();
  if (repaint_ && dc_) {
    dc_->BeginPaint(ux_list_ctrl::Short(x_), ux_list_ctrl::Short(y_), width_, height_);
    dc_->FillFrame(0, 0, width_, height_, background_);
    dc_->DrawFrame(0, 0, ux_list_ctrl::Short(width_ - 1), ux_list_ctrl::Short(height_ - 1), frame_);
    dc_->FontSelect(ux_list_ctrl::kFont);
    dc_->SetForecolor(frame_);
    dc_->SetBackcolor(background_);
    if (item) {
      // An item without an icon puts its text where a zero-wide icon would end.
      const int iconW = item->pIcon ? item->pIcon->width : 0;
      if (item->pIcon) dc_->DrawImage(1, 1, item->pIcon);
      // A 24-pixel icon puts the separator at x 25 and the text at x 30; without an icon they fall
      // at x 1 and x 6.
      dc_->PutString(ux_list_ctrl::Short(iconW + 6), 3, item->item_text.c_str());
      dc_->DrawLine(ux_list_ctrl::Short(iconW + 1), 0, ux_list_ctrl::Short(iconW + 1), ux_list_ctrl::Short(height_ - 1), frame_);
    }
    dc_->EndPaint();
    repaint_ = false;
  }
  // The current item's element paints on every call, whether or not the list itself repainted.
  if (item && item->pElemt) item->pElemt->OnPaint();
  return 1;
}

int uxLISTCtrl::OnMessage(tagUX_Message* msg) {
  if (msg->type == UX_MSG_KEY && focus_) {
    const int last = static_cast<int>(items_.size()) - 1;
    int next = current_;
    // At either end the index stays and nothing is sent; in an empty list last is -1 and current_
    // is 0, so neither key moves it.
    if (msg->param == UX_PARAM_INC && current_ < last) ++next;
    if (msg->param == UX_PARAM_DEC && current_ > 0) --next;
    if (next != current_) {
      current_ = next;
      tagUX_Message select(UX_MSG_LIST_SELECT, items_[std::size_t(current_)].userdata, 0);
      SendMessage(&select);
      // Looked up again: the select's receiver may have added items (moving the list) or
      // changed the item.
      if (tListItem* item = Current(); item && item->pElemt) {
        tagUX_Message focus(UX_MSG_FOCUS, 0, 0);
        item->pElemt->OnMessage(&focus);
      }
      repaint_ = true;
    }
    // A key taken while focused reaches neither the item's element nor the base.
    return 0;
  }
  if (tListItem* item = Current(); item && item->pElemt) item->pElemt->OnMessage(msg);
  return uxBaseElement::OnMessage(msg);
}
#endif
