/*
 * Rewrites an existing PPTX package so that its managed shapes, slides and media match a new list
 * of canvases, while foreign content stays as it was. plan_slide reads each listed slide and its
 * relationships and sorts shapes and relationship Ids into managed and foreign. PackageEditor::run
 * then marks each slide for rewrite, strip or delete and drops media of its own naming that
 * nothing still uses. It writes the shapes, adds slides for extra canvases, and patches the
 * presentation part, its relationships and the content types. Existing parts are changed by
 * splicing text over their original bytes, so untouched markup keeps its exact source form.
 */
#include "office/slide_replace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <utility>

#include "base/number.hpp"
#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "office/import_support.hpp"
#include "office/pptx_package.hpp"
#include "office/pptx_shapes.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using Result = std::expected<std::string, std::string>;
using StringSet = std::set<std::string, std::less<>>;

// plan_slide only takes an spTree in this namespace as the shape tree; add_slide and warn_off_page
// match spTree by local name alone.
constexpr std::string_view kPresentationMl =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
// Attributes in this namespace, whatever prefix they carry, are the relationship references that
// plan_slide sorts into managed and foreign.
constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
// A short type such as "image", "slide" or "slideLayout" is appended to this to form a full
// relationship Type.
constexpr std::string_view kRelationshipTypes =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
constexpr std::string_view kRelationshipsClose = "</Relationships>";
// This target is relative to ppt/slides/. It is used when a slide has no relationships part, or
// when no planned slide names a layout.
constexpr std::string_view kDefaultLayoutTarget = "../slideLayouts/slideLayout1.xml";
constexpr std::string_view kContentTypesMember = "[Content_Types].xml";
constexpr std::string_view kPresentationMember = "ppt/presentation.xml";
constexpr std::string_view kPresentationRelsMember = "ppt/_rels/presentation.xml.rels";
constexpr std::string_view kSlideContentType =
    "application/vnd.openxmlformats-officedocument.presentationml.slide+xml";
// Points to EMU; 72 pt is one inch, 914400 EMU.
constexpr double kEmuPerPoint = 12700;

// Lets an error path return its message as the unexpected arm of any std::expected result.
std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

std::string format_parse_error(const xml::ParseError& e) {
  return fmt::format("{} at line {}, column {}", e.message, e.line, e.column);
}

// Yields a pointer to the value of the attribute with that local name, or null when there is none.
const std::string* attribute(const xml::Element& e, std::string_view local) {
  const xml::Attribute* a = xml::Tree::attribute(e, local);
  return a ? &a->value : nullptr;
}

// Matches the id attribute only in the relationships namespace, so an r:id is found whatever
// prefix the document binds to that namespace.
const xml::Attribute* relationship_id(const xml::Element& e) {
  for (const xml::Attribute& a : e.attributes) {
    if (a.local == "id" && a.uri == kRelationshipsNs) return &a;
  }
  return nullptr;
}

// The first element of that local name in the subtree of e, e included.
const xml::Element* first_in(const xml::Tree& tree, const xml::Element& e,
                             std::string_view local) {
  // The loop walks e and its descendants as one index range, which stops at subtree_end.
  const std::uint32_t end = tree.subtree_end(e);
  for (std::uint32_t i = tree.index_of(e); i < end; ++i) {
    if (tree.at(i).local == local) return &tree.at(i);
  }
  return nullptr;
}

// The name of the first cNvPr in the child's subtree, or empty when there is none. Warnings use it
// to point to a shape.
std::string shape_name(const xml::Tree& tree, const xml::Element& child) {
  const xml::Element* nv = first_in(tree, child, "cNvPr");
  const std::string* name = nv ? attribute(*nv, "name") : nullptr;
  return name ? *name : std::string();
}

// Managed exactly when reading gives the shape a managed id: whatever inspection leaves
// out of the markup must survive a replace.
bool is_managed(const xml::Tree& tree, const xml::Element& child) {
  // Only sp, pic and cxnSp children can be managed. Any other child, a group included, counts as
  // foreign even when its name looks managed.
  if (child.local != "sp" && child.local != "pic" && child.local != "cxnSp") return false;
  const xml::Element* nv = first_in(tree, child, "cNvPr");
  if (!nv) return false;
  const std::string* name = attribute(*nv, "name");
  return name && support::managed_id(*name).has_value();
}

// An optional "+" and decimal digits that fit 32 bits unsigned.
std::optional<std::uint32_t> parse_shape_id(std::string_view s) {
  // For example "+12" gives 12. "", "+", "12a" and "4294967296" give nothing, the last because
  // from_chars reports it out of range.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// Unlike parse_shape_id, this takes no "+" sign. It rejects empty text, trailing bytes and values
// past 64 bits.
std::optional<std::uint64_t> parse_u64(std::string_view s) {
  if (s.empty()) return std::nullopt;
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_managed_relationship_id(const std::string* id) {
  // This matches the Ids relate in write_slide produces, "_2"-style suffixed ones included, so a
  // slide's own media links are removed even when no managed shape still refers to them.
  return id && (base::starts_with(*id, "rIdTolvaImg") || base::starts_with(*id, "rIdTolvaSvg"));
}

std::string slide_member(std::uint64_t n) { return fmt::format("ppt/slides/slide{}.xml", n); }
std::string slide_rels_member(std::uint64_t n) {
  return fmt::format("ppt/slides/_rels/slide{}.xml.rels", n);
}

// N of "slide{N}.xml", the last segment of a relationship target.
std::optional<std::uint64_t> slide_file_number(std::string_view target) {
  // "../slides/slide12.xml" is cut to "slide12.xml" and gives 12. "slideLayout1.xml" and
  // "slide.xml" give nothing, because the middle is then "Layout1" or empty.
  const std::size_t slash = target.rfind('/');
  if (slash != std::string_view::npos) target.remove_prefix(slash + 1);
  if (!target.starts_with("slide") || !target.ends_with(".xml")) return std::nullopt;
  // This drops the five bytes of "slide" and the four of ".xml"; the two checks above make the
  // text at least nine bytes long.
  target = target.substr(5, target.size() - 9);
  if (!target.empty() && target.front() == '+') target.remove_prefix(1);
  return parse_u64(target);
}

// The member a relationship target names, relative to the folder of the part that owns
// the relationships member ("X/_rels/Y.rels" belongs to "X/Y").
std::string resolve_target(std::string_view rels_member, std::string_view target) {
  // Backslashes become slashes first, so a Windows-style target resolves like a normal one.
  std::string t(target);
  std::replace(t.begin(), t.end(), '\\', '/');
  std::vector<std::string> segments;
  // A relative target starts from the owner's folder. For "ppt/slides/_rels/slide1.xml.rels" that
  // is [ppt, slides]. A target that begins with "/" starts from the package root.
  if (!t.starts_with('/')) {
    const std::size_t rels = rels_member.rfind("_rels/");
    const std::string_view folder =
        rels == std::string_view::npos ? std::string_view() : rels_member.substr(0, rels);
    std::size_t pos = 0;
    while (pos < folder.size()) {
      const std::size_t slash = std::min(folder.find('/', pos), folder.size());
      if (slash > pos) segments.emplace_back(folder.substr(pos, slash - pos));
      pos = slash + 1;
    }
  }
  std::size_t pos = 0;
  // The condition uses <= so that the last segment, which has no slash after it, is also taken.
  // Empty and "." segments are skipped; ".." pops one segment and is ignored at the root.
  while (pos <= t.size()) {
    const std::size_t slash = std::min(t.find('/', pos), t.size());
    const std::string segment = t.substr(pos, slash - pos);
    pos = slash + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  // For example, "../media/image1.png" from slide1's rels gives "ppt/media/image1.png", and
  // "/ppt/media/x.png" gives "ppt/media/x.png".
  std::string out;
  for (const std::string& s : segments) {
    if (!out.empty()) out += '/';
    out += s;
  }
  return out;
}

// External targets are URLs rather than package members, so they never resolve to a member to keep
// or release.
bool is_external(const xml::Element& rel) {
  const std::string* mode = attribute(rel, "TargetMode");
  return mode && *mode == "External";
}

// The Id and target are XML-escaped. The type is appended as it is, so callers pass only fixed
// type names.
void append_relationship(std::string& out, std::string_view id, std::string_view type,
                         std::string_view target) {
  out += "<Relationship Id=\"";
  base::append_xml_escaped(out, id);
  out += "\" Type=\"";
  out += kRelationshipTypes;
  out += type;
  out += "\" Target=\"";
  base::append_xml_escaped(out, target);
  out += "\"/>";
}

// Text edits of one part: spans replaced, in any order, applied at once.
class Splicer {
 public:
  // begin and end are byte offsets into the part that apply will later receive. An empty text cuts
  // the span.
  void replace(std::size_t begin, std::size_t end, std::string text) {
    edits_.push_back({begin, end, std::move(text)});
  }
  // An insert is a replace of an empty span.
  void insert(std::size_t at, std::string text) { replace(at, at, std::move(text)); }
  // Edits are sorted by start offset; stable_sort keeps edits at the same offset in the order they
  // were added. For "abcdef", replace(1,3,"") and insert(5,"X") give "a", then "de" and "X", then
  // "f", which is "adeXf".
  std::string apply(std::string_view part) && {
    std::stable_sort(edits_.begin(), edits_.end(),
                     [](const Edit& a, const Edit& b) { return a.begin < b.begin; });
    std::string out;
    std::size_t pos = 0;
    for (const Edit& e : edits_) {
      out.append(part.substr(pos, e.begin - pos));
      out += e.text;
      pos = std::max(pos, e.end);
    }
    out.append(part.substr(pos));
    return out;
  }

 private:
  struct Edit {
    std::size_t begin, end;
    std::string text;
  };
  // Edits are kept unsorted until apply, so callers may add them in any order.
  std::vector<Edit> edits_;
};

// Offset of the root element's end tag, where children are appended; none for a
// self-closing root.
std::optional<std::size_t> root_close(std::string_view part, const xml::Tree& tree) {
  const xml::Element& root = tree.root();
  const std::string_view element = part.substr(root.begin, root.end - root.begin);
  if (element.ends_with("/>")) return std::nullopt;
  // The last "</" in the root's own text is its end tag, since every child's end tag comes before
  // it.
  const std::size_t close = element.rfind("</");
  if (close == std::string_view::npos) return std::nullopt;
  return root.begin + close;
}

// Adds a default for each new extension the content types do not mention yet; existing
// entries are never touched.
std::string content_type_defaults(std::string_view text, const std::set<std::string>& extensions) {
  std::string added;
  for (const std::string& ext : extensions) {  // std::set: byte order
    // This is a plain text search for Extension="ext" anywhere in the part; when it matches, no
    // Default is added for that extension.
    if (text.find(fmt::format("Extension=\"{}\"", ext)) != std::string::npos) continue;
    added += "<Default Extension=\"";
    base::append_xml_escaped(added, ext);
    added += "\" ContentType=\"";
    base::append_xml_escaped(added, content_type_for_extension(ext));
    added += "\"/>";
  }
  return added;
}

// ---------------------------------------------------------------------------------------
// One existing managed slide

enum class Action : std::uint8_t { Edit, Strip, Delete };

// The result of reading one existing slide. Edit rewrites it with a new canvas, Strip rewrites it
// with an empty canvas so that only foreign content remains, and Delete leaves out its slide and
// rels parts.
struct SlidePlan {
  // The N of ppt/slides/slide{N}.xml.
  std::uint64_t key = 0;
  Action action = Action::Edit;
  std::string text;  // the slide part
  std::shared_ptr<const xml::Tree> tree;
  // This is an index into tree->elements, not a byte offset.
  std::uint32_t sp_tree = 0;
  // Byte spans of the managed direct children of the shape tree, in document order.
  std::vector<std::pair<std::size_t, std::size_t>> managed;  // spans to cut
  // The highest cNvPr id found in foreign content, at least 1. New shape ids start above it.
  std::uint32_t max_id = 1;
  bool foreign_shapes = false;
  std::optional<std::string> rels;  // the relationships part, when there is one
  std::shared_ptr<const xml::Tree> rels_tree;
  StringSet removed_ids;  // managed media relationships nothing foreign refers to
  // Relationship Ids that stay. write_slide adds each new Id it hands out, so later new Ids avoid
  // it too.
  StringSet kept_ids;
  bool foreign_relationships = false;
  // The first slideLayout target, as written in the part, relative to ppt/slides/.
  std::string layout_target;
  std::vector<std::string> released;  // members the removed relationships pointed at
};

// Reads slide {key} and its rels from entries and sorts its content. It fails when the slide part
// is missing, not UTF-8, invalid XML or has no namespaced spTree, or when the rels exist but are
// unreadable. It changes nothing.
std::expected<SlidePlan, std::string> plan_slide(const std::vector<zip::ZipEntry>& entries,
                                                 std::string_view package, std::uint64_t key) {
  SlidePlan plan;
  plan.key = key;
  const std::string member = slide_member(key);
  const zip::ZipEntry* slide = nullptr;
  const zip::ZipEntry* rels = nullptr;
  const std::string rels_name = slide_rels_member(key);
  for (const zip::ZipEntry& e : entries) {
    // Only the first entry of each name is used.
    if (!slide && e.name == member) slide = &e;
    if (!rels && e.name == rels_name) rels = &e;
  }
  if (!slide) {
    // The slide is read again only to word the error: the message carries the reader's own error
    // when that read fails, or just the member name otherwise.
    auto missing = zip::read_zip_entry(package, member);
    return fail("PPTX replace: " + (missing ? member : missing.error()));
  }
  plan.text = slide->data;
  if (!base::is_valid_utf8(plan.text)) return fail("PPTX replace: slide XML is not UTF-8");
  auto tree = xml::parse_shared(plan.text);
  if (!tree) return fail("PPTX replace: slide XML invalid: " + format_parse_error(tree.error()));
  plan.tree = std::move(*tree);
  const xml::Tree& t = *plan.tree;

  const xml::Element* sp_tree = nullptr;
  for (const xml::Element& e : t.elements) {
    if (e.local == "spTree" && e.uri == kPresentationMl) {
      sp_tree = &e;
      break;
    }
  }
  if (!sp_tree) return fail("PPTX replace: slide has no shape tree");
  plan.sp_tree = t.index_of(*sp_tree);

  // Element index ranges of the managed shapes: whatever lies outside them is foreign.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> managed_ranges;
  // Each direct child of the shape tree is either a managed shape, whose span is cut later, or
  // foreign content, which stays.
  for (const xml::Element* child : t.child_elements(*sp_tree)) {
    if (is_managed(t, *child)) {
      plan.managed.emplace_back(child->begin, child->end);
      managed_ranges.emplace_back(t.index_of(*child), t.subtree_end(*child));
      continue;
    }
    // nvGrpSpPr and grpSpPr are the shape tree's own properties, not shapes. Any other unmanaged
    // child, however small, makes the slide foreign.
    if (child->local != "nvGrpSpPr" && child->local != "grpSpPr") plan.foreign_shapes = true;
    const std::uint32_t end = t.subtree_end(*child);
    for (std::uint32_t i = t.index_of(*child); i < end; ++i) {
      const xml::Element& e = t.at(i);
      if (e.local != "cNvPr") continue;
      const std::string* id = attribute(e, "id");
      if (!id) continue;
      // Only ids inside foreign content count, because the managed shapes and their ids are about
      // to be replaced. An id that does not parse is ignored.
      if (auto v = parse_shape_id(*id)) plan.max_id = std::max(plan.max_id, *v);
    }
  }
  // Relationships that foreign content of the slide refers to (a picture another writer
  // pointed at a medium it shares with a managed one, say) are the foreign content's; those
  // only managed shapes refer to go with them, whoever made them.
  StringSet foreign_refs;
  StringSet managed_refs;
  std::size_t range = 0;
  // The managed ranges come in increasing order and do not overlap, so one cursor that moves past
  // each finished range tells, for each element in document order, whether it lies inside a
  // managed shape.
  for (std::uint32_t i = 0; i < t.elements.size(); ++i) {
    while (range < managed_ranges.size() && i >= managed_ranges[range].second) ++range;
    const bool in_managed = range < managed_ranges.size() && i >= managed_ranges[range].first;
    for (const xml::Attribute& a : t.at(i).attributes) {
      if (a.uri == kRelationshipsNs) (in_managed ? managed_refs : foreign_refs).insert(a.value);
    }
  }

  if (rels) {
    if (!base::is_valid_utf8(rels->data)) return fail("PPTX replace: slide rels are not UTF-8");
    auto rels_tree = xml::parse_shared(rels->data);
    if (!rels_tree) {
      return fail("PPTX replace: slide rels invalid: " + format_parse_error(rels_tree.error()));
    }
    const xml::Tree& rels_doc = **rels_tree;
    for (const xml::Element* rel : rels_doc.child_elements(rels_doc.root())) {
      if (rel->local != "Relationship") continue;
      const std::string* id = attribute(*rel, "Id");
      const std::string* type = attribute(*rel, "Type");
      const std::string* target = attribute(*rel, "Target");
      // A slideLayout relationship is never marked foreign, so a slide that only links its layout
      // still counts as all managed.
      const bool layout = type && base::ends_with(*type, "/slideLayout");
      if (layout && target && plan.layout_target.empty()) plan.layout_target = *target;
      // An Id goes when it has our media prefix or only managed shapes refer to it, but never when
      // foreign content refers to it. An Id both sides use stays with the foreign side.
      if (id && (is_managed_relationship_id(id) || managed_refs.contains(*id)) &&
          !foreign_refs.contains(*id)) {
        plan.removed_ids.insert(*id);
        // The medium behind a removed relationship is only a candidate for removal; run drops it
        // when nothing that stays still points at it.
        if (target && !is_external(*rel)) {
          plan.released.push_back(resolve_target(rels_name, *target));
        }
        continue;
      }
      if (id) plan.kept_ids.insert(*id);
      // Any kept relationship other than a layout, including one that nothing in the slide refers
      // to, makes the slide foreign.
      if (!layout) plan.foreign_relationships = true;
    }
    plan.rels = rels->data;
    plan.rels_tree = std::move(*rels_tree);
  }
  return plan;
}

// ---------------------------------------------------------------------------------------
// The whole package

struct NewMedium {
  std::string member;
  std::string data;
};

class PackageEditor {
 public:
  // package_ and assets_ are held as a view and a reference, so both must outlive run.
  PackageEditor(std::string_view package, std::vector<zip::ZipEntry> entries,
                const canvas::Assets& assets)
      : package_(package), entries_(std::move(entries)), assets_(assets) {}

  std::expected<PackageEdit, std::string> run(const std::vector<canvas::Canvas>& canvases,
                                              const std::vector<std::uint64_t>& keys,
                                              std::optional<canvas::Paper> existing_paper);

 private:
  const zip::ZipEntry* find(std::string_view name) const {
    for (const zip::ZipEntry& e : entries_) {
      if (e.name == name) return &e;
    }
    return nullptr;
  }

  StringSet still_referenced() const;
  std::string free_member(std::string_view folder, std::string_view stem,
                          std::string_view extension);
  std::expected<void, std::string> write_slide(SlidePlan& plan, const canvas::Canvas& canvas);
  std::expected<void, std::string> add_slide(const canvas::Canvas& canvas, std::uint64_t n,
                                             std::string_view layout_target);
  std::expected<void, std::string> edit_presentation(
      const std::vector<std::uint64_t>& removed, const std::vector<std::uint64_t>& added,
      std::optional<std::uint64_t> after, std::optional<canvas::Paper> paper);
  void warn_off_page(canvas::Paper paper);

  // The original archive bytes; plan_slide reads them again only to word an error about a missing
  // slide.
  std::string_view package_;
  std::vector<zip::ZipEntry> entries_;
  const canvas::Assets& assets_;
  // One plan for each listed slide number, in the order the numbers were given.
  std::vector<SlidePlan> plans_;
  std::map<std::string, std::string, std::less<>> replaced_;  // member -> new text
  StringSet removed_;                                         // members left out
  std::vector<zip::ZipEntry> created_;  // new parts, after the kept members
  std::vector<NewMedium> media_;        // new media, last
  StringSet occupied_;                  // member names that stay or are taken
  // File extensions of new media, for content_type_defaults.
  std::set<std::string> extensions_;
  std::vector<std::string> overrides_;  // new slide parts to declare
  std::vector<std::string> warnings_;
};

// Members some relationship that stays still points at.
StringSet PackageEditor::still_referenced() const {
  std::map<std::uint64_t, const SlidePlan*> by_rels;
  for (const SlidePlan& p : plans_) by_rels.emplace(p.key, &p);
  StringSet out;
  // Each rels part that survives is read. Those of deleted slides are already in removed_, so
  // their targets do not count.
  for (const zip::ZipEntry& e : entries_) {
    if (!e.name.ends_with(".rels") || removed_.contains(e.name)) continue;
    // When this is the rels part of a planned slide, the Ids that plan removes are skipped below,
    // because write_slide leaves them out.
    const SlidePlan* plan = nullptr;
    for (const SlidePlan& p : plans_) {
      if (slide_rels_member(p.key) == e.name) plan = &p;
    }
    const auto tree = xml::parse_shared(e.data);
    // Here the matching is by file name: a released medium is kept when its last path segment
    // appears anywhere in the unreadable text.
    if (!tree) {
      // A part we cannot read may still point at anything: keep every medium it names.
      for (const SlidePlan& p : plans_) {
        for (const std::string& m : p.released) {
          const std::size_t slash = m.rfind('/');
          if (e.data.find(m.substr(slash + 1)) != std::string::npos) out.insert(m);
        }
      }
      continue;
    }
    for (const xml::Element& rel : (*tree)->elements) {
      if (rel.local != "Relationship" || is_external(rel)) continue;
      const std::string* id = attribute(rel, "Id");
      const std::string* target = attribute(rel, "Target");
      if (!target) continue;
      if (plan && id && plan->removed_ids.contains(*id)) continue;
      // Targets are resolved against the rels member itself, so "../media/a.png" in a slide's rels
      // counts as ppt/media/a.png.
      out.insert(resolve_target(e.name, *target));
    }
  }
  return out;
}

// "{folder}{stem}.{extension}", or with "-2", "-3", ... after the stem when that name
// stays taken by a member something else still uses.
std::string PackageEditor::free_member(std::string_view folder, std::string_view stem,
                                       std::string_view extension) {
  // If "ppt/media/tolva-img-1.png" is taken, this tries "ppt/media/tolva-img-1-2.png", then "-3",
  // and so on. The name it returns is marked occupied so later calls skip it.
  std::string name = fmt::format("{}{}.{}", folder, stem, extension);
  for (std::uint64_t k = 2; occupied_.contains(name); ++k) {
    name = fmt::format("{}{}-{}.{}", folder, stem, k, extension);
  }
  occupied_.insert(name);
  return name;
}

std::expected<void, std::string> PackageEditor::write_slide(SlidePlan& plan,
                                                            const canvas::Canvas& canvas) {
  // Shape ids are 32-bit; a slide whose ids already reach the top has no room left, and
  // wrapping around would give the new shapes ids that are taken.
  const std::uint64_t first_id = std::max<std::uint64_t>(std::uint64_t{plan.max_id} + 1, 10);
  const std::uint64_t count = canvas.elements.size();
  // The check reserves one id per canvas element above first_id. max_id 1 gives a first id of 10.
  // max_id 4294967290 with ten elements would need ids up to 4294967300, so it fails.
  if (first_id + (count == 0 ? 0 : count - 1) > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("PPTX replace: no shape ids left above {}", plan.max_id));
  }
  auto content = canvas::write_slide_shapes(canvas, static_cast<std::uint32_t>(first_id), assets_);
  if (!content) return fail(std::move(content.error()));
  std::string shapes = std::move(content->shapes);

  // New media relationships: the shape writer's ids where they are free, others where a
  // foreign shape still holds them.
  std::string added_rels;
  // Slide 1 gets media such as "tolva-img-1.png"; slide 3 gets "tolva-s3-img-1.png". Every such
  // name starts with "ppt/media/tolva-", which is what run looks for when it drops unused media.
  const std::string prefix = plan.key == 1 ? "tolva-" : fmt::format("tolva-s{}-", plan.key);
  // The shape writer names the relationship of medium k "rIdTolva{kind}{k}". If a kept
  // relationship already holds that Id, the new one becomes "rIdTolvaImg1_2" and so on, and every
  // quoted use in the shape text is renamed to match.
  const auto relate = [&](std::string_view kind, std::size_t k, std::string_view member) {
    const std::string written = fmt::format("rIdTolva{}{}", kind, k);
    std::string id = written;
    for (std::uint64_t j = 2; plan.kept_ids.contains(id); ++j) {
      id = fmt::format("{}_{}", written, j);
    }
    // The Id is recorded at once, so the next medium of this slide cannot take it too.
    plan.kept_ids.insert(id);
    if (id != written) {
      const std::string from = fmt::format("\"{}\"", written);
      const std::string to = fmt::format("\"{}\"", id);
      // The search goes on after the replacement text, so a renamed Id is never matched again.
      for (std::size_t at = shapes.find(from); at != std::string::npos;
           at = shapes.find(from, at + to.size())) {
        shapes.replace(at, from.size(), to);
      }
    }
    // The target is relative to ppt/slides/ and uses only the file name, which keeps the "-2"
    // suffix free_member may have added.
    append_relationship(added_rels, id, "image",
                        fmt::format("../media/{}", member.substr(member.rfind('/') + 1)));
  };
  // k is 1-based and matches the writer's numbering. An SVG rendition gets its own member and an
  // "rIdTolvaSvg{k}" relationship next to its image.
  for (std::size_t k = 1; k <= content->media.size(); ++k) {
    canvas::SlideMedia& m = content->media[k - 1];
    extensions_.insert(m.extension);
    const std::string image = free_member("ppt/media/", fmt::format("{}img-{}", prefix, k),
                                          m.extension);
    relate("Img", k, image);
    media_.push_back({image, std::move(m.data)});
    if (m.svg) {
      extensions_.insert("svg");
      const std::string svg = free_member("ppt/media/", fmt::format("{}svg-{}", prefix, k), "svg");
      relate("Svg", k, svg);
      media_.push_back({svg, std::move(*m.svg)});
    }
  }

  // The shape tree without the managed shapes, the new ones just before its close tag so
  // that they stack above every unmanaged shape.
  const xml::Element& sp_tree = plan.tree->at(plan.sp_tree);
  const std::string_view tree_text =
      std::string_view(plan.text).substr(sp_tree.begin, sp_tree.end - sp_tree.begin);
  std::optional<std::size_t> insert_at;
  // Only the p: prefix or no prefix is recognised; a shape tree that closes with any other prefix
  // makes the replace fail.
  for (const std::string_view close : {"</p:spTree>", "</spTree>"}) {
    if (tree_text.ends_with(close)) {
      insert_at = sp_tree.end - close.size();
      break;
    }
  }
  if (!insert_at) return fail("PPTX replace: could not find </p:spTree> close tag");
  Splicer slide;
  // The managed spans and the insert all refer to the original slide text, so one apply handles
  // them together.
  for (const auto& [begin, end] : plan.managed) slide.replace(begin, end, {});
  slide.insert(*insert_at, std::move(shapes));
  replaced_[slide_member(plan.key)] = std::move(slide).apply(plan.text);

  // Relationships: every one that stays keeps its source text.
  std::string rels(kXmlDeclaration);
  rels += kRelationshipsOpen;
  if (plan.rels_tree) {
    for (const xml::Element* rel : plan.rels_tree->child_elements(plan.rels_tree->root())) {
      if (rel->local != "Relationship") continue;
      const std::string* id = attribute(*rel, "Id");
      if (id && plan.removed_ids.contains(*id)) continue;
      // A kept relationship is copied byte for byte, from its start tag to its end, out of the
      // original rels part.
      rels.append(*plan.rels, rel->begin, rel->end - rel->begin);
    }
  } else {
    // A slide that had no rels part gets one whose only inherited entry is the default layout.
    append_relationship(rels, "rIdLayout", "slideLayout", kDefaultLayoutTarget);
  }
  rels += added_rels;
  rels += kRelationshipsClose;
  // The assembled part is parsed again, and each Relationship must have an Id that is present, not
  // empty and unique.
  auto check = xml::parse(rels);
  if (!check) {
    return fail("PPTX replace: slide rels invalid: " + format_parse_error(check.error()));
  }
  StringSet seen;
  for (const xml::Element* rel : check->child_elements(check->root())) {
    if (rel->local != "Relationship") continue;
    const std::string* id = attribute(*rel, "Id");
    if (!id) return fail("PPTX replace: slide relationship is missing Id");
    if (id->empty()) return fail("PPTX replace: slide relationship has an empty Id");
    if (!seen.insert(*id).second) {
      return fail(fmt::format("PPTX replace: duplicate slide relationship Id '{}'", *id));
    }
  }
  const std::string rels_name = slide_rels_member(plan.key);
  // A slide that had a rels part gets it replaced; otherwise the part is created.
  if (plan.rels) {
    replaced_[rels_name] = std::move(rels);
  } else {
    created_.push_back({rels_name, std::move(rels)});
  }
  return {};
}

std::expected<void, std::string> PackageEditor::add_slide(const canvas::Canvas& canvas,
                                                          std::uint64_t n,
                                                          std::string_view layout_target) {
  SlidePlan plan;
  plan.key = n;
  // A new slide starts from the slide part pptx_slide_part returns for an empty argument, and then
  // takes the same path as an existing slide.
  plan.text = pptx_slide_part({});
  auto tree = xml::parse_shared(plan.text);
  if (!tree) return fail("PPTX replace: slide XML invalid: " + format_parse_error(tree.error()));
  plan.tree = std::move(*tree);
  for (const xml::Element& e : plan.tree->elements) {
    if (e.local == "spTree") {
      plan.sp_tree = plan.tree->index_of(e);
      break;
    }
  }
  std::string rels(kXmlDeclaration);
  rels += kRelationshipsOpen;
  append_relationship(rels, "rIdLayout", "slideLayout", layout_target);
  rels += kRelationshipsClose;
  // The rels part built here becomes the plan's "existing" rels part, so write_slide copies its
  // layout relationship forward and appends media.
  plan.rels = rels;
  plan.rels_tree = xml::parse_shared(*plan.rels).value();
  // This keeps new media Ids off the layout's Id.
  plan.kept_ids.insert("rIdLayout");
  // Both names are claimed before write_slide runs, so free_member and later new slides cannot
  // take them.
  occupied_.insert(slide_member(n));
  occupied_.insert(slide_rels_member(n));
  if (auto written = write_slide(plan, canvas); !written) return written;
  // write_slide filed both parts as replacements; a new slide's parts are created.
  for (const std::string& name : {slide_member(n), slide_rels_member(n)}) {
    auto it = replaced_.find(name);
    created_.push_back({name, std::move(it->second)});
    replaced_.erase(it);
  }
  // Each new slide part needs an Override in the content types; run writes them from this list.
  overrides_.push_back(fmt::format("/ppt/slides/slide{}.xml", n));
  return {};
}

std::expected<void, std::string> PackageEditor::edit_presentation(
    const std::vector<std::uint64_t>& removed, const std::vector<std::uint64_t>& added,
    std::optional<std::uint64_t> after, std::optional<canvas::Paper> paper) {
  // This reads the presentation and its rels from the original entries. It cuts the entries of
  // removed slides, appends entries for added ones and, when paper is given, rewrites the slide
  // size.
  const zip::ZipEntry* presentation = find(kPresentationMember);
  const zip::ZipEntry* rels = find(kPresentationRelsMember);
  for (const auto& [entry, name] : {std::pair{presentation, kPresentationMember},
                                    std::pair{rels, kPresentationRelsMember}}) {
    if (!entry) return fail(fmt::format("PPTX replace: missing entry '{}'", name));
    if (!base::is_valid_utf8(entry->data)) {
      return fail(fmt::format("PPTX replace: '{}' is not UTF-8", name));
    }
  }
  // Shared trees: the package a replace is handed recurs from call to call.
  auto p_shared = xml::parse_shared(presentation->data);
  if (!p_shared) {
    return fail("PPTX replace: presentation XML invalid: " + format_parse_error(p_shared.error()));
  }
  auto r_shared = xml::parse_shared(rels->data);
  if (!r_shared) {
    return fail("PPTX replace: presentation rels invalid: " + format_parse_error(r_shared.error()));
  }
  const xml::Tree* p_tree = p_shared->get();
  const xml::Tree* r_tree = r_shared->get();

  Splicer rels_edit;
  // Only relationships whose Type ends in "/slide" and whose target names slide{N}.xml are mapped;
  // a Type ending in "/slideLayout" does not match.
  std::map<std::string, std::uint64_t, std::less<>> slide_of;  // relationship Id -> N
  StringSet ids;
  for (const xml::Element* rel : r_tree->child_elements(r_tree->root())) {
    const std::string* id = attribute(*rel, "Id");
    const std::string* target = attribute(*rel, "Target");
    if (!id) continue;
    // Every Id is collected, slide or not, so that the new Ids avoid all of them.
    ids.insert(*id);
    const std::string* type = attribute(*rel, "Type");
    if (!target || !type || !base::ends_with(*type, "/slide")) continue;
    const auto n = slide_file_number(*target);
    if (!n) continue;
    slide_of.emplace(*id, *n);
    if (std::find(removed.begin(), removed.end(), *n) != removed.end()) {
      rels_edit.replace(rel->begin, rel->end, {});
    }
  }

  Splicer pres_edit;
  const xml::Element* list = nullptr;
  const xml::Element* anchor = nullptr;
  // New sldId values start above the highest existing one, and above 255 when the list is empty.
  // Ids 256 and 300 give new ids 301, 302 and so on.
  std::uint64_t max_slide_id = 255;
  for (const xml::Element& e : p_tree->elements) {
    if (e.local == "sldIdLst" && !list) list = &e;
    // The element is rebuilt with its prefix and every attribute except plain cx, cy and type, and
    // then gets the new cx and cy. The result has no type attribute.
    if (e.local == "sldSz" && paper) {
      const auto size = canvas::page_size(*paper);
      std::string text = e.prefix.empty() ? fmt::format("<{}", e.local)
                                           : fmt::format("<{}:{}", e.prefix, e.local);
      for (const xml::Attribute& a : e.attributes) {
        if (a.uri.empty() && (a.local == "cx" || a.local == "cy" || a.local == "type")) continue;
        text += a.prefix.empty() ? fmt::format(" {}=\"", a.local)
                                : fmt::format(" {}:{}=\"", a.prefix, a.local);
        base::append_xml_escaped(text, a.value);
        text += '"';
      }
      text += fmt::format(" cx=\"{}\" cy=\"{}\"/>", canvas::emu(size.width), canvas::emu(size.height));
      pres_edit.replace(e.begin, e.end, std::move(text));
    }
    // A sldId that cannot be matched to a slide relationship still raises max_slide_id but is
    // otherwise left alone.
    if (e.local != "sldId") continue;
    if (const std::string* v = attribute(e, "id")) {
      if (const auto n = parse_u64(*v)) max_slide_id = std::max(max_slide_id, *n);
    }
    const xml::Attribute* rid = relationship_id(e);
    const auto it = rid ? slide_of.find(rid->value) : slide_of.end();
    if (it == slide_of.end()) continue;
    if (std::find(removed.begin(), removed.end(), it->second) != removed.end()) {
      pres_edit.replace(e.begin, e.end, {});
    } else if (after && it->second == *after) {
      anchor = &e;
    }
  }

  if (!added.empty()) {
    // The list is only needed when there are slides to add; deletes and size changes work without
    // it.
    if (!list) return fail("PPTX replace: presentation has no slide list");
    // The new entries follow the last managed slide, or close the list.
    std::size_t at = 0;
    if (anchor) {
      at = anchor->end;
    } else {
      const std::string_view text =
          std::string_view(presentation->data).substr(list->begin, list->end - list->begin);
      const std::size_t close = text.rfind("</");
      if (text.ends_with("/>") || close == std::string_view::npos) {
        return fail("PPTX replace: presentation slide list cannot take a new slide");
      }
      // Without an anchor the entries go just before the list's own end tag. A self-closing list
      // cannot take any.
      at = list->begin + close;
    }
    // New entries use the list's prefix, and each declares xmlns:r itself, so r:id resolves
    // whatever prefixes the document declares.
    const std::string element =
        list->prefix.empty() ? std::string("sldId") : fmt::format("{}:sldId", list->prefix);
    std::string entries;
    std::string new_rels;
    for (const std::uint64_t n : added) {
      std::string id = fmt::format("rIdTolvaSlide{}", n);
      // For slide 5 the Id is "rIdTolvaSlide5", or "rIdTolvaSlide5_2" and on if that is taken.
      for (std::uint64_t j = 2; ids.contains(id); ++j) id = fmt::format("rIdTolvaSlide{}_{}", n, j);
      ids.insert(id);
      // Slide ids must stay below 2147483648; reaching that number fails the whole replace.
      if (++max_slide_id >= 2147483648u) {
        return fail("PPTX replace: no slide ids left for a new slide");
      }
      entries += fmt::format("<{} xmlns:r=\"{}\" id=\"{}\" r:id=\"{}\"/>", element,
                             kRelationshipsNs, max_slide_id, id);
      // The target is relative to ppt/, the folder of presentation.xml.
      append_relationship(new_rels, id, "slide", fmt::format("slides/slide{}.xml", n));
    }
    pres_edit.insert(at, std::move(entries));
    const auto close = root_close(rels->data, *r_tree);
    if (!close) return fail("PPTX replace: presentation rels have no closing tag");
    rels_edit.insert(*close, std::move(new_rels));
  }
  // Both parts are always filed as replaced, even when only one of them changed.
  replaced_[std::string(kPresentationMember)] = std::move(pres_edit).apply(presentation->data);
  replaced_[std::string(kPresentationRelsMember)] = std::move(rels_edit).apply(rels->data);
  return {};
}

// After a change of paper every foreign shape stays where it was; the ones that reach
// past the new page are named so that the author can move them.
void PackageEditor::warn_off_page(canvas::Paper paper) {
  // Page size and shape geometry are compared in EMU.
  const auto size = canvas::page_size(paper);
  const double width = canvas::emu(size.width), height = canvas::emu(size.height);
  std::vector<std::pair<std::uint64_t, const std::string*>> slides;
  for (const zip::ZipEntry& e : entries_) {
    // Only slide{N}.xml members directly under ppt/slides/ that stay are checked. The rewritten
    // text is used where there is one. New slides are not in entries_ and are not checked.
    if (removed_.contains(e.name) || !e.name.starts_with("ppt/slides/")) continue;
    const std::string_view file = std::string_view(e.name).substr(11);
    if (file.find('/') != std::string_view::npos) continue;
    const auto n = slide_file_number(file);
    if (!n) continue;
    const auto it = replaced_.find(e.name);
    slides.emplace_back(*n, it == replaced_.end() ? &e.data : &it->second);
  }
  // Sorting by slide number orders the warnings.
  std::sort(slides.begin(), slides.end());
  for (const auto& [n, text] : slides) {
    const auto parsed = xml::parse_shared(*text);
    // A slide that does not parse produces no warnings.
    if (!parsed) continue;
    const xml::Tree* tree = parsed->get();
    for (const xml::Element& sp_tree : tree->elements) {
      if (sp_tree.local != "spTree") continue;
      for (const xml::Element* child : tree->child_elements(sp_tree)) {
        if (is_managed(*tree, *child)) continue;
        // The first xfrm anywhere in a foreign child gives its position. A child without one is
        // skipped.
        const xml::Element* xfrm = first_in(*tree, *child, "xfrm");
        if (!xfrm) continue;
        const xml::Element* off = first_in(*tree, *xfrm, "off");
        const xml::Element* ext = first_in(*tree, *xfrm, "ext");
        const auto number = [](const xml::Element* e, std::string_view local) {
          const std::string* v = e ? attribute(*e, local) : nullptr;
          double out = 0;
          // A missing or unparseable value reads as 0, so a shape with no ext is treated as a
          // point.
          if (v) std::from_chars(v->data(), v->data() + v->size(), out);
          return out;
        };
        const double x = number(off, "x"), y = number(off, "y");
        const double cx = number(ext, "cx"), cy = number(ext, "cy");
        // A shape passes when it starts at or after the page's top-left corner and its far edges
        // are within the page; all others are named.
        if (x >= 0 && y >= 0 && x + cx <= width && y + cy <= height) continue;
        warnings_.push_back(fmt::format(
            "slide {}: unmanaged shape '{}' reaches past the new {} by {} pt page; it was kept "
            "where it was",
            n, shape_name(*tree, *child), base::format_shortest(base::round2(size.width)),
            base::format_shortest(base::round2(size.height))));
      }
      // Only the first spTree of each slide is examined.
      break;
    }
  }
}

std::expected<PackageEdit, std::string> PackageEditor::run(
    const std::vector<canvas::Canvas>& canvases, const std::vector<std::uint64_t>& keys,
    std::optional<canvas::Paper> existing_paper) {
  // All canvases must share the first canvas's paper, because the presentation has one slide size.
  if (canvases.empty()) return fail("PPTX export requires at least one slide");
  const canvas::Paper paper = canvases.front().paper;
  for (const canvas::Canvas& c : canvases) {
    if (c.paper != paper) return fail("all slides in a PPTX must use the same size and orientation");
  }
  // Each slide number may appear only once; the check compares each number with all earlier ones.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (std::find(keys.begin(), keys.begin() + i, keys[i]) != keys.begin() + i) {
      return fail(fmt::format("PPTX replace: slide {} is listed twice in the presentation",
                              keys[i]));
    }
  }

  // Number i is paired with canvas i. Numbers beyond the canvases are managed slides that the new
  // document no longer has.
  for (std::size_t i = 0; i < keys.size(); ++i) {
    auto plan = plan_slide(entries_, package_, keys[i]);
    if (!plan) return std::unexpected(std::move(plan.error()));
    if (i >= canvases.size()) {
      // A managed slide the new document no longer has goes, unless it holds something
      // foreign: then only its managed shapes go.
      const bool foreign = plan->foreign_shapes || plan->foreign_relationships;
      // A slide with foreign shapes or foreign relationships is stripped rather than deleted, and
      // a warning says so.
      plan->action = foreign ? Action::Strip : Action::Delete;
      if (foreign) {
        warnings_.push_back(fmt::format(
            "slide {}: kept for its unmanaged content; its managed shapes were removed",
            keys[i]));
      } else {
        removed_.insert(slide_member(keys[i]));
        removed_.insert(slide_rels_member(keys[i]));
        if (plan->rels_tree) {
          // Its relationships go with it; what they pointed at goes only when unused.
          for (const xml::Element* rel : plan->rels_tree->child_elements(plan->rels_tree->root())) {
            const std::string* target = attribute(*rel, "Target");
            if (rel->local == "Relationship" && target && !is_external(*rel)) {
              plan->released.push_back(resolve_target(slide_rels_member(keys[i]), *target));
            }
          }
        }
      }
    }
    plans_.push_back(std::move(*plan));
  }

  // Media of ours that nothing kept points at any more are dropped.
  const StringSet referenced = still_referenced();
  for (const SlidePlan& plan : plans_) {
    for (const std::string& member : plan.released) {
      // Media of other names are never removed, even when nothing points at them any more.
      if (member.starts_with("ppt/media/tolva-") && !referenced.contains(member)) {
        removed_.insert(member);
      }
    }
  }
  // occupied_ is filled before any member name is handed out, so new names avoid everything that
  // stays.
  for (const zip::ZipEntry& e : entries_) {
    if (!removed_.contains(e.name)) occupied_.insert(e.name);
  }
  // An orphan of ours under a new medium's name is replaced rather than duplicated: two
  // members of one name make the archive ambiguous.
  for (const zip::ZipEntry& e : entries_) {
    // An unused medium of ours gives up its name, so free_member may reuse it. The writer below
    // then skips the old entry, and the new data takes its place.
    if (e.name.starts_with("ppt/media/tolva-") && !referenced.contains(e.name)) {
      occupied_.erase(e.name);
    }
  }

  // A stripped slide is rewritten with an empty canvas of the same paper: its managed shapes are
  // cut and nothing is inserted.
  canvas::Canvas empty;
  empty.paper = paper;
  std::vector<std::uint64_t> deleted;
  for (std::size_t i = 0; i < plans_.size(); ++i) {
    SlidePlan& plan = plans_[i];
    if (plan.action == Action::Delete) {
      deleted.push_back(plan.key);
      continue;
    }
    auto written = write_slide(plan, i < canvases.size() ? canvases[i] : empty);
    if (!written) return std::unexpected(std::move(written.error()));
  }

  std::vector<std::uint64_t> added;
  if (canvases.size() > keys.size()) {
    // New slides are numbered above the highest slide{N}.xml under ppt/slides/, deleted ones
    // included. A number whose slide or rels name is taken is skipped.
    std::uint64_t next = 0;
    for (const zip::ZipEntry& e : entries_) {
      if (!e.name.starts_with("ppt/slides/")) continue;
      const std::string_view file = std::string_view(e.name).substr(11);
      if (file.find('/') != std::string_view::npos) continue;
      if (const auto n = slide_file_number(file)) next = std::max(next, *n);
    }
    // New slides link the first layout any planned slide names, or the default layout.
    std::string layout(kDefaultLayoutTarget);
    for (const SlidePlan& plan : plans_) {
      if (!plan.layout_target.empty()) {
        layout = plan.layout_target;
        break;
      }
    }
    for (std::size_t i = keys.size(); i < canvases.size(); ++i) {
      std::uint64_t n = ++next;
      while (occupied_.contains(slide_member(n)) || occupied_.contains(slide_rels_member(n))) {
        n = ++next;
      }
      auto created = add_slide(canvases[i], n, layout);
      if (!created) return std::unexpected(std::move(created.error()));
      added.push_back(n);
    }
  }

  // The slide size is written unless the caller knows it already matches. With no existing paper
  // it is always written.
  const std::optional<canvas::Paper> new_paper =
      existing_paper && *existing_paper == paper ? std::nullopt : std::optional(paper);
  if (!deleted.empty() || !added.empty() || new_paper) {
    std::optional<std::uint64_t> last_kept;
    // This finds the last listed slide that stays, stripped or edited, in the order the numbers
    // were given; new slides follow its entry.
    for (const SlidePlan& plan : plans_) {
      if (plan.action != Action::Delete) last_kept = plan.key;
    }
    auto edited = edit_presentation(deleted, added, last_kept, new_paper);
    if (!edited) return std::unexpected(std::move(edited.error()));
  }
  if (new_paper) warn_off_page(*new_paper);

  const zip::ZipEntry* types = find(kContentTypesMember);
  if (!types) return fail(fmt::format("PPTX replace: missing entry '{}'", kContentTypesMember));
  if (!base::is_valid_utf8(types->data)) return fail("PPTX replace: content types are not UTF-8");
  std::string added_types = content_type_defaults(types->data, extensions_);
  for (const std::string& part : overrides_) {
    added_types += "<Override PartName=\"";
    base::append_xml_escaped(added_types, part);
    added_types += fmt::format("\" ContentType=\"{}\"/>", kSlideContentType);
  }
  // The content types change only when something was added or a slide was deleted; otherwise the
  // part is left as it was.
  if (!added_types.empty() || !deleted.empty()) {
    const auto parsed = xml::parse_shared(types->data);
    const xml::Tree* tree = parsed ? parsed->get() : nullptr;
    // The additions go before the last "</Types>", found by text search, so they are inserted even
    // when the part does not parse.
    const std::size_t close = types->data.rfind("</Types>");
    if (close == std::string::npos) return fail("PPTX replace: content types missing </Types>");
    Splicer edit;
    edit.insert(close, std::move(added_types));
    if (tree) {
      for (const xml::Element* o : tree->child_elements(tree->root())) {
        const std::string* part = attribute(*o, "PartName");
        // An Override goes when its PartName, without the leading slash, is a removed member. That
        // covers deleted slides, their rels and dropped media.
        if (o->local != "Override" || !part || !part->starts_with('/')) continue;
        if (removed_.contains(std::string_view(*part).substr(1))) edit.replace(o->begin, o->end, {});
      }
    }
    replaced_[std::string(kContentTypesMember)] = std::move(edit).apply(types->data);
  }

  // Kept members go first in their original order, then created parts, then new media. Each name
  // is written once.
  zip::ZipWriter writer;
  for (const zip::ZipEntry& e : entries_) {
    if (removed_.contains(e.name)) continue;
    bool is_new_medium = false;
    // An old entry whose name a new medium now uses is skipped, so the archive does not get two
    // members of that name.
    for (const NewMedium& m : media_) is_new_medium |= m.member == e.name;
    if (is_new_medium) continue;
    const auto it = replaced_.find(e.name);
    writer.add(e.name, it == replaced_.end() ? std::string_view(e.data) : it->second);
  }
  for (const zip::ZipEntry& e : created_) writer.add(e.name, e.data);
  for (const NewMedium& m : media_) writer.add(m.member, m.data);
  auto bytes = std::move(writer).finish();
  if (!bytes) return fail("PPTX replace: " + bytes.error());
  return PackageEdit{std::move(*bytes), std::move(warnings_)};
}

}  // namespace

// Reads the package into entries, applies the whole edit, then passes the result through
// add_presentation_properties. Any failure returns one message and no package.
std::expected<PackageEdit, std::string> edit_pptx_package(
    std::string_view package, const std::vector<canvas::Canvas>& canvases,
    const std::vector<std::uint64_t>& slide_numbers,
    std::optional<canvas::Paper> existing_paper, const canvas::Assets& assets) {
  auto entries = zip::read_zip_entries(package);
  if (!entries) return fail("PPTX replace: " + entries.error());
  PackageEditor editor(package, std::move(*entries), assets);
  auto edit = editor.run(canvases, slide_numbers, existing_paper);
  if (!edit) return edit;
  // Another application may have saved the package without them.
  auto completed = add_presentation_properties(edit->package);
  if (!completed) return fail("PPTX replace: " + completed.error());
  edit->package = std::move(*completed);
  return edit;
}

}  // namespace tolva::office
