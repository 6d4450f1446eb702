#include "tolvaml/enrich.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <optional>

#include "base/text.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {

std::uint32_t FirstPatternMatcher::child(std::uint32_t node, unsigned char c) const {
  const auto& next = nodes_[node].next;
  const auto it = std::lower_bound(next.begin(), next.end(), c,
                                   [](const auto& p, unsigned char b) { return p.first < b; });
  return it != next.end() && it->first == c ? it->second : xml::npos;
}

void FirstPatternMatcher::add(std::string_view pattern, std::uint32_t rank) {
  std::uint32_t node = 0;
  for (const char ch : pattern) {
    const auto c = static_cast<unsigned char>(ch);
    auto w = child(node, c);
    if (w == xml::npos) {
      w = static_cast<std::uint32_t>(nodes_.size());
      auto& next = nodes_[node].next;
      const auto it = std::lower_bound(next.begin(), next.end(), c,
                                       [](const auto& p, unsigned char b) { return p.first < b; });
      next.insert(it, {c, w});
      nodes_.emplace_back();
    }
    node = w;
  }
  nodes_[node].own = std::min(nodes_[node].own, rank);
}

void FirstPatternMatcher::build() {
  // Breadth first, so a node's failure target (always shallower) is finished before it.
  std::deque<std::uint32_t> queue;
  for (const auto& [c, v] : nodes_[0].next) {
    nodes_[v].fail = 0;
    nodes_[v].best = nodes_[v].own;
    queue.push_back(v);
  }
  while (!queue.empty()) {
    const auto u = queue.front();
    queue.pop_front();
    for (const auto& [c, v] : nodes_[u].next) {
      std::uint32_t f = nodes_[u].fail;
      std::uint32_t target = 0;
      for (;;) {
        const auto w = child(f, c);
        if (w != xml::npos) {
          target = w;
          break;
        }
        if (f == 0) break;
        f = nodes_[f].fail;
      }
      nodes_[v].fail = target;
      nodes_[v].best = std::min(nodes_[v].own, nodes_[target].best);
      queue.push_back(v);
    }
  }
}

std::uint32_t FirstPatternMatcher::first_in(std::string_view text) const {
  std::uint32_t best = xml::npos;
  std::uint32_t s = 0;
  for (const char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    for (;;) {
      const auto w = child(s, c);
      if (w != xml::npos) {
        s = w;
        break;
      }
      if (s == 0) break;
      s = nodes_[s].fail;
    }
    best = std::min(best, nodes_[s].best);
  }
  return best;
}

namespace {

const xml::Attribute* first_id(const xml::Element& e) { return xml::Tree::attribute(e, "id"); }

std::string_view recode(std::string_view message) {
  static constexpr std::pair<std::string_view, std::string_view> rules[] = {
      {"unknown attribute", "unknown_attribute"}, {"unsupported element", "unsupported_element"},
      {"duplicate id", "duplicate_id"},           {"requires", "missing_required"},
      {"cannot mix", "mixed_dialects"},
  };
  for (const auto& [needle, code] : rules) {
    if (message.find(needle) != std::string_view::npos) return code;
  }
  return "validation_error";
}

bool is_field_char(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z') || (cp >= '0' && cp <= '9') ||
           cp == '-';
  }
  return base::is_alphanumeric(cp);
}

// The attribute name written after the first "@" of a message, or empty.
std::string_view field_after_at(std::string_view message) {
  const auto at = message.find('@');
  if (at == std::string_view::npos) return {};
  const auto start = at + 1;
  auto pos = start;
  while (pos < message.size()) {
    const auto d = base::decode_utf8(message, pos);
    if (!is_field_char(d.cp)) break;
    pos += d.len;
  }
  return message.substr(start, pos - start);
}

std::string_view allowed_attributes(const xml::Tree& tree, const xml::Element& e) {
  const std::string_view tag = e.local;
  if (tag == "rect") return "id, x, y, width, height, fill, stroke, stroke-width, bold, dashed";
  if (tag == "text") {
    if (e.parent != xml::npos) {
      const std::string_view parent = tree.at(e.parent).local;
      if (parent == "rect" || parent == "ellipse") return "align, valign, bold";
    }
    return "id, x, y, align, bold";
  }
  if (tag == "image") return "id, x, y, width, height, path";
  if (tag == "ellipse") return "id, x, y, width, height, fill, stroke, stroke-width";
  if (tag == "polyline") {
    return "id, points, start-arrow, end-arrow, dashed, fill, stroke, stroke-width";
  }
  if (tag == "connector") return "id, from, to, route, start-arrow, end-arrow";
  if (tag == "slide") return "size, orientation, flow";
  if (tag == "branch") return "label, role";
  if (tag == "message") return "id, from, to, kind";
  if (tag == "block") return "id, label, shape, flow";
  if (tag == "link") return "from, to, arrow, label";
  if (tag == "step" || tag == "decision" || tag == "participant") return "id";
  return "none";
}

}  // namespace

SlideEnricher::SlideEnricher(const xml::Tree& tree, const xml::Element& slide,
                             std::size_t longest_message)
    : tree_(tree),
      slide_(slide),
      begin_(tree.index_of(slide)),
      end_(tree.subtree_end(slide)),
      longest_message_(longest_message) {
  for (auto i = begin_; i < end_; ++i) {
    if (const auto* id = first_id(tree_.at(i))) by_id_.try_emplace(id->value, i);
  }
}

const xml::Element& SlideEnricher::locate(const TolvamlError& d) {
  if (d.element_id) {
    const auto it = by_id_.find(*d.element_id);
    return it != by_id_.end() ? tree_.at(it->second) : slide_;
  }
  if (!quoted_built_) {
    std::string pattern;
    for (auto i = begin_; i < end_; ++i) {
      const auto* id = first_id(tree_.at(i));
      if (id && id->value.size() + 2 <= longest_message_) {
        pattern.clear();
        pattern += '\'';
        pattern += id->value;
        pattern += '\'';
        quoted_.add(pattern, i);
      }
    }
    quoted_.build();
    quoted_built_ = true;
  }
  const auto found = quoted_.first_in(d.message);
  return found != xml::npos ? tree_.at(found) : slide_;
}

TolvamlError SlideEnricher::enrich(TolvamlError d, std::uint64_t slide_number) {
  const auto& element = locate(d);
  if (!d.element_id) {
    if (const auto* id = first_id(element)) d.element_id = id->value;
  }
  // Elements without ids (links) are pinned by their reader.
  if (!d.line) {
    d.line = element.line;
    d.column = element.column;
  }
  if (d.code == "validation_error") d.code = std::string(recode(d.message));
  if (!d.field) {
    const auto field = field_after_at(d.message);
    if (!field.empty()) {
      d.field = std::string(field);
      const auto* a = xml::Tree::attribute(element, field);
      d.value = a ? std::optional<std::string>(a->value) : std::nullopt;
    }
  }
  if (!d.hint && d.code == "unknown_attribute") {
    d.hint = fmt::format("Allowed attributes on <{}>: {}", element.local,
                         allowed_attributes(tree_, element));
  }
  d.slide = slide_number;
  d.message = fmt::format("slide {}: {}", slide_number, d.message);
  return d;
}

TolvamlError enrich(TolvamlError d, const xml::Tree& tree, const xml::Element& slide,
                    std::uint64_t slide_number) {
  SlideEnricher enricher(tree, slide, d.message.size());
  return enricher.enrich(std::move(d), slide_number);
}

}  // namespace tolva::tolvaml
