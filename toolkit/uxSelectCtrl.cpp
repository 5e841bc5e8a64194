/*
 * Opens and closes a module panel from a framed area of a page. A press inside the enabled area,
 * or an activate message naming this selector's userData, runs SetActive, which moves focus to the
 * module and sends a lock out. Focus messages with param 4 then disable the selector, and param 3
 * closes it again. While checked, it forwards messages to the module and paints the module before
 * anything of its own.
 */
#include "toolkit/uxSelectCtrl.h"

#include "toolkit/uxDC.h"
#include "toolkit/uxNotice.h"
#include "toolkit/uxPanelCtrl.h"

namespace {
namespace ux_select_ctrl {

// Param values used in this file: 1 enters a panel, 2 leaves one, 4 locks the selectors and 3
// closes the module.
tagUX_Message Focus(int param, int flag, int arg) {
  tagUX_Message msg(UX_MSG_FOCUS, param, flag);
  msg.arg = static_cast<uint32_t>(arg);
  return msg;
}

}  // namespace ux_select_ctrl
}  // namespace

uxSelectCtrl::uxSelectCtrl(uxHost* manager, uint32_t id, uxPOINT pos, int16_t w, int16_t h, uxCOLOR active,
                           uxCOLOR frame, uxPanelCtrl* focusPanel, uxPanelCtrl* modulePanel)
    : uxBaseElement(manager, -1, id, "SelectCtrl"),
      frame_(frame),
      active_(active),
      module_(modulePanel),
      focusPanel_(focusPanel) {
  rect_ = uxRECT(pos.x, pos.y, pos.x + w, pos.y + h, w, h);
  repaint_ = true;
  enabled_ = true;
  if (module_) module_->SetEnabled(false);
}

uxSelectCtrl::uxSelectCtrl(uxHost* manager, uint32_t id, uxPOINT pos, int16_t w, int16_t h, uxCOLOR active,
                           uxPanelCtrl* focusPanel, uxPanelCtrl* modulePanel)
    : uxSelectCtrl(manager, id, pos, w, h, active, active, focusPanel, modulePanel) {}

void uxSelectCtrl::SetActive(int flag, int arg) {
  if (!module_) return;
  // A page may have no panel to take the focus from.
  if (focusPanel_) {
    tagUX_Message leave = ux_select_ctrl::Focus(2, 0, arg);
    focusPanel_->OnMessage(&leave);
  }
  // Checked first: checked_ is what makes OnMessage forward to the module and OnPaint paint it.
  SetChecked(true, true);
  module_->SetEnabled(true);
  tagUX_Message enter = ux_select_ctrl::Focus(1, flag, arg);
  module_->OnMessage(&enter);
  tagUX_Message lock = ux_select_ctrl::Focus(4, flag, arg);
  SendMessage(&lock);
}

void uxSelectCtrl::ForgetPanel(const uxBaseElement* panel) {
  if (module_ == panel) module_ = nullptr;
  if (focusPanel_ == panel) focusPanel_ = nullptr;
}

bool uxSelectCtrl::CoversTouch(uxPOINT p) const {
  return checked_ && module_ != nullptr && module_->isEnabled() && module_->intersect(p);
}

int uxSelectCtrl::OnMessage(tagUX_Message* msg) {
  if (module_) {
    // Such notices reach the module even while it is closed, and its result is returned without
    // the base handler or the cases below.
    if (ux_notice::ReachesHidden(msg->type))
      return module_->OnMessage(msg);
    if (checked_) module_->OnMessage(msg);
  }
  const int result = uxBaseElement::OnMessage(msg);
  switch (msg->type) {
    case UX_MSG_FOCUS:
      if (msg->param == 4) {
        SetEnabled(false);
      } else if (msg->param == 3) {
        SetChecked(false, true);
        SetEnabled(true);
        if (module_) module_->SetEnabled(false);
      }
      break;
    case UX_MSG_ACTIVATE_MODUL:
      // Any selector whose userData does not match closes, so among selectors with distinct
      // userData only the named one stays open.
      if (msg->param == userData_) {
        SetActive(static_cast<int>(msg->flag), static_cast<int>(msg->arg));
      } else {
        SetChecked(false, true);
        if (module_) module_->SetEnabled(false);
      }
      break;
    case UX_MSG_TOUCH_EVENT:
      // Only a press, and only while enabled: the param-4 lock turns enabled_ off.
      if (msg->m_evt_type == TYPE_PRESS && enabled_ && module_ && intersect(uxPOINT(msg->m_x, msg->m_y)))
        SetActive(0, -1);
      break;
    default:
      break;
  }
  return result;
}

int uxSelectCtrl::OnPaint() {
  if (checked_ && module_) module_->OnPaint();
  if (repaint_ && dc_) {
    dc_->BeginPaint(static_cast<int16_t>(rect_.left), static_cast<int16_t>(rect_.top),
                    static_cast<int16_t>(rect_.width), static_cast<int16_t>(rect_.height));
    // Inset 2 on a 100-wide selector gives a 96-wide frame at offset 2; its colour is active_
    // while checked and frame_ otherwise.
    if (drawFrame_)
      dc_->DrawRoundFrame(static_cast<int16_t>(inset_), static_cast<int16_t>(inset_),
                          static_cast<int16_t>(rect_.width - 2 * inset_), static_cast<int16_t>(rect_.height - 2 * inset_),
                          8, checked_ ? active_ : frame_);
    repaint_ = false;
    dc_->EndPaint();
  }
  return 1;
}
