/*
 * Renders pipeline values as debug text by appending to one output string through put overloads,
 * one per type. Numbers, booleans and enumerations print directly, and strings go through
 * put_string's escaping. Optionals and vectors use generic templates, and the Record helper writes
 * struct fields in a fixed order with comma separators. Shape variants wrap their kind name around
 * the inner record, and ReplaceError chooses Inspect, Create or Stale by visiting its alternative.
 * Each public debug_notation function starts a fresh string and renders one value.
 */
#include "pipeline/debug_notation.hpp"

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"

namespace tolva::pipeline {
namespace {

using canvas::Align;
using canvas::Paper;
using canvas::Route;
using canvas::VAlign;

void put_string(std::string& out, std::string_view s) {
  out += '"';
  for (std::size_t pos = 0; pos < s.size();) {
    // decode_utf8 yields the code point and its byte length, so each character is handled as a
    // whole and pos moves by that length.
    const auto [cp, len] = base::decode_utf8(s, pos);
    switch (cp) {
      case U'\\': out += "\\\\"; break;
      case U'"': out += "\\\""; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        // Control characters (C0, DEL, C1) would be invisible or break the line.
        if (cp < 0x20 || (cp >= 0x7f && cp <= 0x9f)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(cp));
        } else {
          // Copies the character's original bytes, so non-ASCII text such as é passes through
          // unchanged rather than re-encoded.
          out.append(s.substr(pos, len));
        }
    }
    pos += len;
  }
  out += '"';
}

// A value matching none of the cases falls through to "?".
const char* name(Paper p) {
  switch (p) {
    case Paper::LetterPortrait: return "LetterPortrait";
    case Paper::LetterLandscape: return "LetterLandscape";
    case Paper::A4Portrait: return "A4Portrait";
    case Paper::A4Landscape: return "A4Landscape";
  }
  return "?";
}
// Any Route other than Elbow prints as Straight; on the next line, any Align other than Start
// prints as Middle.
const char* name(Route r) { return r == Route::Elbow ? "Elbow" : "Straight"; }
const char* name(Align a) { return a == Align::Start ? "Start" : "Middle"; }
const char* name(VAlign v) {
  switch (v) {
    case VAlign::Top: return "Top";
    case VAlign::Middle: return "Middle";
    case VAlign::Bottom: return "Bottom";
  }
  return "?";
}

void put(std::string& out, const std::string& s) { put_string(out, s); }
// The tests show whole numbers as 1.0, small ones as 1e-6 and 0.1 + 0.2 with all its digits.
void put(std::string& out, double v) { out += base::format_shortest(v); }
void put(std::string& out, bool v) { out += v ? "true" : "false"; }
void put(std::string& out, std::uint32_t v) { out += fmt::format("{}", v); }
void put(std::string& out, std::uint64_t v) { out += fmt::format("{}", v); }
void put(std::string& out, Paper v) { out += name(v); }
void put(std::string& out, Route v) { out += name(v); }
void put(std::string& out, Align v) { out += name(v); }
void put(std::string& out, VAlign v) { out += name(v); }
// A polyline point is a plain pair of coordinates.
void put(std::string& out, const canvas::Point& p) {
  out += '(';
  put(out, p.x);
  out += ", ";
  put(out, p.y);
  out += ')';
}
// Declared ahead so the generic list, optional and record writers find every overload.
void put(std::string& out, const canvas::BoxShape& s);
void put(std::string& out, const canvas::EllipseShape& s);
void put(std::string& out, const canvas::ConnectShape& s);
void put(std::string& out, const canvas::ConnectorShape& s);
void put(std::string& out, const canvas::TextShape& s);
void put(std::string& out, const canvas::ImageShape& s);
void put(std::string& out, const canvas::Shape& s);
void put(std::string& out, const canvas::Element& e);
void put(std::string& out, const canvas::Canvas& c);
void put(std::string& out, const tolvaml::TolvamlError& e);
void put(std::string& out, const InspectResult& r);

// An empty optional prints None; a set one prints Some( ) around its value's own notation.
template <class T>
void put(std::string& out, const std::optional<T>& v) {
  if (!v) {
    out += "None";
    return;
  }
  out += "Some(";
  put(out, *v);
  out += ')';
}

// Items are separated by ", " with no trailing separator; an empty vector prints as [].
template <class T>
void put(std::string& out, const std::vector<T>& items) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ", ";
    put(out, items[i]);
  }
  out += ']';
}

// Writes `Name { a: 1, b: 2 }` one field at a time.
class Record {
 public:
  // The constructor writes the type name and the opening brace at once, so the Record must be made
  // exactly where the record belongs in the output, and end() must be called to close it.
  Record(std::string& out, std::string_view type) : out_(out) {
    out_ += type;
    out_ += " { ";
  }
  template <class T>
  Record& field(std::string_view name, const T& value) {
    // first_ holds back the separator before the first field only.
    if (!first_) out_ += ", ";
    first_ = false;
    out_ += name;
    out_ += ": ";
    // Resolves to the overloads above; the forward declarations let nested records and lists of
    // records find them.
    put(out_, value);
    return *this;
  }
  void end() { out_ += " }"; }

 private:
  std::string& out_;
  bool first_ = true;
};

// The field order here is the printed order, and the tests' expected strings depend on it.
void put(std::string& out, const canvas::BoxShape& s) {
  Record(out, "BoxShape")
      .field("x", s.x)
      .field("y", s.y)
      .field("w", s.w)
      .field("h", s.h)
      .field("label", s.label)
      .field("label_align", s.label_align)
      .field("label_valign", s.label_valign)
      .field("label_align_explicit", s.label_align_explicit)
      .field("label_valign_explicit", s.label_valign_explicit)
      .field("dashed", s.dashed)
      .field("bold", s.bold)
      .end();
}
void put(std::string& out, const canvas::EllipseShape& s) {
  Record(out, "EllipseShape")
      .field("x", s.x)
      .field("y", s.y)
      .field("w", s.w)
      .field("h", s.h)
      .field("label", s.label)
      .end();
}
void put(std::string& out, const canvas::ConnectShape& s) {
  Record(out, "ConnectShape")
      .field("from", s.from)
      .field("to", s.to)
      .field("route", s.route)
      .field("arrow_start", s.arrow_start)
      .field("arrow_end", s.arrow_end)
      .end();
}
void put(std::string& out, const canvas::ConnectorShape& s) {
  Record(out, "ConnectorShape")
      .field("points", s.points)
      .field("arrow_start", s.arrow_start)
      .field("arrow_end", s.arrow_end)
      .end();
}
void put(std::string& out, const canvas::TextShape& s) {
  Record(out, "TextShape")
      .field("x", s.x)
      .field("y", s.y)
      .field("text", s.text)
      .field("bold", s.bold)
      .field("anchor", s.anchor)
      .field("font_size_pt", s.font_size_pt)
      .field("underline", s.underline)
      .end();
}
void put(std::string& out, const canvas::ImageShape& s) {
  Record(out, "ImageShape")
      .field("x", s.x)
      .field("y", s.y)
      .field("w", s.w)
      .field("h", s.h)
      .field("path", s.path)
      .end();
}

const char* variant_name(const canvas::Shape& s) {
  static constexpr const char* names[] = {"Box", "Ellipse", "Connect", "Connector", "Text",
                                          "Image"};
  // Indexed by the variant's alternative index, so the table must list canvas::Shape's
  // alternatives in their declared order; adding or reordering one means updating it.
  return names[s.index()];
}

void put(std::string& out, const canvas::Shape& s) {
  out += variant_name(s);
  out += '(';
  // Dispatches to the shape's own overload, giving for example Box(BoxShape { ... }).
  std::visit([&](const auto& shape) { put(out, shape); }, s);
  out += ')';
}

void put(std::string& out, const canvas::Element& e) {
  Record(out, "Element").field("id", e.id).field("shape", e.shape).end();
}

void put(std::string& out, const canvas::Canvas& c) {
  Record(out, "Canvas")
      .field("version", c.version)
      .field("figure", c.figure)
      .field("paper", c.paper)
      .field("elements", c.elements)
      .end();
}

void put(std::string& out, const tolvaml::TolvamlError& e) {
  Record(out, "TolvamlError")
      .field("message", e.message)
      .field("code", e.code)
      .field("slide", e.slide)
      .field("line", e.line)
      .field("column", e.column)
      .field("element_id", e.element_id)
      .field("field", e.field)
      .field("value", e.value)
      .field("hint", e.hint)
      .end();
}

// Wraps the list as TolvamlErrors([...]), both for a bare list and inside Inspect and Create.
void put_errors(std::string& out, const tolvaml::TolvamlErrors& errors) {
  out += "TolvamlErrors(";
  put(out, errors);
  out += ')';
}

void put(std::string& out, const InspectResult& r) {
  Record(out, "InspectResult")
      .field("tolvaml", r.tolvaml)
      .field("snapshot", r.snapshot)
      .field("canvases", r.canvases)
      .field("warnings", r.warnings)
      .end();
}

void put(std::string& out, const ReplaceError& error) {
  std::visit(
      [&](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, ReplaceError::Inspect>) {
          out += "Inspect(";
          put_errors(out, v.errors);
          out += ')';
        } else if constexpr (std::is_same_v<T, ReplaceError::Create>) {
          out += "Create(";
          put_errors(out, v.errors);
          out += ')';
        } else {
          // The remaining alternative is written as a Stale record with its expected value and
          // current inspection.
          Record(out, "Stale").field("expected", v.expected).field("current", v.current).end();
        }
      },
      error.value);
}

template <class T>
std::string render(const T& value) {
  // Each render starts from an empty string, so no text carries over between calls.
  std::string out;
  put(out, value);
  return out;
}

}  // namespace

std::string debug_notation(const ReplaceError& error) { return render(error); }
std::string debug_notation(const InspectResult& result) { return render(result); }
std::string debug_notation(const tolvaml::TolvamlError& error) { return render(error); }
// Takes put_errors rather than render so the list gets its TolvamlErrors wrapper instead of the
// bare bracket form.
std::string debug_notation(const tolvaml::TolvamlErrors& errors) {
  std::string out;
  put_errors(out, errors);
  return out;
}
std::string debug_notation(const canvas::Canvas& canvas) { return render(canvas); }
std::string debug_notation(const canvas::Element& element) { return render(element); }
std::string debug_notation(const canvas::Shape& shape) { return render(shape); }
// Exposes the escaping of put_string on its own, quotes included.
std::string debug_string(std::string_view text) {
  std::string out;
  put_string(out, text);
  return out;
}

}  // namespace tolva::pipeline
