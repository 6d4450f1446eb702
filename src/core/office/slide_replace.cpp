#include "office/slide_replace.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <limits>
#include <set>
#include <utility>

#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "office/pptx_shapes.hpp"
#include "office/pptx_package.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using Result = std::expected<std::string, std::string>;

constexpr std::string_view kPresentationMl =
    "http://schemas.openxmlformats.org/presentationml/2006/main";
constexpr std::string_view kRelationshipsClose = "</Relationships>";
constexpr std::string_view kLayoutRelationship =
    "<Relationship Id=\"rIdLayout\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" "
    "Target=\"../slideLayouts/slideLayout1.xml\"/>";
constexpr std::string_view kImageRelationshipType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
constexpr std::string_view kContentTypesMember = "[Content_Types].xml";

std::unexpected<std::string> fail(std::string message) {
  return std::unexpected(std::move(message));
}

std::string format_parse_error(const xml::ParseError& e) {
  return fmt::format("{} at line {}, column {}", e.message, e.line, e.column);
}

const std::string* attribute(const xml::Element& e, std::string_view local) {
  const xml::Attribute* a = xml::Tree::attribute(e, local);
  return a ? &a->value : nullptr;
}

// The first cNvPr in the subtree of e, e included.
const xml::Element* first_cnvpr(const xml::Tree& tree, const xml::Element& e) {
  const std::uint32_t end = tree.subtree_end(e);
  for (std::uint32_t i = tree.index_of(e); i < end; ++i) {
    if (tree.at(i).local == "cNvPr") return &tree.at(i);
  }
  return nullptr;
}

bool is_managed(const xml::Tree& tree, const xml::Element& child) {
  if (child.local != "sp" && child.local != "pic" && child.local != "cxnSp") return false;
  const xml::Element* nv = first_cnvpr(tree, child);
  if (!nv) return false;
  const std::string* name = attribute(*nv, "name");
  return name && base::starts_with(*name, "tolva:");
}

// An optional "+" and decimal digits that fit 32 bits unsigned.
std::optional<std::uint32_t> parse_shape_id(std::string_view s) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

bool is_managed_relationship_id(const std::string* id) {
  return id && (base::starts_with(*id, "rIdTolvaImg") || base::starts_with(*id, "rIdTolvaSvg"));
}

std::string image_name(std::size_t k, const canvas::SlideMedia& m) {
  return fmt::format("tolva-img-{}.{}", k, m.extension);
}
std::string svg_name(std::size_t k) { return fmt::format("tolva-svg-{}.svg", k); }

void append_image_relationship(std::string& out, std::string_view id, std::string_view name) {
  out += "<Relationship Id=\"";
  base::append_xml_escaped(out, id);
  out += "\" Type=\"";
  out += kImageRelationshipType;
  out += "\" Target=\"../media/";
  base::append_xml_escaped(out, name);
  out += "\"/>";
}

// Keeps every foreign relationship's source text, drops the managed image ones and
// appends one per new medium.
Result rebuild_relationships(std::string_view old_text,
                             const std::vector<canvas::SlideMedia>& media) {
  auto tree = xml::parse(old_text);
  if (!tree) return fail("PPTX replace: slide rels invalid: " + format_parse_error(tree.error()));
  std::string out;
  out += kXmlDeclaration;
  out += kRelationshipsOpen;
  for (const xml::Element* rel : tree->child_elements(tree->root())) {
    if (rel->local != "Relationship" || is_managed_relationship_id(attribute(*rel, "Id"))) {
      continue;
    }
    out += old_text.substr(rel->begin, rel->end - rel->begin);
  }
  for (std::size_t k = 1; k <= media.size(); ++k) {
    const canvas::SlideMedia& m = media[k - 1];
    append_image_relationship(out, fmt::format("rIdTolvaImg{}", k), image_name(k, m));
    if (m.svg) append_image_relationship(out, fmt::format("rIdTolvaSvg{}", k), svg_name(k));
  }
  out += kRelationshipsClose;

  auto check = xml::parse(out);
  if (!check) {
    return fail("PPTX replace: slide rels invalid: " + format_parse_error(check.error()));
  }
  std::set<std::string, std::less<>> seen;
  for (const xml::Element* rel : check->child_elements(check->root())) {
    if (rel->local != "Relationship") continue;
    const std::string* id = attribute(*rel, "Id");
    if (!id) return fail("PPTX replace: slide relationship is missing Id");
    if (id->empty()) return fail("PPTX replace: slide relationship has an empty Id");
    if (!seen.insert(*id).second) {
      return fail(fmt::format("PPTX replace: duplicate slide relationship Id '{}'", *id));
    }
  }
  return out;
}

// Adds a default for each new extension the content types do not mention yet; existing
// entries are never touched.
Result add_content_type_defaults(std::string text, const std::set<std::string>& extensions) {
  if (extensions.empty()) return text;
  const std::size_t close = text.rfind("</Types>");
  if (close == std::string::npos) return fail("PPTX replace: content types missing </Types>");
  std::string added;
  for (const std::string& ext : extensions) {  // std::set: byte order
    if (text.find(fmt::format("Extension=\"{}\"", ext)) != std::string::npos) continue;
    added += "<Default Extension=\"";
    base::append_xml_escaped(added, ext);
    added += "\" ContentType=\"";
    base::append_xml_escaped(added, content_type_for_extension(ext));
    added += "\"/>";
  }
  text.insert(close, added);
  return text;
}

// The shape tree's text with the managed children cut out and the new shapes placed just
// before its close tag, so they stack above every unmanaged shape.
Result splice_slide(std::string_view slide, const xml::Element& sp_tree,
                    const std::vector<const xml::Element*>& managed, std::string_view shapes) {
  std::vector<std::pair<std::size_t, std::size_t>> cuts;
  for (const xml::Element* e : managed) cuts.emplace_back(e->begin, e->end);
  std::sort(cuts.begin(), cuts.end());
  std::string out;
  out.reserve(slide.size() + shapes.size());
  std::size_t pos = 0;
  for (const auto& [begin, end] : cuts) {
    out += slide.substr(pos, begin - pos);
    pos = end;
  }
  // Every cut lies inside the shape tree, so its end moves back by what was cut. The new
  // shapes go before that tree's own close tag, never before a look-alike in a comment or
  // in another element.
  std::size_t tree_end = sp_tree.end;
  for (const auto& [begin, end] : cuts) tree_end -= end - begin;
  out += slide.substr(pos);
  const std::string_view tree_text =
      std::string_view(out).substr(0, tree_end).substr(sp_tree.begin);
  std::size_t insert_at = std::string::npos;
  for (const std::string_view close : {"</p:spTree>", "</spTree>"}) {
    if (base::ends_with(tree_text, close)) {
      insert_at = tree_end - close.size();
      break;
    }
  }
  if (insert_at == std::string::npos) {
    return fail("PPTX replace: could not find </p:spTree> close tag");
  }
  out.insert(insert_at, shapes);
  return out;
}

Result edit_in_place(std::string_view package, const canvas::Canvas& canvas, std::uint64_t n,
                     const canvas::Assets& assets) {
  const std::string slide_member = fmt::format("ppt/slides/slide{}.xml", n);
  const std::string rels_member = fmt::format("ppt/slides/_rels/slide{}.xml.rels", n);

  // One read of the archive serves every step; a missing slide still reports the
  // reader's own message.
  auto entries = zip::read_zip_entries(package);
  if (!entries) return fail("PPTX replace: " + entries.error());
  auto find_entry = [&](std::string_view name) -> const zip::ZipEntry* {
    for (const zip::ZipEntry& e : *entries) {
      if (e.name == name) return &e;
    }
    return nullptr;
  };
  const zip::ZipEntry* slide_entry = find_entry(slide_member);
  if (!slide_entry) {
    auto missing = zip::read_zip_entry(package, slide_member);
    return fail("PPTX replace: " + (missing ? slide_member : missing.error()));
  }
  const std::string_view slide = slide_entry->data;
  if (!base::is_valid_utf8(slide)) return fail("PPTX replace: slide XML is not UTF-8");
  auto tree = xml::parse(slide);
  if (!tree) return fail("PPTX replace: slide XML invalid: " + format_parse_error(tree.error()));

  const xml::Element* sp_tree = nullptr;
  for (const xml::Element& e : tree->elements) {
    if (e.local == "spTree" && e.uri == kPresentationMl) {
      sp_tree = &e;
      break;
    }
  }
  if (!sp_tree) return fail("PPTX replace: slide has no shape tree");

  std::vector<const xml::Element*> managed;
  // No id at all counts as 1; either way the first new id is at least 10.
  std::uint32_t max_id = 1;
  for (const xml::Element* child : tree->child_elements(*sp_tree)) {
    if (is_managed(*tree, *child)) {
      managed.push_back(child);
      continue;
    }
    const std::uint32_t end = tree->subtree_end(*child);
    for (std::uint32_t i = tree->index_of(*child); i < end; ++i) {
      const xml::Element& e = tree->at(i);
      if (e.local != "cNvPr") continue;
      const std::string* id = attribute(e, "id");
      if (!id) continue;
      if (auto v = parse_shape_id(*id)) max_id = std::max(max_id, *v);
    }
  }
  // Shape ids are 32-bit; a slide whose ids already reach the top has no room left, and
  // wrapping around would give the new shapes ids that are taken.
  const std::uint64_t first_id = std::max<std::uint64_t>(std::uint64_t{max_id} + 1, 10);
  const std::uint64_t count = canvas.elements.size();
  if (first_id + (count == 0 ? 0 : count - 1) > std::numeric_limits<std::uint32_t>::max()) {
    return fail(fmt::format("PPTX replace: no shape ids left above {}", max_id));
  }

  auto content =
      canvas::write_slide_shapes(canvas, static_cast<std::uint32_t>(first_id), assets);
  if (!content) return fail(std::move(content.error()));

  auto new_slide = splice_slide(slide, *sp_tree, managed, content->shapes);
  if (!new_slide) return new_slide;

  // Media that the old managed shapes owned.
  std::set<std::string, std::less<>> dropped;
  const zip::ZipEntry* rels_entry = find_entry(rels_member);
  if (rels_entry) {
    if (!base::is_valid_utf8(rels_entry->data)) {
      return fail("PPTX replace: slide rels are not UTF-8");
    }
    auto rels = xml::parse(rels_entry->data);
    if (!rels) {
      return fail("PPTX replace: slide rels invalid: " + format_parse_error(rels.error()));
    }
    for (const xml::Element* rel : rels->child_elements(rels->root())) {
      if (rel->local != "Relationship" || !is_managed_relationship_id(attribute(*rel, "Id"))) {
        continue;
      }
      const std::string* target = attribute(*rel, "Target");
      if (!target) continue;
      std::string member = resolve_slide_target(*target);
      if (base::starts_with(member, "ppt/media/tolva-")) dropped.insert(std::move(member));
    }
  }

  std::set<std::string> extensions;
  std::set<std::string, std::less<>> new_media_names;
  for (std::size_t k = 1; k <= content->media.size(); ++k) {
    const canvas::SlideMedia& m = content->media[k - 1];
    extensions.insert(m.extension);
    new_media_names.insert("ppt/media/" + image_name(k, m));
    if (m.svg) {
      extensions.insert("svg");
      new_media_names.insert("ppt/media/" + svg_name(k));
    }
  }

  zip::ZipWriter writer;
  bool has_content_types = false;
  for (const zip::ZipEntry& e : *entries) {
    if (e.name == slide_member) {
      writer.add(e.name, *new_slide);
    } else if (e.name == rels_member) {
      if (!base::is_valid_utf8(e.data)) return fail("PPTX replace: slide rels are not UTF-8");
      auto rebuilt = rebuild_relationships(e.data, content->media);
      if (!rebuilt) return rebuilt;
      writer.add(e.name, *rebuilt);
    } else if (e.name == kContentTypesMember) {
      if (!base::is_valid_utf8(e.data)) {
        return fail("PPTX replace: content types are not UTF-8");
      }
      auto updated = add_content_type_defaults(e.data, extensions);
      if (!updated) return updated;
      has_content_types = true;
      writer.add(e.name, *updated);
    } else if (dropped.contains(e.name) || new_media_names.contains(e.name)) {
      // An old member under a new medium's name is replaced rather than duplicated: two
      // members of one name make the archive ambiguous.
      continue;
    } else {
      writer.add(e.name, e.data);
    }
  }
  if (!rels_entry) {
    std::string fresh;
    fresh += kXmlDeclaration;
    fresh += kRelationshipsOpen;
    fresh += kLayoutRelationship;
    fresh += kRelationshipsClose;
    auto rebuilt = rebuild_relationships(fresh, content->media);
    if (!rebuilt) return rebuilt;
    writer.add(rels_member, *rebuilt);
  }
  if (!has_content_types) {
    return fail(fmt::format("PPTX replace: missing entry '{}'", kContentTypesMember));
  }
  for (std::size_t k = 1; k <= content->media.size(); ++k) {
    const canvas::SlideMedia& m = content->media[k - 1];
    writer.add("ppt/media/" + image_name(k, m), m.data);
    if (m.svg) writer.add("ppt/media/" + svg_name(k), *m.svg);
  }
  auto bytes = std::move(writer).finish();
  if (!bytes) return fail("PPTX replace: " + bytes.error());
  return std::move(*bytes);
}

}  // namespace

std::expected<std::string, std::string> edit_pptx_package(
    std::string_view package, const std::vector<canvas::Canvas>& canvases,
    const std::vector<std::uint64_t>& slide_numbers,
    std::optional<canvas::Paper> existing_paper, const canvas::Assets& assets) {
  if (canvases.size() == 1 && slide_numbers.size() == 1 && existing_paper &&
      canvases.front().paper == *existing_paper) {
    auto edited = edit_in_place(package, canvases.front(), slide_numbers.front(), assets);
    if (!edited) return edited;
    // Another application may have saved the package without them.
    auto completed = add_presentation_properties(*edited);
    if (!completed) return std::unexpected("PPTX replace: " + completed.error());
    return completed;
  }
  return write_pptx(canvases, assets);
}

}  // namespace tolva::office
