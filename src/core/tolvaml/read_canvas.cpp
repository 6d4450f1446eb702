// The canvas dialect: positioned elements read straight into a finished canvas.
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "canvas/canvas.hpp"
#include "canvas/numbering.hpp"
#include "tolvaml/canvas_reader.hpp"
#include "tolvaml/dialects.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {
namespace {
// Together these bound the hint that lists the available targets: at most 200 ids, and at most
// 8192 bytes of ids.
constexpr std::size_t kMaxListedTargets = 200;
constexpr std::size_t kMaxTargetsBytes = 8192;
}  // namespace


namespace {

// from_chars leaves the value alone when it is out of range; decide from the written
// exponent whether the text meant something huge (not finite) or something tiny (zero).
bool overflows(std::string_view s) {
  // Examples: "1e400" has the whole part "1" (size 1) and exponent 400, and 1 + 400 > 0, so it is
  // huge (infinity). "1e-400" gives 1 - 400 < 0, so it is tiny (zero). "0.001e-400" has no whole
  // digits, two zeros after the dot, and -400 - 2 < 0, so it is tiny.
  const auto e = s.find_first_of("eE");
  long long exponent = 0;
  if (e != std::string_view::npos) {
    std::string_view digits = s.substr(e + 1);
    bool negative = false;
    if (!digits.empty() && (digits[0] == '+' || digits[0] == '-')) {
      negative = digits[0] == '-';
      digits.remove_prefix(1);
    }
    // Exponent digits are clamped at 10^12, so a very long exponent cannot overflow the long long.
    for (char c : digits) exponent = std::min(exponent * 10 + (c - '0'), 1'000'000'000'000LL);
    if (negative) exponent = -exponent;
  }
  const std::string_view mantissa = s.substr(0, e);
  const auto dot = mantissa.find('.');
  std::string_view whole = mantissa.substr(0, dot);
  while (!whole.empty() && whole.front() == '0') whole.remove_prefix(1);
  if (!whole.empty()) return static_cast<long long>(whole.size()) + exponent > 0;
  long long zeros = 0;
  if (dot != std::string_view::npos) {
    for (char c : mantissa.substr(dot + 1)) {
      if (c != '0') break;
      ++zeros;
    }
  }
  return exponent - zeros > 0;
}

}  // namespace

// The sign is taken off by hand because from_chars does not accept a leading '+'. The sign is put
// back after parsing, so "-1e400" becomes negative infinity. from_chars skips no white space, so "
// 1" is refused. "inf" and "nan" are accepted here and left to callers to refuse as not finite.
std::optional<double> parse_decimal(std::string_view text) {
  std::string_view s = text;
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  // One sign only, and no "nan(...)" payloads: only the plain words count as numbers.
  if (s.empty() || s.front() == '+' || s.front() == '-' ||
      s.find('(') != std::string_view::npos) {
    return std::nullopt;
  }
  double v = 0;
  const auto [ptr, ec] =
      std::from_chars(s.data(), s.data() + s.size(), v, std::chars_format::general);
  // The whole text must be a number: "12px" stops at 'p' and is refused.
  if (ptr != s.data() + s.size()) return std::nullopt;
  if (ec == std::errc::result_out_of_range) {
    v = overflows(s) ? std::numeric_limits<double>::infinity() : 0.0;
  } else if (ec != std::errc{}) {
    return std::nullopt;
  }
  return negative ? -v : v;
}

// Trims the text and drops one leading '#'. Without ':' the rest is the id as it stands. With ':'
// the side must be left, right, top or bottom and the result is "id@side", so "#a:right" gives
// "a@right". '@' is refused inside ids because it separates id from side in the result. The side
// is checked before the id, so "a b:up" is reported for its side.
std::expected<std::string, std::string> parse_tolvaml_endpoint(std::string_view text) {
  const std::string_view trimmed = base::trim(text);
  std::string_view rest = trimmed;
  if (!rest.empty() && rest.front() == '#') rest.remove_prefix(1);
  if (rest.empty()) return std::unexpected(std::string("endpoint needs an element id after '#'"));
  const auto usable_id = [](std::string_view id) {
    return !base::trim(id).empty() && !base::contains_white_space(id) &&
           id.find('@') == std::string_view::npos;
  };
  const auto invalid = [&] {
    return std::unexpected(fmt::format("invalid endpoint id in \"{}\"", trimmed));
  };
  const auto colon = rest.find(':');
  if (colon == std::string_view::npos) {
    if (!usable_id(rest)) return invalid();
    return std::string(rest);
  }
  const std::string_view id = rest.substr(0, colon);
  const std::string_view side = rest.substr(colon + 1);
  if (side != "left" && side != "right" && side != "top" && side != "bottom") {
    return std::unexpected(
        fmt::format("'{}' is not a side; use left, right, top, or bottom", side));
  }
  if (!usable_id(id)) return invalid();
  return fmt::format("{}@{}", id, side);
}

// Tokens are separated by white space and each must be "x,y" with finite numbers; the first bad
// token ends parsing. "0,0 10,5" gives two points. "1, 2" splits into "1," and "2", so x is 1, y
// is empty, and it is refused.
std::expected<std::vector<canvas::Point>, std::string> parse_points(std::string_view text) {
  std::vector<canvas::Point> points;
  for (const std::string_view token : base::split_white_space(text)) {
    const auto comma = token.find(',');
    if (comma == std::string_view::npos) {
      return std::unexpected(fmt::format("point '{}' must be x,y", token));
    }
    const auto x = parse_decimal(token.substr(0, comma));
    if (!x) return std::unexpected(fmt::format("point x in '{}' is not a number", token));
    const auto y = parse_decimal(token.substr(comma + 1));
    if (!y) return std::unexpected(fmt::format("point y in '{}' is not a number", token));
    if (!std::isfinite(*x) || !std::isfinite(*y)) {
      return std::unexpected(fmt::format("point '{}' must be finite", token));
    }
    points.push_back({*x, *y});
  }
  if (points.size() < 2) return std::unexpected(std::string("need at least 2 points"));
  return points;
}

namespace {

// Listed in the message for an unsupported element.
constexpr std::string_view kCanvasElements = "rect, ellipse, connector, polyline, text, or image";

// A numeric attribute: written or not, and its value when it parsed to a finite number.
struct Number {
  bool written = false;
  std::optional<double> value;
};

// One element being read. Every problem is appended to the slide's list; the element is
// built only when it raised none of its own.
class ElementReader {
 public:
  ElementReader(const xml::Tree& tree, const xml::Element& element, std::string id,
                TolvamlErrors& out)
      : tree_(tree), element_(element), id_(std::move(id)), out_(out), start_(out.size()) {}

  const std::string& id() const { return id_; }
  std::string_view name() const { return element_.local; }
  bool clean() const { return out_.size() == start_; }

  void error(std::string message) { out_.push_back(validation_error(std::move(message))); }

  // The attributes every element takes: its id and the lint waiver.
  bool common(const xml::Attribute& a) {
    if (a.local == "id") return true;
    if (a.local != "lint") return false;
    if (a.value == "warn") {
      lint_warn_ = true;
    } else {
      error(fmt::format("{} '{}' lint must be warn, found \"{}\"", name(), id_, a.value));
    }
    return true;
  }
  bool lint_warn() const { return lint_warn_; }

  void unknown_attribute(const xml::Attribute& a) {
    error(fmt::format("unknown attribute {}@{} on '{}'", name(), a.local, id_));
  }

  // written is set before parsing, so a refused value still counts as written. Each refusal is an
  // invalid_number diagnostic carrying the element id, the attribute name and the raw value.
  void number(const xml::Attribute& a, Number& n) {
    n.written = true;
    const auto label = fmt::format("element '{}' @{}", id_, a.local);
    const auto v = parse_decimal(a.value);
    std::string message;
    if (!v) {
      message = fmt::format("{} must be a number, found \"{}\"", label, a.value);
    } else if (!std::isfinite(*v)) {
      message = fmt::format("{} must be finite", label);
    } else {
      n.value = *v;
      return;
    }
    out_.push_back(TolvamlError::make("invalid_number", std::move(message))
                       .with_element_id(id_)
                       .with_field_value(std::string(a.local), a.value)
                       .with_hint("Use a finite number in points."));
  }

  // "true" or "false"; anything else is reported under the given attribute label.
  void boolean(const xml::Attribute& a, std::string_view label, bool& flag) {
    // Exact lowercase words only; "True" or " true" is refused under the caller's label.
    if (a.value == "true") {
      flag = true;
    } else if (a.value == "false") {
      flag = false;
    } else {
      error(fmt::format("{} must be true or false, found \"{}\"", label, a.value));
    }
  }

  // Attributes v1 accepts only at their one value; they change nothing in the canvas.
  bool fixed(const xml::Attribute& a) {
    // Returns true for these three attributes whatever their value, reporting a mismatch itself,
    // so callers do not also call them unknown.
    static constexpr std::pair<std::string_view, std::string_view> kFixed[] = {
        {"fill", "none"}, {"stroke", "black"}, {"stroke-width", "1"}};
    for (const auto& [attr, expected] : kFixed) {
      if (a.local != attr) continue;
      if (a.value != expected) fixed_mismatch(a, expected);
      return true;
    }
    return false;
  }

  void fixed_mismatch(const xml::Attribute& a, std::string_view expected) {
    error(fmt::format("element '{}' @{} must be \"{}\" in v1, found \"{}\"", id_, a.local,
                      expected, a.value));
  }

  void arrow(const xml::Attribute& a, bool& flag) {
    // Only "triangle" or "none"; polyline checks for its "open" heads before calling this.
    if (a.value == "triangle") {
      flag = true;
    } else if (a.value == "none") {
      flag = false;
    } else {
      error(fmt::format("{} '{}' {} must be triangle or none, found \"{}\"", name(), id_, a.local,
                        a.value));
    }
  }

  // Element children other than a label, and stray text, are refused. Stray text in a
  // shape that can carry a label is most likely a label written without its <text>.
  void check_children(bool label_allowed) {
    // A <text> child is skipped without counting here when a label is allowed; read_framed counts
    // those separately. The PlaceScope is held while the error is appended, tying the report to
    // the child's line and column. Stray text gets a wrap suggestion only when a label is allowed
    // and the text has at most 80 UTF-8 characters, escaped for XML.
    for (const auto& node : element_.children) {
      if (node.kind == xml::NodeKind::element) {
        const auto& child = tree_.at(node.index);
        if (label_allowed && child.local == "text") continue;
        const PlaceScope place(out_, child.line, child.column);
        error(fmt::format("<{} id=\"{}\"> does not allow nested <{}>", name(), id_, child.local));
      } else if (node.kind == xml::NodeKind::text) {
        const std::string_view text = base::trim(tree_.texts[node.index]);
        if (text.empty()) continue;
        std::string message =
            fmt::format("stray text directly inside <{} id=\"{}\"> is not supported", name(), id_);
        if (label_allowed && base::utf8_length(text) <= 80) {
          message += fmt::format(" | fix: wrap as <text>{}</text>", base::xml_escape(text));
        }
        error(std::move(message));
      }
    }
  }

  // Text content of a text-like element, each line trimmed (continuation lines are
  // indented with the markup); a line feed is a line break.
  std::string content(const xml::Element& e, std::string_view subject) {
    // The empty-text error is reported, but the empty string is still returned for the caller to
    // store.
    std::string text = base::trim_lines(tree_.text_content(e));
    if (text.empty()) error(fmt::format("{} must be non-empty", subject));
    return text;
  }

  const xml::Tree& tree() const { return tree_; }
  const xml::Element& element() const { return element_; }
  TolvamlErrors& diagnostics() { return out_; }

 private:
  const xml::Tree& tree_;
  const xml::Element& element_;
  std::string id_;
  TolvamlErrors& out_;
  std::size_t start_;
  bool lint_warn_ = false;
};

// True only when every listed number parsed to a finite value.
bool all_parsed(std::initializer_list<const Number*> numbers) {
  return std::ranges::all_of(numbers, [](const Number* n) { return n->value.has_value(); });
}
// True only when every listed number was written, parsed or not.
bool all_written(std::initializer_list<const Number*> numbers) {
  return std::ranges::all_of(numbers, [](const Number* n) { return n->written; });
}

// x, y, width and height of a rect, ellipse or image.
struct Frame {
  Number x, y, w, h;

  // Reads the attribute when it is one of the four; false for any other attribute.
  bool read(ElementReader& r, const xml::Attribute& a) {
    // width and height land in w and h; any other name leaves the attribute to the caller.
    const std::string_view n = a.local;
    Number* target = nullptr;
    if (n == "x") target = &x;
    if (n == "y") target = &y;
    if (n == "width") target = &w;
    if (n == "height") target = &h;
    if (target) r.number(a, *target);
    return target != nullptr;
  }
  bool parsed() const { return all_parsed({&x, &y, &w, &h}); }
  bool written() const { return all_written({&x, &y, &w, &h}); }
};

struct Label {
  // align, valign and bold keep their defaults (start, top, plain) unless written; the explicit
  // flags record whether align or valign was written at all.
  std::optional<std::string> text;
  canvas::Align align = canvas::Align::Start;
  canvas::VAlign valign = canvas::VAlign::Top;
  bool align_explicit = false;
  bool valign_explicit = false;
  bool bold = false;
};

// The single nested <text> of a rect (free alignment) or an ellipse (always centred).
Label read_label(ElementReader& r, const xml::Element& nested, bool rect) {
  // A rect accepts start/left or center/middle for align and top, middle/center or bottom for
  // valign. An ellipse accepts only the centred values and no bold "true"; "false" passes.
  // Problems are reported but reading carries on, and the text is read whatever the attributes
  // held.
  Label label;
  const std::string& id = r.id();
  for (const auto& a : nested.attributes) {
    const std::string_view n = a.local;
    const std::string_view v = a.value;
    if (n == "x" || n == "y" || n == "id" || n == "width" || n == "height") {
      r.error(fmt::format("nested text on '{}' must not set @{}", id, n));
    } else if (n == "bold") {
      if (!rect && v == "true") {
        r.error(fmt::format("nested text on '{}' cannot be bold", id));
      } else {
        r.boolean(a, fmt::format("nested text on '{}' bold", id), label.bold);
      }
    } else if (n == "align") {
      label.align_explicit = true;
      if (rect && (v == "left" || v == "start")) {
        label.align = canvas::Align::Start;
      } else if (v == "center" || v == "middle") {
        label.align = canvas::Align::Middle;
      } else {
        r.error(fmt::format("nested text on '{}' align must be {}, found \"{}\"", id,
                            rect ? "start or center" : "center", v));
      }
    } else if (n == "valign") {
      label.valign_explicit = true;
      if (rect && v == "top") {
        label.valign = canvas::VAlign::Top;
      } else if (v == "middle" || (rect && v == "center")) {
        label.valign = canvas::VAlign::Middle;
      } else if (rect && v == "bottom") {
        label.valign = canvas::VAlign::Bottom;
      } else if (rect) {
        r.error(fmt::format("nested text on '{}' valign must be top, middle, or bottom, found \"{}\"",
                            id, v));
      } else {
        r.error(fmt::format("nested text on '{}' valign must be {}, found \"{}\"", id, "middle", v));
      }
    } else {
      r.error(fmt::format("unknown attribute on nested text of '{}': @{}", id, n));
    }
  }
  if (r.tree().has_child_elements(nested)) {
    r.error(fmt::format("nested text on '{}' must not contain nested elements", id));
  }
  label.text = r.content(nested, fmt::format("nested text on '{}'", id));
  return label;
}

// rect and ellipse: the same geometry, fixed style attributes and optional nested label.
std::optional<canvas::Element> read_framed(ElementReader& r, bool rect) {
  // Attributes first, then the nested label, then the frame. If any frame number is unusable the
  // element is dropped, but "requires x, y, width, and height" is added only when some of them
  // were never written. Example: all four written with x="a" gives only the invalid_number report.
  Frame f;
  bool bold = false, dashed = false;
  for (const auto& a : r.element().attributes) {
    const std::string_view n = a.local;
    if (r.common(a) || f.read(r, a)) continue;
    // Left empty on purpose: fixed() has already accepted or reported the attribute.
    if (r.fixed(a)) {
    } else if (n == "bold" || n == "dashed") {
      if (rect) {
        r.boolean(a, fmt::format("rect '{}' {}", r.id(), n), n == "bold" ? bold : dashed);
      } else {
        r.error(fmt::format("ellipse '{}' does not support @{}", r.id(), n));
      }
    } else {
      r.unknown_attribute(a);
    }
  }

  std::vector<const xml::Element*> nested;
  for (const auto* child : r.tree().child_elements(r.element())) {
    if (child->local == "text") nested.push_back(child);
  }
  Label label;
  // With two or more nested <text> children none is read; the single error covers them all.
  if (nested.size() > 1) {
    r.error(fmt::format("element '{}' may own at most one nested <text>", r.id()));
  } else if (nested.size() == 1) {
    // Problems inside the label are placed at the nested <text>, not at the rect or ellipse.
    const PlaceScope place(r.diagnostics(), nested.front()->line, nested.front()->column);
    label = read_label(r, *nested.front(), rect);
  }

  if (!f.parsed()) {
    if (!f.written()) {
      r.error(fmt::format("{} '{}' requires x, y, width, and height", r.name(), r.id()));
    }
    return std::nullopt;
  }
  r.check_children(true);
  if (!r.clean()) return std::nullopt;
  if (!rect) {
    return canvas::Element{r.id(), canvas::EllipseShape{*f.x.value, *f.y.value, *f.w.value,
                                                        *f.h.value, std::move(label.text)}};
  }
  canvas::BoxShape box;
  box.x = *f.x.value;
  box.y = *f.y.value;
  box.w = *f.w.value;
  box.h = *f.h.value;
  box.label = std::move(label.text);
  box.label_align = label.align;
  box.label_valign = label.valign;
  box.label_align_explicit = label.align_explicit;
  box.label_valign_explicit = label.valign_explicit;
  box.dashed = dashed;
  // A bold label makes the whole box bold, as does the rect's own bold attribute.
  box.bold = bold || label.bold;
  return canvas::Element{r.id(), std::move(box)};
}

std::optional<canvas::Element> read_text(ElementReader& r) {
  // x and y are the text's anchor point; align picks the anchor side, and width, height and valign
  // are refused.
  Number x, y;
  canvas::TextShape shape;
  for (const auto& a : r.element().attributes) {
    const std::string_view n = a.local;
    if (r.common(a)) continue;
    if (n == "x") {
      r.number(a, x);
    } else if (n == "y") {
      r.number(a, y);
    } else if (n == "align") {
      if (a.value == "left" || a.value == "start") {
        shape.anchor = canvas::Align::Start;
      } else if (a.value == "center" || a.value == "middle") {
        shape.anchor = canvas::Align::Middle;
      } else {
        r.error(fmt::format("text '{}' align must be start or center, found \"{}\"", r.id(),
                            a.value));
      }
    } else if (n == "bold") {
      r.boolean(a, fmt::format("text '{}' bold", r.id()), shape.bold);
    } else if (n == "fill") {
      // fill is accepted only as "black", reported through the same mismatch message as the fixed
      // attributes.
      if (a.value != "black") r.fixed_mismatch(a, "black");
    } else if (n == "width" || n == "height" || n == "valign") {
      r.error(fmt::format(
          "text '{}' @{} is not supported in v1 (Canvas text is baseline-anchored)", r.id(), n));
    } else {
      r.unknown_attribute(a);
    }
  }
  if (r.tree().has_child_elements(r.element())) {
    r.error(fmt::format("text '{}' must not contain nested elements", r.id()));
  }
  // The text is read even when x or y failed, so an empty text is reported alongside them.
  shape.text = r.content(r.element(), fmt::format("text '{}'", r.id()));
  if (!all_parsed({&x, &y})) {
    if (!all_written({&x, &y})) r.error(fmt::format("text '{}' requires x and y", r.id()));
    return std::nullopt;
  }
  if (!r.clean()) return std::nullopt;
  shape.x = *x.value;
  shape.y = *y.value;
  return canvas::Element{r.id(), std::move(shape)};
}

std::optional<canvas::Element> read_image(ElementReader& r) {
  Frame f;
  std::optional<std::string> path;
  for (const auto& a : r.element().attributes) {
    const std::string_view n = a.local;
    if (r.common(a) || f.read(r, a)) continue;
    if (n == "path") {
      path = std::string(base::trim(a.value));
      if (path->empty()) r.error(fmt::format("image '{}' path must be non-empty", r.id()));
    } else {
      r.unknown_attribute(a);
    }
  }
  // Children are checked first, so their problems appear before the geometry and path messages.
  r.check_children(false);
  // A number that fails to parse still counts as written, so the path is checked beside it.
  if (!f.written()) {
    r.error(fmt::format("image '{}' requires x, y, width, and height", r.id()));
    return std::nullopt;
  }
  if (!path) {
    // Reached only when all four numbers were written. Example: x="q" with no path gives
    // invalid_number, then this message.
    r.error(fmt::format("image '{}' requires path (filesystem path to PNG, JPEG, or GIF)", r.id()));
    return std::nullopt;
  }
  // A written but refused number stops the build here, after the path has been checked.
  if (!f.parsed() || !r.clean()) return std::nullopt;
  return canvas::Element{r.id(),
                         canvas::ImageShape{*f.x.value, *f.y.value, *f.w.value, *f.h.value, *path}};
}

// The endpoints as the author wrote them, kept for the reference diagnostics.
struct WrittenEnds {
  std::string from;
  std::string to;
};

std::optional<canvas::Element> read_connector(ElementReader& r, WrittenEnds& written) {
  // The endpoints are stored in their normalised "id" or "id@side" form; written keeps the raw
  // attribute text for the later reference check.
  canvas::ConnectShape shape;
  bool from_ok = false, to_ok = false;
  for (const auto& a : r.element().attributes) {
    const std::string_view n = a.local;
    if (r.common(a)) continue;
    if (n == "from" || n == "to") {
      const bool is_from = n == "from";
      (is_from ? written.from : written.to) = a.value;
      auto endpoint = parse_tolvaml_endpoint(a.value);
      if (endpoint) {
        (is_from ? shape.from : shape.to) = std::move(*endpoint);
        (is_from ? from_ok : to_ok) = true;
      } else {
        r.error(fmt::format("connector '{}' {}: {}", r.id(), n, endpoint.error()));
      }
    } else if (n == "route") {
      if (a.value == "elbow") {
        shape.route = canvas::Route::Elbow;
      } else if (a.value == "straight") {
        shape.route = canvas::Route::Straight;
      } else {
        r.error(fmt::format("connector '{}' route must be elbow or straight, found \"{}\"", r.id(),
                            a.value));
      }
    } else if (n == "start-arrow") {
      r.arrow(a, shape.arrow_start);
    } else if (n == "end-arrow") {
      r.arrow(a, shape.arrow_end);
    } else if (!r.fixed(a)) {
      r.unknown_attribute(a);
    }
  }
  r.check_children(false);
  // Missing or refused endpoints both lead here, so a refused endpoint also produces this message.
  if (!from_ok || !to_ok) {
    r.error(fmt::format("connector '{}' requires from and to", r.id()));
    return std::nullopt;
  }
  if (!r.clean()) return std::nullopt;
  return canvas::Element{r.id(), std::move(shape)};
}

std::optional<canvas::Element> read_polyline(ElementReader& r) {
  // start-arrow and end-arrow take triangle or none through arrow(), or "open".
  canvas::ConnectorShape shape;
  bool points_ok = false;
  for (const auto& a : r.element().attributes) {
    const std::string_view n = a.local;
    if (r.common(a)) continue;
    if (n == "points") {
      auto points = parse_points(a.value);
      if (points) {
        shape.points = std::move(*points);
        points_ok = true;
      } else {
        r.error(fmt::format("polyline '{}' points: {}", r.id(), points.error()));
      }
    } else if ((n == "start-arrow" || n == "end-arrow") && a.value == "open") {
      // A line with open heads is a return line: both its heads are open.
      (n == "start-arrow" ? shape.arrow_start : shape.arrow_end) = true;
      // Each "open" head sets its own flag, but open_arrows applies to the whole line.
      shape.open_arrows = true;
    } else if (n == "start-arrow") {
      r.arrow(a, shape.arrow_start);
    } else if (n == "end-arrow") {
      r.arrow(a, shape.arrow_end);
    } else if (n == "dashed") {
      r.boolean(a, fmt::format("polyline '{}' dashed", r.id()), shape.dashed);
    } else if (!r.fixed(a)) {
      r.unknown_attribute(a);
    }
  }
  r.check_children(false);
  // Refused points also lead here, after their own message.
  if (!points_ok) {
    r.error(fmt::format("polyline '{}' requires points", r.id()));
    return std::nullopt;
  }
  if (!r.clean()) return std::nullopt;
  return canvas::Element{r.id(), std::move(shape)};
}

// Only rects and ellipses may be the end of a connector.
bool is_target(const canvas::Element& e) {
  return std::holds_alternative<canvas::BoxShape>(e.shape) ||
         std::holds_alternative<canvas::EllipseShape>(e.shape);
}

}  // namespace

// Adds the numbering elements first, then reads each content element in document order. Connector
// references are checked only after every element is known, and then every element is checked on
// its own. The slide is returned only when nothing new was reported; otherwise the result is
// nullopt and the reasons are in diagnostics.
std::optional<CanvasSlide> read_canvas(const xml::Tree& tree, canvas::Paper paper,
                                       const std::optional<std::string>& number,
                                       const NumberingTexts& numbering,
                                       const ContentElements& content,
                                       TolvamlErrors& diagnostics) {
  // Success is judged against the list's size on entry, so problems already in the list do not
  // fail this slide.
  const std::size_t start = diagnostics.size();
  std::vector<canvas::Element> elements;
  std::map<std::string, std::size_t, std::less<>> index;  // id -> position in elements
  std::map<std::size_t, WrittenEnds> written_ends;          // connect position -> source text
  std::vector<std::string> lint_warn;

  // The first element with an id wins; a later one with the same id is reported and discarded.
  const auto add = [&](canvas::Element e) {
    if (index.contains(e.id)) {
      diagnostics.push_back(validation_error(fmt::format("duplicate id '{}'", e.id)));
      return false;
    }
    index.emplace(e.id, elements.size());
    elements.push_back(std::move(e));
    return true;
  };

  // The builders take the figure identifier and add the label or "00" themselves, so the
  // written texts are handed over without them and come out exactly as written, in the
  // label's own spelling.
  if (numbering.sheet_number) add(canvas::sheet_number_element(*numbering.sheet_number, paper));
  // When the written figure number starts with a known label prefix, the prefix is removed and
  // that label is passed on; otherwise Upper is passed with the text left whole.
  if (numbering.figure_number) {
    std::string_view figure = *numbering.figure_number;
    const auto label = canvas::figure_label_of(figure).value_or(canvas::FigureLabel::Upper);
    if (canvas::figure_label_of(figure)) {
      figure.remove_prefix(canvas::figure_label_prefix(label).size());
    }
    add(canvas::figure_number_element(figure, paper, label));
  }
  if (numbering.method_number) {
    std::string_view figure = *numbering.method_number;
    // One trailing "00" is removed, so "1200" is passed on as "12".
    if (base::ends_with(figure, "00")) figure.remove_suffix(2);
    add(canvas::method_number_element(figure, paper));
  }

  for (const xml::Element* el : content) {
    if (diagnostics.size() > 2 * max_diagnostics) cap_diagnostics(diagnostics);
    // Problems raised while reading this element are placed at its own line and column unless a
    // nested scope places them elsewhere.
    const PlaceScope place(diagnostics, el->line, el->column);
    const std::string_view name = el->local;
    const bool known = name == "rect" || name == "ellipse" || name == "text" || name == "image" ||
                       name == "connector" || name == "polyline";
    if (!known) {
      diagnostics.push_back(validation_error(unsupported_element_message(
          name, kCanvasElements, xml::Tree::attribute(*el, "points") != nullptr)));
      continue;
    }
    // An element without a usable id is skipped entirely; none of its attributes are read.
    auto id = read_id(*el);
    if (!id) {
      diagnostics.push_back(std::move(id.error()));
      continue;
    }
    ElementReader r(tree, *el, std::move(*id), diagnostics);
    std::optional<canvas::Element> built;
    WrittenEnds ends;
    if (name == "rect" || name == "ellipse") {
      built = read_framed(r, name == "rect");
    } else if (name == "text") {
      built = read_text(r);
    } else if (name == "image") {
      built = read_image(r);
    } else if (name == "connector") {
      built = read_connector(r, ends);
    } else {
      built = read_polyline(r);
    }
    // A refused element has already appended its reasons.
    if (!built) continue;
    // Taken before add, so it is the element's index in elements once add succeeds.
    const std::size_t position = elements.size();
    const bool connect = std::holds_alternative<canvas::ConnectShape>(built->shape);
    const bool added = add(std::move(*built));
    // Keyed by position, so the reference pass can quote the endpoint text as the author wrote it.
    if (added && connect) written_ends.emplace(position, std::move(ends));
    if (added && r.lint_warn()) lint_warn.push_back(r.id());
  }

  // References are checked once every element is known, so connectors may point forward.
  std::string targets;
  {
    std::vector<std::string_view> ids;
    for (const auto& e : elements) {
      if (is_target(e)) ids.push_back(e.id);
    }
    // Sorted so the hint lists ids in a stable order. With 250 targets, 200 are listed, followed
    // by ", and 50 more"; the byte limit can end the list sooner.
    std::ranges::sort(ids);
    // Every unknown reference carries this list, so an unbounded one would make a slide
    // with many bad connectors cost memory quadratic in its size.
    std::size_t listed = 0;
    for (; listed < ids.size(); ++listed) {
      if (listed == kMaxListedTargets || targets.size() + ids[listed].size() > kMaxTargetsBytes) {
        break;
      }
      if (listed) targets += ", ";
      targets += ids[listed];
    }
    // When not even one id fits, only "and N more" is written, with no leading comma.
    if (listed < ids.size()) targets += fmt::format("{}and {} more", listed ? ", " : "", ids.size() - listed);
  }
  // Connectors are checked in element order. The cap is applied first, so many bad connectors
  // cannot grow the list without bound.
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto* connect = std::get_if<canvas::ConnectShape>(&elements[i].shape);
    if (!connect) continue;
    if (diagnostics.size() > 2 * max_diagnostics) cap_diagnostics(diagnostics);
    const std::string& id = elements[i].id;
    const auto ends = written_ends.find(i);
    for (const bool is_from : {true, false}) {
      const std::string_view end = is_from ? "from" : "to";
      const std::string& endpoint = is_from ? connect->from : connect->to;
      // Reparses the stored endpoint to get the bare id; a refusal here is reported like any other
      // connector problem.
      const auto parsed = canvas::parse_endpoint(endpoint);
      if (!parsed) {
        diagnostics.push_back(
            validation_error(fmt::format("connector '{}' {}: {}", id, end, parsed.error())));
        continue;
      }
      const auto target = index.find(parsed->id);
      if (target == index.end()) {
        std::string as_written = endpoint;
        // Falls back to the stored form when no written text was recorded for this position.
        if (ends != written_ends.end()) as_written = is_from ? ends->second.from : ends->second.to;
        diagnostics.push_back(
            TolvamlError::make("unknown_reference",
                               fmt::format("connector '{}' {} references unknown id '{}'", id, end,
                                           parsed->id))
                .with_element_id(id)
                .with_field_value(std::string(end), std::move(as_written))
                .with_hint("Available targets: " + targets));
        continue;
      }
      const canvas::Element& referenced = elements[target->second];
      // The id exists but names something other than a rect or ellipse; the message names that
      // element's kind.
      if (!is_target(referenced)) {
        diagnostics.push_back(validation_error(
            fmt::format("connector '{}' {} must reference a rect or ellipse, found {} '{}'", id,
                        end, canvas::kind_name(referenced.shape), parsed->id)));
      }
    }
  }

  for (const auto& e : elements) {
    if (diagnostics.size() > 2 * max_diagnostics) cap_diagnostics(diagnostics);
    // Every element is checked here, numbering elements included, and every problem found is
    // reported.
    if (auto broken = canvas::validate_element(e)) {
      diagnostics.push_back(validation_error(fmt::format("element '{}': {}", e.id, *broken)));
    }
  }

  if (diagnostics.size() != start) return std::nullopt;

  // Default label placement runs only on a slide that raised no problems.
  canvas::place_default_labels(elements);
  CanvasSlide slide;
  slide.canvas.version = 1;
  slide.canvas.figure = number;
  slide.canvas.paper = paper;
  slide.canvas.elements = std::move(elements);
  slide.lint_warn = std::move(lint_warn);
  return slide;
}

}  // namespace tolva::tolvaml
