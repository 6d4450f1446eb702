// The module tolva._core: argument conversion, format dispatch and error texts around the
// create, inspect and replace pipelines.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <variant>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "pipeline/lint_report.hpp"
#include "pipeline/memo.hpp"
#include "pipeline/pipeline.hpp"
#include "python.hpp"
#include "result_type.hpp"
#include "tolvaml/diagnostic.hpp"

namespace tolva::binding {
namespace {

struct ModuleState {
  PyObject* result_type;
};

ModuleState& state_of(PyObject* module) {
  return *static_cast<ModuleState*>(PyModule_GetState(module));
}

// Checked after every argument is converted and before any other work.
bool to_format(const std::string& text, pipeline::Format& out) {
  const auto format = pipeline::parse_format(text);
  if (!format) {
    set_error(PyExc_ValueError, "format must be pptx or vsdx");
    return false;
  }
  out = *format;
  return true;
}

// Which call failed decides what its diagnostics are about: the markup given or the
// package given.
enum class Refused : std::uint8_t { Markup, Package };

void raise_refusal(Refused what, std::string_view tolvaml, const tolvaml::TolvamlErrors& e) {
  if (what == Refused::Markup) {
    raise_markup_error(tolvaml, e);
  } else {
    raise_package_error(e);
  }
}

void raise_refusal(Refused, std::string_view tolvaml, const pipeline::ReplaceError& error) {
  if (const auto* stale = std::get_if<pipeline::ReplaceError::Stale>(&error.value)) {
    raise_stale_snapshot(*stale);
  } else if (const auto* bad = std::get_if<pipeline::ReplaceError::Create>(&error.value)) {
    raise_markup_error(tolvaml, bad->errors);
  } else {
    raise_package_error(std::get<pipeline::ReplaceError::Inspect>(error.value).errors);
  }
}

template <class E>
PyObject* finish(PyObject* module, std::expected<pipeline::Result, E>&& outcome, Refused what,
                 std::string_view tolvaml = {}) {
  if (outcome) return wrap_result(state_of(module).result_type, std::move(*outcome));
  if (auto missing = pipeline::not_built(outcome.error())) {
    set_error(PyExc_NotImplementedError, *missing);
    return nullptr;
  }
  raise_refusal(what, tolvaml, outcome.error());
  return nullptr;
}

PyObject* create(PyObject* module, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"tolvaml", "assets", "format", nullptr};
    PyObject* tolvaml_obj = nullptr;
    PyObject* assets_obj = Py_None;
    PyObject* format_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|OO:create", const_cast<char**>(kwlist),
                                     &tolvaml_obj, &assets_obj, &format_obj)) {
      return nullptr;
    }
    std::string tolvaml;
    pipeline::Assets assets;
    std::string format_text = "pptx";
    if (!to_text(tolvaml_obj, "tolvaml", tolvaml)) return nullptr;
    if (!to_assets(assets_obj, "assets", assets)) return nullptr;
    if (format_obj && !to_text(format_obj, "format", format_text)) return nullptr;
    pipeline::Format format{};
    if (!to_format(format_text, format)) return nullptr;
    return finish(module,
                  without_gil([&] { return pipeline::create(tolvaml, assets, format); }),
                  Refused::Markup, tolvaml);
  });
}

PyObject* inspect(PyObject* module, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"data", "format", nullptr};
    PyObject* data_obj = nullptr;
    PyObject* format_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O|O:inspect", const_cast<char**>(kwlist),
                                     &data_obj, &format_obj)) {
      return nullptr;
    }
    std::vector<std::uint8_t> data;
    std::string format_text = "pptx";
    if (!to_bytes(data_obj, "data", data)) return nullptr;
    if (format_obj && !to_text(format_obj, "format", format_text)) return nullptr;
    pipeline::Format format{};
    if (!to_format(format_text, format)) return nullptr;
    return finish(module, without_gil([&] { return pipeline::inspect(data, format); }),
                  Refused::Package);
  });
}

PyObject* replace(PyObject* module, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"data",   "tolvaml", "expected_snapshot",
                                   "assets", "format",  nullptr};
    PyObject* data_obj = nullptr;
    PyObject* tolvaml_obj = nullptr;
    PyObject* snapshot_obj = nullptr;
    PyObject* assets_obj = Py_None;
    PyObject* format_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "OOO|OO:replace", const_cast<char**>(kwlist),
                                     &data_obj, &tolvaml_obj, &snapshot_obj, &assets_obj,
                                     &format_obj)) {
      return nullptr;
    }
    std::vector<std::uint8_t> data;
    std::string tolvaml;
    std::string expected_snapshot;
    pipeline::Assets assets;
    std::string format_text = "pptx";
    if (!to_bytes(data_obj, "data", data)) return nullptr;
    if (!to_text(tolvaml_obj, "tolvaml", tolvaml)) return nullptr;
    if (!to_text(snapshot_obj, "expected_snapshot", expected_snapshot)) return nullptr;
    if (!to_assets(assets_obj, "assets", assets)) return nullptr;
    if (format_obj && !to_text(format_obj, "format", format_text)) return nullptr;
    pipeline::Format format{};
    if (!to_format(format_text, format)) return nullptr;
    return finish(module, without_gil([&] {
                    return pipeline::replace(data, tolvaml, expected_snapshot, assets, format);
                  }),
                  Refused::Markup, tolvaml);
  });
}

// A list of (line, column, code, message, blocking) tuples, in the order found.
PyObject* lint(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"tolvaml", nullptr};
    PyObject* tolvaml_obj = nullptr;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "O:lint", const_cast<char**>(kwlist),
                                     &tolvaml_obj)) {
      return nullptr;
    }
    std::string tolvaml;
    if (!to_text(tolvaml_obj, "tolvaml", tolvaml)) return nullptr;
    const auto problems = without_gil([&] { return pipeline::lint_markup(tolvaml); });
    Ref list(PyList_New(static_cast<Py_ssize_t>(problems.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < problems.size(); ++i) {
      const pipeline::Problem& p = problems[i];
      Ref code(to_str(p.code));
      Ref message(to_str(pipeline::display(p)));
      if (!code || !message) return nullptr;
      PyObject* item = Py_BuildValue("(IIOOO)", static_cast<unsigned>(p.line),
                                     static_cast<unsigned>(p.column), code.get(), message.get(),
                                     p.blocking ? Py_True : Py_False);
      if (!item) return nullptr;
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
    }
    return list.release();
  });
}

// Turns the memo of recent results on or off (off also empties it); gives the previous
// state. For benchmarks and tests that need every call to run the whole pipeline.
PyObject* set_memo(PyObject*, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"enabled", nullptr};
    int enabled = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "p:_set_memo", const_cast<char**>(kwlist),
                                     &enabled)) {
      return nullptr;
    }
    return PyBool_FromLong(pipeline::set_memo_enabled(enabled != 0));
  });
}

template <PyObject* (*F)(PyObject*, PyObject*, PyObject*)>
PyCFunction as_cfunction() {
  return reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(F));
}

// Each doc opens with the text signature; its example runs as written (the tests run it).
PyMethodDef module_functions[] = {
    {"create", as_cfunction<create>(), METH_VARARGS | METH_KEYWORDS,
     "create(tolvaml, assets=None, format='pptx')\n--\n\n"
     "Make an editable PowerPoint ('pptx') or Visio ('vsdx') package from TolvaML.\n\n"
     "assets maps each picture path the markup names to its bytes. Returns a Result:\n"
     "package_bytes() is the file to save, snapshot guards a later replace, warnings\n"
     "lists what lint found that did not block. Raises MarkupError, whose diagnostics\n"
     "give the line, column, code, message and fix of each problem.\n\n"
     ">>> import tolva\n"
     ">>> doc = ('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...        '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> result = tolva.create(doc)\n"
     ">>> result.slide_count, result.package_bytes()[:2]\n"
     "(1, b'PK')\n"},
    {"inspect", as_cfunction<inspect>(), METH_VARARGS | METH_KEYWORDS,
     "inspect(data, format='pptx')\n--\n\n"
     "Read a package back into TolvaML, with the snapshot a replace needs.\n\n"
     "Slides edited in the office application come back as they now stand; warnings\n"
     "say what could not be kept. Raises PackageError when data is not a readable\n"
     "package of the format.\n\n"
     ">>> import tolva\n"
     ">>> doc = ('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...        '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> package = tolva.create(doc).package_bytes()\n"
     ">>> back = tolva.inspect(package)\n"
     ">>> 'Read the sensor' in back.tolvaml, len(back.snapshot)\n"
     "(True, 12)\n"},
    {"replace", as_cfunction<replace>(), METH_VARARGS | METH_KEYWORDS,
     "replace(data, tolvaml, expected_snapshot, assets=None, format='pptx')\n--\n\n"
     "Write new TolvaML into a package, keeping the slides and parts it does not manage.\n\n"
     "expected_snapshot is the snapshot of the inspect the markup came from; when the\n"
     "package changed since, StaleSnapshotError carries its current snapshot and markup.\n"
     "Raises MarkupError for refused markup and PackageError for unreadable data.\n\n"
     ">>> import tolva\n"
     ">>> doc = ('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...        '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> package = tolva.create(doc).package_bytes()\n"
     ">>> seen = tolva.inspect(package)\n"
     ">>> new = seen.tolvaml.replace('Read the sensor', 'Read both sensors')\n"
     ">>> 'Read both sensors' in tolva.replace(package, new, seen.snapshot).tolvaml\n"
     "True\n"},
    {"lint", as_cfunction<lint>(), METH_VARARGS | METH_KEYWORDS,
     "lint(tolvaml)\n--\n\n"
     "Every problem of a markup text as (line, column, code, message, blocking).\n\n"
     "Diagnostics when the text cannot compile, otherwise the lint findings create\n"
     "would warn about or fail on; a message ends with ' | fix: ' and the change to make\n"
     "when there is one. Empty when create would succeed without a warning.\n\n"
     ">>> import tolva\n"
     ">>> tolva.lint('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">\\n<setp id=\"1\"/></slide></document>')[0][:3]\n"
     "(2, 1, 'unsupported_element')\n"},
    {"_set_memo", as_cfunction<set_memo>(), METH_VARARGS | METH_KEYWORDS,
     "_set_memo(enabled)\n--\n\n"
     "Turn the memo of recent results on or off; returns the previous state.\n\n"
     ">>> from tolva import _core\n"
     ">>> _core._set_memo(_core._set_memo(False)) in (True, False)\n"
     "True\n"},
    {nullptr, nullptr, 0, nullptr},
};

// Members go in as Result, create, inspect, replace, lint.
int module_exec(PyObject* module) {
  PyObject* type = make_result_type(module);
  if (!type) return -1;
  state_of(module).result_type = type;  // the state keeps this reference
  if (PyModule_AddObjectRef(module, "Result", type) < 0) return -1;
  return PyModule_AddFunctions(module, module_functions);
}

int module_traverse(PyObject* module, visitproc visit, void* arg) {
  if (auto* state = static_cast<ModuleState*>(PyModule_GetState(module))) {
    Py_VISIT(state->result_type);
  }
  return 0;
}

int module_clear(PyObject* module) {
  if (auto* state = static_cast<ModuleState*>(PyModule_GetState(module))) {
    Py_CLEAR(state->result_type);
  }
  return 0;
}

void module_free(void* module) { module_clear(static_cast<PyObject*>(module)); }

PyModuleDef_Slot module_slots[] = {
    {Py_mod_exec, reinterpret_cast<void*>(module_exec)},
    {0, nullptr},
};

PyModuleDef core_module = {
    PyModuleDef_HEAD_INIT,
    "_core",
    "The engine behind tolva: create, inspect, replace and lint, and their Result.",
    static_cast<Py_ssize_t>(sizeof(ModuleState)),
    nullptr,
    module_slots,
    module_traverse,
    module_clear,
    module_free,
};

}  // namespace
}  // namespace tolva::binding

PyMODINIT_FUNC PyInit__core(void) { return PyModuleDef_Init(&tolva::binding::core_module); }
