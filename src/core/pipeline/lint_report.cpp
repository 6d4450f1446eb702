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
  Position root;  // a document-level diagnostic is about the root element

  Position locate(std::optional<std::uint64_t> slide,
                  const std::optional<std::string>& id) const {
    if (!slide || *slide == 0 || *slide > slides.size()) return root;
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
  out.root = {tree->root().line, tree->root().column};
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

// The byte offset of a one-based line and column (columns count characters), or npos.
std::size_t offset_of(std::string_view text, Position at) {
  std::size_t offset = 0;
  for (std::uint32_t line = 1; line < at.line; ++line) {
    offset = text.find('\n', offset);
    if (offset == std::string_view::npos) return offset;
    ++offset;
  }
  for (std::uint32_t column = 1; column < at.column && offset < text.size(); ++column) {
    offset += base::decode_utf8(text, offset).len;
  }
  return offset;
}

Position position_of(std::string_view text, std::size_t offset) {
  Position at;
  std::size_t line_start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++at.line;
      line_start = i + 1;
    }
  }
  at.column = static_cast<std::uint32_t>(
      base::utf8_length(text.substr(line_start, offset - line_start)) + 1);
  return at;
}

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Where attribute `name` is written in the start tag at `tag`: a diagnostic about one
// attribute belongs at that attribute, not at the element's "<".
std::optional<Position> attribute_position(std::string_view text, Position tag,
                                           std::string_view name) {
  std::size_t i = offset_of(text, tag);
  if (i >= text.size() || text[i] != '<') return std::nullopt;
  while (i < text.size() && !is_space(text[i]) && text[i] != '>' && text[i] != '/') ++i;
  while (i < text.size()) {
    while (i < text.size() && is_space(text[i])) ++i;
    if (i >= text.size() || text[i] == '>' || text[i] == '/') return std::nullopt;
    const std::size_t start = i;
    while (i < text.size() && !is_space(text[i]) && text[i] != '=') ++i;
    std::string_view written = text.substr(start, i - start);
    if (const auto colon = written.find(':'); colon != std::string_view::npos) {
      written.remove_prefix(colon + 1);
    }
    if (written == name) return position_of(text, start);
    while (i < text.size() && text[i] != '"' && text[i] != '\'') ++i;
    if (i >= text.size()) return std::nullopt;
    const std::size_t close = text.find(text[i], i + 1);
    if (close == std::string_view::npos) return std::nullopt;
    i = close + 1;
  }
  return std::nullopt;
}

Problem from_diagnostic(const tolvaml::TolvamlError& e, const Positions& positions,
                        std::string_view text) {
  Problem p;
  if (e.line) {
    p.line = *e.line;
    p.column = e.column.value_or(1);
  } else {
    const Position at = positions.locate(e.slide, e.element_id);
    p.line = at.line;
    p.column = at.column;
  }
  if (e.field && e.code != "invalid_xml") {
    if (auto at = attribute_position(text, {p.line, p.column}, *e.field)) {
      p.line = at->line;
      p.column = at->column;
    }
  }
  p.code = e.code;
  p.message = e.message;
  p.fix = e.hint.value_or("");
  // Some rules write their advice into the message; it belongs with the fix.
  static constexpr std::string_view kFix = " | fix: ";
  if (const auto at = p.message.find(kFix); at != std::string::npos && p.fix.empty()) {
    p.fix = p.message.substr(at + kFix.size());
    p.message.resize(at);
  }
  p.slide = e.slide;
  return p;
}

}  // namespace

std::vector<Problem> lint_markup(std::string_view tolvaml) {
  std::vector<Problem> out;
  auto compiled = compile_text(tolvaml);
  if (!compiled) return place_diagnostics(tolvaml, compiled.error());
  const Positions positions = positions_of(tolvaml);
  const canvas::LintWaivers waivers = lint_waivers(compiled->document);
  for (std::size_t i = 0; i < compiled->canvases.size(); ++i) {
    const std::uint64_t slide = i + 1;
    for (canvas::Finding& f : canvas::lint_canvas(compiled->canvases[i])) {
      const bool waived = canvas::is_waived(waivers, i, f);
      const bool blocking = canvas::is_blocking(f.code) && !waived;
      // Warnings about generated elements are left out, as create leaves them out.
      if (!blocking && base::starts_with(f.id, "_layout-")) continue;
      const Position at = positions.locate(slide, f.id);
      out.push_back(Problem{at.line, at.column, canvas::lint_code_name(f.code),
                            std::move(f.message), f.fix.value_or(""), blocking, waived, slide});
    }
  }
  return out;
}

std::vector<Problem> place_diagnostics(std::string_view tolvaml,
                                       const std::vector<tolvaml::TolvamlError>& errors) {
  std::vector<Problem> out;
  const Positions positions = positions_of(tolvaml);
  for (const tolvaml::TolvamlError& e : errors) {
    out.push_back(from_diagnostic(e, positions, tolvaml));
  }
  return out;
}

std::vector<Problem> refusal_problems(std::string_view tolvaml,
                                      const std::vector<tolvaml::TolvamlError>& errors) {
  std::vector<Problem> blocking;
  if (compile_text(tolvaml)) {
    for (Problem& p : lint_markup(tolvaml)) {
      if (p.blocking) blocking.push_back(std::move(p));
    }
  }
  return blocking.empty() ? place_diagnostics(tolvaml, errors) : blocking;
}

std::string display(const Problem& p) {
  std::string text = p.message;
  if (!p.fix.empty()) text += " | fix: " + p.fix;
  if (p.waived) text += " | waived by lint=\"warn\"";
  return text;
}

}  // namespace tolva::pipeline
