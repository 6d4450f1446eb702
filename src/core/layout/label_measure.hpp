#pragma once
// The label metrics both layouts measure their texts with.
#include <string_view>

#include "canvas/text_metrics.hpp"

namespace tolva::layout {

inline double line_height() { return canvas::label_metrics().line_height; }
inline double descent() { return canvas::label_metrics().descent; }
inline double width_of(std::string_view text) {
  return canvas::measure_text(canvas::label_metrics(), text);
}
// Reference numerals are printed in bold, so they are placed and backed by their bold width.
inline double bold_width_of(std::string_view text) {
  static const canvas::TextMetrics bold = canvas::text_metrics(true, 12);
  return canvas::measure_text(bold, text);
}

}  // namespace tolva::layout
