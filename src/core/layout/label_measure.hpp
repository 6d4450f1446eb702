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

}  // namespace tolva::layout
