#include "convert.hpp"

#include <limits>
#include <utility>

namespace tolva::binding {
namespace {

std::string type_name(PyObject* obj) {
  Ref name(PyType_GetName(Py_TYPE(obj)));
  if (!name) {
    PyErr_Clear();
    return "object";
  }
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(name.get(), &n);
  if (!s) {
    PyErr_Clear();
    return "object";
  }
  return std::string(s, static_cast<std::size_t>(n));
}

bool fail(PyObject* type, const std::string& message) {
  set_error(type, message);
  return false;
}

bool wrong_type(const char* name, const char* expected, PyObject* obj) {
  return fail(PyExc_TypeError,
              std::string("argument '") + name + "' must be " + expected + ", not " +
                  type_name(obj));
}

// Puts the argument's name in front of a pending TypeError or OverflowError raised by a
// standard conversion; anything else passes through untouched.
bool name_argument(const char* name) {
  if (!PyErr_ExceptionMatches(PyExc_TypeError) && !PyErr_ExceptionMatches(PyExc_OverflowError)) {
    return false;
  }
  PyObject *t = nullptr, *v = nullptr, *tb = nullptr;
  PyErr_Fetch(&t, &v, &tb);
  PyErr_NormalizeException(&t, &v, &tb);
  Ref type(t), value(v), trace(tb);
  Ref text(value ? PyObject_Str(value.get()) : nullptr);
  if (!text) {
    PyErr_Clear();
    PyErr_Restore(type.release(), value.release(), trace.release());
    return false;
  }
  PyErr_Format(type.get(), "argument '%s': %U", name, text.get());
  return false;
}

bool utf8_of(PyObject* str, std::string& out) {
  Py_ssize_t n = 0;
  const char* s = PyUnicode_AsUTF8AndSize(str, &n);
  if (!s) return false;
  out.assign(s, static_cast<std::size_t>(n));
  return true;
}

// Any sequence of integers 0..255, element by element.
bool sequence_bytes(PyObject* seq, std::vector<std::uint8_t>& out) {
  const Py_ssize_t n = PySequence_Size(seq);
  if (n < 0) return false;
  out.clear();
  out.reserve(static_cast<std::size_t>(n));
  for (Py_ssize_t i = 0; i < n; ++i) {
    Ref item(PySequence_GetItem(seq, i));
    if (!item) return false;
    Ref index(PyNumber_Index(item.get()));
    if (!index) return false;
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(index.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow != 0 || v < 0 || v > 255) return false;
    out.push_back(static_cast<std::uint8_t>(v));
  }
  return true;
}

}  // namespace

bool to_text(PyObject* obj, const char* name, std::string& out) {
  if (!PyUnicode_Check(obj)) return wrong_type(name, "str", obj);
  return utf8_of(obj, out);
}

bool to_bytes(PyObject* obj, const char* name, std::vector<std::uint8_t>& out) {
  if (!PyBytes_Check(obj)) return wrong_type(name, "bytes", obj);
  char* data = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_AsStringAndSize(obj, &data, &n) != 0) return false;
  out.assign(reinterpret_cast<const std::uint8_t*>(data),
             reinterpret_cast<const std::uint8_t*>(data) + n);
  return true;
}

bool to_assets(PyObject* obj, const char* name, pipeline::Assets& out) {
  out.clear();
  if (obj == Py_None) return true;
  if (!PyDict_Check(obj)) return wrong_type(name, "dict or None", obj);
  // A private list of the pairs: converting a value may run Python code that changes
  // the dict, and the pairs must stay alive while we read them.
  Ref items(PyDict_Items(obj));
  if (!items) return false;
  const Py_ssize_t n = PyList_Size(items.get());
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* pair = PyList_GetItem(items.get(), i);
    PyObject* key = pair ? PyTuple_GetItem(pair, 0) : nullptr;
    PyObject* value = pair ? PyTuple_GetItem(pair, 1) : nullptr;
    if (!key || !value) return false;
    if (!PyUnicode_Check(key)) {
      return fail(PyExc_TypeError,
                  std::string("argument '") + name + "': keys must be str, not " + type_name(key));
    }
    std::string path;
    if (!utf8_of(key, path)) return false;
    std::vector<std::uint8_t> bytes;
    if (PyBytes_Check(value)) {
      if (!to_bytes(value, name, bytes)) return false;
    } else if (PyByteArray_Check(value)) {
      const char* data = PyByteArray_AsString(value);
      const Py_ssize_t size = PyByteArray_Size(value);
      if (!data || size < 0) return false;
      bytes.assign(reinterpret_cast<const std::uint8_t*>(data),
                   reinterpret_cast<const std::uint8_t*>(data) + size);
    } else if (PyUnicode_Check(value)) {
      // A str is a sequence too, but of characters, not bytes.
      return fail(PyExc_TypeError, std::string("argument '") + name +
                                       "': Can't extract `str` to `Vec`");
    } else if (const bool sequence = PySequence_Check(value);
               !sequence || !sequence_bytes(value, bytes)) {
      // Interrupts and memory exhaustion are not the caller's typing mistake.
      if (PyErr_Occurred() && (PyErr_ExceptionMatches(PyExc_MemoryError) ||
                               !PyErr_ExceptionMatches(PyExc_Exception))) {
        return false;
      }
      PyErr_Clear();
      std::string message = std::string("argument '") + name + "': value of '" + path +
                            "' must be bytes, bytearray or a sequence of integers 0 to 255";
      if (!sequence) message += ", not " + type_name(value);
      return fail(PyExc_TypeError, message);
    }
    out.insert_or_assign(std::move(path), std::move(bytes));
  }
  return true;
}

bool to_u64(PyObject* obj, const char* name, std::uint64_t& out) {
  Ref index(PyNumber_Index(obj));
  if (!index) return name_argument(name);
  const unsigned long long v = PyLong_AsUnsignedLongLong(index.get());
  if (v == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return name_argument(name);
  out = static_cast<std::uint64_t>(v);
  return true;
}

bool to_u32(PyObject* obj, const char* name, std::uint32_t& out) {
  std::uint64_t v = 0;
  if (!to_u64(obj, name, v)) return false;
  if (v > std::numeric_limits<std::uint32_t>::max()) {
    return fail(PyExc_OverflowError, std::string("argument '") + name + "': int too big to convert");
  }
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace tolva::binding
