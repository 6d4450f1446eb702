#include "xml/tree.hpp"

#include <expat.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <unordered_map>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/lru_memo.hpp"
#include "base/text.hpp"

namespace tolva::xml {

// Copies of names in blocks that never move. A part's names fit the first block.
class NamePool {
 public:
  std::string_view add(std::string_view s) {
    if (s.size() > left_) {
      const std::size_t size = std::max(kBlock, s.size());
      blocks_.push_back(std::make_unique<char[]>(size));
      next_ = blocks_.back().get(), left_ = size;
    }
    std::copy(s.begin(), s.end(), next_);
    const std::string_view copy(next_, s.size());
    next_ += s.size(), left_ -= s.size();
    return copy;
  }

 private:
  static constexpr std::size_t kBlock = 4096;
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
};

struct TreeStore {
  NamePool names;
  std::vector<Attribute> attributes;  // each element's run in document order
  std::vector<Node> children;         // each element's run, in the order elements end
};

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
      // Eight bytes at a time while they are all plain ASCII above '\r', one column each.
      constexpr std::uint64_t kOnes = 0x0101010101010101u, kHigh = 0x8080808080808080u;
      while (offset - pos_ >= 8) {
        std::uint64_t w;
        std::memcpy(&w, text_.data() + pos_, 8);
        if (((w - kOnes * ('\r' + 1)) | w) & kHigh) break;
        pos_ += 8, col_ += 8;
      }
      if (pos_ >= offset) break;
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

// Expat's "uri\1local\1prefix" names (parts absent when unqualified), each split once per
// parse: a part repeats a few dozen names thousands of times.
class NameSplitter {
 public:
  struct Split {
    std::string_view name;  // the whole name, in the pool
    std::string_view uri, local, prefix;
  };

  explicit NameSplitter(NamePool& pool) : pool_(pool) {}

  const Split& split(const XML_Char* c_name) {
    const std::string_view name(c_name);
    const std::uint64_t key = fingerprint(name);
    // Open addressing over a fixed table, probing a few slots; names past that (only a
    // document built to collide has them) go to a map over a hash of the whole name.
    std::size_t i = (key * 0x9E3779B97F4A7C15u) >> (64 - kTableBits);
    for (unsigned probe = 0; probe < kMostProbes; ++probe, i = (i + 1) & (kTableSize - 1)) {
      auto& slot = table_[i];
      if (slot.split == 0) {
        slot = {key, add(name) + 1};
        return splits_.back();
      }
      if (slot.key == key && splits_[slot.split - 1].name == name) return splits_[slot.split - 1];
    }
    if (const auto it = overflow_.find(name); it != overflow_.end()) return splits_[it->second];
    const auto index = add(name);
    overflow_.emplace(splits_[index].name, index);
    return splits_[index];
  }

 private:
  static constexpr unsigned kTableBits = 9;
  static constexpr std::size_t kTableSize = std::size_t{1} << kTableBits;
  static constexpr unsigned kMostProbes = 8;
  struct Slot {
    std::uint64_t key = 0;
    std::uint32_t split = 0;  // one past the index into splits_; zero when free
  };

  // The length and the last sixteen bytes: names of one namespace share their long
  // beginning, and their ends tell them apart.
  static std::uint64_t fingerprint(std::string_view s) {
    std::uint64_t last = 0, before = 0;
    if (s.size() >= 16) {
      std::memcpy(&last, s.data() + s.size() - 8, 8);
      std::memcpy(&before, s.data() + s.size() - 16, 8);
    } else if (s.size() >= 8) {
      std::memcpy(&last, s.data() + s.size() - 8, 8);
      std::memcpy(&before, s.data(), 8);
    } else {
      for (const char c : s) last = last << 8 | static_cast<unsigned char>(c);
    }
    return (last ^ (before * 0xC2B2AE3D27D4EB4Fu)) + s.size();
  }

  std::uint32_t add(std::string_view name) {
    splits_.push_back(split_new(pool_.add(name)));
    return static_cast<std::uint32_t>(splits_.size() - 1);
  }

  static Split split_new(std::string_view s) {
    // Empty parts stay null views, as unqualified names always had.
    const auto part = [](std::string_view p) { return p.empty() ? std::string_view() : p; };
    Split out{s, {}, {}, {}};
    const auto a = s.find(kSep);
    if (a == std::string_view::npos) {
      out.local = part(s);
      return out;
    }
    out.uri = part(s.substr(0, a));
    const auto rest = s.substr(a + 1);
    const auto b = rest.find(kSep);
    if (b == std::string_view::npos) {
      out.local = part(rest);
    } else {
      out.local = part(rest.substr(0, b));
      out.prefix = part(rest.substr(b + 1));
    }
    return out;
  }

  NamePool& pool_;
  std::vector<Split> splits_;
  std::array<Slot, kTableSize> table_{};
  std::unordered_map<std::string_view, std::uint32_t> overflow_;
};

struct Builder {
  XML_Parser parser = nullptr;
  std::size_t base = 0;  // offset of the parsed range in the caller's text
  PositionMap positions;
  ParseOptions options;
  Tree tree;
  std::shared_ptr<TreeStore> store;
  NameSplitter names;
  struct Open {
    std::uint32_t element;
    std::uint32_t first_child;  // its children so far are pending[first_child, end)
    std::size_t start_tag_end;
  };
  std::vector<Open> stack;
  // Children of the open elements, innermost last; an element's run moves to the store
  // at its end.
  std::vector<Node> pending;
  // Where each element's attributes and children begin in the store; the views are made
  // once the store's arrays stop moving.
  struct Run {
    std::uint32_t attributes, children, child_count;
  };
  std::vector<Run> runs;
  std::optional<ParseError> abort;
  std::size_t nodes = 0;

  Builder(std::string_view text, std::size_t b, std::size_t e, ParseOptions o)
      : base(b),
        positions(text),
        options(o),
        store(std::make_shared<TreeStore>()),
        names(store->names) {
    // Every element starts with "<": growing the array by moving elements cost more than
    // the few bytes this may reserve in vain. Larger documents grow as they go.
    constexpr std::size_t kMostReserved = 1 << 16;
    const auto body = text.substr(b, e - b);
    const auto reserved =
        std::min<std::size_t>(std::count(body.begin(), body.end(), '<'), kMostReserved);
    tree.elements.reserve(reserved);
    runs.reserve(reserved);
    store->children.reserve(reserved);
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
    // Expat has no position before it reads a byte (an empty range): the range's end then.
    const auto index = XML_GetCurrentByteIndex(parser);
    return base + (index < 0 ? 0 : static_cast<std::size_t>(index));
  }

  void fail(std::string message) {
    if (abort) return;
    const auto [line, column] = positions.at(offset());
    abort = ParseError{std::move(message), line, column};
    XML_StopParser(parser, XML_FALSE);
  }

  void add_text(NodeKind kind, std::string_view s) {
    if (stack.empty()) return;
    if (kind == NodeKind::text && pending.size() > stack.back().first_child &&
        pending.back().kind == NodeKind::text) {
      tree.texts[pending.back().index].append(s);
      return;
    }
    if (!count(1)) return;
    tree.texts.emplace_back(s);
    pending.push_back({kind, static_cast<std::uint32_t>(tree.texts.size() - 1)});
  }

  // The tree, its views pointing into the store.
  Tree finish() {
    const Attribute* attributes = store->attributes.data();
    const Node* children = store->children.data();
    for (std::size_t i = 0; i < tree.elements.size(); ++i) {
      auto& e = tree.elements[i];
      const auto attributes_end =
          i + 1 < runs.size() ? runs[i + 1].attributes : store->attributes.size();
      e.attributes = {attributes + runs[i].attributes, attributes_end - runs[i].attributes};
      e.children = {children + runs[i].children, runs[i].child_count};
    }
    tree.store = std::move(store);
    return std::move(tree);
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
    const auto index = static_cast<std::uint32_t>(b.tree.elements.size());
    Element& e = b.tree.elements.emplace_back();
    const auto& split = b.names.split(name);
    e.uri = split.uri, e.local = split.local, e.prefix = split.prefix;
    auto& attributes = b.store->attributes;
    b.runs.push_back({static_cast<std::uint32_t>(attributes.size()), 0, 0});
    for (auto p = atts; *p; p += 2) {
      const auto& s = b.names.split(p[0]);
      auto& a = attributes.emplace_back();
      a.uri = s.uri, a.local = s.local, a.prefix = s.prefix;
      a.value = p[1];
    }
    e.begin = b.offset();
    std::tie(e.line, e.column) = b.positions.at(e.begin);
    e.parent = b.stack.empty() ? npos : b.stack.back().element;
    if (!b.stack.empty()) b.pending.push_back({NodeKind::element, index});
    b.stack.push_back({index, static_cast<std::uint32_t>(b.pending.size()),
                       e.begin + static_cast<std::size_t>(XML_GetCurrentByteCount(b.parser))});
  }

  static void XMLCALL on_end(void* ud, const XML_Char*) {
    auto& b = *static_cast<Builder*>(ud);
    if (b.abort || b.stack.empty()) return;
    const auto count = static_cast<std::size_t>(XML_GetCurrentByteCount(b.parser));
    const Open open = b.stack.back();
    // An empty-element tag reports its end with no bytes of its own.
    b.tree.elements[open.element].end = count > 0 ? b.offset() + count : open.start_tag_end;
    auto& children = b.store->children;
    auto& run = b.runs[open.element];
    run.children = static_cast<std::uint32_t>(children.size());
    run.child_count = static_cast<std::uint32_t>(b.pending.size() - open.first_child);
    children.insert(children.end(), b.pending.begin() + open.first_child, b.pending.end());
    b.pending.resize(open.first_child);
    b.stack.pop_back();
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

// One expat parser per thread, reset between documents: creating one and freeing it cost
// a tenth of parsing a slide part. After a large document it is freed instead, so that
// its grown buffers are not kept. Expat salts its hash tables against documents built to
// collide; the salt is drawn once per thread, as for Python's expat, rather than by a
// system call per document.
class ParserLease {
 public:
  ParserLease() {
    auto& slot = idle();
    if (slot && XML_ParserReset(slot, "UTF-8")) {
      parser_ = std::exchange(slot, nullptr);
    } else {
      if (slot) XML_ParserFree(std::exchange(slot, nullptr));
      parser_ = XML_ParserCreateNS("UTF-8", kSep);
    }
    if (parser_) XML_SetHashSalt(parser_, salt());
  }
  ~ParserLease() {
    if (!parser_) return;
    auto& slot = idle();
    if (keep_ && !slot) {
      slot = parser_;
    } else {
      XML_ParserFree(parser_);
    }
  }
  ParserLease(const ParserLease&) = delete;
  ParserLease& operator=(const ParserLease&) = delete;

  XML_Parser get() const { return parser_; }
  void keep(bool keep) { keep_ = keep; }

 private:
  struct Idle {
    XML_Parser parser = nullptr;
    ~Idle() {
      if (parser) XML_ParserFree(parser);
    }
  };
  static XML_Parser& idle() {
    thread_local Idle instance;
    return instance.parser;
  }
  static unsigned long salt() {
    // Zero leaves the drawing to expat, once per document.
    thread_local const unsigned long value = []() -> unsigned long {
      try {
        std::random_device device;
        unsigned long v = 0;
        while (v == 0) v = (static_cast<unsigned long>(device()) << 32) ^ device();
        return v;
      } catch (...) {
        return 0;
      }
    }();
    return value;
  }
  XML_Parser parser_ = nullptr;
  bool keep_ = false;
};

constexpr std::size_t kMostKeptBytes = 1 << 20;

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
  ParserLease parser;
  if (!parser.get()) return std::unexpected(ParseError{"out of memory", 1, 1});
  parser.keep(body.size() <= kMostKeptBytes);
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
  return b.finish();
}

namespace {

// About what a tree holds: its nodes and their texts.
std::size_t approximate_size(const Tree& tree, std::string_view text) {
  return tree.elements.size() * (sizeof(Element) + 2 * sizeof(Attribute)) + 2 * text.size();
}

// A tree with the text it was read from: trees are found by the text's length and CRC-32,
// which cost far less than a digest of every part read, and the text compared settles it.
struct Kept {
  std::shared_ptr<const Tree> tree;
  std::string text;
};

base::LruMemo<Kept>& trees() {
  static base::LruMemo<Kept> instance(64, 32u << 20);
  return instance;
}

base::Sha256Digest key_of(std::string_view text) {
  base::Sha256Digest key{};
  const std::uint64_t size = text.size();
  const std::uint32_t crc = base::crc32(text);
  std::memcpy(key.data(), &size, sizeof size);
  std::memcpy(key.data() + sizeof size, &crc, sizeof crc);
  return key;
}

}  // namespace

std::expected<std::shared_ptr<const Tree>, ParseError> parse_shared(std::string_view text) {
  if (!trees().enabled()) {
    auto tree = parse(text);
    if (!tree) return std::unexpected(std::move(tree.error()));
    return std::make_shared<const Tree>(std::move(*tree));
  }
  const base::Sha256Digest key = key_of(text);
  if (auto found = trees().find(key); found && found->text == text) return found->tree;
  auto tree = parse(text);
  if (!tree) return std::unexpected(std::move(tree.error()));
  auto shared = std::make_shared<const Tree>(std::move(*tree));
  // Of two texts alike in length and checksum, the later one is kept.
  trees().store(key, std::make_shared<const Kept>(Kept{shared, std::string(text)}),
                approximate_size(*shared, text) + text.size());
  return shared;
}

bool set_tree_memo_enabled(bool enabled) { return trees().enable(enabled); }

}  // namespace tolva::xml
