#pragma once
// Operations on the drawing model: endpoints, validation, default label alignment.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::canvas {

struct Endpoint {
  std::string id;  // as written (untrimmed)
  std::optional<Side> side;
  bool operator==(const Endpoint&) const = default;
};

// "id" or "id@side"; fails with the user-facing message.
std::expected<Endpoint, std::string> parse_endpoint(std::string_view text);
// The endpoint written back: id, or id "@" side.
std::string format_endpoint(const Endpoint& endpoint);

// The first broken invariant of one element, as a message.
std::optional<std::string> validate_element(const Element& element);

struct LabelAlignment {
  Align align;
  VAlign valign;
  bool operator==(const LabelAlignment&) const = default;
};

// Default alignment of a box label given what the box contains.
LabelAlignment default_label_alignment(const std::vector<Element>& elements, const Element& box);
// The default alignment of every labelled box at once, by element position (none for the
// other elements); near linear where asking box by box would be quadratic.
std::vector<std::optional<LabelAlignment>> default_label_alignments(
    const std::vector<Element>& elements);
// Applies the defaults to every labelled box whose alignment was not stated.
void place_default_labels(std::vector<Element>& elements);

}  // namespace tolva::canvas
