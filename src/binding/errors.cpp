#include "errors.hpp"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "pipeline/lint_report.hpp"

namespace tolva::binding {
namespace {

// Calls tolva.errors.<name>(*args) and raises the instance; a ValueError with the first
// argument when the Python side cannot be reached, so an error is never lost.
void raise_with(const char* name, PyObject* args) {
  Ref owned_args(args);
  if (!args) return;
  Ref module(PyImport_ImportModule("tolva.errors"));
  Ref type(module ? PyObject_GetAttrString(module.get(), name) : nullptr);
  Ref instance(type ? PyObject_CallObject(type.get(), args) : nullptr);
  if (!instance) {
    PyErr_Clear();
    PyErr_SetObject(PyExc_ValueError, PyTuple_GetItem(args, 0));
    return;
  }
  PyErr_SetObject(type.get(), instance.get());
}

// Messages past this length are cut after the last whole problem that fits; the
// attributes hold them all.
constexpr std::size_t kShortMessage = 300;

// The problems joined by "; ", as many whole ones as a short message holds (always the
// first), then how many more there are.
std::string summary(const std::vector<std::string>& problems) {
  std::string text;
  std::size_t shown = 0;
  for (const std::string& p : problems) {
    const std::size_t grown = text.size() + (shown ? 2 : 0) + p.size();
    if (shown && grown > kShortMessage) break;
    if (shown) text += "; ";
    text += p;
    ++shown;
  }
  const std::size_t rest = problems.size() - shown;
  if (rest == 1) text += " (and 1 more problem)";
  if (rest > 1) text += fmt::format(" (and {} more problems)", rest);
  return text;
}

}  // namespace

void raise_markup_error(std::string_view tolvaml, const tolvaml::TolvamlErrors& errors) {
  const auto problems = pipeline::refusal_problems(tolvaml, errors);
  Ref list(PyList_New(static_cast<Py_ssize_t>(problems.size())));
  if (!list) return;
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const pipeline::Problem& p = problems[i];
    Ref code(to_str(p.code));
    Ref message(to_str(p.message));
    Ref fix(to_str(p.fix));
    if (!code || !message || !fix) return;
    PyObject* item = Py_BuildValue("(IIOOO)", static_cast<unsigned>(p.line),
                                   static_cast<unsigned>(p.column), code.get(), message.get(),
                                   fix.get());
    if (!item) return;
    PyList_SetItem(list.get(), static_cast<Py_ssize_t>(i), item);  // steals item
  }
  std::vector<std::string> texts;
  // The form the command line prints, less the file name.
  for (const pipeline::Problem& p : problems) {
    texts.push_back(fmt::format("{}:{}: {}: {}", p.line, p.column, p.code, pipeline::display(p)));
  }
  const std::string text = texts.empty() ? "the markup was refused" : summary(texts);
  Ref message(to_str(text));
  if (!message) return;
  raise_with("MarkupError", Py_BuildValue("(OO)", message.get(), list.get()));
}

void raise_package_error(const tolvaml::TolvamlErrors& errors) {
  std::vector<std::string> texts;
  for (const tolvaml::TolvamlError& e : errors) texts.push_back(tolvaml::display(e));
  const std::string text = texts.empty() ? "the package could not be read" : summary(texts);
  Ref message(to_str(text));
  if (!message) return;
  raise_with("PackageError", Py_BuildValue("(O)", message.get()));
}

void raise_stale_snapshot(const pipeline::ReplaceError::Stale& stale) {
  Ref message(to_str(fmt::format(
      "the package changed since snapshot {}; its snapshot is now {}: merge your change "
      "into its current markup and replace with the new snapshot",
      stale.expected, stale.current.snapshot)));
  Ref expected(to_str(stale.expected));
  Ref current(to_str(stale.current.snapshot));
  Ref markup(to_str(stale.current.tolvaml));
  if (!message || !expected || !current || !markup) return;
  raise_with("StaleSnapshotError", Py_BuildValue("(OOOO)", message.get(), expected.get(),
                                                 current.get(), markup.get()));
}

void raise_render_error(std::string_view message) {
  Ref text(to_str(message));
  if (!text) return;
  raise_with("RenderError", Py_BuildValue("(O)", text.get()));
}

}  // namespace tolva::binding
