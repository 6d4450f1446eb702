// The block-diagram dialect: nested blocks and the links between them.
#include <fmt/format.h>

#include <map>
#include <string>
#include <string_view>

#include "base/text.hpp"
#include "tolvaml/dialects.hpp"
#include "tolvaml/method_reader.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {

// These spellings are the ones parse_shape accepts. The trailing return handles a value outside
// the four enumerators by naming it "box".
const char* block_shape_name(BlockShape shape) {
  switch (shape) {
    case BlockShape::Box: return "box";
    case BlockShape::Ellipse: return "ellipse";
    case BlockShape::Cylinder: return "cylinder";
    case BlockShape::Cloud: return "cloud";
  }
  return "box";
}

// Every value other than Right is named "down".
const char* flow_name(Flow flow) { return flow == Flow::Right ? "right" : "down"; }

// These spellings are the ones parse_arrow accepts; any other value is named "none".
const char* link_arrow_name(LinkArrow arrow) {
  switch (arrow) {
    case LinkArrow::None: return "none";
    case LinkArrow::End: return "end";
    case LinkArrow::Start: return "start";
    case LinkArrow::Both: return "both";
  }
  return "none";
}

// Matches exact, case-sensitive words with no trimming, so " down" or "Down" is refused.
std::optional<Flow> parse_flow(std::string_view text) {
  if (text == "down") return Flow::Down;
  if (text == "right") return Flow::Right;
  return std::nullopt;
}

namespace {

// Looks the text up through block_shape_name, so each spelling is written in only one place. There
// is no trimming, and unknown text gives nullopt.
std::optional<BlockShape> parse_shape(std::string_view text) {
  for (auto s : {BlockShape::Box, BlockShape::Ellipse, BlockShape::Cylinder, BlockShape::Cloud}) {
    if (text == block_shape_name(s)) return s;
  }
  return std::nullopt;
}

// Looks the text up through link_arrow_name, the same way parse_shape does.
std::optional<LinkArrow> parse_arrow(std::string_view text) {
  for (auto a : {LinkArrow::None, LinkArrow::End, LinkArrow::Start, LinkArrow::Both}) {
    if (text == link_arrow_name(a)) return a;
  }
  return std::nullopt;
}

// A diagnostic pinned to an element that has no id of its own to be found by.
TolvamlError at(const xml::Element& element, std::string message) {
  auto e = validation_error(std::move(message));
  e.line = element.line;
  e.column = element.column;
  return e;
}

// One reader serves the whole diagram. Its ids set is shared by top-level and nested blocks, so a
// child may not reuse the id of its parent, a sibling or any block read earlier.
struct BlockReader {
  const xml::Tree& tree;
  TolvamlErrors& diagnostics;
  IdSet ids;

  // Recursive. An unusable id drops the element before any attribute or child is read. Otherwise
  // every check still runs when the id turns out to be a duplicate, so all of the block's problems
  // are reported, and the block is dropped only at the end.
  std::optional<Block> read(const xml::Element& element) {
    auto id = read_id(element);
    if (!id) {
      diagnostics.push_back(std::move(id.error()));
      return std::nullopt;
    }
    Block block;
    block.id = *id;
    for (const auto& a : element.attributes) {
      if (a.local == "id") continue;
      if (a.local == "label") {
        // A blank label attribute is ignored, so the block is then treated as having no label.
        const auto text = base::trim(a.value);
        if (!text.empty()) block.label = std::string(text);
      } else if (a.local == "shape") {
        if (auto s = parse_shape(a.value)) {
          block.shape = *s;
        } else {
          diagnostics.push_back(validation_error(fmt::format(
              "block '{}' shape must be box, ellipse, cylinder or cloud, found \"{}\" | fix: "
              "shape=\"box\"",
              *id, a.value)));
        }
      } else if (a.local == "flow") {
        if (auto f = parse_flow(a.value)) {
          block.flow = *f;
        } else {
          diagnostics.push_back(validation_error(fmt::format(
              "block '{}' flow must be down or right, found \"{}\" | fix: flow=\"down\"", *id,
              a.value)));
        }
      } else {
        diagnostics.push_back(
            validation_error(fmt::format("unknown attribute block@{} on '{}'", a.local, *id)));
      }
    }
    // The id is claimed before the children are read, so a child that repeats its parent's id is
    // the one reported as duplicate.
    const bool claimed = claim_id(ids, *id, diagnostics);
    const auto children = tree.child_elements(element);
    // A non-block child is reported at its own position and skipped. A child block that fails is
    // left out while its siblings are kept.
    for (const auto* child : children) {
      if (child->local != "block") {
        diagnostics.push_back(at(*child, fmt::format("<block id=\"{}\"> holds only <block> "
                                                     "children, found <{}>",
                                                     *id, child->local)));
        continue;
      }
      if (auto b = read(*child)) block.children.push_back(std::move(*b));
    }
    // Only the block's own text: its children's labels are theirs.
    std::string content;
    // Only the block's direct text nodes are gathered; text inside child blocks belongs to those
    // children.
    for (const auto& n : element.children) {
      if (n.kind == xml::NodeKind::text) content += tree.texts[n.index];
    }
    const auto text = base::trim(content);
    // A leaf block needs a text label and must not carry a label attribute. A flow attribute on a
    // leaf is reported, but the block is still kept.
    if (children.empty()) {
      if (block.label) {
        // A label attribute marks a container; without children it is an empty one.
        diagnostics.push_back(validation_error(fmt::format(
            "block '{}' is a container with no child blocks | fix: add child <block> elements, "
            "or write <block id=\"{}\">{}</block>",
            *id, *id, *block.label)));
        return std::nullopt;
      }
      if (text.empty()) {
        diagnostics.push_back(validation_error(fmt::format(
            "block '{}' requires a label as text content, or child blocks | fix: <block "
            "id=\"{}\">Name</block>",
            *id, *id)));
        return std::nullopt;
      }
      block.label = std::string(text);
      if (block.flow) {
        diagnostics.push_back(validation_error(fmt::format(
            "block '{}' has flow but no child blocks to arrange | fix: remove flow=\"{}\"", *id,
            flow_name(*block.flow))));
      }
    } else if (!text.empty()) {
      // Text inside a container is reported, but the container and its children are kept.
      diagnostics.push_back(validation_error(fmt::format(
          "block '{}' holds child blocks and text; a container names itself with a label "
          "attribute | fix: label=\"{}\"",
          *id, text)));
    }
    // Dropping a block whose id was already taken happens last, so its nested problems have been
    // reported first.
    if (!claimed) return std::nullopt;
    return block;
  }
};

// Maps every block id, nested ones included, to whether that block has children. emplace keeps the
// first entry when an id repeats.
void collect_ids(const Block& block, std::map<std::string, bool, std::less<>>& out) {
  out.emplace(block.id, !block.children.empty());
  for (const auto& c : block.children) collect_ids(c, out);
}

// Each endpoint is trimmed, loses one leading '#' and is cut at the first ':'. The result must be
// non-empty, free of white space and equal to the trimmed text: " a " gives "a" and is accepted,
// while "#a:right" gives "a", differs, and is refused with the fix to="a".
std::optional<Link> read_link(const xml::Tree& tree, const xml::Element& element,
                              TolvamlErrors& diagnostics) {
  Link link;
  // ok records any problem with this link. The link is returned only when ok holds and both
  // endpoints were accepted.
  bool from = false, to = false, ok = true;
  for (const auto& a : element.attributes) {
    if (a.local == "from" || a.local == "to") {
      auto ref = base::trim(a.value);
      if (base::starts_with(ref, "#")) ref.remove_prefix(1);
      ref = ref.substr(0, ref.find(':'));
      if (ref.empty() || base::contains_white_space(ref)) {
        diagnostics.push_back(at(element, fmt::format("link {} must be a block id, found \"{}\"",
                                                      a.local, a.value)));
        ok = false;
        continue;
      }
      if (ref != base::trim(a.value)) {
        diagnostics.push_back(at(element, fmt::format(
            "link {} must be a bare block id, found \"{}\" | fix: {}=\"{}\"", a.local,
            a.value, a.local, ref)));
        ok = false;
        continue;
      }
      (a.local == "from" ? link.from : link.to) = std::string(ref);
      (a.local == "from" ? from : to) = true;
    } else if (a.local == "arrow") {
      if (auto arrow = parse_arrow(a.value)) {
        link.arrow = *arrow;
      } else {
        diagnostics.push_back(at(element, fmt::format("link arrow must be none, end, start or "
                                                      "both, found \"{}\" | fix: arrow=\"end\"",
                                                      a.value)));
        ok = false;
      }
    } else if (a.local == "label") {
      const auto text = base::trim(a.value);
      if (!text.empty()) link.label = std::string(text);
    } else {
      diagnostics.push_back(at(element, fmt::format("unknown attribute link@{}", a.local)));
      ok = false;
    }
  }
  // Any child element or non-blank text is refused; a link's text belongs in its label attribute.
  if (tree.has_child_elements(element) || !base::is_blank(tree.text_content(element))) {
    diagnostics.push_back(at(element, "<link> is empty; write its text as label=\"...\""));
    ok = false;
  }
  if (!from || !to) {
    // The missing-endpoint message is added only when nothing else was reported, so a refused
    // endpoint is not also reported as missing.
    if (ok) diagnostics.push_back(at(element, "link requires from and to block ids"));
    return std::nullopt;
  }
  if (!ok) return std::nullopt;
  return link;
}

}  // namespace

// Works in two passes. The first reads every top-level block and link; the second checks link ends
// against every block id, nested ones included. A link may therefore name a block written after it
// or deep inside a container. link_elements grows in step with out.links, so index i gives each
// link's element for positioning its diagnostics.
BlockContent read_blocks(const xml::Tree& tree, const ContentElements& content,
                         TolvamlErrors& diagnostics) {
  BlockContent out;
  BlockReader reader{tree, diagnostics, {}};
  std::vector<const xml::Element*> link_elements;
  bool any_block = false;
  for (const auto* e : content) {
    // cap_diagnostics is called once the list grows past twice max_diagnostics, which keeps a very
    // large slide from piling up reports without bound.
    if (diagnostics.size() > 2 * max_diagnostics) cap_diagnostics(diagnostics);
    if (e->local == "block") {
      // Set even when the block itself is then dropped, so a diagram whose only block failed
      // reports that block's problems, not a missing block.
      any_block = true;
      if (auto b = reader.read(*e)) out.blocks.push_back(std::move(*b));
    } else if (e->local == "link") {
      if (auto l = read_link(tree, *e, diagnostics)) {
        out.links.push_back(std::move(*l));
        link_elements.push_back(e);
      }
    } else {
      diagnostics.push_back(validation_error(unsupported_element_message(e->local, "block or link")));
    }
  }
  if (!any_block) {
    diagnostics.push_back(validation_error("block diagram requires at least one <block>"));
  }

  std::map<std::string, bool, std::less<>> ids;
  for (const auto& b : out.blocks) collect_ids(b, ids);
  // Ids come out in map order, which is sorted, and are joined with ", " to form the hint of every
  // unknown-reference diagnostic.
  std::string known;
  for (const auto& [id, container] : ids) known += (known.empty() ? "" : ", ") + id;
  for (std::size_t i = 0; i < out.links.size(); ++i) {
    const auto& l = out.links[i];
    const auto& element = *link_elements[i];
    // Each end is checked on its own, so a link with two unknown ends raises two diagnostics.
    for (const auto* end : {&l.from, &l.to}) {
      if (ids.contains(*end)) continue;
      auto e = at(element, fmt::format("link {} names unknown block '{}'",
                                       end == &l.from ? "from" : "to", *end));
      e.code = "unknown_reference";
      e.hint = "Available blocks: " + known;
      diagnostics.push_back(std::move(e));
    }
    // These problems are appended, but the link stays in out.links; whether the content is usable
    // is judged from the diagnostics.
    if (l.from == l.to) {
      diagnostics.push_back(at(element, fmt::format("link joins block '{}' to itself | fix: "
                                                    "link two different blocks",
                                                    l.from)));
    }
  }
  return out;
}

}  // namespace tolva::tolvaml
