// The one-line list control and its item. The icon and the element of an item are the
// script's: the item only points to them, and they must outlive the list's use of them (the
// list shows a copy of the icon).

%{
#include "toolkit/uxLISTCtrl.h"
%}

// An item record's element and icon are cleared when they end (lifetime.i).
%typemap(memberin, noblock=1) uxBaseElement *pElemt {
  if (arg1) tovgui_life::PointItem(arg1, $input);
}
%typemap(memberin, noblock=1) tImage *pIcon {
  if (arg1) tovgui_life::PointIcon(arg1, $input);
}

typedef struct tagListItem {
  std::string item_text;
  tImage *pIcon;
  int userdata;
  uxBaseElement *pElemt;
  %extend {
    ~tagListItem() {
      tovgui_life::UnpointItem($self);
      delete $self;
    }
  }
} tListItem;
%clear uxBaseElement *pElemt;
%clear tImage *pIcon;

// The list shows the script's elements, which it keeps while it lives, and a copy of each icon
// (lifetime.i): the icon's pixels may go before the list.
%exception uxLISTCtrl::AddItem {
  if (arg5 && tovgui_life::Encloses(arg5, arg1)) {
    PyErr_SetString(PyExc_ValueError, "in method 'uxLISTCtrl_AddItem', the element is the list or shows it");
    SWIG_fail;
  }
  if (arg4 && !tovgui::ScriptImages::Instance().Fits(*arg4)) {
    PyErr_SetString(PyExc_ValueError,
                    "in method 'uxLISTCtrl_AddItem', argument 4: the image's pixels are freed or smaller than its size");
    SWIG_fail;
  }
  // The copy of a large picture may not fit in what memory is left.
  try {
    arg4 = tovgui_life::CopyIcon(arg1, arg4);
    $action
  } catch (std::bad_alloc&) {
    SWIG_exception_fail(SWIG_MemoryError, "in method '$symname': out of memory");
  }
  if (arg5) tovgui_life::HoldForList(arg1, arg5, obj4);
  if (arg5) tovgui_life::ListShows(arg1, arg5);
}

%apply SWIGTYPE *NOT_NONE { tUX_Message *msg };
%apply char *NOT_NONE { char *text };

class uxLISTCtrl : public uxBaseElement {
 public:
  uxLISTCtrl(GUIManager *gui, uint32_t userValue, int16_t x, int16_t y, int16_t w, uxCOLOR background,
             uxCOLOR text);
  virtual ~uxLISTCtrl();
  virtual bool OnPaint();
  virtual void OnMessage(tUX_Message *msg);
  int AddItem(int userdata, char *text, tImage *icon, uxBaseElement *MAY_BE_NONE);
};
%clear tUX_Message *msg;
%clear char *text;
