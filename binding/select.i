// The panel selector.

%{
#include "toolkit/uxSelectCtrl.h"
%}

%apply SWIGTYPE *NOT_NONE { tUX_Message *msg };
// Neither panel is the selector's: one that ends first is forgotten by it (lifetime.i).
%typemap(argout, noblock=1) uxPanelCtrl *focusPanel, uxPanelCtrl *modulePanel {
  if ($1) tovgui_life::SelectShows(result, $1);
}

class uxSelectCtrl : public uxBaseElement {
 public:
  uxSelectCtrl(GUIManager *manager, uint32_t id, uxPOINT pos, int16_t w, int16_t h, uxCOLOR active, uxCOLOR frame,
               uxPanelCtrl *focusPanel, uxPanelCtrl *modulePanel);
  uxSelectCtrl(GUIManager *manager, uint32_t id, uxPOINT pos, int16_t w, int16_t h, uxCOLOR active,
               uxPanelCtrl *focusPanel, uxPanelCtrl *modulePanel);
  virtual ~uxSelectCtrl();
  virtual bool OnPaint();
  virtual void OnMessage(tUX_Message *msg);
  virtual void SetEnabled(bool);
  void SetActive(int flag = 0, int arg = -1);
  void Activate();
};
%clear tUX_Message *msg;
%clear uxPanelCtrl *focusPanel, uxPanelCtrl *modulePanel;
