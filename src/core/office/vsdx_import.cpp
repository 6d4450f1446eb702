/*
 * Reads one page of a Visio package from its ZIP members and rebuilds it as a tolva canvas, with
 * warnings for what it skips. Page numbers come from the pages index and its relationships, or
 * from the page file names when the index gives none. To import a page, the reader parses the page
 * part, resolves the page's image relationships, and takes the paper size from the first page
 * sheet. PageImporter then converts every managed Shape in order and records each one by its Visio
 * ID. A second pass over the Connect records uses those records to turn glued paths into connects
 * between boxes or ellipses.
 */
#include "office/vsdx_import.hpp"

#include <charconv>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <type_traits>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/number.hpp"
#include "base/text.hpp"
#include "canvas/asset.hpp"
#include "canvas/canvas.hpp"
#include "canvas/model.hpp"
#include "canvas/text_metrics.hpp"
#include "office/import_support.hpp"
#include "tolvaml/canvas_reader.hpp"
#include "xml/tree.hpp"

namespace tolva::office {

namespace {

using support::all_digits;
using support::attribute;
using support::attribute_is;
using support::find_member;
using support::kManagedPrefix;
using support::Members;
using support::missing_member;
using support::parse_finite;
using support::Renamer;

// Member names inside the archive: the pages index, its relationships part, and the folder that
// page parts and their relationships live in.
constexpr std::string_view kPagesName = "visio/pages/pages.xml";
constexpr std::string_view kPagesRelsName = "visio/pages/_rels/pages.xml.rels";
constexpr std::string_view kPagesFolder = "visio/pages/";
// Visio cells hold inches; every canvas coordinate and size is this factor times a cell value.
constexpr double kPointsPerInch = 72;
// U+2028 LINE SEPARATOR in its UTF-8 form, which ShapeReader::text turns into a space.
constexpr std::string_view kLineSeparator = "\u2028";
// Glue points closer to a side than this (inches, a hundredth of a point) lie on it.
constexpr double kSideTolerance = 0.01 / 72;

// ---------------------------------------------------------------------------------------
// Values

// N of "page{N}.xml": decimal digits after an optional "+". Numbers beyond 64 bits name no
// page this reader could address, so they are passed over.
std::optional<std::uint64_t> page_number_of(std::string_view file) {
  // The prefix and suffix cannot overlap, so a name that passes this test has at least 8
  // characters and the substr below is in range. For example, "page12.xml" gives "12" and
  // "page+3.xml" gives 3.
  if (!base::starts_with(file, "page") || !base::ends_with(file, ".xml")) return std::nullopt;
  std::string_view digits = file.substr(4, file.size() - 8);
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (!all_digits(digits)) return std::nullopt;
  std::uint64_t n = 0;
  // from_chars reports std::errc::result_out_of_range for values above 64 bits, so such names give
  // nullopt rather than a wrapped number.
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

// Shortest decimal text without a trailing ".0", as page sizes are quoted (9.25, 11).
std::string size_text(double v) {
  // For example, a 9.25 width stays "9.25", and 11 loses the ".0" it may be formatted with.
  std::string s = base::format_shortest(v);
  if (base::ends_with(s, ".0")) s.resize(s.size() - 2);
  return s;
}

// Stops at the first NaN or infinity. An empty list counts as finite.
bool all_finite(std::initializer_list<double> values) {
  for (const double v : values) {
    if (!std::isfinite(v)) return false;
  }
  return true;
}

// Cell values far beyond any page can still overflow once scaled to points.
bool is_finite_shape(const canvas::Shape& shape) {
  // Connects carry only endpoint text, so they have nothing numeric to check. Text shapes have no
  // width or height, but their font size can still overflow.
  return std::visit(
      [](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, canvas::ConnectShape>) {
          return true;
        } else if constexpr (std::is_same_v<T, canvas::ConnectorShape>) {
          for (const canvas::Point& p : s.points) {
            if (!all_finite({p.x, p.y})) return false;
          }
          return true;
        } else if constexpr (std::is_same_v<T, canvas::TextShape>) {
          return all_finite({s.x, s.y, s.font_size_pt});
        } else {
          return all_finite({s.x, s.y, s.w, s.h});
        }
      },
      shape);
}

// ---------------------------------------------------------------------------------------
// Package parts

std::expected<std::shared_ptr<const xml::Tree>, std::string> parse_part(
    std::string_view text, std::string_view not_utf8, std::string_view invalid) {
  // Fixes the "VSDX import" prefix that the shared parser puts on its error messages.
  return support::parse_part("VSDX import", text, not_utf8, invalid);
}

// Every failure here, whether the part is absent, not UTF-8 or malformed, becomes nullopt instead
// of an error. That lets the page listing fall back to file names.
std::optional<xml::Tree> parse_quietly(std::optional<std::string_view> text) {
  if (!text || !base::is_valid_utf8(*text)) return std::nullopt;
  auto tree = xml::parse(*text);
  if (!tree) return std::nullopt;
  return std::move(*tree);
}

// Searches the whole tree in document order, not just the children of the root.
const xml::Element* first_named(const xml::Tree& tree, std::string_view local) {
  for (const xml::Element& e : tree.elements) {
    if (e.local == local) return &e;
  }
  return nullptr;
}

// The first element of that local name among the descendants of `e`.
const xml::Element* first_inside(const xml::Tree& tree, const xml::Element& e,
                                 std::string_view local) {
  // Descendants of `e` occupy the index range from just after `e` up to tree.subtree_end(e), so a
  // linear scan finds the first one in document order.
  const std::uint32_t end = tree.subtree_end(e);
  for (std::uint32_t i = tree.index_of(e) + 1; i < end; ++i) {
    if (tree.at(i).local == local) return &tree.at(i);
  }
  return nullptr;
}

// The first child element of that local name, optionally with attribute N equal to `n`.
const xml::Element* child(const xml::Tree& tree, const xml::Element& parent,
                          std::string_view local, std::optional<std::string_view> n = {}) {
  // Only direct children are looked at. Text and other non-element nodes are passed over.
  for (const xml::Node& node : parent.children) {
    if (node.kind != xml::NodeKind::element) continue;
    const xml::Element& e = tree.at(node.index);
    if (e.local != local) continue;
    if (n && !attribute_is(&e, "N", *n)) continue;
    return &e;
  }
  return nullptr;
}

// The V text of the first Cell child named `name`.
const std::string* cell_text(const xml::Tree& tree, const xml::Element& parent,
                             std::string_view name) {
  return attribute(child(tree, parent, "Cell", name), "V");
}

std::optional<double> cell_number(const xml::Tree& tree, const xml::Element& parent,
                                  std::string_view name) {
  const std::string* v = cell_text(tree, parent, name);
  // A missing cell, a missing V attribute, or a value parse_finite rejects all give nullopt.
  return v ? parse_finite(*v) : std::nullopt;
}

// Page numbers in the order of the Page elements in pages.xml. The result is empty if either part
// is missing or unreadable, and the caller then falls back to file names.
std::vector<std::uint64_t> pages_from_index(const Members& members) {
  const auto rels = parse_quietly(find_member(members, kPagesRelsName));
  const auto pages = parse_quietly(find_member(members, kPagesName));
  if (!rels || !pages) return {};

  std::map<std::string, std::uint64_t, std::less<>> by_id;
  for (const xml::Element& e : rels->elements) {
    if (e.local != "Relationship") continue;
    const std::string* id = attribute(&e, "Id");
    const std::string* target = attribute(&e, "Target");
    if (!id || !target) continue;
    // Only the file name after the last slash counts, so "page2.xml" and "pages/page2.xml" both
    // give page 2.
    const std::size_t slash = target->rfind('/');
    const std::string_view file =
        slash == std::string::npos ? std::string_view(*target)
                                   : std::string_view(*target).substr(slash + 1);
    // If two relationships share an Id, the later one wins.
    if (const auto n = page_number_of(file)) by_id.insert_or_assign(*id, *n);
  }

  std::vector<std::uint64_t> numbers;
  for (const xml::Element& page : pages->elements) {
    if (page.local != "Page") continue;
    // A Page is linked to its part through the relationship id on the first Rel inside it. Pages
    // without one, or whose id is unknown, are left out.
    const auto rid = support::relationship_attribute(first_inside(*pages, page, "Rel"), "id");
    if (!rid) continue;
    if (const auto it = by_id.find(*rid); it != by_id.end()) numbers.push_back(it->second);
  }
  return numbers;
}

// The set removes duplicates and sorts the numbers ascending. Members under "_rels/" fail
// page_number_of because they do not begin with "page".
std::vector<std::uint64_t> pages_from_names(const std::vector<zip::ZipEntry>& entries) {
  std::set<std::uint64_t> numbers;
  for (const zip::ZipEntry& e : entries) {
    if (!base::starts_with(e.name, kPagesFolder)) continue;
    if (const auto n = page_number_of(std::string_view(e.name).substr(kPagesFolder.size()))) {
      numbers.insert(*n);
    }
  }
  return {numbers.begin(), numbers.end()};
}

struct PaperRow {
  canvas::Paper paper;
  double width;  // inches
  double height;
};

// A4 is given in points and divided by 72, so every row is in inches like the cells it is compared
// with.
constexpr PaperRow kPapers[] = {
    {canvas::Paper::LetterPortrait, 8.5, 11},
    {canvas::Paper::LetterLandscape, 11, 8.5},
    {canvas::Paper::A4Portrait, 595.275590551 / 72, 841.88976378 / 72},
    {canvas::Paper::A4Landscape, 841.88976378 / 72, 595.275590551 / 72},
};

// Every page takes the size of the first page sheet: a drawing has one paper throughout.
std::expected<canvas::Paper, std::string> page_paper(const Members& members) {
  // An absent pages part, or one with no PageSheet, means the default Letter portrait. A part that
  // is present but malformed is an error.
  const auto text = find_member(members, kPagesName);
  if (!text) return canvas::Paper::LetterPortrait;
  auto parsed = parse_part(*text, "pages XML is not UTF-8", "pages XML invalid");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const xml::Tree& pages = **parsed;
  const xml::Element* sheet = first_named(pages, "PageSheet");
  if (!sheet) return canvas::Paper::LetterPortrait;
  // Not restricted to finite values: those match no paper and are named in the message.
  const auto number = [&](std::string_view name, double fallback) {
    const std::string* v = cell_text(pages, *sheet, name);
    const auto parsed = v ? tolvaml::parse_decimal(*v) : std::nullopt;
    return parsed.value_or(fallback);
  };
  const double width = number("PageWidth", 8.5);
  const double height = number("PageHeight", 11);
  for (const PaperRow& row : kPapers) {
    // Each side must be within 0.02 inch. For example, 8.27 by 11.69 matches A4 portrait (8.2677
    // by 11.6929), while 9.25 by 11 matches no row and reaches the error below.
    if (std::fabs(width - row.width) < 0.02 && std::fabs(height - row.height) < 0.02) {
      return row.paper;
    }
  }
  return std::unexpected(fmt::format("unsupported VSDX page size {}\u00D7{} in",
                                     size_text(width), size_text(height)));
}

// A relationship target taken relative to the page's folder; ".." never climbs above the
// package root, so no target can name anything outside the archive.
std::string resolve_page_target(std::string_view target) {
  // Paths start in visio/pages. For example, "../media/image1.png" pops "pages" and gives
  // "visio/media/image1.png", and "." segments are dropped.
  std::vector<std::string_view> segments{"visio", "pages"};
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = target.find('/', start);
    const std::string_view segment =
        target.substr(start, slash == std::string_view::npos ? std::string_view::npos
                                                             : slash - start);
    if (segment == "..") {
      // A ".." with no segment left to remove is ignored, so "../../../x.png" resolves to "x.png".
      if (!segments.empty()) segments.pop_back();
    } else if (segment != ".") {
      segments.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  std::string joined;
  for (std::size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) joined += '/';
    joined += segments[i];
  }
  return joined;
}

// Relationship Id to the bytes of the image member it names.
using ImageTargets = std::map<std::string, std::string_view, std::less<>>;

// Only relationships whose Type contains "/image" are kept. One whose resolved target is not in
// the archive is left out without a warning, and a repeated Id takes the later target.
ImageTargets image_targets(const xml::Tree& rels, const Members& members) {
  ImageTargets targets;
  for (const xml::Element& e : rels.elements) {
    if (e.local != "Relationship") continue;
    const std::string* type = attribute(&e, "Type");
    const std::string* id = attribute(&e, "Id");
    const std::string* target = attribute(&e, "Target");
    if (!type || !id || !target || type->find("/image") == std::string::npos) continue;
    if (const auto data = find_member(members, resolve_page_target(*target))) {
      targets.insert_or_assign(*id, *data);
    }
  }
  return targets;
}

// ---------------------------------------------------------------------------------------
// Shapes

class ShapeReader {
 public:
  // Indexes the shape's User section rows by their N attribute. A later row with the same name
  // replaces an earlier one, and a Value cell without V is stored as an empty string. The reader
  // keeps references, so the tree and the element must outlive it.
  ShapeReader(const xml::Tree& tree, const xml::Element& shape) : tree_(tree), shape_(shape) {
    if (const xml::Element* section = child(tree, shape, "Section", "User")) {
      for (const xml::Node& node : section->children) {
        if (node.kind != xml::NodeKind::element) continue;
        const xml::Element& row = tree.at(node.index);
        if (row.local != "Row") continue;
        const std::string* name = attribute(&row, "N");
        const xml::Element* value = child(tree, row, "Cell", "Value");
        if (!name || !value) continue;
        const std::string* v = attribute(value, "V");
        user_.insert_or_assign(*name, v ? *v : std::string());
      }
    }
  }

  // NameU is preferred over Name. A shape with neither gets an empty name, which then fails the
  // managed-prefix test.
  std::string name() const {
    if (const std::string* n = attribute(&shape_, "NameU")) return *n;
    if (const std::string* n = attribute(&shape_, "Name")) return *n;
    return {};
  }

  // Shapes without an ID all read as "0", so they share one key in the importer's ID map.
  std::string visio_id() const {
    const std::string* id = attribute(&shape_, "ID");
    return id ? *id : std::string("0");
  }

  const std::string* user(std::string_view name) const {
    const auto it = user_.find(name);
    return it == user_.end() ? nullptr : &it->second;
  }
  bool user_is(std::string_view name, std::string_view value) const {
    const std::string* v = user(name);
    return v && *v == value;
  }
  // Only the exact values "1" and "true" count as set.
  bool flag(std::string_view name) const { return user_is(name, "1") || user_is(name, "true"); }

  std::optional<double> number(std::string_view name) const {
    return cell_number(tree_, shape_, name);
  }

  std::optional<std::string> text() const {
    const xml::Element* text = child(tree_, shape_, "Text");
    if (!text) return std::nullopt;
    // A soft line break stands for the space the writer broke the line at.
    const std::string raw = tree_.text_content(*text);
    std::string content;
    content.reserve(raw.size());
    // Walks the text byte by byte. Multi-byte UTF-8 sequences other than the separator are copied
    // through unchanged.
    for (std::string_view rest = raw; !rest.empty();) {
      if (rest.starts_with(kLineSeparator)) {
        content += ' ';
        rest.remove_prefix(kLineSeparator.size());
      } else {
        content += rest.front();
        rest.remove_prefix(1);
      }
    }
    // A line feed is a paragraph break: the markup's line break.
    std::string trimmed = base::trim_lines(content);
    // Text that is empty after trimming counts as no label at all.
    if (trimmed.empty()) return std::nullopt;
    return trimmed;
  }

  const xml::Element* geometry_section() const {
    return child(tree_, shape_, "Section", "Geometry");
  }

  const xml::Element* first_rel() const { return first_inside(tree_, shape_, "Rel"); }

  const xml::Element& element() const { return shape_; }

  const xml::Tree& tree() const { return tree_; }

 private:
  const xml::Tree& tree_;
  const xml::Element& shape_;
  std::map<std::string, std::string, std::less<>> user_;
};

// The shape's frame in page points, the pin taken as its centre.
struct Frame {
  // The pin is the shape's centre. So, for example, PinX 2 and Width 1 give left = 144 − 36 = 108
  // points and w = 72.
  double pin_x, pin_y, width, height;  // inches, as stored
  double left, top, w, h;              // points, not rounded
};

// The result of converting one shape. When shape is empty, warning says why it was skipped;
// otherwise warning is empty and asset is set only for images.
struct Converted {
  std::optional<canvas::Shape> shape;
  std::string warning;
  // The embedded image name and bytes, kept only when the shape is.
  std::optional<std::pair<std::string, std::string>> asset;
};

// Builds one ImportedSlide from a parsed page. run converts the shapes first and applies glue
// afterwards, because glue looks shapes up by their Visio ID and by their position in the element
// list. The tree and the image targets are held by reference and must outlive the importer.
class PageImporter {
 public:
  // The page height is kept so that Visio's upward y axis can be flipped into canvas y, which
  // grows downward.
  PageImporter(const xml::Tree& tree, const ImageTargets& targets, canvas::Paper paper)
      : tree_(tree), targets_(targets), page_height_(canvas::page_size(paper).height) {
    result_.canvas.version = 1;
    result_.canvas.figure.reset();
    result_.canvas.paper = paper;
  }

  // Glue runs only after every shape has been recorded in imported_, and default labels are placed
  // last so that they see the final connect shapes.
  ImportedSlide run(const xml::Element& shapes, const xml::Element* connects) {
    for (const xml::Element* node : tree_.child_elements(shapes)) {
      if (node->local == "Shape") {
        shape(*node);
      } else {
        warn(fmt::format("skipped unsupported page node <{}>", node->local));
      }
    }
    if (connects) glue(*connects);
    canvas::place_default_labels(result_.canvas.elements);
    return std::move(result_);
  }

 private:
  void warn(std::string message) { result_.warnings.push_back(std::move(message)); }

  // An id already taken is replaced by a free variant chosen by the renamer, and the result is
  // reserved so that later duplicates are renamed too.
  std::string unique(std::string id) {
    const auto in_use = [&](const std::string& c) { return taken_.contains(c); };
    if (in_use(id)) id = renamer_.free_variant(id, in_use);
    taken_.insert(id);
    return id;
  }

  // Skipped shapes leave a warning and no entry in imported_, so glue that points at them finds
  // nothing.
  void shape(const xml::Element& node) {
    const ShapeReader r(tree_, node);
    const std::string name = r.name();
    if (name.size() < kManagedPrefix.size() || !base::starts_with(name, kManagedPrefix)) {
      warn(fmt::format("skipped unmanaged shape '{}' (only tolva: ids are projected)", name));
      return;
    }
    std::string_view id = name;
    while (base::starts_with(id, kManagedPrefix)) id.remove_prefix(kManagedPrefix.size());
    // Every repeated leading prefix is stripped, so a name made only of prefixes leaves an empty
    // id.
    if (id.empty()) {
      warn(fmt::format("skipped shape '{}': empty tolva id", name));
      return;
    }

    Converted converted = convert(r, name);
    if (!converted.shape) {
      warn(std::move(converted.warning));
      return;
    }
    // The finiteness check happens after conversion, because scaling by 72 can overflow cells that
    // were finite.
    if (!is_finite_shape(*converted.shape)) {
      warn(fmt::format("skipped shape '{}': geometry is not finite", name));
      return;
    }
    // The image bytes are stored only once the shape is accepted, so no asset exists without an
    // element that uses it.
    if (converted.asset) result_.assets.insert_or_assign(converted.asset->first,
                                                         std::move(converted.asset->second));
    const std::string* kind = r.user("tolvaKind");
    // Shapes without a kind convert to boxes, yet they can still become connects if glue joins
    // both of their ends.
    const bool path = !kind || *kind == "connect" || *kind == "connector";
    // The recorded index is the position the element is about to take with the push_back below. A
    // repeated Visio ID replaces the earlier record.
    imported_.insert_or_assign(r.visio_id(), Imported{result_.canvas.elements.size(), &node, path});
    result_.canvas.elements.push_back(
        canvas::Element{unique(std::string(id)), std::move(*converted.shape)});
  }

  // An imported shape by its Visio ID: its element, its XML, and whether glue at both ends
  // makes it a connect (connects, explicit connectors and shapes without a tolva kind).
  struct Imported {
    std::size_t element;
    const xml::Element* node;
    bool path;
  };

  // to_cell is empty when the Connect record has no ToCell, which glue_side reads as glue to the
  // whole shape.
  struct GluedEnd {
    std::string to_sheet;
    std::string to_cell;
  };

  // Connect records say which shapes a connector joins: a managed path glued at both ends
  // to boxes or ellipses is a connect between them, however it was drawn. An endpoint as
  // written survives when it still names the shape glued to, so drawings read back as
  // they were written.
  void glue(const xml::Element& connects) {
    // The begin and end glue of each connector, keyed by its FromSheet.
    std::map<std::string, std::pair<std::optional<GluedEnd>, std::optional<GluedEnd>>,
             std::less<>>
        ends;
    for (const xml::Element* c : tree_.child_elements(connects)) {
      if (c->local != "Connect") continue;
      const std::string* from = attribute(c, "FromSheet");
      const std::string* to = attribute(c, "ToSheet");
      if (!from || !to) continue;
      const std::string* cell = attribute(c, "FromCell");
      const std::string* part = attribute(c, "FromPart");
      const std::string* to_cell = attribute(c, "ToCell");
      GluedEnd end{*to, to_cell ? *to_cell : std::string()};
      // Without FromCell, FromPart 9 is read as the begin end and 12 as the end. Any other cell or
      // part is ignored, and a later record for the same end replaces an earlier one.
      if ((cell && *cell == "BeginX") || (!cell && part && *part == "9")) {
        ends[*from].first = std::move(end);
      } else if ((cell && *cell == "EndX") || (!cell && part && *part == "12")) {
        ends[*from].second = std::move(end);
      }
    }
    for (const auto& [sheet, pair] : ends) {
      if (!pair.first || !pair.second) continue;
      const auto self = imported_.find(sheet);
      // Only a shape that was imported and counts as a path can become a connect. Boxes glued at
      // both ends stay boxes.
      if (self == imported_.end() || !self->second.path) continue;
      const auto from = endpoint(*pair.first);
      const auto to = endpoint(*pair.second);
      if (!from || !to) continue;
      canvas::Element& element = result_.canvas.elements[self->second.element];
      const ShapeReader r(tree_, *self->second.node);
      canvas::ConnectShape c;
      // A shape that was already a connect keeps its route and arrows; only its endpoints are
      // rewritten.
      if (const auto* existing = std::get_if<canvas::ConnectShape>(&element.shape)) c = *existing;
      c.from = endpoint_text(r.user("tolvaFrom"), *from);
      c.to = endpoint_text(r.user("tolvaTo"), *to);
      // Kindless shapes take their route and arrows from Visio cells. ShapeRouteStyle 2 means
      // straight, any other value or none means elbow, and an arrow cell above 0 turns that arrow
      // on.
      if (!r.user("tolvaKind")) {
        c.route = r.number("ShapeRouteStyle") == 2.0 ? canvas::Route::Straight
                                                     : canvas::Route::Elbow;
        c.arrow_start = r.number("BeginArrow").value_or(0) > 0;
        c.arrow_end = r.number("EndArrow").value_or(0) > 0;
      } else if (const auto* connector = std::get_if<canvas::ConnectorShape>(&element.shape)) {
        c.arrow_start = connector->arrow_start;
        c.arrow_end = connector->arrow_end;
      }
      element.shape = std::move(c);
    }
  }

  // The box or ellipse an end is glued to, with the side its glue point lies on.
  std::optional<canvas::Endpoint> endpoint(const GluedEnd& end) const {
    // Ends glued to an unimported shape, or to anything but a box or ellipse, give nullopt, and
    // the whole connector then stays as converted.
    const auto target = imported_.find(end.to_sheet);
    if (target == imported_.end()) return std::nullopt;
    const canvas::Element& element = result_.canvas.elements[target->second.element];
    if (!std::holds_alternative<canvas::BoxShape>(element.shape) &&
        !std::holds_alternative<canvas::EllipseShape>(element.shape)) {
      return std::nullopt;
    }
    return canvas::Endpoint{element.id, glue_side(*target->second.node, end.to_cell)};
  }

  // The side of a glue point "Connections.X{n}": row n of the connection section, placed
  // on one of the shape's edges. Glue to the whole shape, or to a point inside it, has none.
  std::optional<canvas::Side> glue_side(const xml::Element& shape,
                                        std::string_view to_cell) const {
    // For example, "Connections.X3" names the row with IX "2", since the name counts from 1 and IX
    // from 0. That is why n == 0 is rejected.
    constexpr std::string_view prefix = "Connections.X";
    if (!base::starts_with(to_cell, prefix)) return std::nullopt;
    const std::string_view digits = to_cell.substr(prefix.size());
    if (!all_digits(digits)) return std::nullopt;
    std::uint64_t n = 0;
    const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (ec != std::errc{} || n == 0) return std::nullopt;
    const auto& rows = connection_rows(shape);
    const auto found = rows.find(std::to_string(n - 1));
    if (found == rows.end()) return std::nullopt;
    const xml::Element* row = found->second;
    const auto x = cell_number(tree_, *row, "X");
    const auto y = cell_number(tree_, *row, "Y");
    const auto width = cell_number(tree_, shape, "Width");
    const auto height = cell_number(tree_, shape, "Height");
    if (!x || !y || !width || !height) return std::nullopt;
    // The point is in shape-local inches with y growing upward, so y equal to Height is the top.
    // Sides are tested in the order left, right, top, bottom, so a corner point takes left or
    // right.
    if (std::fabs(*x) <= kSideTolerance) return canvas::Side::Left;
    if (std::fabs(*x - *width) <= kSideTolerance) return canvas::Side::Right;
    if (std::fabs(*y - *height) <= kSideTolerance) return canvas::Side::Top;
    if (std::fabs(*y) <= kSideTolerance) return canvas::Side::Bottom;
    return std::nullopt;
  }

  // The rows of a shape's connection section by IX (the first of an IX wins), indexed once
  // however many ends are glued to the shape.
  const std::map<std::string, const xml::Element*, std::less<>>& connection_rows(
      const xml::Element& shape) const {
    // try_emplace adds an empty entry on first use, so a shape without a Connection section is
    // also looked up only once. The cache is keyed by element address and is valid while tree_
    // lives.
    auto [it, added] = connection_rows_.try_emplace(&shape);
    if (added) {
      if (const xml::Element* section = child(tree_, shape, "Section", "Connection")) {
        for (const xml::Element* row : tree_.child_elements(*section)) {
          const std::string* ix = attribute(row, "IX");
          if (row->local == "Row" && ix) it->second.try_emplace(*ix, row);
        }
      }
    }
    return it->second;
  }

  // The written endpoint text is kept only if it parses and names the same element as the glue.
  // Otherwise the text is rebuilt from the glued endpoint, including its side.
  static std::string endpoint_text(const std::string* written, const canvas::Endpoint& glued) {
    if (written) {
      const auto parsed = canvas::parse_endpoint(*written);
      if (parsed && parsed->id == glued.id) return *written;
    }
    return canvas::format_endpoint(glued);
  }

  // Missing cells default to pin 0 and size 1 inch. For example, PinY 2 and Height 1 give top =
  // page height − 144 − 36 points.
  Frame frame(const ShapeReader& r) const {
    Frame f;
    f.pin_x = r.number("PinX").value_or(0);
    f.pin_y = r.number("PinY").value_or(0);
    f.width = r.number("Width").value_or(1);
    f.height = r.number("Height").value_or(1);
    f.w = kPointsPerInch * f.width;
    f.h = kPointsPerInch * f.height;
    f.left = kPointsPerInch * f.pin_x - f.w / 2;
    f.top = (page_height_ - kPointsPerInch * f.pin_y) - f.h / 2;
    return f;
  }

  // A missing kind and any unrecognised kind both convert to a box.
  Converted convert(const ShapeReader& r, const std::string& name) const {
    const Frame f = frame(r);
    const std::string* kind = r.user("tolvaKind");
    const std::string_view k = kind ? std::string_view(*kind) : std::string_view("box");
    if (k == "ellipse") {
      canvas::EllipseShape e;
      e.x = base::round2(f.left);
      e.y = base::round2(f.top);
      e.w = base::round2(f.w);
      e.h = base::round2(f.h);
      e.label = r.text();
      return {std::move(e), {}, {}};
    }
    // Text shapes never fail conversion. A missing label becomes a placeholder text built from the
    // Visio ID.
    if (k == "text") return {text(r, f), {}, {}};
    if (k == "image") return image(r, name, f);
    if (k == "connect") {
      canvas::ConnectShape c;
      if (const std::string* from = r.user("tolvaFrom")) c.from = *from;
      if (const std::string* to = r.user("tolvaTo")) c.to = *to;
      c.route = r.user_is("tolvaRoute", "straight") ? canvas::Route::Straight
                                                     : canvas::Route::Elbow;
      c.arrow_start = r.flag("tolvaArrowStart");
      c.arrow_end = r.flag("tolvaArrowEnd");
      return {std::move(c), {}, {}};
    }
    if (k == "connector") {
      canvas::ConnectorShape c;
      c.points = points(r, f);
      c.arrow_start = r.flag("tolvaArrowStart");
      c.arrow_end = r.flag("tolvaArrowEnd");
      c.dashed = r.flag("tolvaDashed");
      c.open_arrows = r.flag("tolvaOpenArrows");
      return {std::move(c), {}, {}};
    }
    return {box(r, f), {}, {}};
  }

  static canvas::BoxShape box(const ShapeReader& r, const Frame& f) {
    canvas::BoxShape b;
    b.x = base::round2(f.left);
    b.y = base::round2(f.top);
    b.w = base::round2(f.w);
    b.h = base::round2(f.h);
    b.label = r.text();
    b.label_align = r.user_is("tolvaLabelAlign", "middle") ? canvas::Align::Middle
                                                           : canvas::Align::Start;
    if (r.user_is("tolvaLabelValign", "bottom")) {
      b.label_valign = canvas::VAlign::Bottom;
    } else if (r.user_is("tolvaLabelValign", "top")) {
      b.label_valign = canvas::VAlign::Top;
    } else {
      b.label_valign = canvas::VAlign::Middle;
    }
    b.label_align_explicit = r.flag("tolvaLabelAlignExplicit");
    b.label_valign_explicit = r.flag("tolvaLabelValignExplicit");
    const auto pattern = r.number("LinePattern");
    // A LinePattern of 2 or more counts as dashed, even without the tolva flag.
    b.dashed = r.flag("tolvaDashed") || (pattern && *pattern >= 2);
    b.bold = r.flag("tolvaBold");
    return b;
  }

  static canvas::TextShape text(const ShapeReader& r, const Frame& f) {
    canvas::TextShape t;
    double size = 12;
    // The font size defaults to 12 and is kept at 12 when the user value is unparsable,
    // non-finite, or not positive.
    if (const std::string* v = r.user("tolvaFontSize")) {
      if (const auto parsed = parse_finite(*v); parsed && *parsed > 0) size = *parsed;
    }
    t.bold = r.flag("tolvaBold");
    t.underline = r.flag("tolvaUnderline");
    t.anchor = r.user_is("tolvaAnchor", "middle") ? canvas::Align::Middle : canvas::Align::Start;
    // A middle anchor puts x at the frame centre; otherwise x sits 2 points inside the left edge.
    t.x = base::round2(t.anchor == canvas::Align::Middle ? f.left + f.w / 2 : f.left + 2);
    // y is the text baseline: the frame top plus the ascent for this weight and size.
    t.y = base::round2(f.top + canvas::ascent(t.bold, size));
    t.text = r.text().value_or(fmt::format("text-{}", r.visio_id()));
    t.font_size_pt = size;
    return t;
  }

  Converted image(const ShapeReader& r, const std::string& name, const Frame& f) const {
    // The image bytes are reached through the shape's first Rel id. Each failure step returns a
    // warning and no shape.
    const auto rid = support::relationship_attribute(r.first_rel(), "id");
    if (!rid) {
      return {std::nullopt,
              fmt::format("skipped image '{}': missing ForeignData relationship", name), {}};
    }
    const auto target = targets_.find(*rid);
    if (target == targets_.end()) {
      return {std::nullopt,
              fmt::format("skipped image '{}': relationship '{}' has no image target", name,
                          *rid),
              {}};
    }
    // The media kind comes from the bytes themselves, not from the target's file name.
    const auto kind = canvas::sniff_image_kind(target->second);
    if (!kind) {
      return {std::nullopt,
              fmt::format("skipped image '{}': media is not PNG, JPEG, GIF, or SVG", name), {}};
    }
    canvas::ImageAsset asset{std::string(target->second), *kind};
    // The path the image shape refers to is the same name its asset is stored under in the result.
    std::string path = canvas::embedded_image_name(asset);
    canvas::ImageShape image;
    image.x = base::round2(f.left);
    image.y = base::round2(f.top);
    image.w = base::round2(f.w);
    image.h = base::round2(f.h);
    image.path = path;
    return {std::move(image), {}, std::make_pair(std::move(path), std::move(asset.bytes))};
  }

  // The geometry rows in page points; the horizontal line through the frame's middle when
  // a row cannot be read or fewer than two points result.
  std::vector<canvas::Point> points(const ShapeReader& r, const Frame& f) const {
    // Coordinates are local inches measured from the frame's bottom-left corner (pin minus half
    // the size). For example, PinX 2, Width 1 and X 0 give 72 × (0 + 2 − 0.5) = 108 points.
    std::vector<canvas::Point> points;
    bool usable = true;
    if (const xml::Element* section = r.geometry_section()) {
      for (const xml::Node& node : section->children) {
        if (node.kind != xml::NodeKind::element) continue;
        const xml::Element& row = r.tree().at(node.index);
        if (row.local != "Row") continue;
        const std::string* type = attribute(&row, "T");
        if (!type) continue;
        const bool relative = *type == "RelMoveTo" || *type == "RelLineTo";
        // Rows of any other type are passed over without making the result unusable.
        if (!relative && *type != "MoveTo" && *type != "LineTo") continue;
        auto x = cell_number(r.tree(), row, "X");
        auto y = cell_number(r.tree(), row, "Y");
        // A single row without a readable X or Y discards every point read so far.
        if (!x || !y) {
          usable = false;
          break;
        }
        // Relative rows hold fractions of the frame, so X 0.5 on a 2-inch-wide shape is 1 inch.
        if (relative) {
          *x *= f.width;
          *y *= f.height;
        }
        points.push_back(
            {base::round2(kPointsPerInch * (*x + f.pin_x - f.width / 2)),
             base::round2(page_height_ - kPointsPerInch * (*y + f.pin_y - f.height / 2))});
      }
    }
    // The fallback runs left to right through the vertical middle of the frame.
    if (usable && points.size() >= 2) return points;
    const double middle = base::round2(f.top + f.h / 2);
    return {{base::round2(f.left), middle}, {base::round2(f.left + f.w), middle}};
  }

  const xml::Tree& tree_;
  const ImageTargets& targets_;
  double page_height_;
  ImportedSlide result_;
  // Element ids already handed out on this page, used by unique to keep ids distinct.
  std::set<std::string, std::less<>> taken_;
  Renamer renamer_;
  // Visio ID to imported shape, filled by shape() and read by glue() and endpoint().
  std::map<std::string, Imported, std::less<>> imported_;
  // Mutable so that the const lookups in glue_side can fill the cache.
  mutable std::map<const xml::Element*, std::map<std::string, const xml::Element*, std::less<>>>
      connection_rows_;
};

}  // namespace

// A package that is not a readable ZIP gives an error; an archive without pages gives an empty
// list.
std::expected<std::vector<std::uint64_t>, std::string> list_vsdx_pages(std::string_view package) {
  const auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(fmt::format("VSDX import: {}", entries.error()));
  return list_vsdx_pages(*entries);
}

std::vector<std::uint64_t> list_vsdx_pages(const std::vector<zip::ZipEntry>& entries) {
  // File names are used only when the index yields no page at all, not to add pages the index
  // leaves out.
  std::vector<std::uint64_t> numbers = pages_from_index(support::index_members(entries));
  if (numbers.empty()) numbers = pages_from_names(entries);
  return numbers;
}

std::expected<ImportedSlide, std::string> import_vsdx_page(std::string_view package,
                                                           std::uint64_t page_number) {
  const auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(fmt::format("VSDX import: {}", entries.error()));
  return import_vsdx_page(*entries, page_number);
}

std::expected<ImportedSlide, std::string> import_vsdx_page(
    const std::vector<zip::ZipEntry>& entries, std::uint64_t page_number) {
  // Wraps the entries in a SheetArchive, which then supplies the member lookup and the paper size.
  return import_vsdx_page(support::SheetArchive(entries), page_number);
}

std::expected<ImportedSlide, std::string> import_vsdx_page(const support::SheetArchive& archive,
                                                           std::uint64_t page_number) {
  const Members& members = archive.members();

  const std::string page_name = fmt::format("visio/pages/page{}.xml", page_number);
  const auto page_text = find_member(members, page_name);
  // A missing page part is an error rather than an empty slide.
  if (!page_text) return std::unexpected(fmt::format("VSDX import: {}", missing_member(page_name)));
  auto parsed = parse_part(*page_text, "page XML is not UTF-8", "page XML invalid");
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  const xml::Tree& page = **parsed;

  // The first Shapes element anywhere in the page supplies the shapes, and only its direct
  // children are converted.
  const xml::Element* shapes = first_named(page, "Shapes");
  if (!shapes) return std::unexpected(std::string("VSDX import: page has no Shapes"));

  // A page without a relationships part simply has no pictures to resolve.
  ImageTargets targets;
  // A relationships part that is present but unreadable fails the whole import.
  const std::string rels_name = fmt::format("visio/pages/_rels/page{}.xml.rels", page_number);
  if (const auto rels_text = find_member(members, rels_name)) {
    auto rels = parse_part(*rels_text, "page relationships are not UTF-8", "page rels invalid");
    if (!rels) return std::unexpected(std::move(rels.error()));
    targets = image_targets(**rels, members);
  }

  // The archive is asked for the paper with page_paper as the way to compute it, and a page size
  // it cannot read fails the import.
  const auto& paper = archive.paper(page_paper);
  if (!paper) return std::unexpected(paper.error());

  // The Connects element is optional; a page without it gets no glue pass.
  return PageImporter(page, targets, *paper).run(*shapes, first_named(page, "Connects"));
}

}  // namespace tolva::office
