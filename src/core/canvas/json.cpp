/*
 * Converts a Canvas to and from JSON text, and to and from a JsonValue tree. Writing goes through
 * append_json: it looks up the canvas's exact_digest in a process-wide LRU memo and, on a miss,
 * prints the text with Writer, visiting each element's shape variant. to_json_value builds the
 * same members as a tree with TreeBuilder. Reading parses text with TreeReader, a SAX handler that
 * refuses repeated keys and records where a problem sits; read_canvas then walks the tree with
 * ObjectReader, stopping at the first problem and returning its message. exact_digest packs every
 * field into a fixed binary form and hashes it with SHA-256.
 */
#include "canvas/json.hpp"

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <set>
#include <fmt/format.h>

#include "base/lru_memo.hpp"
#include "base/number.hpp"
#include "base/text.hpp"

namespace tolva::canvas {

namespace {

// Below this distance from 12 a font size counts as the default and is not written.
constexpr double kFontSizeEpsilon = 2.220446049250313e-16;
// Both the compact writer and the tree builder compare against this through writes_font_size, so
// they omit the same sizes.
constexpr double kDefaultFontSize = 12.0;

// True when the size must be written. Exactly 12.0 gives a difference of 0, so the member is left
// out; 12.5 gives 0.5 and is written.
bool writes_font_size(double size) {
  return std::fabs(size - kDefaultFontSize) >= kFontSizeEpsilon;
}

// ---------------------------------------------------------------- compact text

class Writer {
 public:
  // Appends into a caller-owned string, which must outlive the Writer. The caller writes the
  // opening brace and the first member itself.
  explicit Writer(std::string& out) : out_(out) {}

  // Every member after the first in an object needs a leading comma. Each call therefore starts
  // with ',', and first_key exists for the opening member.
  void key(std::string_view name) {
    out_ += ',';
    append_json_string(out_, name);
    out_ += ':';
  }
  void first_key(std::string_view name) {
    append_json_string(out_, name);
    out_ += ':';
  }
  // Non-finite values come out as null through append_json_number.
  void number(std::string_view name, double v) {
    key(name);
    append_json_number(out_, v);
  }
  void string(std::string_view name, std::string_view v) {
    key(name);
    append_json_string(out_, v);
  }
  // Only true is written. A false flag leaves no member at all, and reading back then keeps the
  // default in the shape.
  void flag(std::string_view name, bool v) {
    if (!v) return;
    key(name);
    out_ += "true";
  }
  void rect(double x, double y, double w, double h) {
    number("x", x);
    number("y", y);
    number("w", w);
    number("h", h);
  }

  // Members follow in the same order as in TreeBuilder and in read_shape. "id" and "kind" are
  // already written, so every member here goes through key().
  void operator()(const BoxShape& s) {
    rect(s.x, s.y, s.w, s.h);
    if (s.label) string("label", *s.label);
    string("label_align", align_name(s.label_align));
    string("label_valign", valign_name(s.label_valign));
    flag("label_align_explicit", s.label_align_explicit);
    flag("label_valign_explicit", s.label_valign_explicit);
    flag("dashed", s.dashed);
    flag("bold", s.bold);
  }
  void operator()(const EllipseShape& s) {
    rect(s.x, s.y, s.w, s.h);
    if (s.label) string("label", *s.label);
  }
  void operator()(const ConnectShape& s) {
    string("from", s.from);
    string("to", s.to);
    string("route", route_name(s.route));
    flag("arrow_start", s.arrow_start);
    flag("arrow_end", s.arrow_end);
  }
  // The points are written by hand as an array of [x,y] pairs. For example, two points give
  // "points":[[0,1],[2,3]], and an empty list gives "points":[].
  void operator()(const ConnectorShape& s) {
    key("points");
    out_ += '[';
    for (std::size_t i = 0; i < s.points.size(); ++i) {
      if (i > 0) out_ += ',';
      out_ += '[';
      append_json_number(out_, s.points[i].x);
      out_ += ',';
      append_json_number(out_, s.points[i].y);
      out_ += ']';
    }
    out_ += ']';
    flag("arrow_start", s.arrow_start);
    flag("arrow_end", s.arrow_end);
    flag("dashed", s.dashed);
    flag("open_arrows", s.open_arrows);
  }
  void operator()(const TextShape& s) {
    number("x", s.x);
    number("y", s.y);
    string("text", s.text);
    flag("bold", s.bold);
    string("anchor", align_name(s.anchor));
    // A size at the default is omitted, so a text shape usually has no font_size_pt member.
    if (writes_font_size(s.font_size_pt)) number("font_size_pt", s.font_size_pt);
    flag("underline", s.underline);
  }
  void operator()(const ImageShape& s) {
    rect(s.x, s.y, s.w, s.h);
    string("path", s.path);
  }

 private:
  // A reference, not a copy: every write lands directly in the caller's string.
  std::string& out_;
};

// ---------------------------------------------------------------- value tree

JsonValue number_value(double v) {
  // JSON has no NaN or infinity, so these become null. This matches what append_json_number prints
  // for the same value.
  if (!std::isfinite(v)) return nullptr;
  return v;
}

// Fills one element object per visit. It must write the same members, under the same conditions,
// as Writer, so that the text form and the tree form of a canvas agree.
struct TreeBuilder {
  // The element object being filled. It already holds "id" and "kind".
  JsonValue& o;

  void rect(double x, double y, double w, double h) {
    o["x"] = number_value(x);
    o["y"] = number_value(y);
    o["w"] = number_value(w);
    o["h"] = number_value(h);
  }
  // As in Writer, false flags are omitted rather than stored as false.
  void flag(const char* name, bool v) {
    if (v) o[name] = true;
  }

  void operator()(const BoxShape& s) {
    rect(s.x, s.y, s.w, s.h);
    if (s.label) o["label"] = *s.label;
    o["label_align"] = align_name(s.label_align);
    o["label_valign"] = valign_name(s.label_valign);
    flag("label_align_explicit", s.label_align_explicit);
    flag("label_valign_explicit", s.label_valign_explicit);
    flag("dashed", s.dashed);
    flag("bold", s.bold);
  }
  void operator()(const EllipseShape& s) {
    rect(s.x, s.y, s.w, s.h);
    if (s.label) o["label"] = *s.label;
  }
  void operator()(const ConnectShape& s) {
    o["from"] = s.from;
    o["to"] = s.to;
    o["route"] = route_name(s.route);
    flag("arrow_start", s.arrow_start);
    flag("arrow_end", s.arrow_end);
  }
  void operator()(const ConnectorShape& s) {
    // Each point becomes a two-entry array, with non-finite coordinates turned into null.
    auto points = JsonValue::array();
    for (const auto& p : s.points)
      points.push_back(JsonValue::array({number_value(p.x), number_value(p.y)}));
    o["points"] = std::move(points);
    flag("arrow_start", s.arrow_start);
    flag("arrow_end", s.arrow_end);
    flag("dashed", s.dashed);
    flag("open_arrows", s.open_arrows);
  }
  void operator()(const TextShape& s) {
    o["x"] = number_value(s.x);
    o["y"] = number_value(s.y);
    o["text"] = s.text;
    flag("bold", s.bold);
    o["anchor"] = align_name(s.anchor);
    if (writes_font_size(s.font_size_pt)) o["font_size_pt"] = number_value(s.font_size_pt);
    flag("underline", s.underline);
  }
  void operator()(const ImageShape& s) {
    rect(s.x, s.y, s.w, s.h);
    o["path"] = s.path;
  }
};

// ---------------------------------------------------------------- reading

// Builds the value tree from nlohmann's SAX events. nlohmann's own tree builder keeps
// the last of two equal keys silently; a stored canvas with a repeated member is corrupt,
// so repeats are refused here, and the location of every problem is tracked.
class TreeReader {
 public:
  using number_integer_t = JsonValue::number_integer_t;
  using number_unsigned_t = JsonValue::number_unsigned_t;
  using number_float_t = JsonValue::number_float_t;
  using string_t = JsonValue::string_t;
  using binary_t = JsonValue::binary_t;

  // Holds the parsed document once sax_parse has returned true. It is only meaningful then.
  JsonValue root;
  // Set by key() or parse_error when parsing stops. from_json falls back to a generic message if
  // it stays empty.
  std::string error;

  // All scalar events route through put(). That helper stores the value under the current key or
  // at the end of the current array, and it always continues the parse.
  bool null() { return put(nullptr); }
  bool boolean(bool v) { return put(v); }
  bool number_integer(number_integer_t v) { return put(v); }
  bool number_unsigned(number_unsigned_t v) { return put(v); }
  // The raw text of the number is ignored; only the parsed double is kept.
  bool number_float(number_float_t v, const string_t&) { return put(v); }
  bool string(string_t& v) { return put(std::move(v)); }
  bool binary(binary_t& v) { return put(JsonValue::binary(std::move(v))); }

  // The new object is first inserted into its parent, under the pending key or as the next array
  // entry. Its frame is pushed afterwards, so later members land inside it.
  bool start_object(std::size_t) {
    JsonValue* value = place(JsonValue::object());
    frames_.push_back({value, true, {}, {}, 0});
    return true;
  }
  // Each object frame remembers every key it has seen. A repeat stops the parse with a message
  // naming the enclosing object's path, for example: elements[0]: duplicate member "id".
  bool key(string_t& k) {
    auto& frame = frames_.back();
    // std::set::insert reports false in .second when the key is already present.
    if (!frame.keys.insert(k).second) {
      error = fmt::format("{}: duplicate member \"{}\"", location(frames_.size()), k);
      return false;
    }
    // Kept until the next value arrives; place() uses it as the member name.
    frame.key = std::move(k);
    return true;
  }
  // Closing events simply drop the frame. The value itself already sits in its parent or in root.
  bool end_object() {
    frames_.pop_back();
    return true;
  }
  bool start_array(std::size_t) {
    JsonValue* value = place(JsonValue::array());
    frames_.push_back({value, false, {}, {}, 0});
    return true;
  }
  bool end_array() {
    frames_.pop_back();
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const JsonValue::exception& ex) {
    std::string_view what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " tag.
    if (const auto end = what.find("] "); !what.empty() && what[0] == '[' && end != what.npos)
      what.remove_prefix(end + 2);
    // nlohmann quotes the bytes it last read, which may be invalid UTF-8; a message must
    // stay text.
    error = "invalid JSON: ";
    // The message is decoded and re-encoded code point by code point. This way the quoted input
    // bytes are rebuilt as UTF-8 rather than copied raw.
    for (std::size_t i = 0; i < what.size();) {
      const auto d = base::decode_utf8(what, i);
      base::append_utf8(error, d.cp);
      i += d.len;
    }
    return false;
  }

 private:
  // One open object or array. The value pointer stays valid while the frame is open, because its
  // parent gets no new entry until this frame is popped.
  struct Frame {
    JsonValue* value;
    bool object;
    // Only used for objects, to detect repeated member names.
    std::set<std::string> keys;
    // The most recent member name. Values arriving next are stored under it, and location() uses
    // it to build the path.
    std::string key;
    // Number of values placed in this container so far. For arrays, count - 1 is the index of the
    // newest entry.
    std::size_t count;
  };

  // Scalars need no frame, so the returned pointer is discarded.
  bool put(JsonValue v) {
    place(std::move(v));
    return true;
  }

  // With no open frame, the value is the whole document. Otherwise the value goes into the top
  // frame, and the address of the stored copy is returned so that start_object and start_array can
  // keep filling it.
  JsonValue* place(JsonValue v) {
    if (frames_.empty()) {
      root = std::move(v);
      return &root;
    }
    auto& frame = frames_.back();
    ++frame.count;
    if (frame.object) {
      // emplace does not overwrite. Duplicates never reach this point, because key() refuses them
      // first.
      auto [it, inserted] = frame.value->emplace(frame.key, std::move(v));
      return &it.value();
    }
    frame.value->push_back(std::move(v));
    return &frame.value->back();
  }

  // The path to the value held by frames_[depth - 1], as the canvas reader spells it.
  std::string location(std::size_t depth) const {
    // Example: a repeated key inside the first element gives depth 3, with frames root object (key
    // "elements"), array (count 1) and element. Only the first two are walked, giving "elements"
    // then "[0]", so the result is "elements[0]". This matches the paths read_canvas uses.
    std::string path;
    for (std::size_t i = 0; i + 1 < depth; ++i) {
      const auto& f = frames_[i];
      if (f.object) {
        if (!path.empty()) path += '.';
        path += f.key;
      } else {
        path += fmt::format("[{}]", f.count - 1);
      }
    }
    // A problem directly in the top-level object is reported against "canvas", as ObjectReader
    // does.
    return path.empty() ? "canvas" : path;
  }

  std::vector<Frame> frames_;
};

// The article is included so messages read "expected a number, found a string". Integer, unsigned
// and float all count as "a number".
const char* type_name(const JsonValue& v) {
  switch (v.type()) {
    case JsonValue::value_t::null: return "null";
    case JsonValue::value_t::boolean: return "a boolean";
    case JsonValue::value_t::number_integer:
    case JsonValue::value_t::number_unsigned:
    case JsonValue::value_t::number_float: return "a number";
    case JsonValue::value_t::string: return "a string";
    case JsonValue::value_t::array: return "an array";
    case JsonValue::value_t::object: return "an object";
    default: return "an unsupported value";
  }
}

using Error = std::unexpected<std::string>;

// One JSON object being read, with the path used in messages.
class ObjectReader {
 public:
  // Holds a reference to the object, which must outlive the reader. path is the prefix used in
  // every message.
  ObjectReader(const JsonValue& object, std::string path)
      : object_(object), path_(std::move(path)) {}

  const std::string& path() const { return path_; }

  const JsonValue* find(const char* name) const {
    const auto it = object_.find(name);
    return it == object_.end() ? nullptr : &*it;
  }

  // At the top level the member is named bare, for example "paper". Deeper down it is qualified,
  // for example "elements[2].kind".
  std::string member_path(const char* name) const {
    return path_ == "canvas" ? std::string(name) : fmt::format("{}.{}", path_, name);
  }

  // Uses the object's path, not the member's. For example: elements[2]: missing member "id".
  Error missing(const char* name) const {
    return Error(fmt::format("{}: missing member \"{}\"", path_, name));
  }
  Error wrong_type(const char* name, const char* expected, const JsonValue& v) const {
    return Error(fmt::format("{}: expected {}, found {}", member_path(name), expected,
                             type_name(v)));
  }

  // Integers and floats are both accepted and read as double. When required is false, an absent
  // member leaves out unchanged, so the struct's default survives.
  std::expected<void, std::string> number(const char* name, double& out, bool required) const {
    const auto* v = find(name);
    if (!v) {
      if (required) return missing(name);
      return {};
    }
    if (!v->is_number()) return wrong_type(name, "a number", *v);
    out = v->get<double>();
    return {};
  }

  // A present member must be a string. Null is rejected here, unlike in optional_string.
  std::expected<void, std::string> string(const char* name, std::string& out,
                                          bool required) const {
    const auto* v = find(name);
    if (!v) {
      if (required) return missing(name);
      return {};
    }
    if (!v->is_string()) return wrong_type(name, "a string", *v);
    out = v->get_ref<const std::string&>();
    return {};
  }

  // An absent or null member leaves the value absent.
  std::expected<void, std::string> optional_string(const char* name,
                                                   std::optional<std::string>& out) const {
    // Null is accepted as well as absence. An absent label and a null label therefore read the
    // same way, and both leave out unset.
    const auto* v = find(name);
    if (!v || v->is_null()) return {};
    if (!v->is_string()) return wrong_type(name, "a string", *v);
    out = v->get_ref<const std::string&>();
    return {};
  }

  // Absence leaves the default. This pairs with the writers, which omit false flags.
  std::expected<void, std::string> flag(const char* name, bool& out) const {
    const auto* v = find(name);
    if (!v) return {};
    if (!v->is_boolean()) return wrong_type(name, "a boolean", *v);
    out = v->get<bool>();
    return {};
  }

  // An enumeration is its spelling, or an object {"spelling": null}.
  template <typename E, std::size_t N>
  std::expected<void, std::string> enumeration(const char* name, E& out,
                                               const char* const (&spellings)[N]) const {
    // An absent member leaves out at its default.
    const auto* v = find(name);
    if (!v) return {};
    std::string spelling;
    if (v->is_string()) {
      spelling = v->get_ref<const std::string&>();
    } else if (v->is_object() && v->size() == 1 && v->begin().value().is_null()) {
      spelling = v->begin().key();
    } else {
      // The message says "a string" even though the single-member object form is also accepted.
      return wrong_type(name, "a string", *v);
    }
    for (std::size_t i = 0; i < N; ++i) {
      if (spelling == spellings[i]) {
        // The position in the table becomes the enum value. Each spelling table must therefore
        // list names in the enum's declaration order.
        out = static_cast<E>(i);
        return {};
      }
    }
    // Lists every accepted spelling. For example: elements[0].route: unknown value "curved";
    // expected elbow, straight.
    return Error(fmt::format("{}: unknown value \"{}\"; expected {}", member_path(name),
                             spelling, fmt::join(spellings, ", ")));
  }

 private:
  const JsonValue& object_;
  std::string path_;
};

// Position i is read as enum value i by ObjectReader::enumeration, so reordering an entry changes
// what stored files mean.
constexpr const char* kPaperNames[] = {"letterportrait", "letterlandscape", "a4portrait",
                                       "a4landscape"};
constexpr const char* kRouteNames[] = {"elbow", "straight"};
constexpr const char* kAlignNames[] = {"start", "middle"};
constexpr const char* kVAlignNames[] = {"top", "middle", "bottom"};
// The index found here selects the case in read_shape: 0 is box, and so on up to 5, image.
constexpr const char* kKindNames[] = {"box", "ellipse", "connect", "connector", "text", "image"};

// Returns the failure of a reading step from the enclosing reader.
#define TRY(expr)                                                               \
  do {                                                                          \
    if (auto tried_ = (expr); !tried_) return Error(std::move(tried_.error())); \
  } while (false)

// Shared by the shapes that carry x, y, w and h. All four are required, and the first one missing
// or mistyped ends the read.
template <typename S>
std::expected<void, std::string> read_rect(const ObjectReader& r, S& s) {
  TRY(r.number("x", s.x, true));
  TRY(r.number("y", s.y, true));
  TRY(r.number("w", s.w, true));
  TRY(r.number("h", s.h, true));
  return {};
}

// Each case starts from a default-constructed shape and overwrites only the members present. kind
// is always below 6 because read_element checks it, so default handles only image.
std::expected<Shape, std::string> read_shape(const ObjectReader& r, std::size_t kind) {
  switch (kind) {
    case 0: {
      BoxShape s;
      TRY(read_rect(r, s));
      TRY(r.optional_string("label", s.label));
      TRY(r.enumeration("label_align", s.label_align, kAlignNames));
      TRY(r.enumeration("label_valign", s.label_valign, kVAlignNames));
      TRY(r.flag("label_align_explicit", s.label_align_explicit));
      TRY(r.flag("label_valign_explicit", s.label_valign_explicit));
      TRY(r.flag("dashed", s.dashed));
      TRY(r.flag("bold", s.bold));
      return s;
    }
    case 1: {
      EllipseShape s;
      TRY(read_rect(r, s));
      TRY(r.optional_string("label", s.label));
      return s;
    }
    case 2: {
      ConnectShape s;
      TRY(r.string("from", s.from, true));
      TRY(r.string("to", s.to, true));
      TRY(r.enumeration("route", s.route, kRouteNames));
      TRY(r.flag("arrow_start", s.arrow_start));
      TRY(r.flag("arrow_end", s.arrow_end));
      return s;
    }
    case 3: {
      ConnectorShape s;
      const auto* points = r.find("points");
      if (!points) return r.missing("points");
      if (!points->is_array()) return r.wrong_type("points", "an array", *points);
      // An empty points array is accepted and gives a connector with no points.
      s.points.reserve(points->size());
      for (std::size_t i = 0; i < points->size(); ++i) {
        const auto& p = (*points)[i];
        // Each point must be exactly [number, number]. For example, [1] or [1,"2"] fails with
        // elements[0].points[3]: expected an array of two numbers, naming the bad index.
        if (!p.is_array() || p.size() != 2 || !p[0].is_number() || !p[1].is_number())
          return Error(fmt::format("{}[{}]: expected an array of two numbers",
                                   r.member_path("points"), i));
        s.points.push_back({p[0].get<double>(), p[1].get<double>()});
      }
      TRY(r.flag("arrow_start", s.arrow_start));
      TRY(r.flag("arrow_end", s.arrow_end));
      TRY(r.flag("dashed", s.dashed));
      TRY(r.flag("open_arrows", s.open_arrows));
      return s;
    }
    case 4: {
      TextShape s;
      TRY(r.number("x", s.x, true));
      TRY(r.number("y", s.y, true));
      TRY(r.string("text", s.text, true));
      TRY(r.flag("bold", s.bold));
      TRY(r.enumeration("anchor", s.anchor, kAlignNames));
      // Not required. An absent size keeps the TextShape default, which is what the writer's
      // omission of the default size relies on.
      TRY(r.number("font_size_pt", s.font_size_pt, false));
      TRY(r.flag("underline", s.underline));
      return s;
    }
    default: {
      ImageShape s;
      TRY(read_rect(r, s));
      TRY(r.string("path", s.path, true));
      return s;
    }
  }
}

// path arrives already formed, for example "elements[4]". Problems inside the element are reported
// under it.
std::expected<Element, std::string> read_element(const JsonValue& v, std::string path) {
  if (!v.is_object())
    return Error(fmt::format("{}: expected an object, found {}", path, type_name(v)));
  const ObjectReader r(v, std::move(path));
  Element element;
  TRY(r.string("id", element.id, true));
  const auto* kind = r.find("kind");
  if (!kind) return r.missing("kind");
  if (!kind->is_string()) return r.wrong_type("kind", "a string", *kind);
  const auto& name = kind->get_ref<const std::string&>();
  // Starts at one past the last index, so an unmatched name can be detected afterwards.
  std::size_t index = std::size(kKindNames);
  for (std::size_t i = 0; i < std::size(kKindNames); ++i)
    if (name == kKindNames[i]) index = i;
  if (index == std::size(kKindNames))
    return Error(fmt::format("{}: unknown kind \"{}\"; expected {}", r.member_path("kind"), name,
                             fmt::join(kKindNames, ", ")));
  auto shape = read_shape(r, index);
  if (!shape) return Error(std::move(shape.error()));
  element.shape = std::move(*shape);
  return element;
}

// Only the top level must be an object. version, figure, paper and elements are all optional and
// keep their defaults when absent.
std::expected<Canvas, std::string> read_canvas(const JsonValue& v) {
  if (!v.is_object())
    return Error(fmt::format("canvas: expected an object, found {}", type_name(v)));
  const ObjectReader r(v, "canvas");
  Canvas canvas;
  if (const auto* version = r.find("version")) {
    // "-0" reads as a signed zero; every other signed integer is negative.
    const bool in_range =
        version->is_number_unsigned()
            ? version->get<std::uint64_t>() <= std::numeric_limits<std::uint32_t>::max()
            : version->is_number_integer() && version->get<std::int64_t>() == 0;
    // Messages distinguish the failure: 1.5 reports "a floating-point number", -1 or 5000000000
    // report "an integer out of range", and "1" reports "a string".
    if (!in_range)
      return Error(fmt::format("version: expected an integer from 0 to 4294967295, found {}",
                               version->is_number_integer() ? "an integer out of range"
                               : version->is_number()       ? "a floating-point number"
                                                            : type_name(*version)));
    // Reading "-0" as unsigned gives 0. Every other value reaching here is an unsigned value
    // already checked to fit.
    canvas.version = static_cast<std::uint32_t>(version->get<std::uint64_t>());
  }
  TRY(r.optional_string("figure", canvas.figure));
  TRY(r.enumeration("paper", canvas.paper, kPaperNames));
  if (const auto* elements = r.find("elements")) {
    if (!elements->is_array()) return r.wrong_type("elements", "an array", *elements);
    // The first bad element ends the whole read. Its message carries its index.
    canvas.elements.reserve(elements->size());
    for (std::size_t i = 0; i < elements->size(); ++i) {
      auto element = read_element((*elements)[i], fmt::format("elements[{}]", i));
      if (!element) return Error(std::move(element.error()));
      canvas.elements.push_back(std::move(*element));
    }
  }
  return canvas;
}

#undef TRY

}  // namespace

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  for (std::size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c >= 0x80) {
      // Invalid UTF-8 would make the whole text unreadable; it becomes U+FFFD.
      const auto d = base::decode_utf8(s, i);
      // A decoded length of 1 for a byte at or above 0x80 is taken as an invalid sequence, and its
      // byte is replaced.
      if (d.len == 1)
        out += "\xEF\xBF\xBD";
      else
        out.append(s.substr(i, d.len));
      i += d.len;
      continue;
    }
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20) {
          out += "\\u00";
          out += kHex[c >> 4];
          out += kHex[c & 0xF];
        } else {
          out += static_cast<char>(c);
        }
    }
    ++i;
  }
  out += '"';
}

void append_json_number(std::string& out, double v) {
  // JSON has no literal for NaN or infinity, so such values are printed as null.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  out += base::format_shortest(v);
}

namespace {

void append_uncached(std::string& out, const Canvas& canvas);

// A call prints the same canvases for its snapshot and its intent record, and an edit
// leaves most sheets as they were; formatting numbers is most of the printing.
base::LruMemo<std::string>& printed() {
  // One instance per process, created on first use. The 64 and 16u << 20 are passed to LruMemo
  // unchanged.
  static base::LruMemo<std::string> instance(64, 16u << 20);
  return instance;
}

}  // namespace

// The digest is the memo key, so two canvases share a printed text only when exact_digest makes
// them equal. A hit appends the stored text without formatting anything.
void append_json(std::string& out, const Canvas& canvas) {
  const base::Sha256Digest key = exact_digest(canvas);
  if (auto found = printed().find(key)) {
    out += *found;
    return;
  }
  // Printed into a fresh string rather than into out, because out may already hold earlier
  // content. Only this canvas's text may be stored.
  std::string text;
  append_uncached(text, canvas);
  out += text;
  // The memo is charged the text length plus a fixed 64 for the entry.
  const std::size_t bytes = text.size() + 64;
  printed().store(key, std::make_shared<const std::string>(std::move(text)), bytes);
}

// Forwards to the memo's enable and returns its result.
bool set_json_memo_enabled(bool enabled) { return printed().enable(enabled); }

namespace {

// Builds {"version":N,...,"elements":[...]} in one pass. version is the first member, so it uses
// first_key. figure appears only when set. paper and elements are always written, even when
// elements is empty.
void append_uncached(std::string& out, const Canvas& canvas) {
  Writer w(out);
  out += '{';
  w.first_key("version");
  out += fmt::format("{}", canvas.version);
  if (canvas.figure) w.string("figure", *canvas.figure);
  w.string("paper", paper_name(canvas.paper));
  w.key("elements");
  out += '[';
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const auto& element = canvas.elements[i];
    if (i > 0) out += ',';
    out += '{';
    w.first_key("id");
    append_json_string(out, element.id);
    w.string("kind", kind_name(element.shape));
    // Writer is passed by value. Its only state is the reference to out, so the copy still appends
    // to the same string.
    std::visit(w, element.shape);
    out += '}';
  }
  out += "]}";
}

}  // namespace

// Goes through the memo, so repeated calls on an unchanged canvas reuse the printed text.
std::string to_json(const Canvas& canvas) {
  std::string out;
  append_json(out, canvas);
  return out;
}

namespace {

// Every member in a fixed order, numbers as their bits and texts length-first, so that
// two canvases give the same bytes only when they are the same value bit for bit (the
// JSON form would do, but formatting numbers is most of its cost).
struct DigestWriter {
  // The buffer that is hashed afterwards. Every writer appends to it.
  std::string& out;

  void bytes(const void* data, std::size_t n) { out.append(static_cast<const char*>(data), n); }
  // Raw bits, so 0.0 and -0.0 give different bytes. NaNs differ by their payload as well.
  void number(double v) { bytes(&v, sizeof v); }
  void flag(bool v) { out += v ? '\1' : '\0'; }
  // An enum value, or a variant index, is stored as one byte.
  template <class E>
  void code(E v) {
    out += static_cast<char>(v);
  }
  // The 8-byte length first keeps fields apart. For example, texts "ab" and "c" produce different
  // bytes from "a" and "bc".
  void text(std::string_view s) {
    const std::uint64_t n = s.size();
    bytes(&n, sizeof n);
    out += s;
  }
  // A presence byte comes first, so an absent text differs from an empty one.
  void maybe_text(const std::optional<std::string>& s) {
    flag(s.has_value());
    if (s) text(*s);
  }

  // A member added to a shape changes its size: this fails to compile until the digest
  // takes it too.
  void operator()(const BoxShape& b) {
    static_assert(sizeof(BoxShape) == 4 * sizeof(double) + sizeof(std::optional<std::string>) + 8);
    for (double v : {b.x, b.y, b.w, b.h}) number(v);
    maybe_text(b.label);
    code(b.label_align), code(b.label_valign);
    flag(b.label_align_explicit), flag(b.label_valign_explicit), flag(b.dashed), flag(b.bold);
  }
  void operator()(const EllipseShape& e) {
    static_assert(sizeof(EllipseShape) == 4 * sizeof(double) + sizeof(std::optional<std::string>));
    for (double v : {e.x, e.y, e.w, e.h}) number(v);
    maybe_text(e.label);
  }
  void operator()(const ConnectShape& c) {
    static_assert(sizeof(ConnectShape) == 2 * sizeof(std::string) + 8);
    text(c.from), text(c.to);
    code(c.route);
    flag(c.arrow_start), flag(c.arrow_end);
  }
  void operator()(const ConnectorShape& c) {
    static_assert(sizeof(ConnectorShape) == sizeof(std::vector<Point>) + 8);
    static_assert(sizeof(Point) == 2 * sizeof(double));
    const std::uint64_t n = c.points.size();
    bytes(&n, sizeof n);
    // The count is written first, so points cannot run into the flags that follow.
    for (const Point& p : c.points) number(p.x), number(p.y);
    flag(c.arrow_start), flag(c.arrow_end), flag(c.dashed), flag(c.open_arrows);
  }
  void operator()(const TextShape& t) {
    static_assert(sizeof(TextShape) == 3 * sizeof(double) + sizeof(std::string) + 16);
    number(t.x), number(t.y);
    text(t.text);
    flag(t.bold);
    code(t.anchor);
    // Written even at the default, unlike in the JSON forms. The digest must tell every value
    // apart.
    number(t.font_size_pt);
    flag(t.underline);
  }
  void operator()(const ImageShape& i) {
    static_assert(sizeof(ImageShape) == 4 * sizeof(double) + sizeof(std::string));
    for (double v : {i.x, i.y, i.w, i.h}) number(v);
    text(i.path);
  }
};

}  // namespace

// The static_asserts tie the layout of Element and Canvas to the fields written below. Adding a
// member breaks the build until it is hashed too.
base::Sha256Digest exact_digest(const Canvas& canvas) {
  static_assert(sizeof(Element) == sizeof(std::string) + sizeof(Shape));
  static_assert(sizeof(Canvas) ==
                8 + sizeof(std::optional<std::string>) + 8 + sizeof(std::vector<Element>));
  std::string out;
  // An initial capacity only; the string grows as needed.
  out.reserve(64 + 96 * canvas.elements.size());
  DigestWriter w{out};
  // Widened to 64 bits so the version always takes eight bytes.
  const std::uint64_t version = canvas.version;
  w.bytes(&version, sizeof version);
  w.maybe_text(canvas.figure);
  w.code(canvas.paper);
  for (const Element& e : canvas.elements) {
    w.text(e.id);
    // The variant index keeps shapes of different kinds apart, even when their fields happen to
    // produce the same bytes.
    w.code(e.shape.index());
    std::visit(w, e.shape);
  }
  return base::sha256(out);
}

// Builds the tree directly, without going through the memo. Its members match the text form
// because TreeBuilder mirrors Writer.
JsonValue to_json_value(const Canvas& canvas) {
  JsonValue root = JsonValue::object();
  root["version"] = canvas.version;
  if (canvas.figure) root["figure"] = *canvas.figure;
  root["paper"] = paper_name(canvas.paper);
  auto elements = JsonValue::array();
  for (const auto& element : canvas.elements) {
    JsonValue o = JsonValue::object();
    o["id"] = element.id;
    o["kind"] = kind_name(element.shape);
    std::visit(TreeBuilder{o}, element.shape);
    elements.push_back(std::move(o));
  }
  root["elements"] = std::move(elements);
  return root;
}

// Parses through TreeReader so that repeated keys are refused, then converts the tree. Either step
// may supply the returned message.
std::expected<Canvas, std::string> from_json(std::string_view text) {
  TreeReader reader;
  if (!JsonValue::sax_parse(text, &reader)) {
    // A failure without a message from the reader still yields a readable error.
    if (reader.error.empty()) return Error("invalid JSON");
    return Error(std::move(reader.error));
  }
  return read_canvas(reader.root);
}

// The tree is already built, so repeated keys cannot be detected here. Only the canvas rules are
// checked.
std::expected<Canvas, std::string> from_json_value(const JsonValue& value) {
  return read_canvas(value);
}

}  // namespace tolva::canvas
