// The Python module `tovgui`: the widget toolkit, the drawing context, the theme, touch input
// and the CAN device for scripts. The interface files are included in the order of the
// module's function table (each holds one run of its classes), and the constants in the order
// scripts see them.

%module(directors="1") tovgui

%{
// The wrappers see the script's view of the toolkit: the spellings below are the ones the
// error texts and prototype lists carry.
#include <map>
#include <string>
using namespace std;
%}

// The toolkit is one per process, and SWIG's type records with it: a second interpreter's
// import would put its own classes in them, and the first interpreter would then be handed
// proxies of classes that are not its own. The interpreter's C function table says which one
// runs; without ctypes (a trimmed board image) there is no second interpreter to tell apart.
%pythonbegin %{
def _tovgui_main_interpreter_only():
    try:
        import ctypes
    except ImportError:
        return
    api = ctypes.pythonapi
    api.PyInterpreterState_Get.restype = api.PyInterpreterState_Main.restype = ctypes.c_void_p
    if api.PyInterpreterState_Get() != api.PyInterpreterState_Main():
        raise ImportError("tovgui runs in the main interpreter only")
_tovgui_main_interpreter_only()
del _tovgui_main_interpreter_only
%}

// A script may import the extension by its own name: it refuses a second interpreter too. The
// interpreter hands a later import no copy of the first one's functions (the module keeps no
// copy of its table): each import runs this check.
%init %{
  if (PyInterpreterState_Get() != PyInterpreterState_Main()) {
    PyErr_SetString(PyExc_ImportError, "tovgui runs in the main interpreter only");
    return NULL;
  }
  SWIG_module.m_size = 0;
%}

%include "frame.i"
%include "lifetime.i"

// Module constants; `cvar` follows them, created with the theme's table below.
%constant char *PATH_IMAGES = (char *)PATH_IMAGES;
%constant double TWO_PI = TWO_PI;
%constant double PI = PI;
%constant double LOG_10 = LOG_10;
%constant int CORE_GUI = CORE_GUI;
%constant int DEVICE_PX415 = DEVICE_PX415;
%constant char *DEVICE_TYPE_STRING = (char *)DEVICE_TYPE_STRING;
%constant char *SOFTWARE_VERSION = (char *)SOFTWARE_VERSION;
%constant char *SOFTWARE_RELEASE = (char *)SOFTWARE_RELEASE;

%include "theme.i"
%include "device.i"
%include "constants.i"
// The classes, one run of the function table per file.
%include "message.i"
%include "elements.i"
%include "fonts.i"
%include "records.i"
%include "images.i"
%include "dc.i"
%include "buttons.i"
%include "grid.i"
%include "panels.i"
%include "widgets.i"
%include "lists.i"
%include "messagebox.i"
%include "meters.i"
%include "popups.i"
%include "select.i"
%include "tabs.i"
%include "textbox.i"
%include "values.i"
%include "manager.i"

// A proxy stands for one object of the toolkit, which the toolkit calls back (a callback) or
// which lives as long as whatever holds it: a copy would be a second proxy that the toolkit
// never calls, left pointing at an object that ends with the first. Pickling would keep an
// address. Both are refused for every class.
%pythoncode %{
def _tovgui_refuse_copies():
    def refused(self, *args):
        raise TypeError(f"cannot copy or pickle a {type(self).__name__}: it stands for one object of the toolkit")
    for value in list(globals().values()):
        if isinstance(value, type) and isinstance(getattr(value, "thisown", None), property):
            value.__copy__ = value.__deepcopy__ = value.__reduce__ = value.__reduce_ex__ = refused
_tovgui_refuse_copies()
del _tovgui_refuse_copies
%}
