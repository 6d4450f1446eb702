#pragma once
// The communication figure as packages of earlier releases drew it: message arrows each
// carrying a box with its numeral and label, stacked as high as they fit. Kept so those
// packages are still recognised; new figures use the layout of communication_layout.hpp.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "layout/communication_layout.hpp"
#include "layout/method_layout.hpp"

namespace tolva::layout {

struct BackingRect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const BackingRect&) const = default;
};

struct BoxedCommunicationLayout {
  std::vector<PositionedBox> participant_boxes;
  std::vector<PositionedBox> message_boxes;
  std::vector<BackingRect> backings;
  std::vector<TextExtent> extents;
  std::vector<LayoutPath> lifelines;
  std::vector<LayoutPath> arrows;
  std::vector<LayoutText> texts;
  Rect content_area{kContentX, kContentY, kContentW, kContentH};
};

std::expected<BoxedCommunicationLayout, std::string> layout_boxed_communication(
    const SemanticDocument& document);

}  // namespace tolva::layout
