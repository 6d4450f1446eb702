#include "office/pptx_import.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <numbers>
#include <optional>
#include <set>
#include <tuple>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/equal_memo.hpp"
#include "base/number.hpp"
#include "base/text.hpp"
#include "canvas/canvas.hpp"
#include "canvas/json.hpp"
#include "canvas/text_metrics.hpp"
#include "office/import_support.hpp"
#include "office/pptx_package.hpp"
#include "tolvaml/canvas_reader.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office {

namespace {

constexpr std::string_view kPresentationNs =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kDrawingNs = "http://schemas.openxmlformats.org/drawingml/2006/main";
constexpr double kEmuPerPoint = 12700;

using StringSet = std::set<std::string, std::less<>>;
using support::all_digits;
using support::attribute;
using support::attribute_is;
using support::find_member;
using support::kManagedPrefix;
using support::kUnmanagedPrefix;
using support::Members;
using support::missing_member;
using support::parse_finite;
using support::Renamer;

// ---------------------------------------------------------------------------------------
// Values

// An optional "+", then decimal digits, below 2^32.
std::optional<std::uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (!all_digits(s)) return std::nullopt;
  std::uint32_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// An optional sign, then decimal digits, within the signed 64-bit range.
std::optional<std::int64_t> parse_i64(std::string_view s) {
  bool negative = false;
  if (!s.empty() && (s.front() == '+' || s.front() == '-')) {
    negative = s.front() == '-';
    s.remove_prefix(1);
  }
  if (!all_digits(s)) return std::nullopt;
  // Read the magnitude unsigned so that the most negative value fits.
  std::uint64_t magnitude = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), magnitude);
  if (ec != std::errc{} || ptr != s.data() + s.size()) return std::nullopt;
  constexpr std::uint64_t kMaxPositive = 0x7FFFFFFFFFFFFFFFull;
  if (negative) {
    if (magnitude > kMaxPositive + 1) return std::nullopt;
    return magnitude == kMaxPositive + 1 ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMaxPositive) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

// ---------------------------------------------------------------------------------------
// Package parts

std::expected<std::shared_ptr<const xml::Tree>, std::string> parse_part(
    std::string_view text, std::string_view not_utf8, std::string_view invalid) {
  return support::parse_part("PPTX import", text, not_utf8, invalid);
}

struct PaperRow {
  canvas::Paper paper;
  std::int64_t cx;
  std::int64_t cy;
};

constexpr PaperRow kPapers[] = {
    {canvas::Paper::LetterPortrait, 7772400, 10058400},
    {canvas::Paper::LetterLandscape, 10058400, 7772400},
    {canvas::Paper::A4Portrait, 7560000, 10692000},
    {canvas::Paper::A4Landscape, 10692000, 7560000},
};

// Office applications keep page sizes in their own units (LibreOffice writes A4 landscape
// as 10691813 x 7559675) and some in whole millimetres; every such rounding stays within
// one millimetre, while the papers differ by more than five.
constexpr std::int64_t kPaperTolerance = 36000;

// Compared without subtracting so that extreme values cannot overflow.
bool near(std::int64_t v, std::int64_t target) {
  return v >= target - kPaperTolerance && v <= target + kPaperTolerance;
}

std::expected<canvas::Paper, std::string> slide_paper(const xml::Tree& presentation) {
  const xml::Element* size = nullptr;
  for (const xml::Element& e : presentation.elements) {
    if (e.local == "sldSz") {
      size = &e;
      break;
    }
  }
  if (!size) return std::unexpected(std::string("PPTX import: presentation has no slide size"));
  const std::string* cx_text = attribute(size, "cx");
  const auto cx = cx_text ? parse_i64(*cx_text) : std::nullopt;
  if (!cx) return std::unexpected(std::string("PPTX import: invalid slide width"));
  const std::string* cy_text = attribute(size, "cy");
  const auto cy = cy_text ? parse_i64(*cy_text) : std::nullopt;
  if (!cy) return std::unexpected(std::string("PPTX import: invalid slide height"));
  for (const PaperRow& row : kPapers) {
    if (near(*cx, row.cx) && near(*cy, row.cy)) return row.paper;
  }
  return std::unexpected(fmt::format("unsupported PPTX slide size {}\u00D7{} EMU", *cx, *cy));
}

// Relationship Id to the bytes of the image member it names.
using ImageTargets = std::map<std::string, std::string_view, std::less<>>;

// The slide size of the presentation part, shared by every slide.
std::expected<canvas::Paper, std::string> presentation_paper(const Members& members) {
  constexpr std::string_view kPresentationName = "ppt/presentation.xml";
  const auto presentation_text = find_member(members, kPresentationName);
  if (!presentation_text) {
    return std::unexpected(
        fmt::format("PPTX import: {}", missing_member(kPresentationName)));
  }
  auto presentation = parse_part(*presentation_text, "presentation XML is not UTF-8",
                                 "presentation XML invalid");
  if (!presentation) return std::unexpected(std::move(presentation.error()));
  return slide_paper(**presentation);
}

ImageTargets image_targets(const xml::Tree& rels, const Members& members) {
  ImageTargets targets;
  for (const xml::Element& e : rels.elements) {
    if (e.local != "Relationship") continue;
    const std::string* type = attribute(&e, "Type");
    const std::string* id = attribute(&e, "Id");
    const std::string* target = attribute(&e, "Target");
    if (!type || !id || !target || !base::ends_with(*type, "/image")) continue;
    if (const auto data = find_member(members, resolve_slide_target(*target))) {
      targets.insert_or_assign(*id, *data);
    }
  }
  return targets;
}

// ---------------------------------------------------------------------------------------
// Shape readers: each looks at the first matching descendant of the shape.

struct Geometry {
  double x, y, cx, cy;  // points, not rounded
};

struct RunProperties {
  bool bold = false;
  double size = 12;
  bool underline = false;
};

class ShapeReader {
 public:
  ShapeReader(const xml::Tree& tree, const xml::Element& shape)
      : tree_(tree), shape_(shape), begin_(tree.index_of(shape) + 1),
        end_(tree.subtree_end(shape)) {}

  const xml::Element* first(std::string_view local) const {
    for (std::uint32_t i = begin_; i < end_; ++i) {
      if (tree_.at(i).local == local) return &tree_.at(i);
    }
    return nullptr;
  }

  std::string name() const {
    const std::string* n = attribute(first("cNvPr"), "name");
    return n ? *n : std::string();
  }

  const std::string* descr() const { return attribute(first("cNvPr"), "descr"); }
  bool descr_is(std::string_view tag) const {
    const std::string* d = descr();
    return d && *d == tag;
  }

  std::string element_id() const {
    if (auto id = support::managed_id(name())) return std::move(*id);
    const std::string* id = attribute(first("cNvPr"), "id");
    return std::string(kUnmanagedPrefix) + (id ? *id : std::string("0"));
  }

  std::optional<std::uint32_t> numeric_id() const {
    const std::string* id = attribute(first("cNvPr"), "id");
    return id ? parse_u32(*id) : std::nullopt;
  }

  std::optional<Geometry> geometry() const {
    const xml::Element* xfrm = first("xfrm");
    if (!xfrm) return std::nullopt;
    const xml::Element* off = child(*xfrm, "off");
    const xml::Element* ext = child(*xfrm, "ext");
    const auto number = [](const xml::Element* e, std::string_view local) {
      const std::string* v = attribute(e, local);
      return v ? parse_finite(*v) : std::nullopt;
    };
    const auto x = number(off, "x"), y = number(off, "y");
    const auto cx = number(ext, "cx"), cy = number(ext, "cy");
    if (!x || !y || !cx || !cy) return std::nullopt;
    return Geometry{*x / kEmuPerPoint, *y / kEmuPerPoint, *cx / kEmuPerPoint,
                    *cy / kEmuPerPoint};
  }

  std::optional<std::string> preset() const {
    const std::string* p = attribute(first("prstGeom"), "prst");
    return p ? std::optional<std::string>(*p) : std::nullopt;
  }

  // The runs of a paragraph joined as written (a word may be split across runs); line
  // breaks and paragraphs end a line, and the lines are joined by line feeds, white space
  // within each collapsed, empty lines at either end dropped and those between kept.
  std::string text() const {
    std::vector<std::string> lines(1);
    for (std::uint32_t i = begin_; i < end_; ++i) {
      const xml::Element& e = tree_.at(i);
      if (e.uri != kDrawingNs) continue;
      if (e.local == "p" || e.local == "br") {
        lines.emplace_back();
      } else if (e.local == "t") {
        const std::string content = tree_.text_content(e);
        std::string_view rest = content;
        for (auto n = rest.find('\n'); n != std::string_view::npos; n = rest.find('\n')) {
          lines.back().append(rest.substr(0, n));
          lines.emplace_back();
          rest.remove_prefix(n + 1);
        }
        lines.back().append(rest);
      }
    }
    std::string out;
    std::size_t blank = 0;  // empty lines not yet known to stand between two others
    for (const std::string& line : lines) {
      const std::vector<std::string_view> words = base::split_white_space(line);
      if (words.empty()) {
        ++blank;
        continue;
      }
      if (!out.empty()) out.append(blank + 1, '\n');
      blank = 0;
      for (std::size_t w = 0; w < words.size(); ++w) {
        if (w) out += ' ';
        out += words[w];
      }
    }
    return out;
  }

  RunProperties run_properties() const {
    RunProperties p;
    const xml::Element* r = first("rPr");
    if (!r) return p;
    p.bold = attribute_is(r, "b", "1");
    if (const std::string* sz = attribute(r, "sz")) {
      if (const auto v = parse_finite(*sz)) p.size = *v / 100;
    }
    const std::string* u = attribute(r, "u");
    p.underline = u && !u->empty() && *u != "none";
    return p;
  }

  canvas::VAlign label_valign() const {
    const std::string* anchor = attribute(first("bodyPr"), "anchor");
    if (anchor && *anchor == "b") return canvas::VAlign::Bottom;
    if (anchor && *anchor == "ctr") return canvas::VAlign::Middle;
    return canvas::VAlign::Top;
  }

  // "l" is the format's default, so clients that write only what differs from it leave
  // left-aligned paragraphs without `algn`.
  canvas::Align label_align() const {
    const std::string* algn = attribute(first("pPr"), "algn");
    return !algn || *algn == "l" ? canvas::Align::Start : canvas::Align::Middle;
  }

  bool has_label_explicit_tag() const {
    const std::string* d = descr();
    return d && base::starts_with(*d, "tolva-label-explicit:");
  }

  // (label_align_explicit, label_valign_explicit); anything but the writer's own tags
  // counts as stated, so foreign boxes keep the alignment they show.
  std::pair<bool, bool> explicit_flags() const {
    if (descr_is("tolva-label-explicit:a=0,v=0")) return {false, false};
    if (descr_is("tolva-label-explicit:a=0,v=1")) return {false, true};
    if (descr_is("tolva-label-explicit:a=1,v=0")) return {true, false};
    return {true, true};
  }

  bool dashed() const { return attribute_is(first("prstDash"), "val", "dash"); }

  bool arrow(std::string_view end) const {
    const std::string* type = attribute(first(end), "type");
    return type && *type != "none";
  }
  bool arrow_start() const { return arrow("headEnd"); }
  bool arrow_end() const { return arrow("tailEnd"); }
  // Open heads ("arrow") read back as the open heads of a return line.
  bool open_arrows() const {
    return attribute_is(first("headEnd"), "type", "arrow") ||
           attribute_is(first("tailEnd"), "type", "arrow");
  }

  // Path points of a freeform in slide points. Each path states its own coordinate space
  // (w by h) that is stretched onto the shape frame; a path without one is in EMU.
  std::vector<canvas::Point> path_points(const Geometry& g) const {
    std::vector<canvas::Point> points;
    for (std::uint32_t i = begin_; i < end_; ++i) {
      const xml::Element& list = tree_.at(i);
      if (list.local != "pathLst" || list.uri != kDrawingNs) continue;
      for (const xml::Element* path : tree_.child_elements(list)) {
        if (path->local != "path") continue;
        const auto scale = [&](std::string_view extent, double frame) {
          const std::string* text = attribute(path, extent);
          const auto v = text ? parse_finite(*text) : std::nullopt;
          return v && *v > 0 ? frame / *v : 1 / kEmuPerPoint;
        };
        const double sx = scale("w", g.cx);
        const double sy = scale("h", g.cy);
        const std::uint32_t end = tree_.subtree_end(*path);
        for (std::uint32_t j = tree_.index_of(*path) + 1; j < end; ++j) {
          const xml::Element& e = tree_.at(j);
          if (e.local != "pt" || e.uri != kDrawingNs) continue;
          const std::string* xs = attribute(&e, "x");
          const std::string* ys = attribute(&e, "y");
          const auto x = xs ? parse_finite(*xs) : std::nullopt;
          const auto y = ys ? parse_finite(*ys) : std::nullopt;
          if (!x || !y) continue;
          points.push_back({base::round2(g.x + *x * sx), base::round2(g.y + *y * sy)});
        }
      }
    }
    return points;
  }

  const xml::Element* child(const xml::Element& parent, std::string_view local) const {
    for (const xml::Node& n : parent.children) {
      if (n.kind == xml::NodeKind::element && tree_.at(n.index).local == local) {
        return &tree_.at(n.index);
      }
    }
    return nullptr;
  }

  const xml::Element& shape() const { return shape_; }

 private:
  const xml::Tree& tree_;
  const xml::Element& shape_;
  std::uint32_t begin_;
  std::uint32_t end_;
};

// ---------------------------------------------------------------------------------------
// Ids

struct ShapeRef {
  std::string id;
  bool ellipse = false;
};

std::optional<canvas::Side> site_side(std::uint32_t idx, bool ellipse) {
  using canvas::Side;
  if (ellipse) {
    switch (idx) {
      case 0: return Side::Top;
      case 2: return Side::Left;
      case 4: return Side::Bottom;
      case 6: return Side::Right;
      default: return std::nullopt;
    }
  }
  switch (idx) {
    case 0: return Side::Top;
    case 1: return Side::Left;
    case 2: return Side::Bottom;
    case 3: return Side::Right;
    default: return std::nullopt;
  }
}

// ---------------------------------------------------------------------------------------
// The slide

struct Converted {
  std::optional<canvas::Element> element;
  std::string warning;
};

// A read value within this distance of the stored one is the stored one: clients keep
// geometry in their own units (LibreOffice rounds to hundredths of a millimetre and takes
// one off every size on each save), and the system treats such differences as agreeing
// everywhere else too.
constexpr double kStoredTolerance = 0.5;

double settle(double read, double stored) {
  return std::abs(read - stored) <= kStoredTolerance ? stored : read;
}

void settle_frame(double& x, double& y, double& w, double& h, double sx, double sy, double sw,
                  double sh) {
  x = settle(x, sx);
  y = settle(y, sy);
  w = settle(w, sw);
  h = settle(h, sh);
}

// The read element with every coordinate that agrees with the stored element of the same
// id and kind replaced by the stored value.
void settle_element(canvas::Element& element, const canvas::Element& stored) {
  if (element.shape.index() != stored.shape.index()) return;
  std::visit(
      [&](auto& read) {
        using T = std::decay_t<decltype(read)>;
        const T& s = std::get<T>(stored.shape);
        if constexpr (std::is_same_v<T, canvas::BoxShape> ||
                      std::is_same_v<T, canvas::EllipseShape> ||
                      std::is_same_v<T, canvas::ImageShape>) {
          settle_frame(read.x, read.y, read.w, read.h, s.x, s.y, s.w, s.h);
        } else if constexpr (std::is_same_v<T, canvas::TextShape>) {
          read.x = settle(read.x, s.x);
          read.y = settle(read.y, s.y);
        } else if constexpr (std::is_same_v<T, canvas::ConnectorShape>) {
          if (read.points.size() != s.points.size()) return;
          for (std::size_t i = 0; i < read.points.size(); ++i) {
            read.points[i].x = settle(read.points[i].x, s.points[i].x);
            read.points[i].y = settle(read.points[i].y, s.points[i].y);
          }
        }
      },
      element.shape);
}

class SlideImporter {
 public:
  SlideImporter(const xml::Tree& tree, const ImageTargets& targets, const canvas::Canvas* stored)
      : tree_(tree), targets_(targets) {
    if (!stored) return;
    for (const canvas::Element& e : stored->elements) stored_.try_emplace(e.id, &e);
  }

  ImportedSlide run(const xml::Element& shape_tree, canvas::Paper paper) {
    const std::vector<const xml::Element*> children = tree_.child_elements(shape_tree);

    // Shapes first, so that connectors may refer to shapes later in the tree.
    std::vector<Converted> converted(children.size());
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (children[i]->local == "sp") converted[i] = convert_shape(*children[i]);
    }

    for (std::size_t i = 0; i < children.size(); ++i) {
      const std::string_view local = children[i]->local;
      if (local == "sp") {
        if (converted[i].element) {
          add(std::move(*converted[i].element), true);
        } else {
          warn(std::move(converted[i].warning));
        }
      } else if (local == "pic") {
        picture(*children[i]);
      } else if (local == "cxnSp") {
        connector(*children[i]);
      } else if (local != "grpSpPr" && local != "nvGrpSpPr") {
        warn(fmt::format("skipped unsupported slide node <{}>", local));
      }
    }

    canvas::place_default_labels(result_.canvas.elements);
    result_.canvas.version = 1;
    result_.canvas.figure.reset();
    result_.canvas.paper = paper;
    return std::move(result_);
  }

 private:
  void warn(std::string message) { result_.warnings.push_back(std::move(message)); }

  // The stored element of a managed shape's id, when the package carries one.
  const canvas::Element* stored(std::string_view id) const {
    const auto it = stored_.find(id);
    return it == stored_.end() ? nullptr : it->second;
  }

  template <typename T>
  const T* stored_as(std::string_view id) const {
    const canvas::Element* e = stored(id);
    return e ? std::get_if<T>(&e->shape) : nullptr;
  }

  void settle_with_stored(canvas::Element& element) const {
    if (const canvas::Element* s = stored(element.id)) settle_element(element, *s);
  }

  // Shapes and pictures reserve their ids first; connect endpoints name those ids.
  std::string reserve(const std::string& id) {
    const auto in_use = [&](const std::string& c) { return taken_.contains(c); };
    std::string final_id = in_use(id) ? taken_renamer_.free_variant(id, in_use) : id;
    taken_.insert(final_id);
    return final_id;
  }

  // `reserved`: the id is the element's own entry among the taken ids. Other elements also
  // keep clear of taken ids, so that no connector can take the id a connect refers to.
  void add(canvas::Element element, bool reserved) {
    const bool in_use =
        list_ids_.contains(element.id) || (!reserved && taken_.contains(element.id));
    if (in_use) {
      element.id = list_renamer_.free_variant(element.id, [&](const std::string& c) {
        return list_ids_.contains(c) || taken_.contains(c);
      });
    }
    list_ids_.insert(element.id);
    result_.canvas.elements.push_back(std::move(element));
  }

  Converted convert_shape(const xml::Element& sp) {
    const ShapeReader r(tree_, sp);
    const std::string name = r.name();
    const auto geometry = r.geometry();
    if (!geometry) {
      return {std::nullopt, fmt::format("skipped shape '{}': no usable xfrm geometry", name)};
    }
    const Geometry& g = *geometry;
    const auto preset = r.preset();

    const std::string own_id = r.element_id();
    std::optional<canvas::Shape> shape;
    if (is_text_box(r, name, preset, own_id)) {
      const std::string text = r.text();
      if (text.empty()) return {std::nullopt, fmt::format("skipped empty text box '{}'", name)};
      const RunProperties run = r.run_properties();
      canvas::TextShape t;
      t.anchor = text_anchor(r);
      t.x = base::round2(t.anchor == canvas::Align::Middle ? g.x + g.cx / 2 : g.x + 2);
      t.y = base::round2(g.y + canvas::ascent(run.bold, run.size));
      t.text = text;
      t.bold = run.bold;
      t.underline = run.underline;
      t.font_size_pt = run.size;
      shape = std::move(t);
    } else if (!preset) {
      std::vector<canvas::Point> points = r.path_points(g);
      if (points.size() < 2) {
        return {std::nullopt,
                fmt::format("skipped shape '{}': custom geometry with fewer than 2 points", name)};
      }
      canvas::ConnectorShape c;
      c.points = std::move(points);
      c.arrow_start = r.arrow_start();
      c.arrow_end = r.arrow_end();
      c.dashed = r.dashed();
      c.open_arrows = r.open_arrows();
      shape = std::move(c);
    } else if ((*preset == "rect" || *preset == "ellipse") &&
               !(base::round2(g.cx) > 0 && base::round2(g.cy) > 0)) {
      // The markup has no box without an extent.
      return {std::nullopt, fmt::format("skipped shape '{}': zero or negative size", name)};
    } else if (*preset == "rect") {
      canvas::BoxShape b;
      b.x = base::round2(g.x);
      b.y = base::round2(g.y);
      b.w = base::round2(g.cx);
      b.h = base::round2(g.cy);
      std::string text = r.text();
      if (!text.empty()) b.label = std::move(text);
      b.bold = r.run_properties().bold;
      b.label_align = r.label_align();
      b.label_valign = r.label_valign();
      std::tie(b.label_align_explicit, b.label_valign_explicit) = r.explicit_flags();
      // Clients drop the tag; an alignment still as stored was stated as stored.
      if (const auto* s = stored_as<canvas::BoxShape>(own_id);
          s && !r.has_label_explicit_tag()) {
        if (b.label_align == s->label_align) b.label_align_explicit = s->label_align_explicit;
        if (b.label_valign == s->label_valign) b.label_valign_explicit = s->label_valign_explicit;
      }
      b.dashed = r.dashed();
      shape = std::move(b);
    } else if (*preset == "ellipse") {
      canvas::EllipseShape e;
      e.x = base::round2(g.x);
      e.y = base::round2(g.y);
      e.w = base::round2(g.cx);
      e.h = base::round2(g.cy);
      std::string text = r.text();
      if (!text.empty()) e.label = std::move(text);
      shape = std::move(e);
    } else {
      return {std::nullopt,
              fmt::format("skipped shape '{}': preset geometry '{}' has no canvas element", name,
                          *preset)};
    }

    // Only boxes and ellipses can be the ends of a connect.
    const bool connectable = std::holds_alternative<canvas::BoxShape>(*shape) ||
                             std::holds_alternative<canvas::EllipseShape>(*shape);
    canvas::Element element{reserve(own_id), std::move(*shape)};
    settle_with_stored(element);
    if (const auto number = r.numeric_id(); number && connectable) {
      index_.insert_or_assign(*number,
                              ShapeRef{element.id, preset && *preset == "ellipse"});
    }
    return {std::move(element), {}};
  }

  // Clients that re-save a package drop `txBox` and the tags but keep the name, so a
  // managed shape that was stored as a text is known by its name.
  bool is_text_box(const ShapeReader& r, const std::string& name,
                   const std::optional<std::string>& preset, const std::string& own_id) const {
    const xml::Element* nv = r.first("cNvSpPr");
    if (attribute_is(nv, "txBox", "1") || attribute_is(nv, "txBox", "true")) return true;
    if (!base::starts_with(name, kManagedPrefix)) return false;
    if (!r.descr_is("tolva-text:anchor=start") && !r.descr_is("tolva-anchor:middle") &&
        !stored_as<canvas::TextShape>(own_id)) {
      return false;
    }
    const xml::Element* sppr = r.child(r.shape(), "spPr");
    if (!sppr || !r.child(*sppr, "noFill")) return false;
    const xml::Element* ln = r.child(*sppr, "ln");
    if (!ln || !r.child(*ln, "noFill")) return false;
    return preset && *preset == "rect";
  }

  // The tags decide; without one, the paragraph's alignment shows the anchor.
  static canvas::Align text_anchor(const ShapeReader& r) {
    if (r.descr_is("tolva-anchor:middle")) return canvas::Align::Middle;
    if (r.descr_is("tolva-text:anchor=start")) return canvas::Align::Start;
    return r.label_align();
  }

  void picture(const xml::Element& pic) {
    const ShapeReader r(tree_, pic);
    const std::string name = r.name();
    if (!base::starts_with(name, kManagedPrefix)) {
      warn(fmt::format(
          "skipped unmanaged picture shape '{}' (only tolva: images are projected)", name));
      return;
    }
    const auto geometry = r.geometry();
    if (!geometry) {
      warn(fmt::format("skipped picture '{}': no usable xfrm geometry", name));
      return;
    }
    if (!(base::round2(geometry->cx) > 0 && base::round2(geometry->cy) > 0)) {
      warn(fmt::format("skipped picture '{}': zero or negative size", name));
      return;
    }
    // The SVG original is preferred to its PNG fallback.
    const xml::Element* blip = r.first("svgBlip");
    std::optional<std::string> rid = embed(blip);
    if (!rid) rid = embed(r.first("blip"));
    if (!rid) {
      warn(fmt::format("skipped picture '{}': missing blip embed", name));
      return;
    }
    const auto target = targets_.find(*rid);
    if (target == targets_.end()) {
      warn(fmt::format("skipped picture '{}': relationship '{}' has no image target", name,
                       *rid));
      return;
    }
    const auto kind = canvas::sniff_image_kind(target->second);
    if (!kind) {
      warn(fmt::format("skipped picture '{}': media is not PNG, JPEG, GIF, or SVG", name));
      return;
    }
    canvas::ImageAsset asset{std::string(target->second), *kind};
    std::string path = canvas::embedded_image_name(asset);
    result_.assets.insert_or_assign(path, std::move(asset.bytes));

    const Geometry& g = *geometry;
    canvas::ImageShape image;
    image.x = base::round2(g.x);
    image.y = base::round2(g.y);
    image.w = base::round2(g.cx);
    image.h = base::round2(g.cy);
    image.path = std::move(path);
    canvas::Element element{reserve(r.element_id()), std::move(image)};
    settle_with_stored(element);
    add(std::move(element), true);
  }

  static std::optional<std::string> embed(const xml::Element* blip) {
    return support::relationship_attribute(blip, "embed");
  }

  // The endpoint of a connection reference, when it names a converted box or ellipse. A
  // managed connector takes only managed ends: the projection drops the others, and a
  // connect to a shape that is gone could not be written again.
  std::optional<std::string> endpoint(const xml::Element* reference, bool managed) const {
    const std::string* id_text = attribute(reference, "id");
    const std::string* idx_text = attribute(reference, "idx");
    const auto id = id_text ? parse_u32(*id_text) : std::nullopt;
    const auto idx = idx_text ? parse_u32(*idx_text) : std::nullopt;
    if (!id || !idx) return std::nullopt;
    const auto it = index_.find(*id);
    if (it == index_.end()) return std::nullopt;
    if (managed && base::starts_with(it->second.id, kUnmanagedPrefix)) return std::nullopt;
    return canvas::format_endpoint({it->second.id, site_side(*idx, it->second.ellipse)});
  }

  void connector(const xml::Element& cxn) {
    const ShapeReader r(tree_, cxn);
    const std::string name = r.name();
    std::string id = r.element_id();
    const bool managed = !base::starts_with(id, kUnmanagedPrefix);
    const auto preset = r.preset();
    const auto from = endpoint(r.first("stCxn"), managed);
    const auto to = endpoint(r.first("endCxn"), managed);
    // A connect never attaches a shape to itself; such a connector is read as its path.
    const auto same_shape = [](const std::string& a, const std::string& b) {
      const auto ea = canvas::parse_endpoint(a), eb = canvas::parse_endpoint(b);
      return ea && eb && ea->id == eb->id;
    };
    if (from && to && !same_shape(*from, *to)) {
      canvas::ConnectShape c;
      c.from = *from;
      c.to = *to;
      c.route = connect_route(r, preset, managed, stored_as<canvas::ConnectShape>(id));
      c.arrow_start = r.arrow_start();
      c.arrow_end = r.arrow_end();
      add(canvas::Element{std::move(id), std::move(c)}, false);
      return;
    }
    if (!preset) {
      warn(fmt::format("skipped connector '{}': no geometry", name));
      return;
    }
    const auto local = preset_path(r, *preset);
    if (!local) {
      warn(fmt::format("skipped connector '{}': geometry '{}' is not a straight line", name,
                       *preset));
      return;
    }
    const auto geometry = r.geometry();
    if (!geometry) {
      warn(fmt::format("skipped connector '{}': no xfrm", name));
      return;
    }
    canvas::ConnectorShape c;
    c.points = place_path(r, *geometry, *local);
    c.arrow_start = r.arrow_start();
    c.arrow_end = r.arrow_end();
    c.dashed = r.dashed();
    c.open_arrows = r.open_arrows();
    canvas::Element element{std::move(id), std::move(c)};
    settle_with_stored(element);
    add(std::move(element), false);
  }

  // The path of a line or connector preset in its frame, as fractions of the frame: a
  // straight line, or the elbows of bentConnector2 and bentConnector3 (its middle segment
  // where adj1 says, half way by default). Other presets are curves or need more
  // adjustments than a canvas path keeps.
  static std::optional<std::vector<canvas::Point>> preset_path(const ShapeReader& r,
                                                              const std::string& preset) {
    if (preset == "line" || base::starts_with(preset, "straightConnector")) {
      return std::vector<canvas::Point>{{0, 0}, {1, 1}};
    }
    if (preset == "bentConnector2") return std::vector<canvas::Point>{{0, 0}, {1, 0}, {1, 1}};
    if (preset != "bentConnector3") return std::nullopt;
    double a = 0.5;
    const xml::Element* guide = r.first("gd");
    const std::string* guide_name = attribute(guide, "name");
    const std::string* formula = attribute(guide, "fmla");
    if (guide_name && *guide_name == "adj1" && formula && base::starts_with(*formula, "val ")) {
      if (const auto v = parse_finite(std::string_view(*formula).substr(4))) a = *v / 100000;
    }
    return std::vector<canvas::Point>{{0, 0}, {a, 0}, {a, 1}, {1, 1}};
  }

  // The path in slide points: stretched onto the frame, mirrored by the flips, then turned
  // about the frame's centre by the rotation.
  static std::vector<canvas::Point> place_path(const ShapeReader& r, const Geometry& g,
                                               const std::vector<canvas::Point>& local) {
    const xml::Element* xfrm = r.first("xfrm");
    const bool flip_h = attribute_is(xfrm, "flipH", "1") || attribute_is(xfrm, "flipH", "true");
    const bool flip_v = attribute_is(xfrm, "flipV", "1") || attribute_is(xfrm, "flipV", "true");
    double turn = 0;
    if (const std::string* rot = attribute(xfrm, "rot")) {
      if (const auto v = parse_finite(*rot)) turn = *v / 60000 * std::numbers::pi / 180;
    }
    const double cos_t = std::cos(turn), sin_t = std::sin(turn);
    const double mx = g.x + g.cx / 2, my = g.y + g.cy / 2;
    std::vector<canvas::Point> points;
    points.reserve(local.size());
    for (const canvas::Point& p : local) {
      const double fx = flip_h ? 1 - p.x : p.x;
      const double fy = flip_v ? 1 - p.y : p.y;
      const double dx = g.x + fx * g.cx - mx, dy = g.y + fy * g.cy - my;
      double x = mx + dx, y = my + dy;
      if (turn != 0) {
        x = mx + dx * cos_t - dy * sin_t;
        y = my + dx * sin_t + dy * cos_t;
      }
      points.push_back({base::round2(x), base::round2(y)});
    }
    return points;
  }

  // Elbow routes are written as bent connectors, or as straight ones with a zero extent
  // when the elbow has a single segment; the straight tag marks a route the author chose.
  // A connector of another author that is not bent is straight whatever its extent.
  // Clients drop the tag and widen a zero extent, so a stored connect keeps its route.
  static canvas::Route connect_route(const ShapeReader& r,
                                     const std::optional<std::string>& preset, bool managed,
                                     const canvas::ConnectShape* stored) {
    if (preset && base::starts_with(*preset, "bentConnector")) return canvas::Route::Elbow;
    if (r.descr_is("tolva-route:straight") || !managed) return canvas::Route::Straight;
    if (stored) return stored->route;
    const xml::Element* xfrm = r.first("xfrm");
    const xml::Element* ext = xfrm ? r.child(*xfrm, "ext") : nullptr;
    for (const std::string_view extent : {"cx", "cy"}) {
      const std::string* text = attribute(ext, extent);
      const auto v = text ? parse_finite(*text) : std::nullopt;
      if (v && *v <= 2) return canvas::Route::Elbow;
    }
    return canvas::Route::Straight;
  }

  const xml::Tree& tree_;
  const ImageTargets& targets_;
  ImportedSlide result_;
  StringSet taken_;
  StringSet list_ids_;
  Renamer taken_renamer_;
  Renamer list_renamer_;
  std::map<std::uint32_t, ShapeRef> index_;
  std::map<std::string_view, const canvas::Element*, std::less<>> stored_;
};

}  // namespace

std::expected<ImportedSlide, std::string> import_pptx_slide(std::string_view package,
                                                            std::uint64_t slide_number) {
  auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(fmt::format("PPTX import: {}", entries.error()));
  return import_pptx_slide(*entries, slide_number);
}

std::expected<ImportedSlide, std::string> import_pptx_slide(
    const std::vector<zip::ZipEntry>& entries, std::uint64_t slide_number,
    const canvas::Canvas* stored) {
  return import_pptx_slide(support::SheetArchive(entries), slide_number, stored);
}

namespace {

using Imported = std::expected<ImportedSlide, std::string>;

// A slide's tree, as the shared trees hand it out: the same pointer is the same text.
struct ImportKey {
  std::shared_ptr<const xml::Tree> slide;
  std::optional<base::Sha256Digest> stored;
  canvas::Paper paper;
  bool operator==(const ImportKey&) const = default;
};

// An edit leaves most slides of a package as they were, and their trees are shared, so
// the slides read last time are found by their trees.
base::EqualMemo<ImportKey, Imported>& imports() {
  static base::EqualMemo<ImportKey, Imported> instance(32, 32u << 20);
  return instance;
}

}  // namespace

std::expected<ImportedSlide, std::string> import_pptx_slide(const support::SheetArchive& archive,
                                                            std::uint64_t slide_number,
                                                            const canvas::Canvas* stored) {
  const Members& members = archive.members();

  const std::string slide_name = fmt::format("ppt/slides/slide{}.xml", slide_number);
  const auto slide_text = find_member(members, slide_name);
  if (!slide_text) {
    return std::unexpected(
        fmt::format("PPTX import: {}", missing_member(slide_name)));
  }
  auto slide = parse_part(*slide_text, "slide XML is not UTF-8", "slide XML invalid");
  if (!slide) return std::unexpected(std::move(slide.error()));

  const xml::Element* shape_tree = nullptr;
  const xml::Tree& slide_tree = **slide;
  for (const xml::Element& e : slide_tree.elements) {
    if (e.local == "spTree" && e.uri == kPresentationNs) {
      shape_tree = &e;
      break;
    }
  }
  if (!shape_tree) return std::unexpected(std::string("PPTX import: slide has no shape tree"));

  // A slide without a relationships part simply has no pictures to resolve.
  ImageTargets targets;
  const std::string rels_name = fmt::format("ppt/slides/_rels/slide{}.xml.rels", slide_number);
  if (const auto rels_text = find_member(members, rels_name)) {
    auto rels = parse_part(*rels_text, "slide rels are not UTF-8", "slide rels invalid");
    if (!rels) return std::unexpected(std::move(rels.error()));
    targets = image_targets(**rels, members);
  }

  const auto& paper = archive.paper(presentation_paper);
  if (!paper) return std::unexpected(paper.error());

  // Slides with pictures are read afresh: what they give depends on the media as well.
  if (!targets.empty()) return SlideImporter(slide_tree, targets, stored).run(*shape_tree, *paper);
  ImportKey key{*slide, stored ? std::optional(canvas::exact_digest(*stored)) : std::nullopt,
                *paper};
  if (auto found = imports().find(key)) return *found;
  Imported out = SlideImporter(slide_tree, targets, stored).run(*shape_tree, *paper);
  // The key keeps the slide's tree alive: about 200 bytes a node, and the canvas read.
  const std::size_t bytes = 200 * (slide_tree.elements.size() + slide_tree.texts.size()) +
                            256 * (out ? out->canvas.elements.size() + 1 : 1);
  imports().store(std::move(key), std::make_shared<const Imported>(out), bytes);
  return out;
}

bool set_import_memo_enabled(bool enabled) { return imports().enable(enabled); }

}  // namespace tolva::office
