#include "toolkit/uxGroup.h"

#include "toolkit/uxValueLabel.h"

namespace {
namespace ux_group {

// A value label's encoder slot (slot / 8 is the encoder), as the label reads it.
constexpr uint32_t kSlotBits = 0x0FFF;

}  // namespace ux_group
}  // namespace

uxGroup::uxGroup(uxHost* manager, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h, uxCOLOR colour)
    : uxPanelCtrl(manager, id, name, pos, w, h, colour, 0), opaque_(true) {}

uxGroup::uxGroup(uxHost* manager, uint32_t id, const char* name, uxPOINT pos, int16_t w, int16_t h)
    : uxPanelCtrl(manager, id, name, pos, w, h, uxCOLOR{0}, 0), opaque_(false) {}

int uxGroup::OnPaint() {
  if (opaque_) return uxPanelCtrl::OnPaint();
  // A see-through group has no background of its own: a repaint of the group means the page
  // under it was repainted, covering its children, so each of them paints again.
  if (repaint_) {
    for (uxBaseElement* e : elements_)
      if (e) {
        e->setRepaint();
        e->setRepaintCtrls();
        e->invalidate();
      }
    repaint_ = false;
  }
  for (std::size_t i = 0; i < elements_.size(); ++i)
    if (elements_[i]) elements_[i]->OnPaint();
  return 1;
}

void uxGroup::KeepOneChecked(uint32_t encoder) {
  bool answered = false;
  for (uxBaseElement* e : elements_) {
    auto* label = dynamic_cast<uxValueLabel*>(e);
    if (label == nullptr || !label->isChecked() || label->isGrayed() || !label->isActive() ||
        (label->GetUserData() & ux_group::kSlotBits) / 8 != encoder)
      continue;
    if (answered)
      label->SetChecked(false, true);
    else
      answered = true;
  }
}

int uxGroup::OnMessage(tagUX_Message* msg) {
  // One turn moves one label: several checked ones would all take it.
  if (msg->type == UX_MSG_ENCODER_EVENT) KeepOneChecked(msg->param & 7);
  // The children see the press first, so a pressed button has already toggled itself.
  const int result = uxPanelCtrl::OnMessage(msg);
  const uxPOINT p(msg->m_x, msg->m_y);
  if (msg->type != UX_MSG_TOUCH_EVENT || msg->m_evt_type != TYPE_PRESS || !intersect(p)) return result;
  selectedId_ = -1;
  for (uxBaseElement* e : elements_) {
    if (!e) continue;
    if (e->isGrayed() || !e->intersect(p))
      e->SetChecked(false, true);
    else
      selectedId_ = static_cast<int>(e->GetUserData());
  }
  return result;
}
