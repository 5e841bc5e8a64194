// How long the objects behind a script's proxies live. A script drops proxies in any order and
// keeps them past whatever deleted their objects; none of that may reach freed memory.
//
// - Python's references keep the books. Each native object has one handle, held by every
//   pointer object of it: down, a container's handle holds what it holds (the proxy handed over
//   and the pointer object that owns it), a list's the elements its items show, a select
//   control's its panels, a manager's or device's its callbacks; up, an element's handle holds its
//   manager's and a manager's its device's. The collector breaks cycles at the downward
//   references only: what an object needs outlives it.
// - A native object is freed only by the release of the pointer object that owns it (the one
//   its constructor made), or by the script's delete. A container lets go of the elements a
//   script made (detaches them) when it ends, is cleared or has one replaced; those live on
//   while the script holds them. An element is held by at most one container: a second
//   hand-over, or one that would put a container inside itself, is refused.
// - Every pointer object that reaches an element, a manager or a drawing context, and every
//   view into an element (its rectangle, its name, a keyboard's text, a panel's list), is
//   watched: when its object ends, the pointer object is cleared, and a later call with it
//   raises ReferenceError naming the class.
// - An end waits only for the calls on what it ends (busy marks).
//
// Everything here runs under the interpreter lock (wrappers, and the end of objects they
// delete): no lock of its own.

// SWIG's pointer objects are made collector-tracked, with one slot of ours: the interpreter's
// header comes first, and the runtime's allocation and release of objects go through functions
// that give a type with the collector's flag its header.
%begin %{
#if !defined(PY_SSIZE_T_CLEAN)
#define PY_SSIZE_T_CLEAN
#endif
#include <Python.h>
static PyObject* tovgui_NewObject(PyTypeObject* type);
static void tovgui_FreeObject(void* object);
#undef PyObject_NEW
#define PyObject_NEW(type, typeobj) ((type*)tovgui_NewObject(typeobj))
#undef PyObject_DEL
#define PyObject_DEL tovgui_FreeObject
%}

%{
#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "toolkit/CCANDev.h"
#include "toolkit/GUIManager.h"
#include "toolkit/uxBaseElement.h"
#include "toolkit/uxDC.h"
#include "toolkit/uxLISTCtrl.h"
#include "toolkit/uxPanelCtrl.h"
#include "toolkit/uxSelectCtrl.h"
#include "toolkit/uxTableCtrl.h"
#include "toolkit/uxTableRow.h"
#include "ScriptImages.h"

// A pointer object: SWIG's fields, then the handle of the object it points at and what the
// module knows of it (all zero in a new one).
enum PointerMark : unsigned {
  kWatched = 1,  // cleared when its object ends
  kView = 2,     // points into the object rather than at it: never given ownership
  kElement = 4,  // a proxy of an element, which needs its manager while a proxy of it lives
  kMade = 8,     // the pointer object its object was made with
  kLent = 16,    // a record lent to a script's callback while it runs
};
struct TrackedPointer {
  SwigPyObject swig;
  PyObject* handle;
  const void* object;  // what it watches
  unsigned marks;
};
static void tovgui_PointerGoes(TrackedPointer* pointer);

static int TraversePointer(PyObject* self, visitproc visit, void* arg) {
  auto* pointer = reinterpret_cast<TrackedPointer*>(self);
  Py_VISIT(pointer->swig.next);
  Py_VISIT(pointer->handle);
  return 0;
}

static PyObject* tovgui_NewObject(PyTypeObject* type) {
  if (!(type->tp_flags & Py_TPFLAGS_HAVE_GC) && std::strcmp(type->tp_name, "SwigPyObject") == 0) {
    // Before its first object: every pointer object then has the collector's header.
    type->tp_basicsize = sizeof(TrackedPointer);
    type->tp_flags |= Py_TPFLAGS_HAVE_GC;
    // No clear of its own: the handle goes only as the pointer object does, after the object
    // it frees, whose manager the handle keeps (the collector breaks cycles at the handles).
    type->tp_traverse = &TraversePointer;
    // A pointer object stands for one object: a chain of them (`append`) would have a call
    // convert one further down than the one every check here looks at, and one appended to
    // itself sends conversion round without end.
    if (type->tp_dict && PyDict_DelItemString(type->tp_dict, "append") != 0) PyErr_Clear();
    PyType_Modified(type);
  }
  if (!(type->tp_flags & Py_TPFLAGS_HAVE_GC)) return _PyObject_New(type);
  PyObject* object = _PyObject_GC_New(type);
  if (object) std::memset(reinterpret_cast<char*>(object) + sizeof(PyObject), 0, type->tp_basicsize - sizeof(PyObject));
  return object;
}

static void tovgui_FreeObject(void* object) {
  auto* o = static_cast<PyObject*>(object);
  if (PyType_IS_GC(Py_TYPE(o))) {
    PyObject_GC_UnTrack(o);
    tovgui_PointerGoes(reinterpret_cast<TrackedPointer*>(o));
    Py_CLEAR(reinterpret_cast<TrackedPointer*>(o)->handle);
    PyObject_GC_Del(o);
  } else {
    PyObject_Free(o);
  }
}

namespace tovgui_life {

// The element an object of a wrapped type is, or null when the type is no element.
uxBaseElement* AsElement(void* object, swig_type_info* type) {
  if (!object || !type) return nullptr;
  swig_cast_info* cast = SWIG_TypeCheckStruct(type, SWIGTYPE_p_uxBaseElement);
  if (!cast) return nullptr;
  int newMemory = 0;
  return static_cast<uxBaseElement*>(SWIG_TypeCast(cast, object, &newMemory));
}

// The module's fields of a pointer object of its own (null for another module's).
TrackedPointer* Tracked(SwigPyObject* proxy) {
  if (!proxy || Py_TYPE(reinterpret_cast<PyObject*>(proxy))->tp_traverse != &TraversePointer) return nullptr;
  return reinterpret_cast<TrackedPointer*>(proxy);
}
bool HasMark(SwigPyObject* proxy, unsigned mark) {
  const TrackedPointer* tracked = Tracked(proxy);
  return tracked && (tracked->marks & mark) != 0;
}
void Mark(SwigPyObject* proxy, unsigned mark, bool on) {
  if (TrackedPointer* tracked = Tracked(proxy)) tracked->marks = on ? tracked->marks | mark : tracked->marks & ~mark;
}

// Holds back an error pending on the thread (a script's callback raised inside the call that
// ends things) while the references are rearranged.
class KeepError {
 public:
  KeepError() { PyErr_Fetch(&type_, &value_, &traceback_); }
  KeepError(const KeepError&) = delete;
  KeepError& operator=(const KeepError&) = delete;
  ~KeepError() {
    PyErr_Clear();
    PyErr_Restore(type_, value_, traceback_);
  }

 private:
  PyObject *type_, *value_, *traceback_;
};

// ---- Handles ----------------------------------------------------------------------------------

// One handle per object a pointer object reaches, shared by all its pointer objects (bare ones
// and proxy instances' `this` alike; a view into the object keeps nothing alive and takes
// none): a small collectable object in each one's slot. It holds what the object holds for
// the script, and what the object needs:
// - down: the proxies of what it holds (a container's children, with the pointer object that
//   owns each; a list's elements its items show; a select control's panels), keyed by the held
//   object's address, and a manager's or device's callbacks. The collector breaks a cycle
//   here: a container first lets go of its children natively, a callback is let go as the
//   owner forgets it.
// - up: the handle of what the object cannot live without (an element's manager's, a
//   manager's device's). Never broken by the collector: what an object needs outlives it, so
//   the objects go in order, each from its own pointer object's release.
struct Held {
  const void* key;
  PyObject* given;  // the proxy the script handed over
  PyObject* owner;  // the pointer object that owns a held child, or null
};
// What one handle holds, in the order it took it, found by key: a container of thousands lets
// go of one child without walking the others. A child let go leaves a hole, closed up once
// holes are half the book.
class HeldBook {
 public:
  Held* Find(const void* key) {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second];
  }
  void Add(const Held& held) {
    index_.emplace(held.key, entries_.size());
    entries_.push_back(held);
  }
  // Takes the entry out of the book; false when there was none.
  bool Take(const void* key, Held& taken) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    taken = std::exchange(entries_[it->second], Held{nullptr, nullptr, nullptr});
    index_.erase(it);
    if (++holes_ * 2 > entries_.size()) CloseUp();
    return true;
  }
  // Every entry, in order, leaving the book empty.
  std::vector<Held> TakeAll() {
    CloseUp();
    index_.clear();
    return std::exchange(entries_, {});
  }
  template <typename Visit>
  bool AnyOf(Visit visit) const {
    for (const Held& held : entries_)
      if (held.given && visit(held)) return true;
    return false;
  }

 private:
  void CloseUp() {
    std::erase_if(entries_, [](const Held& held) { return !held.given; });
    holes_ = 0;
    for (std::size_t i = 0; i < entries_.size(); ++i) index_[entries_[i].key] = i;
  }
  std::vector<Held> entries_;
  std::unordered_map<const void*, std::size_t> index_;
  std::size_t holes_ = 0;
};

constexpr std::size_t kKeptSlots = 2;
struct HandleObject {
  PyObject_HEAD
  const void* object;  // null once the object ended
  HeldBook* held;
  PyObject* slots[kKeptSlots];  // a manager's send and hook callbacks, a device's frame callback
  PyObject* up;                 // the handle of what the object needs
  void* upUser;                 // the manager this object counts as a user of, while `up` holds
};
enum KeptSlot { kSendSlot = 0, kHookSlot = 1, kFrameSlot = 0 };

// The native side of a handle: the pointer objects to clear as the object ends, the proxy
// instance its constructor made (a weak reference), and the handle object while there is one,
// which native code holds (`held`) until a pointer object takes it. Gone when the object ends,
// or when its last pointer object, its handle and that instance went: an address used again
// gets a new one.
struct Handle {
  std::vector<SwigPyObject*> pointers;
  PyObject* instance = nullptr;
  HandleObject* py = nullptr;
  bool keeps = false;  // a manager or device: its callbacks outlive its end until the end is over
  bool held = false;
};
std::unordered_map<const void*, Handle>& Handles() {
  static auto* map = new std::unordered_map<const void*, Handle>;
  return *map;
}

// Objects let go by a holder, and managers an ended object no longer uses: released where no
// native end is under way.
std::vector<PyObject*>& Released() {
  static auto* released = new std::vector<PyObject*>;
  return *released;
}
std::vector<void*>& Unused() {
  static auto* unused = new std::vector<void*>;
  return *unused;
}

// A borrowed reference to the living instance the object's constructor made, or null.
PyObject* InstanceOf(const void* object) {
  const auto it = Handles().find(object);
  if (it == Handles().end() || !it->second.instance) return nullptr;
  PyObject* instance = PyWeakref_GetObject(it->second.instance);
  return instance && instance != Py_None ? instance : nullptr;
}

// The one living pointer object (not a view) the object was made with: the one that frees it.
SwigPyObject* MadePointer(const void* object) {
  const auto it = Handles().find(object);
  if (it == Handles().end()) return nullptr;
  for (SwigPyObject* proxy : it->second.pointers)
    if (HasMark(proxy, kMade) && !HasMark(proxy, kView) && proxy->ptr) return proxy;
  return nullptr;
}

PyTypeObject* HandleType();
bool HoldsInUse(HandleObject* handle);
void LetGoOfHeldWhenFree(HandleObject* handle);
void LetGoOfAll(HandleObject* handle);
void DeferRelease(HandleObject* later);
void Use(void* object);
void Unuse(void* object);

// A new handle object; no collection starts in its allocation (the ends one runs could reach
// the map entry being filled).
HandleObject* NewHandleObject(const void* object) {
  PyTypeObject* type = HandleType();
  if (!type) return nullptr;
  const int collecting = PyGC_Disable();
  HandleObject* handle = PyObject_GC_New(HandleObject, type);
  if (collecting) PyGC_Enable();
  if (!handle) return nullptr;
  handle->object = object;
  handle->held = new HeldBook;
  for (PyObject*& slot : handle->slots) slot = nullptr;
  handle->up = nullptr;
  handle->upUser = nullptr;
  PyObject_GC_Track(handle);
  return handle;
}

int TraverseHandle(PyObject* self, visitproc visit, void* arg) {
  auto* handle = reinterpret_cast<HandleObject*>(self);
  Py_VISIT(Py_TYPE(self));
  int visited = 0;
  handle->held->AnyOf([visit, arg, &visited](const Held& held) {
    visited = visit(held.given, arg);
    if (!visited && held.owner) visited = visit(held.owner, arg);
    return visited != 0;
  });
  if (visited) return visited;
  for (PyObject* slot : handle->slots) Py_VISIT(slot);
  Py_VISIT(handle->up);
  return 0;
}

// The collector found the handle unreachable: it lets go of what it holds, unless a running
// call stands in the object (the next collection tries again).
int ClearHandle(PyObject* self) {
  auto* handle = reinterpret_cast<HandleObject*>(self);
  const KeepError kept;
  if (!HoldsInUse(handle)) LetGoOfAll(handle);
  PyErr_Clear();
  return 0;
}

// Forgets the object's entry once nothing of the script reaches it.
void Prune(const void* object) {
  const auto it = Handles().find(object);
  if (it == Handles().end() || !it->second.pointers.empty() || it->second.py || InstanceOf(object)) return;
  if (it->second.instance) Released().push_back(it->second.instance);
  Handles().erase(it);
}

// No pointer object holds the handle any more. An object that lives on without them (one
// native code made) lets go of what it held for the script natively too; one a running call
// stands in lets go once the call returns.
void DeallocHandle(PyObject* self) {
  auto* handle = reinterpret_cast<HandleObject*>(self);
  const KeepError kept;
  PyObject_GC_UnTrack(self);
  if (handle->object) {
    if (const auto it = Handles().find(handle->object); it != Handles().end() && it->second.py == handle) {
      it->second.py = nullptr;
      Prune(handle->object);
    }
  }
  LetGoOfHeldWhenFree(handle);
  LetGoOfAll(handle);
  if (void* user = std::exchange(handle->upUser, nullptr)) Unuse(user);
  Py_CLEAR(handle->up);
  delete handle->held;
  PyTypeObject* type = Py_TYPE(self);
  PyObject_GC_Del(self);
  Py_DECREF(type);
}

// Made once and never released: handles of objects that outlive the module may still end.
PyTypeObject* HandleType() {
  static PyTypeObject* type = [] {
    static PyType_Slot slots[] = {{Py_tp_traverse, reinterpret_cast<void*>(&TraverseHandle)},
                                  {Py_tp_clear, reinterpret_cast<void*>(&ClearHandle)},
                                  {Py_tp_dealloc, reinterpret_cast<void*>(&DeallocHandle)},
                                  {0, nullptr}};
    static PyType_Spec handleType = {"tovgui.Handle", sizeof(HandleObject), 0, Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC, slots};
    return reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&handleType));
  }();
  return type;
}

// The object's handle object, made when there is none (borrowed; null when it cannot be made).
// A new one is held by native code until a pointer object takes it.
HandleObject* HandleOf(const void* object) {
  if (const auto it = Handles().find(object); it != Handles().end() && it->second.py) return it->second.py;
  const KeepError kept;
  HandleObject* made = NewHandleObject(object);
  if (!made) {
    PyErr_Clear();
    return nullptr;
  }
  Handle& handle = Handles()[object];
  if (handle.py) {
    Py_DECREF(made);
    return handle.py;
  }
  handle.py = made;
  handle.held = true;
  return made;
}

// Every pointer object of the object holds its handle in its slot.
void TakeHandle(SwigPyObject* proxy, const void* object) {
  auto* tracked = reinterpret_cast<TrackedPointer*>(proxy);
  if (!PyType_IS_GC(Py_TYPE(reinterpret_cast<PyObject*>(proxy))) || tracked->handle) return;
  if (!HasMark(proxy, kWatched) || HasMark(proxy, kView)) return;
  HandleObject* handle = HandleOf(object);
  if (!handle) return;
  Py_INCREF(handle);
  tracked->handle = reinterpret_cast<PyObject*>(handle);
  if (!PyObject_GC_IsTracked(reinterpret_cast<PyObject*>(proxy))) PyObject_GC_Track(reinterpret_cast<PyObject*>(proxy));
  if (const auto it = Handles().find(object); it != Handles().end() && it->second.held) {
    it->second.held = false;
    Py_DECREF(handle);  // a pointer object holds it now
  }
}

void Watch(const void* object, PyObject* result, bool view, bool element = false) {
  SwigPyObject* proxy = result ? SWIG_Python_GetSwigThis(result) : nullptr;
  TrackedPointer* tracked = Tracked(proxy);
  if (!object || !tracked || !proxy->ptr || (tracked->marks & kWatched)) return;
  tracked->object = object;
  tracked->marks |= kWatched | (view ? kView : 0u) | (element && !view ? kElement : 0u);
  Handles()[object].pointers.push_back(proxy);
  TakeHandle(proxy, object);
}

void Forget(SwigPyObject* proxy) {
  TrackedPointer* tracked = Tracked(proxy);
  if (!tracked || !(tracked->marks & kWatched)) return;
  const void* object = tracked->object;
  tracked->marks &= ~(kWatched | kView | kElement);
  if (const auto handle = Handles().find(object); handle != Handles().end()) {
    std::erase(handle->second.pointers, proxy);
    Prune(object);
  }
}

// ---- Proxies holding proxies ------------------------------------------------------------------

// The holder holds `given` under `key` from now on, with the pointer object that owns the key's
// object when the holder is its container.
void Hold(const void* holder, const void* key, PyObject* given, PyObject* owner = nullptr) {
  if (!given || given == Py_None) return;
  HandleObject* handle = HandleOf(holder);
  if (!handle) return;
  Py_INCREF(given);
  Py_XINCREF(owner);
  if (Held* held = handle->held->Find(key)) {
    Released().push_back(std::exchange(held->given, given));
    if (PyObject* old = std::exchange(held->owner, owner)) Released().push_back(old);
    return;
  }
  handle->held->Add(Held{key, given, owner});
}

void Release(const Held& held) {
  Released().push_back(held.given);
  if (held.owner) Released().push_back(held.owner);
}

// The holder lets go of what it held under `key`, once no native end is under way.
void Unhold(const void* holder, const void* key) {
  const auto it = holder ? Handles().find(holder) : Handles().end();
  if (it == Handles().end() || !it->second.py) return;
  if (Held taken; it->second.py->held->Take(key, taken)) Release(taken);
}

// The holder lets go of all it held, once no native end is under way.
void UnholdAll(const void* holder) {
  const auto it = holder ? Handles().find(holder) : Handles().end();
  if (it == Handles().end() || !it->second.py) return;
  for (const Held& held : it->second.py->held->TakeAll()) Release(held);
}

void ReleaseHeld() {
  if (Released().empty() && Unused().empty()) return;
  const KeepError kept;  // the error of the call that let go, if any
  while (!Released().empty() || !Unused().empty()) {
    if (!Unused().empty()) {
      void* user = Unused().back();
      Unused().pop_back();
      Unuse(user);
      continue;
    }
    PyObject* object = Released().back();
    Released().pop_back();
    Py_DECREF(object);
  }
}

// The object needs `needed` (whose handle its own holds from now on); an element also counts as
// a user of its manager while it does.
void Need(const void* object, const void* needed, void* user) {
  const auto it = Handles().find(object);
  if (it == Handles().end() || !it->second.py || it->second.py->up) return;
  HandleObject* up = HandleOf(needed);
  if (!up) return;
  Py_INCREF(up);
  it->second.py->up = reinterpret_cast<PyObject*>(up);
  it->second.py->upUser = user;
  if (user) Use(user);
}

// ---- Objects that outlive their script's proxy while others need them ---------------------

// A manager, drawing context or device the script made, in one record from its making until
// its native end is over: deleted when its script's proxy is released and nothing that needs
// it is left (an element made with the manager, whose handle holds the manager's; a manager
// made with the context or device).
struct Anchor {
  void (*finish)(void*) = nullptr;  // null before it is anchored and once its end began
  int users = 0;
  bool dropped = false;
  // The script's manager until it is deleted, with the context and CAN device it uses (as a
  // user of each). The elements handed to it are in its own list; its callbacks are kept by
  // its handle.
  bool manager = false;
  uxDC* dc = nullptr;
  CCANDev* can = nullptr;
  // The script's CAN device until its frame callback is forgotten at its end: an end put off
  // while a call runs on it leaves the device delivering frames meanwhile.
  bool device = false;
  // An owner that ended keeps its callbacks until its native end is over, with native code's
  // hold of its handle.
  HandleObject* ending = nullptr;
};
std::unordered_map<const void*, Anchor>& Anchors() {
  static auto* map = new std::unordered_map<const void*, Anchor>;
  return *map;
}
Anchor* AnchorOf(const void* object) {
  const auto it = Anchors().find(object);
  return it == Anchors().end() ? nullptr : &it->second;
}
// The record goes once nothing in it is left to keep.
void Settle(const void* object) {
  const auto it = Anchors().find(object);
  if (it != Anchors().end() && !it->second.finish && !it->second.manager && !it->second.device && !it->second.ending)
    Anchors().erase(it);
}
bool IsAnchored(const void* object) {
  const Anchor* anchor = AnchorOf(object);
  return anchor && anchor->finish;
}
bool IsManager(const void* object) {
  const Anchor* anchor = AnchorOf(object);
  return anchor && anchor->manager;
}
HandleObject* EndingOwner(const void* object) {
  const Anchor* anchor = AnchorOf(object);
  return anchor ? anchor->ending : nullptr;
}

// Clears every pointer object of an object that ends, and lets go of what it held and needed.
// A manager or device keeps its callbacks until EndKeeping.
void Clear(const void* object) {
  const auto it = Handles().find(object);
  if (it == Handles().end()) return;
  UnholdAll(object);
  Handle handle = std::move(it->second);
  Handles().erase(it);
  if (handle.instance) Released().push_back(handle.instance);
  if (HandleObject* py = handle.py) {
    py->object = nullptr;
    if (void* user = std::exchange(py->upUser, nullptr)) Unused().push_back(user);
    if (PyObject* up = std::exchange(py->up, nullptr)) Released().push_back(up);
    if (handle.keeps && !EndingOwner(object)) {
      if (!handle.held) Py_INCREF(py);
      Anchors()[object].ending = py;
    } else if (handle.held) {
      Released().push_back(reinterpret_cast<PyObject*>(py));
    }
  }
  for (SwigPyObject* proxy : handle.pointers) {
    proxy->ptr = nullptr;
    proxy->own = 0;
    Mark(proxy, kWatched | kView | kElement, false);
  }
}

// Pointer objects are forgotten as they go, after the runtime's own release (which deletes
// what the pointer object owns), just before their memory is: tovgui_PointerGoes.
// The runtime's release hands what an owning pointer object owns to the class's delete through
// a temporary pointer object that owns nothing: the object that release frees, on this thread.
destructor g_swigDealloc = nullptr;
thread_local const void* t_releasing = nullptr;
bool MayDelete(SwigPyObject* proxy);
bool IsHeld(uxBaseElement* element);
void DetachFromHolder(uxBaseElement* element);
void ShowOwner(uxBaseElement* element, bool held);
// The made pointer object of an element no container holds goes while the script keeps
// another of its pointer objects: that one becomes the made one, which frees the element.
bool HandOnMade(SwigPyObject* made) {
  const TrackedPointer* tracked = Tracked(made);
  if (!tracked) return false;
  auto* element = static_cast<uxBaseElement*>(const_cast<void*>(tracked->object));  // looked up first
  const auto it = Handles().find(element);
  if (it == Handles().end() || IsHeld(element)) return false;
  for (SwigPyObject* heir : it->second.pointers) {
    if (heir == made || !heir->ptr || HasMark(heir, kView) || !HasMark(heir, kElement)) continue;
    if (Py_REFCNT(reinterpret_cast<PyObject*>(heir)) <= 0) continue;  // going itself
    Mark(made, kMade, false);
    Mark(heir, kMade, true);
    ShowOwner(element, false);
    return true;
  }
  return false;
}

void DeallocWatched(PyObject* object) {
  auto* proxy = reinterpret_cast<SwigPyObject*>(object);
  // No collection may find it while its object's end runs scripts.
  PyObject_GC_UnTrack(object);
  const void* outer = t_releasing;
  // The pointer object an element was made with frees it, whatever a script set: nothing else
  // would, and what it holds and needs goes with it. A script can set any other pointer
  // object's ownership (`thisown`, `acquire`, `own`): one that may not delete its object (a
  // view into another, a lent record) releases nothing.
  if (HasMark(proxy, kMade) && HasMark(proxy, kElement) && proxy->ptr) {
    // A pointer object the script kept of the element (one a getter gave back) takes over
    // from it: the element lives while the script holds any of its pointer objects.
    if (HandOnMade(proxy))
      proxy->own = 0;
    else
      proxy->own = SWIG_POINTER_OWN;
  }
  if (proxy->own & SWIG_POINTER_OWN) {
    if (MayDelete(proxy))
      t_releasing = proxy->ptr;
    else
      proxy->own = 0;
  }
  // A container lets its children go before they end; one still held here is one whose
  // container's proxies went first as the interpreter shut down.
  if (t_releasing && HasMark(proxy, kElement)) {
    if (uxBaseElement* element = AsElement(proxy->ptr, proxy->ty); element && IsHeld(element)) DetachFromHolder(element);
  }
  g_swigDealloc(object);
  t_releasing = outer;
  ReleaseHeld();
}

}  // namespace tovgui_life
%}

%include "busy.i"

%{
namespace tovgui_life {

void Finish(void* object) {
  Anchor* anchor = AnchorOf(object);
  if (!anchor || !anchor->finish) return;
  void (*finish)(void*) = std::exchange(anchor->finish, nullptr);
  Settle(object);
  finish(object);
}
void Use(void* object) {
  if (Anchor* anchor = AnchorOf(object); anchor && anchor->finish) ++anchor->users;
}
void Unuse(void* object) {
  Anchor* anchor = AnchorOf(object);
  if (!anchor || !anchor->finish) return;
  if (--anchor->users == 0 && anchor->dropped) Finish(object);
}
// The script's proxy let go (dropped or deleted): the object goes now, or with its last user.
void Drop(void* object, void (*finishNow)(void*)) {
  if (!object) return;  // a second delete through a cleared proxy: nothing is left to end
  Anchor* anchor = AnchorOf(object);
  if (!anchor || !anchor->finish) {
    finishNow(object);
    return;
  }
  anchor->dropped = true;
  if (anchor->users == 0) Finish(object);
}

// ---- Script objects an owner keeps ----------------------------------------------------------

// A manager keeps its message callbacks, a CAN device the frame callback stored in its member:
// script objects that often refer back to the owner, or to an element made with it. They sit
// in the owner's handle, which each of its pointer objects holds, and so does the handle of
// each element made with a manager (and a manager's, for its device's): the collector follows
// a cycle through any of them.

// The owner starts keeping.
void StartKeeping(const void* owner) {
  if (!HandleOf(owner)) return;
  if (const auto it = Handles().find(owner); it != Handles().end()) it->second.keeps = true;
}

bool IsKeeping(const void* owner) {
  const auto it = Handles().find(owner);
  return it != Handles().end() && it->second.keeps;
}

// The object kept in the owner's slot from now on (null for none).
void SetKept(const void* owner, int slot, PyObject* object) {
  HandleObject* handle = nullptr;
  if (HandleObject* ending = EndingOwner(owner)) {
    handle = ending;
  } else {
    StartKeeping(owner);
    handle = IsKeeping(owner) ? Handles()[owner].py : nullptr;
  }
  if (!handle) return;
  PyObject* old = handle->slots[slot];
  Py_XINCREF(object);
  handle->slots[slot] = object;
  Py_XDECREF(old);
}

// The owner ended: what it kept goes, once nothing of it is left to call it.
void EndKeeping(const void* owner) {
  Anchor* anchor = AnchorOf(owner);
  if (!anchor || !anchor->ending) return;
  HandleObject* handle = std::exchange(anchor->ending, nullptr);
  Settle(owner);
  LetGoOfAll(handle);
  Py_DECREF(handle);
}

// ---- Containers ----------------------------------------------------------------------------

// What the module notes of each element, in one record found by the element's address and
// forgotten at its end. Each link between two objects is noted in both records, so an end
// touches its own record and those it is linked with, never the others'.
// The list shows a copy of each icon it is given: the script's record may point into a
// context's pictures, or at pixels allocImage made, either of which may be freed while the
// list lives, and the script may later change the record's size.
struct IconCopy {
  tImage image;
  std::vector<uint32_t> pixels;
};
struct Book {
  const void* holder = nullptr;  // the container holding it: an element or a manager
  // The containers that let it go while calls ran, and as a container the elements it let go
  // meanwhile (noted in `round`): a call on any of them may still be inside the element (a
  // tab's callback replacing the tab's own page, then handing it on).
  unsigned round = 0;
  std::vector<const void*> letGoBy;
  std::unordered_set<uxBaseElement*> letGo;  // a table cleared in a callback lets go of thousands
  std::vector<tListItem*> items;                 // list items pointing at it
  std::vector<std::unique_ptr<IconCopy>> icons;  // as a list: the icons it shows
  std::vector<uxLISTCtrl*> lists;                // the lists whose items show it
  std::vector<uxBaseElement*> listed;            // as a list: the elements its items show
  std::vector<uxSelectCtrl*> selects;            // the select controls opening or leaving it
  std::vector<uxBaseElement*> panels;            // as a select control: its panels
  // As a row a script made: the table it was made with (it scrolls the row's paint); as that
  // table, the rows made with it. Either may end first.
  uxTableCtrl* table = nullptr;
  std::unordered_set<uxBaseElement*> rows;  // thousands, each leaving at its end
  // As a table: the row it was last asked to repaint; as a row, the tables about to repaint it.
  uxTableCtrl* repainting = nullptr;
  uxBaseElement* repaintRow = nullptr;
  std::vector<uxBaseElement*> repaintedBy;
};
std::unordered_map<const void*, Book>& Books() {
  static auto* map = new std::unordered_map<const void*, Book>;
  return *map;
}
// The object's record, or null when nothing was noted of it.
Book* BookOf(const void* object) {
  const auto it = Books().find(object);
  return it == Books().end() ? nullptr : &it->second;
}
Book& BookFor(const void* object) { return Books()[object]; }

// Counts the rounds of calls: what was let go while calls ran is forgotten as the last returns.
unsigned g_round = 0;
Book& Current(Book& book) {
  if (book.round != g_round) {
    book.round = g_round;
    book.letGoBy.clear();
    book.letGo.clear();
  }
  return book;
}

const void* HolderOf(const void* element) {
  const Book* book = BookOf(element);
  return book ? book->holder : nullptr;
}
bool IsHeld(uxBaseElement* element) { return HolderOf(element) != nullptr; }

// Drops `gone` from the list: elements compared as elements, anything else by address.
template <typename T, typename U>
void Unlist(std::vector<T>& list, U* gone) {
  std::erase_if(list, [gone](T at) {
    if constexpr (std::is_convertible_v<T, const uxBaseElement*> && std::is_convertible_v<U*, const uxBaseElement*>)
      return static_cast<const uxBaseElement*>(at) == static_cast<const uxBaseElement*>(gone);
    else
      return static_cast<const void*>(at) == static_cast<const void*>(gone);
  });
}

// What a script reads of an element's ownership: the container's while it holds the element,
// else the pointer object's it was made with. That one frees it either way (DeallocWatched).
void ShowOwner(uxBaseElement* element, bool held) {
  const auto it = Handles().find(element);
  if (it == Handles().end()) return;
  SwigPyObject* made = held ? nullptr : MadePointer(element);
  for (SwigPyObject* proxy : it->second.pointers)
    if (!HasMark(proxy, kView)) proxy->own = proxy == made ? SWIG_POINTER_OWN : 0;
}

// The element leaves its container's books (the container let it go natively already).
void LeaveHolder(uxBaseElement* element) {
  Book* book = BookOf(element);
  if (!book || !book->holder) return;
  const void* holder = std::exchange(book->holder, nullptr);
  ShowOwner(element, false);
  // A manager's end never asks what it let go: only an element container notes it.
  if (!Busy().empty()) {
    std::vector<const void*>& by = Current(*book).letGoBy;
    if (std::find(by.begin(), by.end(), holder) == by.end()) {
      by.push_back(holder);
      if (!IsManager(holder)) Current(BookFor(holder)).letGo.insert(element);
    }
  }
  Unhold(holder, element);
}

// The container lets the element go natively, without deleting it, and forgets it.
void DetachFromHolder(uxBaseElement* element) {
  const void* holder = HolderOf(element);
  if (!holder) return;
  auto* manager = static_cast<GUIManager*>(const_cast<void*>(holder));
  if (IsManager(manager))
    manager->Release(element);
  else
    static_cast<uxBaseElement*>(const_cast<void*>(holder))->Release(element);
  LeaveHolder(element);
}

// A container lets go of an element natively (it is cleared, replaced or ends): one the
// script made stays its made pointer object's, detached; one native code made ends.
bool Disposing(uxBaseElement* element) {
  if (!Py_IsInitialized() || !MadePointer(element)) return DisposeLater(element);
  LeaveHolder(element);
  return true;
}

// A container let the element go natively without deleting it.
void GiveBack(uxBaseElement* element) {
  LeaveHolder(element);
  if (!MadePointer(element)) uxBaseElement::Dispose(element);
}

// Whether `outer` is `inner` or encloses it: holds it through containers, or shows it (a list
// showing it as an item, a select control opening it as its module panel, or what holds or
// shows that list or select). A container, list or select taking in what encloses it would
// paint and pass messages to itself without end.
bool Encloses(uxBaseElement* outer, const void* inner) {
  std::vector<const void*> above{inner};
  std::unordered_set<const void*> seen;
  while (!above.empty()) {
    const void* at = above.back();
    above.pop_back();
    if (at == static_cast<const void*>(outer)) return true;
    if (!seen.insert(at).second) continue;
    const Book* book = BookOf(at);
    if (!book) continue;
    if (book->holder) above.push_back(book->holder);
    for (uxLISTCtrl* list : book->lists) above.push_back(static_cast<uxBaseElement*>(list));
    // A select control only takes the focus from its focus panel: the page holding it.
    for (uxSelectCtrl* select : book->selects)
      if (static_cast<const void*>(static_cast<const uxBaseElement*>(select->ModulePanel())) == at)
        above.push_back(static_cast<uxBaseElement*>(select));
  }
  return false;
}

// Whether `reached` is `from` or above it: a container holding it, a list or select control
// showing it, a table a row was made with, and so on up. A call on any of them may reach
// `from`.
template <typename Reached>
bool ReachesUp(const void* from, Reached reached) {
  std::vector<const void*> above{from};
  std::unordered_set<const void*> seen;
  while (!above.empty()) {
    const void* at = above.back();
    above.pop_back();
    if (reached(at)) return true;
    if (!seen.insert(at).second) continue;
    Book* book = BookOf(at);
    if (!book) continue;
    if (book->holder) above.push_back(book->holder);
    const std::vector<const void*>& letGoBy = Current(*book).letGoBy;
    above.insert(above.end(), letGoBy.begin(), letGoBy.end());
    for (uxLISTCtrl* list : book->lists) above.push_back(static_cast<uxBaseElement*>(list));
    for (uxSelectCtrl* select : book->selects) above.push_back(static_cast<uxBaseElement*>(select));
    if (book->table) above.push_back(static_cast<uxBaseElement*>(book->table));
  }
  return false;
}

// Whether a running call may stand in the element: one on it or on what reaches it, or one on
// what it reaches (its end deletes that).
bool ElementInUse(void* object) {
  if (Busy().empty()) return false;
  const void* element = static_cast<uxBaseElement*>(object);
  if (ReachesUp(element, [](const void* at) { return Busy().count(at) != 0; })) return true;
  for (const auto& [busy, calls] : Busy()) {
    (void)calls;
    if (ReachesUp(busy, [element](const void* at) { return at == element; })) return true;
  }
  return false;
}

// A manager waits for the calls on it, and for those standing in an element it holds (a
// call on a widget of another manager's inside its page).
bool ManagerInUse(void* object) {
  if (IsBusy(object)) return true;
  auto* manager = static_cast<GUIManager*>(object);  // looked up first
  if (!IsManager(manager)) return false;
  for (uxBaseElement* element : manager->Elements())
    if (ElementInUse(element)) return true;
  return false;
}

// Whether the handle holds children its living object holds natively, with a running call
// standing in that object.
bool HoldsInUse(HandleObject* handle) {
  if (!handle->object || Busy().empty()) return false;
  const bool holdsChildren = handle->held->AnyOf([handle](const Held& held) {
    return HolderOf(held.key) == handle->object;
  });
  if (!holdsChildren) return false;
  void* object = const_cast<void*>(handle->object);
  return IsManager(object) ? ManagerInUse(object) : ElementInUse(object);
}

// The handle lets go of the proxies it holds: its object lets go natively of the children it
// holds first (those the script made then end with their own pointer objects).
void LetGoOfHeld(HandleObject* handle) {
  const std::vector<Held> gone = handle->held->TakeAll();
  if (handle->object) {
    // Last first: each is then at the end of its container's own list.
    for (auto at = gone.rbegin(); at != gone.rend(); ++at) {
      if (HolderOf(at->key) == handle->object) DetachFromHolder(static_cast<uxBaseElement*>(const_cast<void*>(at->key)));
    }
  }
  for (const Held& held : gone) {
    Py_DECREF(held.given);
    Py_XDECREF(held.owner);
  }
}

// ... and then its callbacks. What the object needs stays: it goes with the handle.
void LetGoOfAll(HandleObject* handle) {
  LetGoOfHeld(handle);
  PyObject* slots[kKeptSlots];
  for (std::size_t i = 0; i < kKeptSlots; ++i) slots[i] = std::exchange(handle->slots[i], nullptr);
  for (PyObject* slot : slots) Py_XDECREF(slot);
}

// What the handle holds goes now, or, while a running call stands in its object, once it
// returned.
void LetGoOfHeldWhenFree(HandleObject* handle) {
  if (!HoldsInUse(handle)) {
    LetGoOfHeld(handle);
    return;
  }
  if (HandleObject* later = NewHandleObject(handle->object)) {
    std::swap(later->held, handle->held);
    DeferRelease(later);
  } else {
    PyErr_Clear();
  }
}

// Refuses a hand-over that would let two containers hold the element, or a container hold
// itself: `container` is the element or inside it.
void CheckHandOver(const char* method, const void* container, uxBaseElement* element) {
  if (Encloses(element, container))
    throw std::invalid_argument(std::string("in method '") + method + "', the element is the container or holds it");
  if (IsHeld(element))
    throw std::invalid_argument(std::string("in method '") + method + "', the element is already held by a container");
}

// The container holds the element from now on.
void HandOver(const void* container, uxBaseElement* element) {
  BookFor(element).holder = container;
  ShowOwner(element, true);
}

}  // namespace tovgui_life
%}

%include "pointing.i"

%{
namespace tovgui_life {

// ---- The ends -------------------------------------------------------------------------------

void ElementEnded(uxBaseElement* element) {
  if (!Py_IsInitialized()) return;
  Clear(element);
  const auto it = Books().find(element);
  if (it == Books().end()) return;
  Book book = std::move(it->second);
  Books().erase(it);
  Current(book);
  for (const void* holder : book.letGoBy)
    if (Book* by = BookOf(holder)) Current(*by).letGo.erase(element);
  for (uxBaseElement* let : book.letGo)
    if (Book* of = BookOf(let)) Unlist(Current(*of).letGoBy, element);
  if (book.holder) {
    Unhold(book.holder, element);
    // A manager's list would otherwise keep the ended element: it lets go of held ones natively
    // only when told to.
    if (auto* manager = static_cast<GUIManager*>(const_cast<void*>(book.holder)); IsManager(manager))
      manager->Release(element);
  }
  for (tListItem* item : book.items) item->pElemt = nullptr;
  ForgetLinksOf(element, book);
}

// In device.i, beside the devices' receive threads.
void FinishDevice(void* object);

void FinishContext(void* object) {
  if (DeferEnd(object, &FinishContext)) return;
  auto* dc = static_cast<uxDC*>(object);
  Clear(dc);
  tovgui::ScriptImages::Instance().RemoveContext(dc);
  delete dc;
}

void FinishManager(void* object) {
  if (DeferEnd(object, &FinishManager, &ManagerInUse)) return;
  auto* manager = static_cast<GUIManager*>(object);
  uxDC* dc = nullptr;
  CCANDev* can = nullptr;
  if (Anchor* anchor = AnchorOf(manager)) {
    dc = std::exchange(anchor->dc, nullptr);
    can = std::exchange(anchor->can, nullptr);
  }
  Clear(manager);
  // Its elements go first: they may still tell it of their end. Those the script made are
  // let go (another manager's, as every element made with this one went before it). Native
  // code's end as they go, leaving the manager's list.
  const std::vector<uxBaseElement*> elements = manager->Elements();
  for (uxBaseElement* element : elements) {
    if (HolderOf(element) == static_cast<const void*>(manager)) uxBaseElement::Dispose(element);
  }
  if (Anchor* anchor = AnchorOf(manager)) anchor->manager = false;
  Settle(manager);
  delete manager;
  EndKeeping(manager);
  if (dc) Unuse(dc);
  if (can) Unuse(can);
}

// The script's own proxy of the manager let go (dropped or deleted): what it held for the
// script goes, as at any container's end; the manager itself lives on while its elements do,
// with its callbacks.
void DropManager(GUIManager* manager) {
  if (const auto it = Handles().find(manager); it != Handles().end() && it->second.py) {
    const KeepError kept;
    LetGoOfHeldWhenFree(it->second.py);
  }
  Drop(manager, &FinishManager);
}

// What an owner keeps of a callback handed over: the callback's own script object, whatever
// form it came in (a weak proxy of it, or its bare pointer object, would leave the owner
// calling a callback whose script object went); `input` for a callback no script object is
// behind.
template <typename Callback>
PyObject* CallbackObject(Callback* callback, PyObject* input) {
  if (auto* director = dynamic_cast<Swig::Director*>(callback))
    if (PyObject* self = director->swig_get_self()) return self;
  return input;
}

// The script's device keeps the frame callback stored in its member (null for none).
void KeepFrameCallback(CCANDev* device, PyObject* callback) {
  if (IsKeeping(device)) SetKept(device, kFrameSlot, callback && callback != Py_None ? callback : nullptr);
}

// The script's manager whose interface part is `part`, or null.
GUIManager* ManagerBehind(IGUIManager* part) {
  for (auto& [object, anchor] : Anchors()) {
    if (!anchor.manager) continue;
    auto* manager = static_cast<GUIManager*>(const_cast<void*>(object));
    if (static_cast<IGUIManager*>(manager) == part) return manager;
  }
  return nullptr;
}

void ManagerMade(GUIManager* manager, uxDC* dc, CCANDev* can) {
  Anchors()[manager].manager = true;
  StartKeeping(manager);
  if (dc && IsAnchored(dc)) {
    Anchors()[manager].dc = dc;
    Use(dc);
  }
  if (can && IsAnchored(can)) {
    Anchors()[manager].can = can;
    Use(can);
    // The device's frame callback lives while the manager's does.
    if (IsKeeping(can)) Need(manager, can, nullptr);
  }
}

// The manager keeps the callback it was given (None or a plain pointer object keeps none).
void KeepCallback(GUIManager* manager, PyObject* callback, bool hook) {
  if (!IsManager(manager)) return;
  SetKept(manager, hook ? kHookSlot : kSendSlot, callback && callback != Py_None ? callback : nullptr);
}

// Whether the instance is of a class a script derived from one of the module's.
bool IsScriptSubclass(PyObject* instance) {
  SwigPyObject* self = SWIG_Python_GetSwigThis(instance);
  const auto* data = self && self->ty ? static_cast<SwigPyClientData*>(self->ty->clientdata) : nullptr;
  return data && data->klass && reinterpret_cast<PyObject*>(Py_TYPE(instance)) != data->klass;
}

// Pointer objects the wrappers make: objects that can end are watched; new ones the script
// owns are anchored (contexts, managers) or need their manager (elements).
PyObject* NewPointerObj(void* pointer, swig_type_info* type, int flags) {
  // A getter's result for an element a script's subclass made is that instance, while it
  // lives: a second proxy would keep the element alive while the instance went and ran its
  // finalizer. An instance of the module's own class keeps its plain proxies.
  if (pointer && !(flags & SWIG_POINTER_OWN)) {
    if (uxBaseElement* element = AsElement(pointer, type)) {
      if (PyObject* instance = InstanceOf(element); instance && IsScriptSubclass(instance)) {
        void* same = nullptr;
        if (SWIG_IsOK(SWIG_Python_ConvertPtr(instance, &same, type, 0)) && same == pointer) {
          Py_INCREF(instance);
          return instance;
        }
        PyErr_Clear();
      }
    }
  }
  PyObject* result = SWIG_Python_NewPointerObj(nullptr, pointer, type, flags);
  if (!result || !pointer) return result;
  const bool made = (flags & SWIG_POINTER_OWN) != 0;
  if (made) Mark(SWIG_Python_GetSwigThis(result), kMade, true);
  if (uxBaseElement* element = AsElement(pointer, type)) {
    Watch(element, result, false, true);
    // The element's handle holds its manager's, and counts as its user: every element made
    // with a manager goes before it.
    if (GUIManager* manager = ManagerOf(element); manager && IsAnchored(manager)) Need(element, manager, manager);
  } else if (type == SWIGTYPE_p_GUIManager) {
    Watch(pointer, result, false);
    if (made) Anchors()[pointer].finish = &FinishManager;
  } else if (type == SWIGTYPE_p_uxDC) {
    Watch(pointer, result, false);
    if (made) Anchors()[pointer].finish = &FinishContext;
  } else if (type == SWIGTYPE_p_CCANDev) {
    Watch(pointer, result, false);
    if (made) {
      Anchor& anchor = Anchors()[pointer];
      anchor.finish = &FinishDevice;
      anchor.device = true;
      StartKeeping(pointer);
    }
  }
  return result;
}

// A constructor's instance: noted as the object's, and holding what the object needs (an
// element its manager, a manager its context and device, a select control its panels).
void Made(PyObject* instance, void* pointer, swig_type_info* type) {
  const void* object = pointer;
  if (uxBaseElement* element = AsElement(pointer, type)) {
    object = element;
    if (GUIManager* manager = ManagerOf(element)) Hold(object, manager, InstanceOf(manager));
    if (const Book* book = BookOf(element))
      for (uxBaseElement* panel : book->panels) Hold(object, panel, InstanceOf(panel));
  } else if (type == SWIGTYPE_p_GUIManager) {
    if (const Anchor* anchor = AnchorOf(pointer); anchor && anchor->manager) {
      if (anchor->dc) Hold(pointer, anchor->dc, InstanceOf(anchor->dc));
      if (anchor->can) Hold(pointer, anchor->can, InstanceOf(anchor->can));
    }
  } else if (type != SWIGTYPE_p_uxDC && type != SWIGTYPE_p_CCANDev) {
    return;
  }
  const auto handle = Handles().find(object);
  if (handle == Handles().end() || handle->second.instance) return;
  if (PyObject* ref = PyWeakref_NewRef(instance, nullptr)) {
    handle->second.instance = ref;
  } else {
    PyErr_Clear();
  }
}

// A container took the element the script handed it: the container's handle holds the
// element's proxy and the pointer object that frees it from now on.
void HoldHanded(const void* container, PyObject* input, uxBaseElement* element) {
  if (HolderOf(element) != container) return;
  Hold(container, element, input, reinterpret_cast<PyObject*>(MadePointer(element)));
}

// A proxy instance made by its class's constructor gets its pointer object here.
PyObject* InitShadowInstance(PyObject* args) {
  // A second constructor run on the instance would chain a second object to its pointer
  // object; the new object goes with the arguments.
  if (PyTuple_Check(args) && PyTuple_GET_SIZE(args) == 2 && SWIG_Python_GetSwigThis(PyTuple_GET_ITEM(args, 0))) {
    PyErr_SetString(PyExc_TypeError, "the proxy already stands for an object of the toolkit");
    return nullptr;
  }
  PyObject* done = SWIG_Python_InitShadowInstance(args);
  if (!done || !PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 2) return done;
  PyObject* instance = PyTuple_GET_ITEM(args, 0);
  SwigPyObject* pointer = SWIG_Python_GetSwigThis(instance);
  if (pointer && pointer->ptr) {
    if (pointer->own & SWIG_POINTER_OWN) Made(instance, pointer->ptr, pointer->ty);
  }
  return done;
}

// A record deleted while a call it is an argument of (or is called on) runs: a script's
// callback may be delivering it. An owning pointer object of its own ends it when those calls
// return, through the class's delete as any owner's release does. The kinds that end their own way (managers, contexts, devices, callbacks, the
// manager's interfaces) are left to it.
bool RecordInUse(void* owner) {
  SwigPyObject* pointer = SWIG_Python_GetSwigThis(static_cast<PyObject*>(owner));
  return pointer && pointer->ptr && Busy().count(pointer->ptr) != 0;
}
bool DeleteRecordLater(void* record, swig_type_info* type) {
  if (!Py_IsInitialized() || !Busy().count(record) || type == SWIGTYPE_p_GUIManager || type == SWIGTYPE_p_uxDC || type == SWIGTYPE_p_CCANDev ||
      type == SWIGTYPE_p_GUIManagerCB || type == SWIGTYPE_p_CANDevCB || type == SWIGTYPE_p_IGUIManager ||
      type == SWIGTYPE_p_CDrvInput)
    return false;
  PyObject* owner = SWIG_Python_NewPointerObj(nullptr, record, type, SWIG_POINTER_OWN);
  if (!owner) {
    PyErr_Clear();
    return false;
  }
  // It owns the record as the pointer object made with it would: its release deletes it.
  Mark(SWIG_Python_GetSwigThis(owner), kMade, true);
  DeferEnd(owner, [](void* object) { Py_DECREF(static_cast<PyObject*>(object)); }, &RecordInUse);
  return true;
}

// Whether a delete through this pointer object may free its object. A view into an object and
// a record lent to a callback never: something else frees them. An element, manager, context
// or device through any of its pointer objects, as ever: every one of them is cleared as it
// ends. Any other object through the pointer object it was made with, or by the runtime's
// release of an owning one; not through what a member read gave, whose object its owner frees.
bool MayDelete(SwigPyObject* proxy) {
  if (HasMark(proxy, kWatched)) return !HasMark(proxy, kView);
  if (HasMark(proxy, kLent)) return false;
  return HasMark(proxy, kMade) || (proxy->ptr && proxy->ptr == t_releasing);
}

}  // namespace tovgui_life

static void tovgui_PointerGoes(TrackedPointer* pointer) { tovgui_life::Forget(&pointer->swig); }

// The wrappers make their pointer objects through the watch above, and proxy instances get
// theirs through it too.
#undef SWIG_NewPointerObj
#define SWIG_NewPointerObj(ptr, type, flags) tovgui_life::NewPointerObj(ptr, type, flags)
#define SWIG_Python_InitShadowInstance tovgui_life::InitShadowInstance
%}

%init %{
  uxBaseElement::SetEndHook(&tovgui_life::ElementEnded);
  uxBaseElement::SetDisposeHook(&tovgui_life::Disposing);
  {
    PyTypeObject* pointerType = SwigPyObject_type();
    if (pointerType->tp_dealloc != &tovgui_life::DeallocWatched) {
      tovgui_life::g_swigDealloc = pointerType->tp_dealloc;
      pointerType->tp_dealloc = &tovgui_life::DeallocWatched;
    }
  }
%}

%include "arguments.i"
