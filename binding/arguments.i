// How a wrapper takes its object arguments: a deleted object raises ReferenceError naming its
// class rather than passing as None, and a record lent to a callback is cleared as it returns.

%{
namespace tovgui_life {

// The script's name of a pointer object's class: its proxy class's, else the type's.
std::string ScriptClassName(SwigPyObject* proxy) {
  std::string name = proxy->ty ? SWIG_TypePrettyName(proxy->ty) : "object";
  if (name.size() > 2 && name.ends_with(" *")) name.resize(name.size() - 2);
  const auto* data = proxy->ty ? static_cast<SwigPyClientData*>(proxy->ty->clientdata) : nullptr;
  if (PyObject* klass = data ? data->klass : nullptr) {
    if (PyObject* given = PyObject_GetAttrString(klass, "__name__")) {
      if (const char* text = PyUnicode_Check(given) ? PyUnicode_AsUTF8(given) : nullptr) name = text;
      Py_DECREF(given);
    }
    PyErr_Clear();
  }
  return name;
}

// The error of a call whose object was deleted: the pointer object is there, its object not.
bool RaiseIfEnded(PyObject* input, const char* method) {
  if (!input || input == Py_None) return false;
  SwigPyObject* proxy = SWIG_Python_GetSwigThis(input);
  if (!proxy || proxy->ptr) return false;
  PyErr_Format(PyExc_ReferenceError, "in method '%s', the %s was deleted", method, ScriptClassName(proxy).c_str());
  return true;
}

}  // namespace tovgui_life
%}

// Any object argument: a deleted one raises, rather than passing as None.
// A pointer member's setter takes no ownership either: the record only points at the object,
// which stays its proxy's (and is cleared from the record when it ends, where the record may
// outlive it).
%typemap(in, noblock=1) SWIGTYPE * (void *argp = 0, int res = 0, tovgui_life::Marked marked) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '$symname', argument $argnum of type '$type'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
  if (!$1 && tovgui_life::RaiseIfEnded($input, "$symname")) SWIG_fail;
  marked.Mark(argp);
}

// An object passed by reference: None is a null reference, a deleted object (or a view into
// one) raises ReferenceError naming its class, as everywhere else.
%typemap(in, noblock=1) SWIGTYPE & (void *argp = 0, int res = 0), const SWIGTYPE & (void *argp = 0, int res = 0) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '$symname', argument $argnum of type '$type'");
  }
  if (!argp) {
    if (tovgui_life::RaiseIfEnded($input, "$symname")) SWIG_fail;
    SWIG_exception_fail(SWIG_ValueError, "invalid null reference in method '$symname', argument $argnum of type '$type'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
}

// A record a script's callback is given points into the caller's frame: the callback's
// pointer object is cleared when the callback returns, so one kept raises ReferenceError
// instead of reaching a frame that is gone.
%{
namespace tovgui_life {
class Lent {
 public:
  Lent(void* pointer, swig_type_info* type)
      : proxy_(SWIG_NewPointerObj(pointer, type, 0)), swig_(pointer && proxy_ ? SWIG_Python_GetSwigThis(proxy_) : nullptr) {
    if (swig_) Mark(swig_, kLent, true);
  }
  Lent(const Lent&) = delete;
  Lent& operator=(const Lent&) = delete;
  // Runs with the callback's error, if any, still to be raised: it is kept as it is.
  ~Lent() {
    if (swig_) {
      swig_->ptr = nullptr;
      Mark(swig_, kLent, false);
    }
    if (!proxy_) return;
    PyObject *type, *value, *traceback;
    PyErr_Fetch(&type, &value, &traceback);
    Py_DECREF(proxy_);
    PyErr_Restore(type, value, traceback);
  }
  // A new reference for the call's argument.
  PyObject* Argument() {
    Py_XINCREF(proxy_);
    return proxy_;
  }

 private:
  PyObject* proxy_;
  SwigPyObject* swig_;
};
}  // namespace tovgui_life
%}

// An argument that may be None: a deleted object still raises, rather than passing as None.
%typemap(in, noblock=1) SWIGTYPE *MAY_BE_NONE (void *argp = 0, int res = 0, tovgui_life::Marked marked) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '$symname', argument $argnum of type '$type'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
  if (!$1 && tovgui_life::RaiseIfEnded($input, "$symname")) SWIG_fail;
  marked.Mark(argp);
}

// The object of a call: a deleted one raises ReferenceError. Deleting clears the pointer
// object, so a second delete does nothing and a later call raises; an element a container
// holds is the container's to delete.
%typemap(in, noblock=1) SWIGTYPE *self (void *argp = 0, int res = 0, tovgui_life::Running running) {
  res = SWIG_ConvertPtr($input, &argp, $descriptor, $disown | 0);
  if (!SWIG_IsOK(res)) {
    SWIG_exception_fail(SWIG_ArgError(res), "in method '$symname', argument $argnum of type '$type'");
  }
  $1 = reinterpret_cast<$ltype>(argp);
  if (!$1 && !($disown) && tovgui_life::RaiseIfEnded($input, "$symname")) SWIG_fail;
  if (!($disown)) running.Start(argp, $descriptor);
  running.deleting = ($disown) != 0;
  if ($disown) {
    if (uxBaseElement* element = tovgui_life::AsElement(argp, $descriptor); element && tovgui_life::IsHeld(element)) {
      if (SwigPyObject* proxy = SWIG_Python_GetSwigThis($input)) proxy->own = 0;
      SWIG_exception_fail(SWIG_ValueError, "in method '$symname', the element is held by a container");
    }
    if (SwigPyObject* proxy = SWIG_Python_GetSwigThis($input); argp && proxy && !tovgui_life::MayDelete(proxy)) {
      PyErr_Format(PyExc_ValueError, "in method '$symname', the %s is not the script's to delete",
                   tovgui_life::ScriptClassName(proxy).c_str());
      SWIG_fail;
    }
    // An element's pointer objects are forgotten as it ends, after the delete below.
    if (SwigPyObject* proxy = SWIG_Python_GetSwigThis($input)) {
      if (!tovgui_life::AsElement(argp, $descriptor)) tovgui_life::Forget(proxy);
      proxy->ptr = nullptr;
    }
    // An element the toolkit may still stand in ends when the running call returns, and so
    // does a record (a message another thread is delivering).
    if (uxBaseElement* element = tovgui_life::AsElement(argp, $descriptor); element && tovgui_life::DisposeLater(element))
      $1 = nullptr;
    else if (!element && argp && tovgui_life::DeleteRecordLater(argp, $descriptor))
      $1 = nullptr;
  }
}
