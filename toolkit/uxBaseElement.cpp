/*
 * Holds the state every element shares: flags, id, user data, a name and the manager. The drawing
 * context is taken from the manager once, at construction. In the script flavour two process-wide
 * hooks follow an element's end: the end hook hears of every destruction, and the dispose hook may
 * take over the deletion that Dispose would otherwise perform. OnMessage first passes each message
 * to the manager's hook, then turns repaint and focus messages into flags. intersect hit-tests a
 * point against a rectangle shifted by the pan and the relative offset.
 */
#include "toolkit/uxBaseElement.h"

#include "toolkit/uxDC.h"

// dc_ is read once here, so a manager that later changes its context is not seen. A null name
// becomes empty.
uxBaseElement::uxBaseElement(uxHost* manager, int id, uint32_t userData, const char* name)
    : rect_(-1, -1, -1, -1, 0, 0),
      dc_(manager ? manager->getDC() : nullptr),
      name_(name ? name : ""),
      manager_(manager),
      userData_(userData),
      id_(id) {}

#if SYNTH_TOOLKIT_SCRIPT
namespace {
namespace ux_base_element {
// One hook of each kind for the whole process; setting one replaces the previous one.
uxBaseElement::EndHook g_endHook = nullptr;
uxBaseElement::DisposeHook g_disposeHook = nullptr;
}  // namespace ux_base_element
}  // namespace

void uxBaseElement::SetEndHook(EndHook hook) { ux_base_element::g_endHook = hook; }

void uxBaseElement::SetDisposeHook(DisposeHook hook) { ux_base_element::g_disposeHook = hook; }

// A null element does nothing. A dispose hook that returns true keeps the element alive for later,
// and then it is not deleted here.
void uxBaseElement::Dispose(uxBaseElement* element) {
  if (!element || (ux_base_element::g_disposeHook && ux_base_element::g_disposeHook(element))) return;
  delete element;
}

// This runs in the base destructor, after the derived parts are already destroyed, so the hook may
// use only the base part.
uxBaseElement::~uxBaseElement() {
  if (ux_base_element::g_endHook) ux_base_element::g_endHook(this);
}
#else
uxBaseElement::~uxBaseElement() = default;
#endif

// The manager's hook runs before any flag changes, and its result is what this returns. Focus
// param 1 gains focus and repaints, 2 drops focus without a repaint, and 0 repaints only an
// element that already has focus.
int uxBaseElement::OnMessage(tagUX_Message* msg) {
  const int result = manager_ ? manager_->HookSendMessage(msg) : 0;
  if (msg->type == UX_MSG_REPAINT) {
    repaint_ = repaintCtrls_ = true;
  } else if (msg->type == UX_MSG_FOCUS) {
    switch (msg->param) {
      case 1:
        focus_ = true;
        repaint_ = repaintCtrls_ = true;
        break;
      case 2:
        focus_ = false;
        break;
      case 0:
        if (focus_) repaint_ = repaintCtrls_ = true;
        break;
      default:
        break;
    }
  }
  return result;
}

void uxBaseElement::SetEnabled(bool enabled) {
  enabled_ = enabled;
  repaint_ = true;
}

void uxBaseElement::SetChecked(bool checked, bool) {
  checked_ = checked;
  repaint_ = true;
}

void uxBaseElement::SetGrayed(bool grayed) {
  grayed_ = grayed;
  repaint_ = true;
}

// Moving the element flags no repaint.
void uxBaseElement::SetRelativePos(int x, int y) {
  relX_ = x;
  relY_ = y;
}

int uxBaseElement::SendMessage(tagUX_Message* msg) { return manager_ ? manager_->SendMessage(msg) : 0; }

// With p = (10, 10), relX_ = 5, no pan and a rectangle spanning 0..20 on both axes, x = 15 lies
// inside. Both edges count as inside.
bool uxBaseElement::intersect(uxRECT r, uxPOINT p) const {
  const int panX = dc_ ? dc_->PanX() : 0;
  const int panY = dc_ ? dc_->PanY() : 0;
  // 64-bit sums: a far-off relative position or pan must miss, not wrap into the rectangle.
  const int64_t x = int64_t{p.x} + relX_;
  const int64_t y = int64_t{p.y} + relY_;
  return x >= int64_t{panX} + r.left && x <= int64_t{panX} + r.right && y >= int64_t{panY} + r.top &&
         y <= int64_t{panY} + r.bottom;
}

void uxBaseElement::SetIDmask(uint32_t mask, uint32_t value) {
  // With id 0x1234, mask 0xFF00 and value 0x5600, the result is 0x5634. Bits of value outside the
  // mask are ignored.
  id_ = static_cast<int>((static_cast<uint32_t>(id_) & ~mask) | (value & mask));
}
