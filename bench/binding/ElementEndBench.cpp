// What one element's end costs a script beside many live rows, lists showing an element and
// select controls opening a panel, all made by the script: a button made and dropped, with
// 0, 2,000 and 20,000 of each kind alive. An end touches only the entries of what ends, so the
// figures stay flat as the others grow.
#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

namespace ElementEndBench {

namespace {

constexpr const char* kSetUp = R"(
import ctypes, gc, sys, tempfile
sys.path.insert(0, PYTHON_DIR)
import _tovgui
import tovgui as t
root = tempfile.mkdtemp(prefix="bench-element-end-")
assert ctypes.CDLL(_tovgui.__file__).tovgui_install_stand_ins(root.encode(), None, None) == 0
P = t.uxPOINT(0, 0)
dc = t.uxDC()
gm = t.GUIManager(dc, None)
alive = []

def beside(n):
    alive.clear()
    gc.collect()
    table = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
    alive.append(table)
    for i in range(n):
        table.addRow(t.uxTableRow(table, i, 0, 20))
        shown = t.uxButton(gm, 1, P, 10, 10, 1, 2, 3)
        listing = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
        listing.AddItem(i, "item", None, shown)
        focus, module = t.uxPanelCtrl(gm, 1, "f", P, 10, 10, 0), t.uxPanelCtrl(gm, 1, "m", P, 10, 10, 0)
        alive.extend([listing, focus, module, t.uxSelectCtrl(gm, 1, P, 10, 10, 1, focus, module)])
    gc.collect()

def one_end():
    t.uxButton(gm, 1, P, 10, 10, 1, 2, 3)
)";

PyObject* g_oneEnd = nullptr;
PyObject* g_beside = nullptr;

bool StartPython() {
  if (g_oneEnd) return true;
  Py_Initialize();
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  PyObject* dir = PyUnicode_FromString(TOVGUI_PYTHON_DIR);
  PyDict_SetItemString(globals, "PYTHON_DIR", dir);
  Py_DECREF(dir);
  PyObject* done = PyRun_String(kSetUp, Py_file_input, globals, globals);
  if (!done) {
    PyErr_Print();
    return false;
  }
  Py_DECREF(done);
  g_oneEnd = PyDict_GetItemString(globals, "one_end");
  g_beside = PyDict_GetItemString(globals, "beside");
  return g_oneEnd && g_beside;
}

void BM_ButtonMadeAndEnded(benchmark::State& state) {
  if (!StartPython()) {
    state.SkipWithError("the module did not start");
    return;
  }
  PyObject* made = PyObject_CallFunction(g_beside, "l", static_cast<long>(state.range(0)));
  if (!made) {
    PyErr_Print();
    state.SkipWithError("the live elements could not be made");
    return;
  }
  Py_DECREF(made);
  for (auto _ : state) {
    PyObject* ended = PyObject_CallNoArgs(g_oneEnd);
    if (!ended) {
      PyErr_Print();
      state.SkipWithError("the button could not be made");
      return;
    }
    Py_DECREF(ended);
  }
}
BENCHMARK(BM_ButtonMadeAndEnded)->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace

}  // namespace ElementEndBench
