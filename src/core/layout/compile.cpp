/*
 * Turns each parsed slide into one canvas. Method and communication slides are laid out bottom-up
 * by their layout engines, then converted element by element into top-down canvas shapes. Boxes
 * and message arrows take the author's ids, and everything the compiler makes up takes a
 * '_layout-' id. Block slides come back from layout_blocks as ready elements, after a check that
 * no link joins a block to a container holding it. finish then appends numbering and places
 * default labels. compile_slide fronts all of this with a memo keyed by slide equality, and canvas
 * slides skip both layout and memo.
 */
#include "layout/compile.hpp"

#include <algorithm>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/equal_memo.hpp"
#include "base/text.hpp"
#include "canvas/canvas.hpp"
#include "canvas/numbering.hpp"
#include "layout/block_layout.hpp"
#include "layout/boxed_communication_layout.hpp"
#include "layout/communication_layout.hpp"
#include "layout/method_layout.hpp"

namespace tolva::layout {
namespace {

using canvas::Element;
using tolvaml::TolvamlError;
using tolvaml::TolvamlErrors;

// Prefix for every id the compiler invents, keeping them apart from the author's ids;
// decision_prompt reads labels back by it.
constexpr std::string_view kGenerated = "_layout-";

// Removes prefix only when name begins with it; otherwise name comes back unchanged. The result
// views name's storage, so the string behind name must outlive it.
std::string_view strip(std::string_view name, std::string_view prefix) {
  if (base::starts_with(name, prefix)) name.remove_prefix(prefix.size());
  return name;
}

// 'step-leader-102' becomes '_layout-step-leader-102'.
std::string generated(std::string_view name) { return fmt::format("{}{}", kGenerated, name); }

// Converts the bottom-up layout frame into canvas coordinates for one page height.
struct Frame {
  // Height of the page in points; layout y grows upward from the bottom edge, canvas y grows
  // downward from the top.
  double page_height;

  // Canvas y is the box's top edge, and the layout's top is y + h. On a 792 pt page, y 432.885 and
  // h 33.77 give a top of 466.655 and a canvas y of 325.345; x, w and h carry over unchanged.
  canvas::BoxShape box(double x, double y, double w, double h,
                       std::optional<std::string> label) const {
    canvas::BoxShape b;
    b.x = x;
    b.y = page_height - (y + h);
    b.w = w;
    b.h = h;
    b.label = std::move(label);
    return b;
  }
  // Each point flips on its own, so the point order, and with it the arrow's direction, stays as
  // the layout routed it.
  canvas::ConnectorShape connector(const LayoutPath& path, bool arrow_end) const {
    canvas::ConnectorShape c;
    c.points.reserve(path.points.size());
    for (const auto& p : path.points) c.points.push_back({p.x, page_height - p.y});
    c.arrow_end = arrow_end;
    return c;
  }
  // Only y flips; x and the text string carry over from the layout.
  canvas::TextShape text(const LayoutText& t, bool bold) const {
    canvas::TextShape s;
    s.x = t.x;
    s.y = page_height - t.y;
    s.text = t.text;
    s.bold = bold;
    return s;
  }
};

using Lookup = std::map<std::string, std::optional<std::string>, std::less<>>;

// Gives nothing both when id is absent and when it is present without a label; callers cannot tell
// the two apart.
std::optional<std::string> find_label(const Lookup& lookup, std::string_view id) {
  const auto it = lookup.find(id);
  return it == lookup.end() ? std::nullopt : it->second;
}

// Step boxes take the step id and the step text as label, and decision outlines keep the layout's
// name. Every other piece gets a '_layout-' id. Output follows the layout's groups in order:
// boxes, outlines, terminals, leaders, flows, texts.
std::vector<Element> method_elements(const MethodLayout& layout, const tolvaml::MethodSlide& slide,
                                     const Frame& frame) {
  Lookup texts;
  // Gathers step texts from the whole tree, descending into both branches of every decision;
  // emplace keeps the first text when an id repeats. The lambda receives itself as an argument
  // because it cannot name itself to recurse.
  const auto add_items = [&](const auto& self, const std::vector<tolvaml::MethodItem>& items) -> void {
    for (const auto& item : items) {
      if (const auto* s = std::get_if<tolvaml::Step>(&item)) {
        texts.emplace(s->id, s->text);
      } else {
        const auto& d = std::get<tolvaml::Decision>(item);
        self(self, d.continue_branch.items);
        self(self, d.alternate_branch.items);
      }
    }
  };
  add_items(add_items, slide.items);

  std::vector<Element> out;
  out.reserve(layout.boxes.size() + layout.outlines.size() + layout.leaders.size() +
              layout.flows.size() + layout.texts.size() + 3);
  for (const auto& b : layout.boxes) {
    // 'step-box-102' becomes '102', which is also the key into texts.
    const std::string_view id = strip(b.name, "step-box-");
    out.push_back({std::string(id), frame.box(b.x, b.y, b.w, b.h, find_label(texts, id))});
  }
  for (const auto& o : layout.outlines) out.push_back({o.name, frame.connector(o, false)});
  for (const auto& t : layout.terminals) {
    // Terminals reuse the box conversion for their bounds, are drawn as ellipses and always read
    // 'End'.
    const auto b = frame.box(t.x, t.y, t.w, t.h, std::string("End"));
    out.push_back({generated(t.name), canvas::EllipseShape{b.x, b.y, b.w, b.h, b.label}});
  }
  for (const auto& l : layout.leaders) {
    out.push_back({generated(l.name), frame.connector(l, false)});
  }
  // Only flows whose layout name begins with 'step-flow-' end in an arrowhead; any other flow is a
  // plain line.
  for (const auto& f : layout.flows) {
    out.push_back(
        {generated(f.name), frame.connector(f, base::starts_with(f.name, "step-flow-"))});
  }
  for (const auto& t : layout.texts) {
    // Step lines travel as the box label.
    if (base::starts_with(t.name, "step-text-")) continue;
    // Step numerals are bold even when the layout marks them plain.
    out.push_back(
        {generated(t.name), frame.text(t, t.bold || base::starts_with(t.name, "step-number-"))});
  }
  return out;
}

// Participant boxes carry the participant id and label, and message arrows keep the message id.
// Lifelines, leaders and the remaining texts get '_layout-' ids.
std::vector<Element> communication_elements(const CommunicationLayout& layout,
                                            const tolvaml::CommunicationSlide& slide,
                                            const Frame& frame) {
  Lookup participants;
  for (const auto& p : slide.participants) participants.emplace(p.id, p.label);

  std::vector<Element> out;
  out.reserve(layout.participant_boxes.size() + layout.lifelines.size() + layout.arrows.size() +
              layout.leaders.size() + layout.texts.size() + 2);
  for (const auto& b : layout.participant_boxes) {
    const std::string_view id = strip(b.name, "participant-box-");
    out.push_back({std::string(id), frame.box(b.x, b.y, b.w, b.h, find_label(participants, id))});
  }
  for (const auto& l : layout.lifelines) {
    out.push_back({generated(l.name), frame.connector(l, false)});
  }
  // replies runs parallel to arrows by index. An arrow past its end, or with a false entry, stays
  // a solid line with a closed head.
  for (std::size_t i = 0; i < layout.arrows.size(); ++i) {
    const auto& a = layout.arrows[i];
    auto line = frame.connector(a, true);
    if (i < layout.replies.size() && layout.replies[i]) {
      line.dashed = true;
      line.open_arrows = true;
    }
    // 'comm-msg-130' becomes the message id '130'.
    out.push_back({std::string(strip(a.name, "comm-msg-")), std::move(line)});
  }
  for (const auto& l : layout.leaders) {
    out.push_back({generated(l.name), frame.connector(l, false)});
  }
  for (const auto& t : layout.texts) {
    // Participant names travel as the box labels.
    if (base::starts_with(t.name, "participant-label-")) continue;
    out.push_back({generated(t.name), frame.text(t, t.bold)});
  }
  return out;
}

// Boxed style: as communication_elements, but each message label sits in its own box over a
// backing, and no arrow here is ever dashed.
std::vector<Element> boxed_communication_elements(const BoxedCommunicationLayout& layout,
                                                  const tolvaml::CommunicationSlide& slide,
                                                  const Frame& frame) {
  Lookup participants;
  for (const auto& p : slide.participants) participants.emplace(p.id, p.label);
  // Message labels are found by the rest of the box name, so 'comm-box-130' finds message 130's
  // label.
  Lookup messages;
  for (const auto& m : slide.messages) messages.emplace(m.id, m.label);

  std::vector<Element> out;
  out.reserve(layout.participant_boxes.size() + layout.lifelines.size() + layout.arrows.size() +
              layout.message_boxes.size() + layout.backings.size() + layout.texts.size() + 2);
  for (const auto& b : layout.participant_boxes) {
    const std::string_view id = strip(b.name, "participant-box-");
    out.push_back({std::string(id), frame.box(b.x, b.y, b.w, b.h, find_label(participants, id))});
  }
  for (const auto& l : layout.lifelines) {
    out.push_back({generated(l.name), frame.connector(l, false)});
  }
  for (const auto& a : layout.arrows) {
    out.push_back({std::string(strip(a.name, "comm-msg-")), frame.connector(a, true)});
  }
  for (const auto& b : layout.message_boxes) {
    const std::string_view rest = strip(b.name, "comm-box-");
    out.push_back({fmt::format("_layout-msgbox-{}", rest),
                   frame.box(b.x, b.y, b.w, b.h, find_label(messages, rest))});
  }
  // Backings have no name of their own, so they are numbered by position from 0.
  for (std::size_t n = 0; n < layout.backings.size(); ++n) {
    const auto& b = layout.backings[n];
    out.push_back({fmt::format("_layout-msg-backing-{}", n), frame.box(b.x, b.y, b.w, b.h, {})});
  }
  for (const auto& t : layout.texts) {
    // Label lines travel as the box labels.
    if (base::starts_with(t.name, "participant-label-") ||
        base::starts_with(t.name, "comm-label-")) {
      continue;
    }
    // Message numerals and participant references are bold whatever the layout says.
    const bool bold = t.bold || base::starts_with(t.name, "comm-number-") ||
                      base::starts_with(t.name, "participant-ref-");
    out.push_back({generated(t.name), frame.text(t, bold)});
  }
  return out;
}

// Checks both ends of every message against the participant ids and reports every miss rather than
// stopping at the first. The hint lists ids in set order, so participants b, a and 10 read '10, a,
// b'.
TolvamlErrors validate_message_references(const tolvaml::CommunicationSlide& slide) {
  std::set<std::string, std::less<>> ids;
  for (const auto& p : slide.participants) ids.insert(p.id);
  std::string list;
  for (const auto& id : ids) {
    if (!list.empty()) list += ", ";
    list += id;
  }

  TolvamlErrors errors;
  const auto check = [&](const tolvaml::Message& m, std::string_view field,
                         const std::string& value) {
    if (ids.contains(value)) return;
    errors.push_back(
        TolvamlError::make("unknown_reference",
                           fmt::format("msg '{}' {} references unknown participant '{}'", m.id,
                                       field, value))
            .with_element_id(m.id)
            .with_field_value(std::string(field), value)
            .with_hint("Available participants: " + list));
  };
  // Errors follow message order with from before to, so a message with both ends unknown yields
  // two errors.
  for (const auto& m : slide.messages) {
    check(m, "from", m.from);
    check(m, "to", m.to);
  }
  return errors;
}

double page_height(canvas::Paper paper) { return canvas::page_size(paper).height; }

// Numbering is appended after the layout's elements and only then are default labels placed, so
// that pass sees the numbering texts too. with_method_number is true only when called from
// compile_method.
canvas::Canvas finish(std::vector<Element> elements, const std::string& figure,
                      canvas::Paper paper, bool with_method_number,
                      const std::optional<std::string>& sheet, canvas::FigureLabel label) {
  canvas::append_numbering(elements, figure, paper, with_method_number, sheet, label);
  canvas::place_default_labels(elements);
  canvas::Canvas c;
  c.version = 1;
  c.figure = figure;
  c.paper = paper;
  c.elements = std::move(elements);
  return c;
}

// A layout failure becomes one validation_error whose message is the layout's text after 'method
// layout: '. The paper's page height drives every y flip.
std::expected<canvas::Canvas, TolvamlErrors> compile_method(const tolvaml::MethodSlide& slide) {
  SemanticDocument doc;
  doc.figure = slide.number;
  doc.items = slide.items;
  doc.paper = slide.paper;
  auto layout = layout_method(doc);
  if (!layout) {
    return std::unexpected(
        TolvamlErrors{tolvaml::validation_error("method layout: " + layout.error())});
  }
  return finish(method_elements(*layout, slide, Frame{page_height(slide.paper)}), slide.number,
                slide.paper, true, slide.sheet_number, slide.figure_label);
}

// What both communication layouts read of a slide.
SemanticDocument communication_document(const tolvaml::CommunicationSlide& slide) {
  SemanticDocument doc;
  doc.figure = slide.number;
  doc.participants = slide.participants;
  doc.messages = slide.messages;
  doc.communication = true;
  doc.paper = slide.paper;
  return doc;
}

std::expected<canvas::Canvas, TolvamlErrors> compile_communication(
    const tolvaml::CommunicationSlide& slide) {
  // References are checked before layout, so an unknown participant surfaces as unknown_reference
  // diagnostics rather than as a layout failure. A slide with no messages passes this check and is
  // left to the layout.
  if (auto errors = validate_message_references(slide); !errors.empty()) {
    return std::unexpected(std::move(errors));
  }
  auto layout = layout_communication(communication_document(slide));
  if (!layout) {
    return std::unexpected(
        TolvamlErrors{tolvaml::validation_error("communication layout: " + layout.error())});
  }
  return finish(communication_elements(*layout, slide, Frame{page_height(slide.paper)}),
                slide.number, slide.paper, false, slide.sheet_number, slide.figure_label);
}

// A link from a block to one inside it has no sides facing each other to join.
void find_nested_links(const tolvaml::Block& block, std::vector<std::string>& inside,
                       const tolvaml::BlockSlide& slide, TolvamlErrors& errors) {
  // inside is the stack of block ids from the top level down to block, with block last. The search
  // leaves that last entry out. A link between a container and its child is therefore reported
  // once, when the walk reaches the child and finds the container on the stack.
  inside.push_back(block.id);
  for (const auto& l : slide.links) {
    const bool from_here = l.from == block.id, to_here = l.to == block.id;
    if (!from_here && !to_here) continue;
    const std::string& other = from_here ? l.to : l.from;
    if (std::find(inside.begin(), inside.end() - 1, other) != inside.end() - 1) {
      errors.push_back(TolvamlError::make(
                           "validation_error",
                           fmt::format("link from '{}' to '{}' joins a block to a container "
                                       "holding it; link blocks side by side instead",
                                       l.from, l.to))
                           .with_hint("link the container's neighbour or one of its children"));
    }
  }
  for (const auto& c : block.children) find_nested_links(c, inside, slide, errors);
  // Popping restores the stack for the caller's next sibling.
  inside.pop_back();
}

// Nesting errors from every top-level block are gathered before any layout runs. A layout failure
// is reported under the figure_too_large code.
std::expected<canvas::Canvas, TolvamlErrors> compile_block(const tolvaml::BlockSlide& slide) {
  TolvamlErrors errors;
  std::vector<std::string> inside;
  for (const auto& b : slide.blocks) find_nested_links(b, inside, slide, errors);
  if (!errors.empty()) return std::unexpected(std::move(errors));
  auto elements = layout_blocks(slide);
  if (!elements) {
    return std::unexpected(TolvamlErrors{
        TolvamlError::make("figure_too_large", "block layout: " + elements.error())});
  }
  return finish(std::move(*elements), slide.number, slide.paper, false, slide.sheet_number,
                slide.figure_label);
}

}  // namespace

// Same reference check and error shape as compile_communication, but laid out by the boxed engine.
// compile_slide never calls it, so its results are not memoized.
std::expected<canvas::Canvas, TolvamlErrors> compile_boxed_communication(
    const tolvaml::CommunicationSlide& slide) {
  if (auto errors = validate_message_references(slide); !errors.empty()) {
    return std::unexpected(std::move(errors));
  }
  auto layout = layout_boxed_communication(communication_document(slide));
  if (!layout) {
    return std::unexpected(
        TolvamlErrors{tolvaml::validation_error("communication layout: " + layout.error())});
  }
  return finish(boxed_communication_elements(*layout, slide, Frame{page_height(slide.paper)}),
                slide.number, slide.paper, false, slide.sheet_number, slide.figure_label);
}

namespace {

using Compiled = std::expected<canvas::Canvas, TolvamlErrors>;

// One pipeline call lays the same figure out several times (to write it, to recognise it
// read back, to check its record), and an edit leaves most figures of a document as they
// were. Method and communication slides hold no numbers, so equality is exact.
base::EqualMemo<tolvaml::Slide, Compiled>& compiled() {
  // Function-local static, built on first use and shared by every later call.
  static base::EqualMemo<tolvaml::Slide, Compiled> instance(32, 16u << 20);
  return instance;
}

}  // namespace

std::expected<canvas::Canvas, TolvamlErrors> compile_slide(const tolvaml::Slide& slide) {
  // Canvas slides come back as given, version included, without touching the memo.
  if (const auto* c = std::get_if<tolvaml::CanvasSlide>(&slide)) return c->canvas;
  // A hit returns a copy of the stored result; failed compiles are stored as well, so errors
  // repeat from the memo.
  if (auto found = compiled().find(slide)) return *found;
  // Any slide that is neither a canvas, method nor block slide is taken as a communication slide.
  Compiled out =
      std::holds_alternative<tolvaml::MethodSlide>(slide)
          ? compile_method(std::get<tolvaml::MethodSlide>(slide))
      : std::holds_alternative<tolvaml::BlockSlide>(slide)
          ? compile_block(std::get<tolvaml::BlockSlide>(slide))
          : compile_communication(std::get<tolvaml::CommunicationSlide>(slide));
  // About what the figure and its canvas hold: a share per element, twice over.
  const std::size_t bytes = 512 * ((out ? out->elements.size() : 0) + 1);
  // A 14-element canvas is costed at 512 × 15 = 7680 bytes; a failure, having no canvas, at 512.
  compiled().store(slide, std::make_shared<const Compiled>(out), bytes);
  return out;
}

bool set_compile_memo_enabled(bool enabled) { return compiled().enable(enabled); }

std::expected<std::vector<canvas::Canvas>, TolvamlErrors> compile_slides(
    const std::vector<tolvaml::Slide>& slides) {
  std::vector<canvas::Canvas> out;
  out.reserve(slides.size());
  // Compiles in order and returns at the first failure, so slides after it are not checked.
  for (std::size_t i = 0; i < slides.size(); ++i) {
    auto canvas = compile_slide(slides[i]);
    if (!canvas) {
      // Numbers count from 1: index 1 is reported as slide 2.
      const std::uint64_t number = i + 1;
      TolvamlErrors errors = std::move(canvas.error());
      for (auto& e : errors) {
        e.slide = number;
        e.message = fmt::format("slide {}: {}", number, e.message);
      }
      return std::unexpected(std::move(errors));
    }
    out.push_back(std::move(*canvas));
  }
  return out;
}

std::optional<std::string> decision_prompt(const canvas::Canvas& canvas,
                                           std::string_view decision_id) {
  // Looks only at the first element with the id. If that element is not text, the result is null
  // even when a later text shares the id.
  const auto text_named = [&](const std::string& id) -> const canvas::TextShape* {
    for (const auto& e : canvas.elements) {
      if (e.id == id) return std::get_if<canvas::TextShape>(&e.shape);
    }
    return nullptr;
  };
  // A prompt that fit on one line is stored under the id without a suffix.
  if (const auto* one = text_named(fmt::format("_layout-decision-label-{}", decision_id))) {
    return one->text;
  }
  std::optional<std::string> prompt;
  // Wrapped lines are numbered from 1. The loop stops at the first missing number, so lines
  // 'Reading above' and 'threshold?' give 'Reading above threshold?', and any lines after a gap
  // are dropped.
  for (std::size_t k = 1;; ++k) {
    const auto* line = text_named(fmt::format("_layout-decision-label-{}-{}", decision_id, k));
    if (line == nullptr) break;
    prompt = prompt ? *prompt + " " + line->text : line->text;
  }
  return prompt;
}

}  // namespace tolva::layout
