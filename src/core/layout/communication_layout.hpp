#pragma once
// Communication figure layout: a header row of participant boxes over lifelines, and one
// message per evenly spaced row below them, in document order, so time reads downwards.
// Numerals are plain text tied to what they name by a lead line. Works in the bottom-up
// layout frame of the method layout.
#include <cstddef>
#include <expected>
#include <string>
#include <vector>

#include "layout/method_layout.hpp"

namespace tolva::layout {

struct CommunicationLayout {
  std::vector<PositionedBox> participant_boxes;
  std::vector<TextExtent> extents;
  std::vector<LayoutPath> lifelines;
  // One per message, from sender to receiver; a message to its own sender is a loop of
  // four points beside its lifeline.
  std::vector<LayoutPath> arrows;
  std::vector<bool> replies;  // per arrow: drawn as a return
  // Lead lines from each numeral to what it names, participants first.
  std::vector<LayoutPath> leaders;
  std::vector<LayoutText> texts;
  Rect content_area{kContentX, kContentY, kContentW, kContentH};
  double row_pitch = 0;  // the distance between two message rows
};

// The layout name of a message: its id, or "index-{n}" (1-based) when the id is empty.
std::string message_name(const tolvaml::Message& message, std::size_t index);

std::expected<CommunicationLayout, std::string> layout_communication(
    const SemanticDocument& document);

}  // namespace tolva::layout
