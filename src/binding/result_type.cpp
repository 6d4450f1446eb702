#include "result_type.hpp"

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "convert.hpp"
#include "errors.hpp"
#include "pipeline/pipeline.hpp"

namespace tolva::binding {
namespace {

struct ResultObject {
  PyObject_HEAD
  // Owned; set once when the instance is made and never changed afterwards.
  pipeline::Result* record;
};

const pipeline::Result& record_of(PyObject* self) {
  return *reinterpret_cast<ResultObject*>(self)->record;
}

void result_dealloc(PyObject* self) {
  PyTypeObject* type = Py_TYPE(self);
  delete reinterpret_cast<ResultObject*>(self)->record;
  auto free_fn = reinterpret_cast<freefunc>(PyType_GetSlot(type, Py_tp_free));
  free_fn(self);
  Py_DECREF(type);  // heap types are kept alive by their instances
}

PyObject* package_copy(PyObject* self) {
  const auto& package = record_of(self).package;
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(package.data()),
                                   static_cast<Py_ssize_t>(package.size()));
}

PyObject* get_tolvaml(PyObject* self, void*) {
  return guarded([&] { return to_str(record_of(self).tolvaml); });
}

PyObject* get_slide_count(PyObject* self, void*) {
  return PyLong_FromSize_t(record_of(self).slide_count());
}

PyObject* get_warnings(PyObject* self, void*) {
  return guarded([&]() -> PyObject* {
    const auto& warnings = record_of(self).warnings;
    Ref list(PyList_New(static_cast<Py_ssize_t>(warnings.size())));
    if (!list) return nullptr;
    for (std::size_t i = 0; i < warnings.size(); ++i) {
      PyObject* item = to_str(warnings[i]);
      if (!item) return nullptr;
      PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
    }
    return list.release();
  });
}

PyObject* get_snapshot(PyObject* self, void*) {
  return guarded([&] { return to_str(record_of(self).snapshot); });
}

PyObject* package_bytes(PyObject* self, PyObject*) { return package_copy(self); }

PyObject* pptx_bytes(PyObject* self, PyObject*) { return package_copy(self); }

void set_render_error(const pipeline::RenderError& error) {
  if (error.not_built) {
    set_error(PyExc_NotImplementedError, error.message);
  } else {
    raise_render_error(error.message);
  }
}

PyObject* to_pybytes(const std::vector<std::uint8_t>& bytes) {
  return PyBytes_FromStringAndSize(reinterpret_cast<const char*>(bytes.data()),
                                   static_cast<Py_ssize_t>(bytes.size()));
}

PyObject* render_png(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"slide", "dpi", "overlay", nullptr};
    PyObject* slide_obj = nullptr;
    PyObject* dpi_obj = nullptr;
    int overlay = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|OOp:render_png", const_cast<char**>(kwlist),
                                     &slide_obj, &dpi_obj, &overlay)) {
      return nullptr;
    }
    std::uint64_t slide = 1;
    std::uint32_t dpi = 144;
    if (slide_obj && !to_u64(slide_obj, "slide", slide)) return nullptr;
    if (dpi_obj && !to_u32(dpi_obj, "dpi", dpi)) return nullptr;
    // The record never changes after the instance is made, and the caller's reference
    // keeps the instance alive while the lock is released.
    const pipeline::Result& record = record_of(self);
    auto png =
        without_gil([&] { return pipeline::render_png(record, slide, dpi, overlay != 0); });
    if (!png) {
      set_render_error(png.error());
      return nullptr;
    }
    return to_pybytes(*png);
  });
}

PyObject* render_svg(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"slide", "overlay", nullptr};
    PyObject* slide_obj = nullptr;
    int overlay = 1;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|Op:render_svg", const_cast<char**>(kwlist),
                                     &slide_obj, &overlay)) {
      return nullptr;
    }
    std::uint64_t slide = 1;
    if (slide_obj && !to_u64(slide_obj, "slide", slide)) return nullptr;
    const pipeline::Result& record = record_of(self);
    auto svg = without_gil([&] { return pipeline::render_svg(record, slide, overlay != 0); });
    if (!svg) {
      set_render_error(svg.error());
      return nullptr;
    }
    return to_str(*svg);
  });
}

PyObject* render_pdf(PyObject* self, PyObject* args, PyObject* kwargs) {
  return guarded([&]() -> PyObject* {
    static const char* kwlist[] = {"overlay", nullptr};
    int overlay = 0;
    if (!PyArg_ParseTupleAndKeywords(args, kwargs, "|p:render_pdf", const_cast<char**>(kwlist),
                                     &overlay)) {
      return nullptr;
    }
    const pipeline::Result& record = record_of(self);
    auto pdf = without_gil([&] { return pipeline::render_pdf(record, overlay != 0); });
    if (!pdf) {
      set_render_error(pdf.error());
      return nullptr;
    }
    return to_pybytes(*pdf);
  });
}

// Each doc's example runs as written (the tests run it).
PyGetSetDef result_getset[] = {
    {"tolvaml", get_tolvaml, nullptr,
     "The TolvaML of the package's managed slides, as inspect would read it back.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.tolvaml.startswith('<document')\n"
     "True\n",
     nullptr},
    {"slide_count", get_slide_count, nullptr,
     "How many slides the result draws; render_png and render_svg take 1 to this.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.slide_count\n"
     "1\n",
     nullptr},
    {"warnings", get_warnings, nullptr,
     "What did not block, as 'slide N: code 'id': message' texts, each a new list.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.warnings\n"
     "[]\n",
     nullptr},
    {"snapshot", get_snapshot, nullptr,
     "The token replace takes to prove the package did not change since it was read.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> len(r.snapshot)\n"
     "12\n",
     nullptr},
    {nullptr, nullptr, nullptr, nullptr, nullptr},
};

PyMethodDef result_methods[] = {
    {"package_bytes", package_bytes, METH_NOARGS,
     "package_bytes($self)\n--\n\n"
     "The package file (PPTX or VSDX) as bytes, ready to save.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.package_bytes()[:2]\n"
     "b'PK'\n"},
    {"pptx_bytes", pptx_bytes, METH_NOARGS,
     "pptx_bytes($self)\n--\n\n"
     "The same bytes as package_bytes(), under the older name.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.pptx_bytes() == r.package_bytes()\n"
     "True\n"},
    {"render_png", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(render_png)),
     METH_VARARGS | METH_KEYWORDS,
     "render_png($self, slide=1, dpi=144, overlay=True)\n--\n\n"
     "A PNG of one slide (one-based) at dpi (1 to 600). The overlay adds the review grid,\n"
     "the margin and element ids; overlay=False gives the clean figure. Raises\n"
     "RenderError for a slide that does not exist.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.render_png(1, 72, overlay=False)[:4]\n"
     "b'\\x89PNG'\n"},
    {"render_svg", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(render_svg)),
     METH_VARARGS | METH_KEYWORDS,
     "render_svg($self, slide=1, overlay=True)\n--\n\n"
     "The SVG text of one slide (one-based), with or without the review overlay.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.render_svg(1, overlay=False).startswith('<svg')\n"
     "True\n"},
    {"render_pdf", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(render_pdf)),
     METH_VARARGS | METH_KEYWORDS,
     "render_pdf($self, overlay=False)\n--\n\n"
     "A vector PDF with one page per slide at its paper size, clean unless overlay.\n\n"
     ">>> import tolva\n"
     ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
     "...                  '<step id=\"202\">Read the sensor</step></slide></document>')\n"
     ">>> r.render_pdf()[:5]\n"
     "b'%PDF-'\n"},
    {nullptr, nullptr, 0, nullptr},
};

PyType_Slot result_slots[] = {
    {Py_tp_doc, const_cast<char*>(
                    "What create, inspect and replace return: the package, its TolvaML, the\n"
                    "snapshot, the warnings, and figures of its slides.\n\n"
                    ">>> import tolva\n"
                    ">>> r = tolva.create('<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\"><number>2</number>'\n"
                    "...                  '<step id=\"202\">Read</step></slide></document>')\n"
                    ">>> type(r).__name__, r.slide_count\n"
                    "('Result', 1)\n")},
    {Py_tp_dealloc, reinterpret_cast<void*>(result_dealloc)},
    {Py_tp_getset, result_getset},
    {Py_tp_methods, result_methods},
    {0, nullptr},
};

PyType_Spec result_spec = {
    "tolva._core.Result",
    static_cast<int>(sizeof(ResultObject)),
    0,
    // Instances come only from create, inspect and replace.
    Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_DISALLOW_INSTANTIATION,
    result_slots,
};

}  // namespace

PyObject* make_result_type(PyObject* module) {
  return PyType_FromModuleAndSpec(module, &result_spec, nullptr);
}

PyObject* wrap_result(PyObject* type, pipeline::Result&& record) {
  auto owned = std::make_unique<pipeline::Result>(std::move(record));
  PyObject* self = PyType_GenericAlloc(reinterpret_cast<PyTypeObject*>(type), 0);
  if (!self) return nullptr;
  reinterpret_cast<ResultObject*>(self)->record = owned.release();
  return self;
}

}  // namespace tolva::binding
