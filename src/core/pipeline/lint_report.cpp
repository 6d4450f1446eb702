#include "pipeline/lint_report.hpp"

#include <map>
#include <utility>

#include "base/text.hpp"
#include "lint/lint.hpp"
#include "pipeline/create.hpp"
#include "xml/tree.hpp"

namespace tolva::pipeline {
namespace {

struct Position {
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// Where each slide and each id inside it starts in the markup.
struct Positions {
  struct SlidePositions {
    Position start;
    std::map<std::string, Position, std::less<>> ids;
  };
  std::vector<SlidePositions> slides;

  Position locate(std::optional<std::uint64_t> slide,
                  const std::optional<std::string>& id) const {
    if (!slide || *slide == 0 || *slide > slides.size()) return {};
    const SlidePositions& s = slides[*slide - 1];
    if (id) {
      if (auto it = s.ids.find(*id); it != s.ids.end()) return it->second;
    }
    return s.start;
  }
};

Positions positions_of(std::string_view tolvaml) {
  Positions out;
  // Parsed as the reader parses it, so that positions agree with its diagnostics.
  const auto [first, last] = base::trim_range(tolvaml);
  auto tree = xml::parse(tolvaml, first, last);
  if (!tree || tree->elements.empty()) return out;
  for (const xml::Element* slide : tree->child_elements(tree->root())) {
    if (slide->local != "slide") continue;
    Positions::SlidePositions& s = out.slides.emplace_back();
    s.start = {slide->line, slide->column};
    const std::uint32_t first = tree->index_of(*slide);
    const std::uint32_t end = tree->subtree_end(*slide);
    for (std::uint32_t i = first + 1; i < end; ++i) {
      const xml::Element& e = tree->at(i);
      if (const xml::Attribute* id = xml::Tree::attribute(e, "id")) {
        s.ids.emplace(id->value, Position{e.line, e.column});  // the first one wins
      }
    }
  }
  return out;
}

Problem from_diagnostic(const tolvaml::TolvamlError& e, const Positions& positions) {
  Problem p;
  if (e.line) {
    p.line = *e.line;
    p.column = e.column.value_or(1);
  } else {
    const Position at = positions.locate(e.slide, e.element_id);
    p.line = at.line;
    p.column = at.column;
  }
  p.code = e.code;
  p.message = tolvaml::display(e);
  p.slide = e.slide;
  return p;
}

}  // namespace

std::vector<Problem> lint_markup(std::string_view tolvaml) {
  std::vector<Problem> out;
  auto compiled = compile_text(tolvaml);
  const Positions positions = positions_of(tolvaml);
  if (!compiled) {
    for (const tolvaml::TolvamlError& e : compiled.error()) {
      out.push_back(from_diagnostic(e, positions));
    }
    return out;
  }
  const canvas::LintWaivers waivers = lint_waivers(compiled->document);
  for (std::size_t i = 0; i < compiled->canvases.size(); ++i) {
    const std::uint64_t slide = i + 1;
    for (canvas::Finding& f : canvas::lint_canvas(compiled->canvases[i])) {
      const bool waived = canvas::is_waived(waivers, i, f);
      const bool blocking = canvas::is_blocking(f.code) && !waived;
      // Warnings about generated elements are left out, as create leaves them out.
      if (!blocking && base::starts_with(f.id, "_layout-")) continue;
      const Position at = positions.locate(slide, f.id);
      std::string message = std::move(f.message);
      if (f.fix) message += " | fix: " + *f.fix;
      if (waived) message += " | waived by lint=\"warn\"";
      out.push_back(Problem{at.line, at.column, canvas::lint_code_name(f.code),
                            std::move(message), blocking, slide});
    }
  }
  return out;
}

}  // namespace tolva::pipeline
