// What ends cost a script beside many live rows, lists showing an element and select controls
// opening a panel, all made by the script, with 0, 2,000 and 20,000 of each kind alive: a
// button made and dropped; a page of 200 buttons built and dropped; and a row, a list showing
// an element and a select control, each made and dropped (the kinds the others are). An end
// touches only the entries of what ends, so the figures stay flat as the others grow.
// And what a container's let-go of each child costs as it holds 200, 2,000 or 20,000: a panel
// cleared, a panel dropped and a manager dropped and collected, a table of rows made with it
// cleared, and the same table cleared by the manager's callback while the manager holds it,
// where each row's end waits for the callback to return (the time per child stays flat as
// they grow).
#include <Python.h>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

// Where the build put the module (synth_build_paths in bench/CMakeLists.txt).
namespace build_paths {
const char* TovguiPythonDir();
}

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

def page_rebuilt():
    page = t.uxPanelCtrl(gm, 1, "page", P, 100, 100, 0)
    for i in range(200):
        page.AddElement(t.uxButton(gm, 1, P, 10, 10, 1, 2, 3))

holding = []

class Clears(t.GUIManagerCB):
    def __init__(self, table):
        super().__init__()
        self.table = table
    def MessageReceived(self, msg):
        self.table.Clear()

def container_of(kind, n):
    holding.clear()
    gc.collect()
    manager = t.GUIManager(dc, None)
    if kind >= 3:
        table = t.uxTableCtrl(manager, 1, "t", P, 100, 100, 3, 0)
        for i in range(n):
            table.addRow(t.uxTableRow(table, i, 0, 20))
        if kind == 4:
            manager.AddElement(table)
            manager.setSendMsgCallback(Clears(table))
        holding.extend([table, manager])
        return
    container = manager if kind == 2 else t.uxPanelCtrl(manager, 1, "page", P, 100, 100, 0)
    for i in range(n):
        container.AddElement(t.uxButton(manager, 1, P, 10, 10, 1, 2, 3))
    holding.append(container)

def let_go(kind):
    if kind == 0 or kind == 3:
        holding[0].Clear()
    elif kind == 4:
        holding[1].SendMessage(t.tUX_Message(300))
        holding[1].setSendMsgCallback(None)
    holding.clear()
    if kind == 2:
        gc.collect()  # the elements' proxies hold their manager's: a cycle

def kin_ended():
    table = t.uxTableCtrl(gm, 1, "t", P, 100, 100, 3, 0)
    table.addRow(t.uxTableRow(table, 0, 0, 20))
    shown = t.uxButton(gm, 1, P, 10, 10, 1, 2, 3)
    listing = t.uxLISTCtrl(gm, 1, 0, 0, 100, 1, 2)
    listing.AddItem(0, "item", None, shown)
    focus, module = t.uxPanelCtrl(gm, 1, "f", P, 10, 10, 0), t.uxPanelCtrl(gm, 1, "m", P, 10, 10, 0)
    t.uxSelectCtrl(gm, 1, P, 10, 10, 1, focus, module)
)";

PyObject* g_oneEnd = nullptr;
PyObject* g_pageRebuilt = nullptr;
PyObject* g_kinEnded = nullptr;
PyObject* g_beside = nullptr;
PyObject* g_containerOf = nullptr;
PyObject* g_letGo = nullptr;

bool StartPython() {
  if (g_oneEnd) return true;
  Py_Initialize();
  PyObject* main = PyImport_AddModule("__main__");
  PyObject* globals = PyModule_GetDict(main);
  PyObject* dir = PyUnicode_FromString(build_paths::TovguiPythonDir());
  PyDict_SetItemString(globals, "PYTHON_DIR", dir);
  Py_DECREF(dir);
  PyObject* done = PyRun_String(kSetUp, Py_file_input, globals, globals);
  if (!done) {
    PyErr_Print();
    return false;
  }
  Py_DECREF(done);
  g_oneEnd = PyDict_GetItemString(globals, "one_end");
  g_pageRebuilt = PyDict_GetItemString(globals, "page_rebuilt");
  g_kinEnded = PyDict_GetItemString(globals, "kin_ended");
  g_beside = PyDict_GetItemString(globals, "beside");
  g_containerOf = PyDict_GetItemString(globals, "container_of");
  g_letGo = PyDict_GetItemString(globals, "let_go");
  return g_oneEnd && g_pageRebuilt && g_kinEnded && g_beside && g_containerOf && g_letGo;
}

// Runs the function `*round` (set once the interpreter started) once an iteration beside
// `state.range(0)` of each kind.
void EndsBeside(benchmark::State& state, PyObject* const* round) {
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
    PyObject* ended = PyObject_CallNoArgs(*round);
    if (!ended) {
      PyErr_Print();
      state.SkipWithError("the round could not be run");
      return;
    }
    Py_DECREF(ended);
  }
}

// A container of `state.range(0)` children built (not timed), then let go of them in the way
// `kind` names: 0 a panel cleared, 1 a panel dropped, 2 a manager dropped, 3 a table's rows
// cleared, 4 the same by the callback of the manager holding the table. A set number of
// rounds: each builds its container outside the timing, which would otherwise run for minutes
// around the short let-go of the smallest.
void ChildrenLetGo(benchmark::State& state, long kind) {
  if (!StartPython()) {
    state.SkipWithError("the module did not start");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    PyObject* built = PyObject_CallFunction(g_containerOf, "ll", kind, static_cast<long>(state.range(0)));
    state.ResumeTiming();
    PyObject* gone = built ? PyObject_CallFunction(g_letGo, "l", kind) : nullptr;
    if (!gone) {
      PyErr_Print();
      Py_XDECREF(built);
      state.SkipWithError("the round could not be run");
      return;
    }
    Py_DECREF(built);
    Py_DECREF(gone);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_ButtonMadeAndEnded(benchmark::State& state) { EndsBeside(state, &g_oneEnd); }
void BM_PageOf200ButtonsBuiltAndEnded(benchmark::State& state) { EndsBeside(state, &g_pageRebuilt); }
void BM_RowListAndSelectMadeAndEnded(benchmark::State& state) { EndsBeside(state, &g_kinEnded); }
BENCHMARK(BM_ButtonMadeAndEnded)->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PageOf200ButtonsBuiltAndEnded)->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RowListAndSelectMadeAndEnded)->Arg(0)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);
void BM_PanelCleared(benchmark::State& state) { ChildrenLetGo(state, 0); }
void BM_PanelDropped(benchmark::State& state) { ChildrenLetGo(state, 1); }
void BM_ManagerDropped(benchmark::State& state) { ChildrenLetGo(state, 2); }
BENCHMARK(BM_PanelCleared)->Arg(200)->Arg(2000)->Arg(20000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PanelDropped)->Arg(200)->Arg(2000)->Arg(20000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManagerDropped)->Arg(200)->Arg(2000)->Arg(20000)->Iterations(10)->Unit(benchmark::kMillisecond);
void BM_TableCleared(benchmark::State& state) { ChildrenLetGo(state, 3); }
void BM_TableClearedInACallback(benchmark::State& state) { ChildrenLetGo(state, 4); }
BENCHMARK(BM_TableCleared)->Arg(200)->Arg(2000)->Arg(20000)->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TableClearedInACallback)->Arg(200)->Arg(2000)->Arg(20000)->Iterations(10)->Unit(benchmark::kMillisecond);

}  // namespace

}  // namespace ElementEndBench
