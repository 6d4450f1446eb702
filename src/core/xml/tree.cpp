#include "xml/tree.hpp"

#include <expat.h>

#include <algorithm>
#include <climits>
#include <memory>
#include <unordered_map>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/lru_memo.hpp"
#include "base/text.hpp"

namespace tolva::xml {
namespace {

constexpr char kSep = '\x01';

// Maps byte offsets to one-based line and character column. Offsets are asked for in
// increasing order almost always, so the cursor only moves forward and the whole parse
// stays linear; a backward request rescans from the start.
class PositionMap {
 public:
  explicit PositionMap(std::string_view text) : text_(text) {}

  std::pair<std::uint32_t, std::uint32_t> at(std::size_t offset) {
    if (offset > text_.size()) offset = text_.size();
    if (offset < pos_) pos_ = 0, line_ = 1, col_ = 1;
    while (pos_ < offset) {
      const char c = text_[pos_];
      if (c > '\r') {  // plain ASCII, the common case, needs no decoding
        ++pos_, ++col_;
      } else if (c == '\n' || (c == '\r' && (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '\n'))) {
        ++line_, col_ = 1, ++pos_;
      } else if (c == '\r') {
        ++pos_;  // first half of CR LF; the LF ends the line
      } else {
        pos_ += base::decode_utf8(text_, pos_).len;
        ++col_;
      }
    }
    return {clamp(line_), clamp(col_)};
  }

 private:
  static std::uint32_t clamp(std::size_t v) {
    return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(v);
  }
  std::string_view text_;
  std::size_t pos_ = 0, line_ = 1, col_ = 1;
};

struct Builder {
  XML_Parser parser = nullptr;
  std::size_t base = 0;  // offset of the parsed range in the caller's text
  PositionMap positions;
  ParseOptions options;
  Tree tree;
  std::vector<std::uint32_t> stack;
  std::vector<std::size_t> start_tag_end;  // per open element
  // Names already split, by expat's whole "uri\1local\1prefix" text (kept in the pool):
  // a part repeats a few dozen names thousands of times.
  struct Split {
    std::string_view uri, local, prefix;
  };
  // Names of one namespace share their long beginning; the end tells them apart.
  struct TailHash {
    std::size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s.substr(s.size() > 24 ? s.size() - 24 : 0)) ^ s.size();
    }
  };
  std::unordered_map<std::string_view, Split, TailHash> splits;
  std::optional<ParseError> abort;
  std::size_t nodes = 0;

  Builder(std::string_view text, std::size_t b, std::size_t e, ParseOptions o)
      : base(b), positions(text), options(o) {
    tree.names = std::make_shared<std::set<std::string, std::less<>>>();
    // Every element starts with "<": growing the array by moving elements cost more than
    // the few bytes this may reserve in vain. Larger documents grow as they go.
    constexpr std::size_t kMostReserved = 1 << 16;
    const auto body = text.substr(b, e - b);
    tree.elements.reserve(
        std::min<std::size_t>(std::count(body.begin(), body.end(), '<'), kMostReserved));
  }

  std::string_view intern(std::string_view name) {
    if (name.empty()) return {};
    auto it = tree.names->find(name);
    if (it == tree.names->end()) it = tree.names->emplace(name).first;
    return *it;
  }

  // Counts n more nodes; false (and the parse stopped) past the limit.
  bool count(std::size_t n) {
    nodes += n;
    if (nodes <= options.max_nodes) return true;
    fail(fmt::format("document has more than {} nodes; the limit is {} nodes per XML document",
                     options.max_nodes, options.max_nodes));
    return false;
  }

  std::size_t offset() const {
    return base + static_cast<std::size_t>(XML_GetCurrentByteIndex(parser));
  }

  void fail(std::string message) {
    if (abort) return;
    const auto [line, column] = positions.at(offset());
    abort = ParseError{std::move(message), line, column};
    XML_StopParser(parser, XML_FALSE);
  }

  // Splits an expat triplet "uri\1local\1prefix" (parts absent when unqualified).
  void split_name(const XML_Char* name, std::string_view& uri, std::string_view& local,
                  std::string_view& prefix) {
    const std::string_view s(name);
    if (const auto it = splits.find(s); it != splits.end()) {
      uri = it->second.uri, local = it->second.local, prefix = it->second.prefix;
      return;
    }
    split_new_name(s, uri, local, prefix);
    splits.emplace(intern(s), Split{uri, local, prefix});
  }

  void split_new_name(std::string_view s, std::string_view& uri, std::string_view& local,
                      std::string_view& prefix) {
    const auto a = s.find(kSep);
    if (a == std::string_view::npos) {
      local = intern(s);
      return;
    }
    uri = intern(s.substr(0, a));
    const auto rest = s.substr(a + 1);
    const auto b = rest.find(kSep);
    if (b == std::string_view::npos) {
      local = intern(rest);
    } else {
      local = intern(rest.substr(0, b));
      prefix = intern(rest.substr(b + 1));
    }
  }

  void add_child(Node node) {
    if (!stack.empty()) tree.elements[stack.back()].children.push_back(node);
  }

  void add_text(NodeKind kind, std::string_view s) {
    if (stack.empty()) return;
    auto& children = tree.elements[stack.back()].children;
    if (kind == NodeKind::text && !children.empty() && children.back().kind == NodeKind::text) {
      tree.texts[children.back().index].append(s);
      return;
    }
    if (!count(1)) return;
    tree.texts.emplace_back(s);
    children.push_back({kind, static_cast<std::uint32_t>(tree.texts.size() - 1)});
  }

  static void XMLCALL on_start(void* ud, const XML_Char* name, const XML_Char** atts) {
    auto& b = *static_cast<Builder*>(ud);
    if (b.abort) return;
    if (b.stack.size() >= max_depth) {
      b.fail("elements are nested too deeply");
      return;
    }
    std::size_t attribute_count = 0;
    for (auto p = atts; *p; p += 2) ++attribute_count;
    if (!b.count(1 + attribute_count)) return;
    Element e;
    b.split_name(name, e.uri, e.local, e.prefix);
    e.attributes.reserve(attribute_count);
    for (auto p = atts; *p; p += 2) {
      Attribute a;
      b.split_name(p[0], a.uri, a.local, a.prefix);
      a.value = p[1];
      e.attributes.push_back(std::move(a));
    }
    e.begin = b.offset();
    std::tie(e.line, e.column) = b.positions.at(e.begin);
    e.parent = b.stack.empty() ? npos : b.stack.back();
    const auto index = static_cast<std::uint32_t>(b.tree.elements.size());
    b.tree.elements.push_back(std::move(e));
    b.add_child({NodeKind::element, index});
    b.stack.push_back(index);
    b.start_tag_end.push_back(b.offset() + static_cast<std::size_t>(XML_GetCurrentByteCount(b.parser)));
  }

  static void XMLCALL on_end(void* ud, const XML_Char*) {
    auto& b = *static_cast<Builder*>(ud);
    if (b.abort || b.stack.empty()) return;
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(b.parser));
    // An empty-element tag reports its end with no bytes of its own.
    b.tree.elements[b.stack.back()].end = count > 0 ? b.offset() + count : b.start_tag_end.back();
    b.stack.pop_back();
    b.start_tag_end.pop_back();
  }

  static void XMLCALL on_text(void* ud, const XML_Char* s, int len) {
    auto& b = *static_cast<Builder*>(ud);
    if (!b.abort) b.add_text(NodeKind::text, std::string_view(s, static_cast<std::size_t>(len)));
  }

  static void XMLCALL on_comment(void* ud, const XML_Char* s) {
    auto& b = *static_cast<Builder*>(ud);
    if (!b.abort) b.add_text(NodeKind::comment, s);
  }

  static void XMLCALL on_pi(void* ud, const XML_Char* target, const XML_Char*) {
    auto& b = *static_cast<Builder*>(ud);
    if (!b.abort) b.add_text(NodeKind::processing_instruction, target);
  }

  static void XMLCALL on_doctype(void* ud, const XML_Char*, const XML_Char*, const XML_Char*,
                                 int has_internal_subset) {
    auto& b = *static_cast<Builder*>(ud);
    if (!b.options.allow_external_doctype || has_internal_subset) {
      b.fail("document type declarations are not allowed");
    }
  }

  static void XMLCALL on_entity_decl(void* ud, const XML_Char*, int, const XML_Char*, int,
                                     const XML_Char*, const XML_Char*, const XML_Char*,
                                     const XML_Char*) {
    static_cast<Builder*>(ud)->fail("entity declarations are not allowed");
  }
};

}  // namespace

const Attribute* Tree::attribute(const Element& e, std::string_view local) {
  for (const auto& a : e.attributes) {
    if (a.local == local) return &a;
  }
  return nullptr;
}

std::uint32_t Tree::subtree_end(const Element& e) const {
  // Descendants follow e contiguously; the first later element that does not have e as
  // an ancestor ends the range. Its begin offset is past e's end.
  auto i = index_of(e) + 1;
  while (i < elements.size() && elements[i].begin < e.end) ++i;
  return i;
}

std::string Tree::text_content(const Element& e) const {
  std::string out;
  // Explicit stack: documents may nest up to max_depth.
  std::vector<std::pair<std::uint32_t, std::size_t>> stack{{index_of(e), 0}};
  while (!stack.empty()) {
    auto& [el, pos] = stack.back();
    const auto& children = elements[el].children;
    if (pos == children.size()) {
      stack.pop_back();
      continue;
    }
    const Node n = children[pos++];
    if (n.kind == NodeKind::text) {
      out += texts[n.index];
    } else if (n.kind == NodeKind::element) {
      stack.push_back({n.index, 0});
    }
  }
  return out;
}

std::vector<const Element*> Tree::child_elements(const Element& e) const {
  std::vector<const Element*> out;
  for (const auto& c : e.children) {
    if (c.kind == NodeKind::element) out.push_back(&elements[c.index]);
  }
  return out;
}

bool Tree::has_child_elements(const Element& e) const {
  for (const auto& c : e.children) {
    if (c.kind == NodeKind::element) return true;
  }
  return false;
}

std::expected<Tree, ParseError> parse(std::string_view text, std::size_t begin, std::size_t end,
                                      ParseOptions options) {
  if (end > text.size()) end = text.size();
  if (begin > end) begin = end;
  const auto body = text.substr(begin, end - begin);
  Builder b(text, begin, end, options);
  if (body.size() > options.max_bytes || body.size() > static_cast<std::size_t>(INT_MAX)) {
    return std::unexpected(ParseError{
        fmt::format("document is {} bytes; the limit is {} bytes per XML document", body.size(),
                    std::min<std::size_t>(options.max_bytes, INT_MAX)),
        1, 1});
  }
  std::unique_ptr<std::remove_pointer_t<XML_Parser>, decltype(&XML_ParserFree)> parser(
      XML_ParserCreateNS("UTF-8", kSep), &XML_ParserFree);
  if (!parser) return std::unexpected(ParseError{"out of memory", 1, 1});
  b.parser = parser.get();
  XML_SetUserData(b.parser, &b);
  XML_SetReturnNSTriplet(b.parser, 1);
  XML_SetElementHandler(b.parser, &Builder::on_start, &Builder::on_end);
  XML_SetCharacterDataHandler(b.parser, &Builder::on_text);
  XML_SetCommentHandler(b.parser, &Builder::on_comment);
  XML_SetProcessingInstructionHandler(b.parser, &Builder::on_pi);
  XML_SetStartDoctypeDeclHandler(b.parser, &Builder::on_doctype);
  XML_SetEntityDeclHandler(b.parser, &Builder::on_entity_decl);
  XML_SetParamEntityParsing(b.parser, XML_PARAM_ENTITY_PARSING_NEVER);

  const auto status = XML_Parse(b.parser, body.data(), static_cast<int>(body.size()), XML_TRUE);
  if (b.abort) return std::unexpected(*b.abort);
  if (status != XML_STATUS_OK) {
    const auto [line, column] = b.positions.at(b.offset());
    return std::unexpected(
        ParseError{XML_ErrorString(XML_GetErrorCode(b.parser)), line, column});
  }
  if (b.tree.elements.empty()) return std::unexpected(ParseError{"no element found", 1, 1});
  return std::move(b.tree);
}

namespace {

// About what a tree holds: its nodes and their texts.
std::size_t approximate_size(const Tree& tree, std::string_view text) {
  return tree.elements.size() * (sizeof(Element) + 2 * sizeof(Attribute)) + 2 * text.size();
}

base::LruMemo<Tree>& trees() {
  static base::LruMemo<Tree> instance(64, 32u << 20);
  return instance;
}

}  // namespace

std::expected<std::shared_ptr<const Tree>, ParseError> parse_shared(std::string_view text) {
  if (!trees().enabled()) {
    auto tree = parse(text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return std::make_shared<const Tree>(std::move(*tree));
  }
  const base::Sha256Digest key = base::sha256(text);
  if (auto found = trees().find(key)) return found;
  auto tree = parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto shared = std::make_shared<const Tree>(std::move(*tree));
  trees().store(key, shared, approximate_size(*shared, text));
  return shared;
}

bool set_tree_memo_enabled(bool enabled) { return trees().enable(enabled); }

}  // namespace tolva::xml
