#pragma once
// Text metrics of the two embedded faces, word wrapping and the label text area.
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::canvas {

// One face at one size. Every character the face holds is measured with its own advance:
// the face's advance in font units / 2048 × 12, rounded to four decimals, times size / 12.
struct TextMetrics {
  bool bold = false;
  double size = 12;
  double line_height = 0;
  double descent = 0;
  double fallback = 0;  // a character the face lacks: the mean advance times size / 12
};

TextMetrics text_metrics(bool bold, double size);
// Regular 12 pt, built once and shared read-only.
const TextMetrics& label_metrics();
double measure_text(const TextMetrics& metrics, std::string_view text);
double char_advance(const TextMetrics& metrics, char32_t cp);
double ascent(bool bold, double size);
// Greedy wrap with label_metrics, each hard line (the text between line feeds) on its own;
// never returns an empty list.
std::vector<std::string> wrap_text(std::string_view text, double max_width);

// A free text set as it is written: one line per hard line, none wrapped.
struct TextExtent {
  double width = 0;   // the widest line
  double height = 0;  // lines × line height
  std::size_t lines = 1;
};
TextExtent measure_lines(const TextMetrics& metrics, std::string_view text);
// Whether both faces hold the character, so that it is measured with its own advance.
bool is_verified_char(char32_t cp);

struct LabelLine {
  std::string text;
  double x = 0;         // anchor: the start of the text, or its centre when centred
  double baseline = 0;  // y of the baseline
  bool operator==(const LabelLine&) const = default;
};

struct LabelLayout {
  std::vector<LabelLine> lines;
  bool centred = false;         // anchor is the centre of each line
  bool bold = false;            // drawn in bold (box bold flag)
  double wrap_width = 0;
  double available_height = 0;  // height available for the lines
  double needed_height = 0;     // lines × 13.77
  bool fits() const { return needed_height <= available_height + 0.01; }
};

// Lines of a box or ellipse label placed in its text area. Elements of other kinds, or
// without a label, give no lines.
LabelLayout label_lines(const Element& element);

// The embedded faces (whole TrueType files).
std::string_view regular_face_data();
std::string_view bold_face_data();

}  // namespace tolva::canvas
