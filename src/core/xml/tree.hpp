#pragma once
// A read-only XML tree over expat. Nodes live in flat arrays and refer to each other by
// index, so neither building nor destroying a deep tree recurses.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::xml {

inline constexpr std::uint32_t npos = 0xFFFFFFFFu;

// What the views of a tree's elements refer to (names, attributes, children), shared by
// the tree's copies and never changed once parsed.
struct TreeStore;

// Names (namespace URIs, prefixes, local names) are views into one pool per parsed tree,
// shared by its copies: a document repeats the same few names, and a string per node made
// an office part's tree cost twenty times its text.
struct Attribute {
  std::string_view uri;     // namespace URI, empty when unqualified
  std::string_view prefix;  // prefix as written, empty when unqualified
  std::string_view local;   // local name
  std::string value;
};

enum class NodeKind : std::uint8_t { element, text, comment, processing_instruction };

struct Node {
  NodeKind kind;
  std::uint32_t index;  // into Tree::elements for elements, Tree::texts otherwise
};

struct Element {
  std::string_view uri;
  std::string_view prefix;
  std::string_view local;
  // Views into the tree's store: one allocation per tree, not two per element.
  std::span<const Attribute> attributes;  // document order; namespace declarations excluded
  std::span<const Node> children;
  std::uint32_t parent = npos;
  std::uint32_t line = 0;    // one-based line of the start tag's "<"
  std::uint32_t column = 0;  // one-based column, counted in characters
  std::size_t begin = 0;     // byte offset of "<" in the caller's text
  std::size_t end = 0;       // byte offset just past the element (end tag or "/>")
};

struct ParseError {
  std::string message;
  std::uint32_t line = 1;
  std::uint32_t column = 1;
};

// Depth beyond which a document is refused; far above anything a drawing needs.
inline constexpr std::uint32_t max_depth = 1000;
// Bounds on one document, so that its tree stays well within memory (up to about 200 bytes
// a node): the text it is parsed from, and its nodes (elements, attributes, texts, comments
// and processing instructions). The slide part of 100,000 plain rectangles needs about 37 MB
// and 2.7 million nodes.
inline constexpr std::size_t max_document_bytes = 64ull << 20;
inline constexpr std::size_t max_nodes = 3'000'000;

class Tree {
 public:
  std::vector<Element> elements;  // elements[0] is the root; document order
  std::vector<std::string> texts;
  std::shared_ptr<const TreeStore> store;

  const Element& root() const { return elements.front(); }
  const Element& at(std::uint32_t i) const { return elements[i]; }
  std::uint32_t index_of(const Element& e) const {
    return static_cast<std::uint32_t>(&e - elements.data());
  }

  // First attribute with this local name (any namespace), or null.
  static const Attribute* attribute(const Element& e, std::string_view local);
  // Concatenated text of all descendants.
  std::string text_content(const Element& e) const;
  // Child elements in order.
  std::vector<const Element*> child_elements(const Element& e) const;
  // Whether any descendant is an element.
  bool has_child_elements(const Element& e) const;
  // e and its descendants in document order (elements are stored in document order,
  // so this is the contiguous index range [index_of(e), last_descendant + 1)).
  std::uint32_t subtree_end(const Element& e) const;
};

struct ParseOptions {
  // Accept a document type declaration that only names an external DTD (no internal
  // subset); nothing is loaded or expanded. Off by default.
  bool allow_external_doctype = false;
  std::size_t max_bytes = max_document_bytes;
  std::size_t max_nodes = xml::max_nodes;
};

// Parses text[begin, end) of `text`. Positions and byte offsets refer to the whole text,
// so a caller that trims its input still reports positions in the caller's own text.
std::expected<Tree, ParseError> parse(std::string_view text, std::size_t begin,
                                      std::size_t end, ParseOptions options = {});
inline std::expected<Tree, ParseError> parse(std::string_view text, ParseOptions options = {}) {
  return parse(text, 0, text.size(), options);
}

// The tree of a whole document, shared with every earlier parse of the same bytes that is
// still remembered: the parts of a package come back unchanged from call to call (the
// slides an edit did not touch, the package a replace was handed), and parsing them is most
// of reading a package. Failures are not remembered.
std::expected<std::shared_ptr<const Tree>, ParseError> parse_shared(std::string_view text);
// Turns that memo on or off (off also empties it); gives the previous state.
bool set_tree_memo_enabled(bool enabled);

}  // namespace tolva::xml
