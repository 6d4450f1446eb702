#include "tolvaml/writer.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <optional>
#include <variant>

#include "base/digest.hpp"
#include "base/equal_memo.hpp"
#include "base/lru_memo.hpp"
#include "base/number.hpp"
#include "base/xml_escape.hpp"
#include "canvas/canvas.hpp"
#include "canvas/json.hpp"
#include "canvas/numbering.hpp"

namespace tolva::tolvaml {

namespace {

struct PageWords {
  const char* size;
  const char* orientation;
};

PageWords page_words(canvas::Paper paper) {
  switch (paper) {
    case canvas::Paper::LetterPortrait: return {"letter", "portrait"};
    case canvas::Paper::LetterLandscape: return {"letter", "landscape"};
    case canvas::Paper::A4Portrait: return {"a4", "portrait"};
    case canvas::Paper::A4Landscape: return {"a4", "landscape"};
  }
  return {"letter", "portrait"};
}

void open_slide(std::string& out, canvas::Paper paper, std::optional<Flow> flow = {}) {
  const auto words = page_words(paper);
  out += fmt::format("<slide size=\"{}\" orientation=\"{}\"", words.size, words.orientation);
  if (flow) out += fmt::format(" flow=\"{}\"", flow_name(*flow));
  out += ">\n";
}

void text_line(std::string& out, std::string_view name, std::string_view text) {
  out += fmt::format("  <{0}>{1}</{0}>\n", name, escape_text(text));
}

void write_numbers(std::string& out, const std::string& number,
                   const std::optional<std::string>& sheet_number) {
  text_line(out, "number", number);
  if (sheet_number) text_line(out, "sheet-number", *sheet_number);
}

void step_line(std::string& out, const Step& step, std::string_view indent) {
  out += fmt::format("{}<step id=\"{}\">{}</step>\n", indent, escape_attribute(step.id),
                     escape_text(step.text));
}

void item_lines(std::string& out, const MethodItem& item, const std::string& indent);

void branch_lines(std::string& out, const Branch& branch, std::string_view role,
                  const std::string& indent) {
  out += fmt::format("{}<branch label=\"{}\" role=\"{}\"", indent,
                     escape_attribute(branch.label), role);
  if (branch.items.empty() && !branch.goto_target && !branch.ends) {
    out += "/>\n";
    return;
  }
  out += ">\n";
  const std::string inner = indent + "  ";
  for (const auto& item : branch.items) item_lines(out, item, inner);
  if (branch.goto_target) {
    out += fmt::format("{}<goto target=\"{}\"/>\n", inner, escape_attribute(*branch.goto_target));
  } else if (branch.ends) {
    out += fmt::format("{}<end/>\n", inner);
  }
  out += fmt::format("{}</branch>\n", indent);
}

void item_lines(std::string& out, const MethodItem& item, const std::string& indent) {
  if (const auto* step = std::get_if<Step>(&item)) {
    step_line(out, *step, indent);
    return;
  }
  const auto& decision = std::get<Decision>(item);
  const std::string inner = indent + "  ";
  out += fmt::format("{}<decision id=\"{}\">\n", indent, escape_attribute(decision.id));
  out += fmt::format("{}<prompt>{}</prompt>\n", inner, escape_text(decision.prompt));
  branch_lines(out, decision.continue_branch, "continue", inner);
  branch_lines(out, decision.alternate_branch, "alternate", inner);
  out += fmt::format("{}</decision>\n", indent);
}

void write_method(std::string& out, const MethodSlide& slide) {
  write_numbers(out, slide.number, slide.sheet_number);
  for (const auto& item : slide.items) item_lines(out, item, "  ");
}

void write_communication(std::string& out, const CommunicationSlide& slide) {
  write_numbers(out, slide.number, slide.sheet_number);
  for (const auto& p : slide.participants) {
    out += fmt::format("  <participant id=\"{}\">{}</participant>\n", escape_attribute(p.id),
                       escape_text(p.label));
  }
  for (const auto& m : slide.messages) {
    out += fmt::format("  <message id=\"{}\" from=\"{}\" to=\"{}\"", escape_attribute(m.id),
                       escape_attribute(m.from), escape_attribute(m.to));
    if (m.kind == MessageKind::Reply) out += " kind=\"reply\"";
    if (m.label) {
      out += fmt::format(">{}</message>\n", escape_text(*m.label));
    } else {
      out += "/>\n";
    }
  }
}

void write_block(std::string& out, const Block& block, std::size_t depth) {
  const std::string indent(2 * depth, ' ');
  out += fmt::format("{}<block id=\"{}\"", indent, escape_attribute(block.id));
  const bool leaf = block.children.empty();
  if (!leaf && block.label) out += fmt::format(" label=\"{}\"", escape_attribute(*block.label));
  if (block.shape != BlockShape::Box) {
    out += fmt::format(" shape=\"{}\"", block_shape_name(block.shape));
  }
  if (block.flow) out += fmt::format(" flow=\"{}\"", flow_name(*block.flow));
  if (leaf) {
    out += fmt::format(">{}</block>\n", escape_text(block.label.value_or("")));
    return;
  }
  out += ">\n";
  for (const auto& child : block.children) write_block(out, child, depth + 1);
  out += fmt::format("{}</block>\n", indent);
}

void write_blocks(std::string& out, const BlockSlide& slide) {
  write_numbers(out, slide.number, slide.sheet_number);
  for (const auto& b : slide.blocks) write_block(out, b, 1);
  for (const auto& l : slide.links) {
    out += fmt::format("  <link from=\"{}\" to=\"{}\"", escape_attribute(l.from),
                       escape_attribute(l.to));
    if (l.arrow != LinkArrow::None) out += fmt::format(" arrow=\"{}\"", link_arrow_name(l.arrow));
    if (l.label) out += fmt::format(" label=\"{}\"", escape_attribute(*l.label));
    out += "/>\n";
  }
}

// " id=.. x=.. y=.. width=.. height=.." shared by rect, ellipse and image.
std::string framed_attributes(const std::string& id, double x, double y, double w, double h) {
  return fmt::format(" id=\"{}\" x=\"{}\" y=\"{}\" width=\"{}\" height=\"{}\"",
                     escape_attribute(id), format_number(x), format_number(y), format_number(w),
                     format_number(h));
}

void arrow_attributes(std::string& out, bool start, bool end, bool open = false) {
  const std::string_view head = open ? "open" : "triangle";
  if (start) out += fmt::format(" start-arrow=\"{}\"", head);
  if (end) out += fmt::format(" end-arrow=\"{}\"", head);
}

struct ElementWriter {
  std::string& out;
  const canvas::Element& element;
  // The reader's default for this box's label, when it has one.
  const std::optional<canvas::LabelAlignment>& defaults;
  bool lint_warn = false;

  // The waiver is the element's last attribute.
  void waiver() const {
    if (lint_warn) out += " lint=\"warn\"";
  }

  void operator()(const canvas::BoxShape& box) const {
    out += "  <rect" + framed_attributes(element.id, box.x, box.y, box.w, box.h);
    if (box.dashed) out += " dashed=\"true\"";
    if (!box.label) {
      if (box.bold) out += " bold=\"true\"";
      waiver();
      out += "/>\n";
      return;
    }
    waiver();
    out += ">\n    <text";
    // Alignments equal to what the reader would place by default are left out, unless
    // the author stated them.
    if (box.label_align_explicit || box.label_align != defaults->align) {
      out += box.label_align == canvas::Align::Middle ? " align=\"center\"" : " align=\"start\"";
    }
    if (box.label_valign_explicit || box.label_valign != defaults->valign) {
      out += fmt::format(" valign=\"{}\"", canvas::valign_name(box.label_valign));
    }
    if (box.bold) out += " bold=\"true\"";
    out += fmt::format(">{}</text>\n  </rect>\n", escape_text(*box.label));
  }

  void operator()(const canvas::EllipseShape& ellipse) const {
    out += "  <ellipse" + framed_attributes(element.id, ellipse.x, ellipse.y, ellipse.w, ellipse.h);
    waiver();
    if (!ellipse.label) {
      out += "/>\n";
      return;
    }
    out += fmt::format(">\n    <text>{}</text>\n  </ellipse>\n", escape_text(*ellipse.label));
  }

  void operator()(const canvas::TextShape& text) const {
    out += fmt::format("  <text id=\"{}\" x=\"{}\" y=\"{}\"", escape_attribute(element.id),
                       format_number(text.x), format_number(text.y));
    if (text.anchor == canvas::Align::Middle) out += " align=\"center\"";
    if (text.bold) out += " bold=\"true\"";
    waiver();
    out += fmt::format(">{}</text>\n", escape_text(text.text));
  }

  void operator()(const canvas::ImageShape& image) const {
    out += fmt::format("  <image{} path=\"{}\"",
                       framed_attributes(element.id, image.x, image.y, image.w, image.h),
                       escape_attribute(image.path));
    waiver();
    out += "/>\n";
  }

  void operator()(const canvas::ConnectShape& connect) const {
    out += fmt::format("  <connector id=\"{}\" from=\"{}\" to=\"{}\"", escape_attribute(element.id),
                       format_endpoint(connect.from), format_endpoint(connect.to));
    if (connect.route == canvas::Route::Straight) out += " route=\"straight\"";
    arrow_attributes(out, connect.arrow_start, connect.arrow_end);
    waiver();
    out += "/>\n";
  }

  void operator()(const canvas::ConnectorShape& connector) const {
    std::string points;
    for (const auto& p : connector.points) {
      if (!points.empty()) points += ' ';
      points += format_number(p.x) + "," + format_number(p.y);
    }
    out += fmt::format("  <polyline id=\"{}\" points=\"{}\"", escape_attribute(element.id), points);
    arrow_attributes(out, connector.arrow_start, connector.arrow_end, connector.open_arrows);
    if (connector.dashed) out += " dashed=\"true\"";
    waiver();
    out += "/>\n";
  }
};

void write_canvas(std::string& out, const canvas::Canvas& canvas,
                  const std::vector<std::string>& lint_warn) {
  if (canvas.figure) text_line(out, "number", *canvas.figure);

  // Numbering elements at their canonical place become numbering children; the first of
  // each id is kept, in the order the reader appends them.
  struct Numbering {
    std::string_view id;
    std::string_view name;
  };
  static constexpr std::array<Numbering, 3> kNumbering = {{
      {"sheetnumber", "sheet-number"},
      {"methodnumber", "method-number"},
      {"figurenumber", "figure-number"},
  }};
  std::vector<bool> is_numbering(canvas.elements.size(), false);
  std::array<const canvas::TextShape*, 3> first{};
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const auto& e = canvas.elements[i];
    if (!canvas::is_canonical_numbering(e, canvas.paper)) continue;
    const auto* text = std::get_if<canvas::TextShape>(&e.shape);
    if (!text) continue;
    is_numbering[i] = true;
    for (std::size_t k = 0; k < kNumbering.size(); ++k) {
      if (e.id == kNumbering[k].id && !first[k]) first[k] = text;
    }
  }
  for (std::size_t k = 0; k < kNumbering.size(); ++k) {
    if (first[k]) text_line(out, kNumbering[k].name, first[k]->text);
  }

  const auto defaults = canvas::default_label_alignments(canvas.elements);
  std::vector<std::string_view> waivers(lint_warn.begin(), lint_warn.end());
  std::sort(waivers.begin(), waivers.end());
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    if (is_numbering[i]) continue;
    const auto& e = canvas.elements[i];
    const bool waived = std::binary_search(waivers.begin(), waivers.end(), e.id);
    std::visit(ElementWriter{out, e, defaults[i], waived}, e.shape);
  }
}

}  // namespace

// TolvaML keeps ">" and the apostrophe literal (and the double quote in text content),
// all legal where they stand.
std::string escape_attribute(std::string_view text) {
  return base::xml_escape(text, {.gt = false, .quot = true, .apos = false});
}

std::string escape_text(std::string_view text) {
  return base::xml_escape(text, {.gt = false, .quot = false, .apos = false});
}

std::string format_endpoint(std::string_view canvas_endpoint) {
  const auto parsed = canvas::parse_endpoint(canvas_endpoint);
  std::string written = "#";
  if (!parsed) {
    written += canvas_endpoint;
  } else {
    written += parsed->id;
    if (parsed->side) {
      written += ':';
      written += canvas::side_name(*parsed->side);
    }
  }
  return escape_attribute(written);
}

std::string format_number(double value) {
  const double r = base::round2(value);
  if (std::fabs(r - std::trunc(r)) < 2.220446049250313e-16) {
    // 2^63 is exact as a double; anything at or beyond it saturates.
    constexpr double kLimit = 9223372036854775808.0;
    std::int64_t n = 0;
    if (r >= kLimit) {
      n = std::numeric_limits<std::int64_t>::max();
    } else if (r < -kLimit) {
      n = std::numeric_limits<std::int64_t>::min();
    } else {
      n = static_cast<std::int64_t>(r);  // -0.0 becomes 0
    }
    return fmt::to_string(n);
  }
  std::string text = base::format_fixed(r, 2);
  if (text.find('.') != std::string::npos) {
    while (!text.empty() && text.back() == '0') text.pop_back();
    if (!text.empty() && text.back() == '.') text.pop_back();
  }
  return text;
}

std::string write_slide(const Slide& slide) {
  std::string out;
  std::visit(
      [&out](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, CanvasSlide>) {
          open_slide(out, s.canvas.paper);
          write_canvas(out, s.canvas, s.lint_warn);
        } else if constexpr (std::is_same_v<T, BlockSlide>) {
          open_slide(out, s.paper, s.flow);
          write_blocks(out, s);
        } else {
          open_slide(out, s.paper);
          if constexpr (std::is_same_v<T, MethodSlide>) {
            write_method(out, s);
          } else {
            write_communication(out, s);
          }
        }
      },
      slide);
  out += "</slide>\n";
  return out;
}

namespace {

// Every line of the slide, continuation lines of texts included, moves in by two. A CR LF
// inside a text is one line break and comes out as a plain line feed.
std::string indent(const std::string& text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  std::size_t start = 0;
  while (start < text.size()) {
    const auto lf = text.find('\n', start);
    auto end = lf == std::string::npos ? text.size() : lf;
    const auto next = end + 1;
    if (lf != std::string::npos && end > start && text[end - 1] == '\r') --end;
    out += "  ";
    out.append(text, start, end - start);
    out += '\n';
    start = next;
  }
  return out;
}

// A call writes the same slides into its markup and its intent record, and an edit leaves
// most slides as they were. Method and communication slides hold no numbers, so equality
// is exact; canvas slides are kept by their canvas's digest and waivers.
base::EqualMemo<Slide, std::string>& semantic_slides() {
  static base::EqualMemo<Slide, std::string> instance(64, 4u << 20);
  return instance;
}

base::LruMemo<std::string>& canvas_slides() {
  static base::LruMemo<std::string> instance(64, 8u << 20);
  return instance;
}

std::shared_ptr<const std::string> indented_slide(const Slide& slide) {
  if (const auto* c = std::get_if<CanvasSlide>(&slide)) {
    const base::Sha256Digest canvas = canvas::exact_digest(c->canvas);
    base::Sha256Stream stream;
    stream.update({reinterpret_cast<const char*>(canvas.data()), canvas.size()});
    for (const std::string& id : c->lint_warn) {
      stream.update(fmt::format("|{}|", id.size()));
      stream.update(id);
    }
    const base::Sha256Digest key = stream.finish();
    if (auto found = canvas_slides().find(key)) return found;
    auto text = std::make_shared<const std::string>(indent(write_slide(slide)));
    canvas_slides().store(key, text, text->size() + 64);
    return text;
  }
  if (auto found = semantic_slides().find(slide)) return found;
  auto text = std::make_shared<const std::string>(indent(write_slide(slide)));
  semantic_slides().store(slide, text, 2 * text->size() + 256);
  return text;
}

}  // namespace

std::expected<std::string, TolvamlErrors> write_document(const std::vector<Slide>& slides) {
  if (slides.empty()) {
    return std::unexpected(
        TolvamlErrors{validation_error("document must contain at least one slide")});
  }
  std::string out = "<document version=\"2\">\n";
  for (const auto& slide : slides) out += *indented_slide(slide);
  out += "</document>\n";
  return out;
}

bool set_writer_memo_enabled(bool enabled) {
  canvas_slides().enable(enabled);
  return semantic_slides().enable(enabled);
}

std::expected<std::string, TolvamlErrors> write_document(const Document& document) {
  return write_document(document.slides);
}

}  // namespace tolva::tolvaml
