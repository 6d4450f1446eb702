#pragma once
// Communication figure layout: a header row of participant boxes with numerals and
// lifelines, and message arrows each carrying a box with its numeral and label. Works in
// the bottom-up layout frame of the method layout.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "layout/method_layout.hpp"

namespace tolva::layout {

struct BackingRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const BackingRect&) const = default;
};

struct CommunicationLayout {
  std::vector<PositionedBox> participant_boxes;
  std::vector<PositionedBox> message_boxes;
  std::vector<BackingRect> backings;
  std::vector<TextExtent> extents;
  std::vector<LayoutPath> lifelines;
  std::vector<LayoutPath> arrows;
  std::vector<LayoutText> texts;
  Rect content_area{kContentX, kContentY, kContentW, kContentH};
};

// The layout name of a message: its id, or "index-{n}" (1-based) when the id is empty.
std::string message_name(const tolvaml::Message& message, std::size_t index);

std::expected<CommunicationLayout, std::string> layout_communication(
    const SemanticDocument& document);

}  // namespace tolva::layout
