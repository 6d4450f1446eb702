#pragma once
// Enrichment of the diagnostics of one slide. The lookups enrichment needs (element by id,
// element whose id a message quotes) are indexed once per slide, so a slide with many
// diagnostics stays linear instead of walking its subtree once per diagnostic.
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "tolvaml/diagnostic.hpp"
#include "xml/tree.hpp"

namespace tolva::tolvaml {

// Finds, among many patterns, the one added first (lowest rank) that occurs in a text.
// Aho-Corasick over bytes: matching costs the text's length whatever the patterns are.
class FirstPatternMatcher {
 public:
  void add(std::string_view pattern, std::uint32_t rank);
  void build();
  // Lowest rank of the patterns occurring in text, or xml::npos.
  std::uint32_t first_in(std::string_view text) const;

 private:
  struct Node {
    std::vector<std::pair<unsigned char, std::uint32_t>> next;  // sorted by byte
    std::uint32_t fail = 0;
    std::uint32_t own = xml::npos;   // rank of the pattern ending here
    std::uint32_t best = xml::npos;  // lowest rank of any pattern that is a suffix here
  };
  std::uint32_t child(std::uint32_t node, unsigned char c) const;
  std::vector<Node> nodes_{Node{}};
};

class SlideEnricher {
 public:
  // longest_message bounds the ids worth indexing: an id longer than every message
  // cannot be quoted by one.
  SlideEnricher(const xml::Tree& tree, const xml::Element& slide, std::size_t longest_message);
  TolvamlError enrich(TolvamlError d, std::uint64_t slide_number);

 private:
  const xml::Element& locate(const TolvamlError& d);
  const xml::Element* at_position(std::uint32_t line, std::uint32_t column);

  const xml::Tree& tree_;
  const xml::Element& slide_;
  std::uint32_t begin_ = 0;
  std::uint32_t end_ = 0;
  std::size_t longest_message_ = 0;
  // First element (document order) carrying each id value.
  std::unordered_map<std::string_view, std::uint32_t> by_id_;
  FirstPatternMatcher quoted_;  // "'{id}'" patterns, built on first use
  bool quoted_built_ = false;
  // Elements by the position of their start tag, built on first use.
  std::unordered_map<std::uint64_t, std::uint32_t> by_position_;
  bool positions_built_ = false;
};

}  // namespace tolva::tolvaml
