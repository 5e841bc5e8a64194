#include "toolkit/uxTabItemCtrl.h"

#include "toolkit/uxNotice.h"
#include "toolkit/uxPanelCtrl.h"

uxTabItemCtrl::uxTabItemCtrl(uxHost* manager, unsigned int id, const char* name, uxCOLOR background, uxCOLOR text,
                             uxICONBar* /*iconBar*/, bool flag, int kind)
    : uxBaseElement(manager, -1, id, name),
      tabName_(name ? name : ""),
      background_(background),
      text_(text),
      flag_(flag),
      kind_(kind) {
  repaint_ = true;
}

uxTabItemCtrl::~uxTabItemCtrl() {
  for (uxPanelCtrl* p : panels_) Dispose(p);
}

#if SYNTH_TOOLKIT_SCRIPT
void uxTabItemCtrl::Release(uxBaseElement* panel) {
  for (uxPanelCtrl*& p : panels_)
    if (static_cast<uxBaseElement*>(p) == panel) p = nullptr;
}
#endif

int uxTabItemCtrl::AddPanel(uxPanelCtrl* panel) {
  panels_.push_back(panel);
  repaint_ = true;
  return static_cast<int>(panels_.size() - 1);
}

void uxTabItemCtrl::SetPanel(int index, uxPanelCtrl* panel) {
  if (index < 0 || static_cast<std::size_t>(index) >= panels_.size() || panels_[index] == panel) return;
  // The page leaving is hidden and the page coming in shown if the tab is: a page kept
  // elsewhere still hears the notices, and one that kept the focus would act as if on the
  // screen (a change set from outside lit as one seen).
  const bool active = index == activePanel_;
  if (active && panels_[index] != nullptr) {
    tagUX_Message hidden(UX_MSG_FOCUS, 2, 0);
    panels_[index]->OnMessage(&hidden);
  }
  panels_[index] = panel;
  if (active && focus_ && panel != nullptr) {
    tagUX_Message shown(UX_MSG_FOCUS, 1, 0);
    panel->OnMessage(&shown);
  }
}

uxPanelCtrl* uxTabItemCtrl::GetPanel(int index) const {
  return index >= 0 && static_cast<std::size_t>(index) < panels_.size() ? panels_[std::size_t(index)] : nullptr;
}

uxPanelCtrl* uxTabItemCtrl::ActivePanel() const {
  if (activePanel_ < 0 || static_cast<std::size_t>(activePanel_) >= panels_.size()) return nullptr;
  return panels_[activePanel_];
}

int uxTabItemCtrl::OnPaint() {
  repaint_ = false;
  if (panels_.empty()) return 0;
  if (uxPanelCtrl* p = ActivePanel()) p->OnPaint();
  return 1;
}

int uxTabItemCtrl::OnMessage(tagUX_Message* msg) {
  int result = uxBaseElement::OnMessage(msg);
  if (ux_notice::ReachesHidden(msg->type)) {
    // By index: a page's receiver may add or replace pages while it handles the message.
    for (std::size_t i = 0; i < panels_.size(); ++i)
      if (uxPanelCtrl* p = panels_[i]) result = p->OnMessage(msg);
    return result;
  }
  // Focus changes reach the page even while the tab is in the background; everything else
  // only while the tab is the focused one.
  if (msg->type == UX_MSG_FOCUS || focus_) {
    if (uxPanelCtrl* p = ActivePanel()) result = p->OnMessage(msg);
  }
  return result;
}
