// The devices under a script's screen: the touch-input driver, the manager's empty interface,
// the CAN device with its receive loop, and the frame callback scripts derive from.

%{
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include <cxxabi.h>
#include <unistd.h>

#include "toolkit/CCANDev.h"
#include "toolkit/CDrvInput.h"
#include "toolkit/GUIManager.h"

namespace tovgui_life {
std::set<CCANDev*>& EndAfterLoops();
}

namespace {

// Whether the frame callback now running was entered by a thread that held no interpreter
// lock before (the device's receive thread): nobody there could take the callback's error.
thread_local bool t_frameOnOwnThread = false;
// Whether this thread runs a device's receive loop for the script (CANThread), without the
// interpreter lock while it waits: the script called it, and takes its callback's error.
thread_local bool t_scriptLoop = false;

// Once the interpreter finalizes it ends every thread but its own that takes its lock, by
// unwinding the thread's stack: through the device's code and ours, whose cleanups would give
// back a lock the thread no longer holds or touch objects without it (a fatal error). A thread
// of ours stays out instead: it asks for the lock no more, and one the interpreter unwinds
// anyway (it asked just before the finalization began, or a script's callback it runs took the
// lock back) stops where the unwinding reaches our code and sleeps until the process ends.
// Which callbacks the exit waits for is decided before that, by what the script did (see
// CloseOpenedDevices), never by how long a callback takes.
bool InterpreterEnding() {
#if PY_VERSION_HEX >= 0x030D0000
  return Py_IsFinalizing();
#else
  return _Py_IsFinalizing();
#endif
}

// The finalizing thread is the main one, which the interpreter keeps serving.
bool KeptOutOfInterpreter() { return InterpreterEnding() && gettid() != getpid(); }

[[noreturn]] void StayOutUntilTheProcessEnds() {
  for (;;) pause();
}

// What a call that gave the lock up for a wait takes it back with: on a thread the
// finalizing interpreter no longer serves, it stays out.
void TakeLockBack(PyThreadState* unlocked) {
  if (KeptOutOfInterpreter()) StayOutUntilTheProcessEnds();
  try {
    PyEval_RestoreThread(unlocked);
  } catch (abi::__forced_unwind&) {
    StayOutUntilTheProcessEnds();
  }
}

// The director's call of a script's method, the unwinding stopped before the director's own
// cleanups (references it gives back, the callback's busy mark) run without the lock.
PyObject* CallScriptMethod(PyObject* self, PyObject* name, ...) {
  PyObject* args[8] = {self};
  size_t count = 1;
  va_list list;
  va_start(list, name);
  while (PyObject* arg = va_arg(list, PyObject*)) {
    if (count == std::size(args)) {
      va_end(list);
      PyErr_SetString(PyExc_SystemError, "too many arguments for a callback");
      return nullptr;
    }
    args[count++] = arg;
  }
  va_end(list);
  try {
    return PyObject_VectorcallMethod(name, args, count, nullptr);
  } catch (abi::__forced_unwind&) {
    StayOutUntilTheProcessEnds();
  }
}

// An error of a callback on the receive thread goes to the interpreter's report, whose
// writing gives the lock up and takes it back: unwound there once the interpreter finalizes,
// the thread stays out as it does in the call itself.
void WriteCallbackError(PyObject* self) {
  try {
    PyErr_WriteUnraisable(self);
  } catch (abi::__forced_unwind&) {
    StayOutUntilTheProcessEnds();
  }
}

// The device calls a script's frame callback between these two. The token remembers the
// lock state and the flag above of the call it encloses, so callbacks may nest; a negative one
// hands over no frame (the interpreter is ending).
constexpr int kNoFrame = -1;
int TakeLockForFrame() {
  if (KeptOutOfInterpreter()) return kNoFrame;
  PyGILState_STATE state;
  try {
    state = PyGILState_Ensure();
  } catch (abi::__forced_unwind&) {
    StayOutUntilTheProcessEnds();
  }
  const int token = (state == PyGILState_LOCKED ? 1 : 0) | (t_frameOnOwnThread ? 2 : 0);
  t_frameOnOwnThread = state == PyGILState_UNLOCKED && !t_scriptLoop;
  return token;
}

// What waited for the frame's callback ends once it returned.
void GiveLockAfterFrame(int token) {
  if (token == kNoFrame) return;
  tovgui_life::FinishPending();
  t_frameOnOwnThread = (token & 2) != 0;
  PyGILState_Release((token & 1) ? PyGILState_LOCKED : PyGILState_UNLOCKED);
}

// Devices a script opened and has not deleted. The interpreter closes them on its way out,
// while it still serves threads: a receive thread waiting for the lock to hand over a frame
// ends without it once it has it.
std::set<CCANDev*>& OpenedDevices() {
  static auto* devices = new std::set<CCANDev*>;
  return *devices;
}

// Devices the script ended while a receive thread of theirs was inside a frame callback,
// until they are deleted: each end waits for that callback (put off while the callback runs,
// then on a thread of its own that deletes the device once the receive loop ended).
class EndingDevices {
 public:
  void Begin(CCANDev* device) {
    std::lock_guard<std::mutex> hold(lock_);
    devices_.insert(device);
  }
  void Done(CCANDev* device) {
    std::lock_guard<std::mutex> hold(lock_);
    if (devices_.erase(device)) done_.notify_all();
  }
  bool Any() {
    std::lock_guard<std::mutex> hold(lock_);
    return !devices_.empty();
  }
  // Without the interpreter lock: the callbacks need it to return.
  void WaitForAll() {
    std::unique_lock<std::mutex> hold(lock_);
    done_.wait(hold, [this] { return devices_.empty(); });
  }

 private:
  std::mutex lock_;
  std::condition_variable done_;
  std::set<CCANDev*> devices_;
};
EndingDevices& Ending() {
  static auto* ending = new EndingDevices;
  return *ending;
}

// Whether the exit waits for a callback running at that time follows what the script did,
// the way the interpreter waits for a thread the script did not mark as a daemon. A device the
// script left open is the exit's to close, as a daemon thread's work is the exit's to cut off:
// its callback is not waited for (one that never returns holds nothing up) and stays out once
// the interpreter finalizes. A device the script ended is an end already under way, and an end
// waits for the calls on it: its callback returns before the interpreter ends, as a thread the
// script must join would. A loop the script runs (CANThread) is its thread's: the interpreter
// has joined it already unless it is a daemon.
PyObject* CloseOpenedDevices(PyObject*, PyObject*) {
  // A callback that returns meanwhile may open another device: the round is run again.
  do {
    std::set<CCANDev*> devices;
    devices.swap(OpenedDevices());
    // A device ended while a loop the script runs still reads it is already closed; it is left
    // to the process's end, since that loop (on a thread nobody waits for) may still read it.
    tovgui_life::EndAfterLoops().clear();
    // Another thread may end one of them while the lock is given up (a callback runs then):
    // marked busy, its end is put off until it is closed here. The marks go before the wait
    // below: an end put off earlier (the device is still listed) may be what it waits for.
    for (CCANDev* device : devices) ++tovgui_life::Busy()[device];
    PyThreadState* unlocked = PyEval_SaveThread();
    for (CCANDev* device : devices) device->Close();
    TakeLockBack(unlocked);
    for (CCANDev* device : devices) tovgui_life::Unmark(device);
    tovgui_life::FinishPending();
    unlocked = PyEval_SaveThread();
    Ending().WaitForAll();
    TakeLockBack(unlocked);
  } while (!OpenedDevices().empty() || Ending().Any());
  Py_RETURN_NONE;
}

// A script's loop (CANThread) takes the lock back as it returns.
void ReturnFromLoop(PyThreadState* unlocked) {
  t_scriptLoop = false;
  TakeLockBack(unlocked);
}

PyMethodDef g_closeOpenedDevices = {"tovgui_close_opened_devices", CloseOpenedDevices, METH_NOARGS, nullptr};

}  // namespace

// Every director of the module, below, calls its script's methods through it.
#define PyObject_CallMethodObjArgs CallScriptMethod

namespace tovgui_life {

// The receive loops scripts run on each device (CANThread), and the devices whose end waits
// for theirs: the loop reads the device until it returns.
std::map<CCANDev*, int>& ScriptLoops() {
  static auto* loops = new std::map<CCANDev*, int>;
  return *loops;
}
std::set<CCANDev*>& EndAfterLoops() {
  static auto* devices = new std::set<CCANDev*>;
  return *devices;
}
void EndDevice(CCANDev* device);

// Held by CANThread's wrapper, under the interpreter lock at both ends.
class ScriptLoop {
 public:
  explicit ScriptLoop(CCANDev* device) : device_(device) { ++ScriptLoops()[device_]; }
  ScriptLoop(const ScriptLoop&) = delete;
  ScriptLoop& operator=(const ScriptLoop&) = delete;
  ~ScriptLoop() {
    const auto it = ScriptLoops().find(device_);
    if (--it->second > 0) return;
    ScriptLoops().erase(it);
    if (EndAfterLoops().erase(device_)) EndDevice(device_);
  }

 private:
  CCANDev* device_;
};

// A device waits for the calls on it and for its frame callback's run: a frame handed over by
// a loop the script runs, or by the script itself (another thread's end waits for the receive
// thread below).
bool DeviceInUse(void* object) {
  auto* device = static_cast<CCANDev*>(object);
  return IsBusy(device) || (device->m_cb && IsBusy(device->m_cb));
}

// Deleting waits for the receive thread, which may itself be waiting for the interpreter
// lock to hand a frame to the script: the lock is given up for the wait.
void FinishDevice(void* object) {
  auto* device = static_cast<CCANDev*>(object);
  if (DeferEnd(object, &FinishDevice, &DeviceInUse)) {
    // Put off for its own receive thread's callback alone: the end is under way, and the exit
    // waits for it. One put off for a call of a script's thread is that thread's.
    if (device->Delivering() && !IsBusy(device)) Ending().Begin(device);
    return;
  }
  Clear(device);
  OpenedDevices().erase(device);
  // No frame reaches the script from now on.
  device->m_fRun = false;
  device->m_cb = nullptr;
  if (Anchor* anchor = AnchorOf(device)) anchor->device = false;
  Settle(device);
  if (ScriptLoops().count(device)) {
    // A loop the script runs on another thread stops at its next frame or wait, and the
    // device goes as it returns. Closing wakes a loop waiting for a frame.
    EndAfterLoops().insert(device);
    Ending().Done(device);
    PyThreadState* unlocked = PyEval_SaveThread();
    device->Close();
    TakeLockBack(unlocked);
    return;
  }
  EndDevice(device);
}

void EndDevice(CCANDev* device) {
  if (device->OnReceiveThread() || device->Delivering()) {
    // Dropped by its own frame callback, or while a receive thread is inside one, which may
    // be waiting for this thread: the receive loop cannot be waited for here. It hands over no
    // frame more and ends when the callback returns; another thread waits for that, then
    // deletes the device (it needs no interpreter lock).
    Ending().Begin(device);
    std::thread([device] {
      // Off the list once its receive loop ended, as the destructor would wait for it, and
      // before it is freed: a device made later may take the address and be listed again.
      device->CCANDev::Close();
      device->JoinStopped();
      Ending().Done(device);
      delete device;
    }).detach();
    EndKeeping(device);
    return;
  }
  Ending().Done(device);  // no callback runs on it any more
  PyThreadState* unlocked = PyEval_SaveThread();
  delete device;
  TakeLockBack(unlocked);
  EndKeeping(device);
}

}  // namespace tovgui_life
%}

%init %{
  CCANDev::SetCallbackLock({&TakeLockForFrame, &GiveLockAfterFrame});
  {
    PyObject* closer = PyCFunction_New(&g_closeOpenedDevices, nullptr);
    PyObject* atexit = PyImport_ImportModule("atexit");
    PyObject* registered = closer && atexit ? PyObject_CallMethod(atexit, "register", "O", closer) : nullptr;
    Py_XDECREF(registered);
    Py_XDECREF(atexit);
    Py_XDECREF(closer);
    if (!registered) return NULL;
  }
%}

class IGUIManager {
 public:
  IGUIManager();
  %extend {
    // The interface has no virtual destructor: a script's manager deleted through it ends as a
    // manager does (lifetime.i) rather than being freed unended under its elements.
    ~IGUIManager() {
      if (GUIManager* manager = tovgui_life::ManagerBehind($self))
        tovgui_life::DropManager(manager);
      else
        delete $self;
    }
  }
};

class CDrvInput {
 public:
  CDrvInput();
  %extend {
    // A manager deleted through its input driver ends as a manager does (lifetime.i).
    ~CDrvInput() {
      if (auto* manager = dynamic_cast<GUIManager*>($self))
        tovgui_life::DropManager(manager);
      else
        delete $self;
    }
  }
  void open(char *path);
  void close();
  void DoService();
  virtual void OnTouchEvent(int x, int y, int kind);
  virtual void OnEncoder(int, bool);
  virtual void OnKey(int, bool);
};

class CANDevCB;

// Closing waits for the receive thread, which may itself be waiting for the interpreter lock
// to hand a frame to the script: the lock is given up for the wait. No callback runs on the
// calling thread here, so no script error can come back.
%exception CCANDev::Close {
  PyThreadState* unlocked = PyEval_SaveThread();
  $action
  TakeLockBack(unlocked);
}
// Opening closes first, with the same wait. The device is noted before the lock is given up:
// a thread that deletes it meanwhile takes it off the list, and its delete waits for this
// open to finish.
%exception CCANDev::Open {
  OpenedDevices().insert(arg1);
  PyThreadState* unlocked = PyEval_SaveThread();
  $action
  TakeLockBack(unlocked);
  if (result != 0) OpenedDevices().erase(arg1);
}

// A callback stored through the member is kept by the device, as long as it holds it, and
// stays the script's own (a member assignment takes no ownership). Reading the member gives a
// new proxy, which reaches the script's methods through the callback's virtual functions.
%typemap(in, noblock=1) CANDevCB *m_cb (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '$symname', argument $argnum of type '$type'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
  if (!$1 && tovgui_life::RaiseIfEnded($input, "$symname")) SWIG_fail;
  if (arg1) tovgui_life::KeepFrameCallback(arg1, $1 ? tovgui_life::CallbackObject($1, $input) : nullptr);
}
%typemap(out, noblock=1) CANDevCB *m_cb {
  $result = SWIG_NewPointerObj(SWIG_as_voidptr($1), $descriptor, 0);
}

class CCANDev {
 public:
  CCANDev();
  %extend {
    // Managers made with the device keep it until they end (lifetime.i).
    ~CCANDev() { tovgui_life::Drop($self, &tovgui_life::FinishDevice); }
  }
  int Open(char const *name);
  virtual void Close();
  void SendMessage(uint16_t id, uint8_t a, uint8_t b, uint8_t c, uint8_t d);
  void SendRAW(uint16_t id, uint8_t *data, int len);
  virtual void OnCanMessage(uint16_t id, uint8_t *data, uint8_t len);
  %extend {
    // The device keeps a registered callback as the member's setter and the manager's do: a
    // temporary one gets the frames rather than ending unseen.
    void registerCallback(CANDevCB *cb) {
      $self->registerCallback(cb);
      tovgui_life::KeepFrameCallback($self, cb ? tovgui_life::CallbackObject(cb, nullptr) : nullptr);
    }
  }
  CANDevCB *m_cb;
  bool m_fRun;
  int m_can_sock;
};
%exception CCANDev::Open;
%exception CCANDev::Close;
%clear CANDevCB *m_cb;

%feature("director") CANDevCB;
// A callback deleted by name is dropped by every device that had it; one that may be running
// now is deleted when the call it runs in returns (lifetime.i).
%exception CANDevCB::~CANDevCB {
  tovgui_life::CallbackEnds(arg1);
  if (!tovgui_life::DeferEnd(arg1, [](void* cb) { delete static_cast<CANDevCB*>(cb); })) {
    $action
  }
}
%typemap(directorin) uint8_t *data %{
  tovgui_life::Marked running_$1_name;
  running_$1_name.finishAfter = false;
  running_$1_name.Mark(static_cast<CANDevCB*>(this));
  tovgui_life::Pinned pinned_$1_name;
  pinned_$1_name.Pin(swig_get_self());
  tovgui_life::Lent lent_$1_name($1, $descriptor);
  $input = lent_$1_name.Argument();
%}
// An error of a script's frame callback goes back to the script that handed the frame over
// (CCANDev_OnCanMessage, CANThread); on the device's receive thread there is no such script,
// so it is reported as unraisable and the next frame is delivered.
%feature("director:except") CANDevCB::MessageReceived {
  if ($error != NULL) {
    if (t_frameOnOwnThread) {
      WriteCallbackError(swig_get_self());
    } else {
      Swig::DirectorMethodException::raise("Error detected when calling 'CANDevCB.MessageReceived'");
    }
  }
}

class CANDevCB {
 public:
  virtual void run(int);
  virtual void MessageReceived(uint16_t id, uint8_t *data, uint8_t len);
  virtual ~CANDevCB();
};

// The receive loop runs on whatever it is given; anything but a CAN device would be read as
// one, so other pointers are refused with the parameter's own text, and None as a null
// reference.
%typemap(in, noblock=1) void *CANThread_device (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, SWIGTYPE_p_CCANDev, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '$symname', argument $argnum of type 'void *'");
  }
  if (!argp) {
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type 'void *'");
  }
  $1 = argp;
}
// The loop waits for frames without the interpreter lock, which the device takes back for
// each frame it hands the script's callback (whose error, on this thread, ends the loop and
// reaches the script). The device ends when the last loop on it returns.
%exception CANThread {
  tovgui_life::ScriptLoop loop(static_cast<CCANDev*>(arg1));
  PyThreadState* unlocked = PyEval_SaveThread();
  t_scriptLoop = true;
  try {
    $action
  } catch (Swig::DirectorException&) {
    ReturnFromLoop(unlocked);
    SWIG_fail;
  } catch (std::bad_alloc&) {
    ReturnFromLoop(unlocked);
    SWIG_exception_fail(SWIG_MemoryError, "in method '$symname': out of memory");
  }
  ReturnFromLoop(unlocked);
}
void *CANThread(void *CANThread_device);
%exception CANThread;
%clear void *CANThread_device;
