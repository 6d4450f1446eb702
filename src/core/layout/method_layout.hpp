#pragma once
// Method flowchart layout, and the layout frame and records shared with the
// communication layout. Coordinates are points with the origin at the bottom-left corner
// of the page and y growing upwards; rectangles are given by their bottom-left corner.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"
#include "tolvaml/document.hpp"

namespace tolva::layout {

// The content area of letter portrait; every paper keeps the same one-inch margins.
inline constexpr double kContentX = 72;
inline constexpr double kContentY = 72;
inline constexpr double kContentW = 468;
inline constexpr double kContentH = 648;
// 0.78 of the letter portrait content width.
inline constexpr double kMaxStepWidth = 365.04;

struct Rect {
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Rect&) const = default;
};

// The page of a paper less its one-inch margins.
Rect content_area(canvas::Paper paper);
// The widest a step box may be: 0.78 of the content width, to hundredths (365.04 on letter
// portrait).
double max_step_width(const Rect& area);

struct PositionedBox {
  std::string name;
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const PositionedBox&) const = default;
};

struct LayoutPath {
  std::string name;
  std::vector<canvas::Point> points;
  bool operator==(const LayoutPath&) const = default;
};

struct LayoutText {
  std::string name;
  std::string text;
  double x = 0, y = 0;  // left end of the baseline
  bool bold = false;
  bool operator==(const LayoutText&) const = default;
};

struct TextExtent {
  std::string name;
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const TextExtent&) const = default;
};

// The input of both layouts; a method document has only items, a communication
// document only participants and messages.
struct SemanticDocument {
  std::string figure;
  std::vector<tolvaml::MethodItem> items;
  std::vector<tolvaml::Participant> participants;
  std::vector<tolvaml::Message> messages;
  bool communication = false;
  canvas::Paper paper = canvas::Paper::LetterPortrait;
};

struct MethodLayout {
  std::vector<PositionedBox> boxes;
  std::vector<TextExtent> extents;
  std::vector<LayoutPath> leaders;
  std::vector<canvas::Point> leader_anchors;
  std::vector<LayoutPath> flows;
  std::vector<LayoutText> texts;
  std::vector<LayoutPath> outlines;
  // Terminals closing an ended path, drawn as ellipses labelled "End".
  std::vector<PositionedBox> terminals;
  Rect content_area{kContentX, kContentY, kContentW, kContentH};
};

struct StepMeasure {
  std::vector<std::string> lines;
  std::vector<double> line_widths;
  double width = 0;
  double height = 0;
};

// Lines of a text wrapped for a layout: blank text has no lines at all.
std::vector<std::string> layout_lines(std::string_view text, double max_width);

// Wrapped lines, box width and height of a step text for a maximum width.
StepMeasure measure_step(std::string_view text, double max_width);

// Chooses the simple or the branching layout; fails with one message.
std::expected<MethodLayout, std::string> layout_method(const SemanticDocument& document);
// The two layouts on their own (layout_method picks between them).
std::expected<MethodLayout, std::string> layout_simple_method(const SemanticDocument& document);
std::expected<MethodLayout, std::string> layout_branching_method(
    const SemanticDocument& document);
// Several or nested decisions, loops and ends.
std::expected<MethodLayout, std::string> layout_flow_method(const SemanticDocument& document);

}  // namespace tolva::layout
