#pragma once
// The one way the binding reaches CPython: the stable ABI of 3.11, so one wheel serves
// every later interpreter.
#define PY_SSIZE_T_CLEAN
#ifndef Py_LIMITED_API
#define Py_LIMITED_API 0x030B0000
#endif
#include <Python.h>

#include <exception>
#include <new>
#include <string_view>
#include <utility>

namespace tolva::binding {

// Owns one strong reference.
class Ref {
 public:
  Ref() = default;
  explicit Ref(PyObject* owned) : p_(owned) {}
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
  Ref& operator=(Ref&& o) noexcept {
    if (this != &o) {
      Py_XDECREF(p_);
      p_ = std::exchange(o.p_, nullptr);
    }
    return *this;
  }
  ~Ref() { Py_XDECREF(p_); }

  PyObject* get() const { return p_; }
  PyObject* release() { return std::exchange(p_, nullptr); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  PyObject* p_ = nullptr;
};

// A Python str from engine text; bytes that are not UTF-8 become U+FFFD rather than
// failing the call.
inline PyObject* to_str(std::string_view s) {
  return PyUnicode_DecodeUTF8(s.data(), static_cast<Py_ssize_t>(s.size()), "replace");
}

inline void set_error(PyObject* type, std::string_view message) {
  Ref text(to_str(message));
  if (text) PyErr_SetObject(type, text.get());
}

// Runs one call body; a C++ exception escaping it becomes a Python exception, since
// unwinding through the interpreter would take the whole process down.
template <class F>
PyObject* guarded(F&& body) noexcept {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return PyErr_NoMemory();
  } catch (const std::exception& e) {
    set_error(PyExc_RuntimeError, e.what());
  } catch (...) {
    set_error(PyExc_RuntimeError, "internal error");
  }
  return nullptr;
}

// Runs engine work with the interpreter lock released, so that other threads run Python
// or engine work of their own meanwhile. The work must not touch any Python object: its
// inputs are converted before and its outputs wrapped after. The lock is taken back even
// when the work throws.
template <class F>
decltype(auto) without_gil(F&& work) {
  struct Reacquire {
    PyThreadState* state;
    ~Reacquire() { PyEval_RestoreThread(state); }
  } reacquire{PyEval_SaveThread()};
  return std::forward<F>(work)();
}

}  // namespace tolva::binding
