// Ends asked for while the toolkit runs: busy marks on what each call works on, and the ends
// put off until the calls on what they end return (lifetime.i includes it in its place).

%{
namespace tovgui_life {


// A script's callback runs inside a call into the toolkit, with the toolkit somewhere inside
// one of its objects' methods, or it gave up the interpreter lock there and another thread of
// the script runs meanwhile. Each call marks the objects it works on busy: a wrapper the
// object it was called on (and an element's manager, which passes the element's messages to
// the others it holds), and its object arguments; the toolkit's call of a script's callback
// marks the callback. What is asked to end while busy ends when the calls on it return (an
// element: on itself, on what encloses it and on what it encloses); an end never waits for a
// call on anything else.
extern unsigned g_round;
std::unordered_map<const void*, int>& Busy() {
  static auto* map = new std::unordered_map<const void*, int>;
  return *map;
}
bool IsBusy(void* object) { return Busy().count(object) != 0; }

struct Deferred {
  void* object;
  void (*finish)(void*);
  bool (*inUse)(void*);
  PyObject* handle;  // the object's handle: what it holds and needs stays until it ends
};
std::vector<Deferred>& Pending() {
  static auto* pending = new std::vector<Deferred>;
  return *pending;
}

// The objects whose end is put off, pending or taken by FinishPending and not started yet (an
// end before them may run a script that asks for one of them again): found without a walk of
// the thousands a cleared table may leave waiting.
std::unordered_set<const void*>& Waiting() {
  static auto* waiting = new std::unordered_set<const void*>;
  return *waiting;
}

// Whether the end of the object is put off: the caller ends it now when not. An end already
// put off is never run a second time, whether or not the calls it waited for returned.
bool DeferEnd(void* object, void (*finish)(void*), bool (*inUse)(void*) = &IsBusy) {
  if (!Py_IsInitialized()) return false;
  if (Waiting().count(object)) return true;
  if (!inUse(object)) return false;
  PyObject* handle = nullptr;
  if (const auto it = Handles().find(object); it != Handles().end() && it->second.py) {
    handle = reinterpret_cast<PyObject*>(it->second.py);
    Py_INCREF(handle);
  }
  Pending().push_back(Deferred{object, finish, inUse, handle});
  Waiting().insert(object);
  return true;
}

// Ends what no running call needs any more. Run as each busy mark goes.
void FinishPending() {
  // What the release below lets go ends each in a delete that comes back here: thousands of
  // rows a cleared table let go in a callback would each look at all the others put off
  // (a quadratic cost). They are looked at once more after the release instead. Another
  // thread's call (a frame callback returning while a finalizer gave up the lock) ends what
  // waited as ever.
  static thread_local bool releasing = false;
  static thread_local bool again = false;
  if (releasing) {
    again = true;
    return;
  }
  do {
    again = false;
    // An end may release script objects whose own ends come back here.
    for (bool ended = true; ended && !Pending().empty();) {
      std::vector<Deferred> now, still;
      for (const Deferred& d : Pending()) (d.inUse(d.object) ? still : now).push_back(d);
      Pending() = std::move(still);
      for (const Deferred& d : now) {
        Waiting().erase(d.object);
        d.finish(d.object);
        if (d.handle) Released().push_back(d.handle);
      }
      ended = !now.empty();
    }
    if (Busy().empty()) ++g_round;
    releasing = true;
    ReleaseHeld();
    releasing = false;
  } while (again);
}

// What a handle whose object lives on held for the script goes once the running calls on that
// object returned.
void DeferRelease(HandleObject* later) {
  const bool deferred = DeferEnd(
      later,
      [](void* h) {
        LetGoOfAll(static_cast<HandleObject*>(h));
        Released().push_back(static_cast<PyObject*>(h));
      },
      [](void* h) { return HoldsInUse(static_cast<HandleObject*>(h)); });
  if (!deferred) {
    LetGoOfAll(later);
    Py_DECREF(later);
  }
}

void Unmark(const void* at) {
  if (const auto it = Busy().find(at); it != Busy().end() && --it->second == 0) Busy().erase(it);
}

GUIManager* ManagerOf(uxBaseElement* element) { return dynamic_cast<GUIManager*>(element->getGUIManager()); }

// Held by each member function's wrapper for its call.
struct Running {
  bool entered = false;
  bool deleting = false;  // a delete: what the object held is let go as it returns
  const void* marked[2] = {nullptr, nullptr};
  Running() = default;
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;
  void Start(void* object, swig_type_info* type) {
    if (entered) return;
    entered = true;
    if (uxBaseElement* element = AsElement(object, type)) {
      marked[0] = element;
      marked[1] = ManagerOf(element);
    } else {
      marked[0] = object;
    }
    for (const void* at : marked)
      if (at) ++Busy()[at];
  }
  ~Running() {
    if (!entered) {
      if (deleting) FinishPending();
      return;
    }
    for (const void* at : marked)
      if (at) Unmark(at);
    FinishPending();
  }
};

// Held by a wrapper for each object argument (a record: a message another thread is
// delivering), and by the toolkit's call of a script's callback. The callback's own mark lets
// go without ending anything: the call is still inside the callback's method, and what
// called it (a wrapper, or a device handing over a frame) ends what waited once it returns.
struct Marked {
  const void* at = nullptr;
  bool finishAfter = true;
  Marked() = default;
  Marked(const Marked&) = delete;
  Marked& operator=(const Marked&) = delete;
  void Mark(const void* object) {
    if (at || !object) return;
    at = object;
    ++Busy()[at];
  }
  ~Marked() {
    if (!at) return;
    Unmark(at);
    if (finishAfter) FinishPending();
  }
};

// Held by the toolkit's call of a script's callback, inside the callback's mark: the callback's
// Python object lives until the call returns. Its holder (a device, a manager) may be found
// unreachable by a collection that starts inside the call, as its argument is made on a
// receive thread, and let it go; the mark keeps only the native callback, whose methods then
// reach the Python object. Released before the mark goes, so a callback let go meanwhile is
// deleted where its caller ends what waited.
struct Pinned {
  PyObject* object = nullptr;
  Pinned() = default;
  Pinned(const Pinned&) = delete;
  Pinned& operator=(const Pinned&) = delete;
  void Pin(PyObject* callback) {
    if (object || !callback) return;
    Py_INCREF(callback);
    object = callback;
  }
  ~Pinned() {
    if (!object) return;
    const KeepError kept;  // the callback's error, still to be raised
    Py_DECREF(object);
  }
};

// Every pointer object of the element, and every view into it, is cleared before its end
// begins: the end may run a script (a kept object's __del__), during which another thread of
// the script runs and must find the element deleted rather than half ended.
void DeleteElement(void* object) {
  auto* element = static_cast<uxBaseElement*>(object);
  if (IsHeld(element)) DetachFromHolder(element);
  Clear(element);
  delete element;
}

bool ElementInUse(void* element);

// A delete of an element: its made pointer object's release, or the script's, or a container's
// of an element native code made.
bool DisposeLater(uxBaseElement* element) {
  if (DeferEnd(element, &DeleteElement, &ElementInUse)) return true;
  Clear(element);
  return false;
}

}  // namespace tovgui_life
%}
