/*
 * Maps the model's enums and shape alternatives to their JSON spellings; the table lookups index
 * by enum value or variant index, so each table follows declaration order.
 */
#include "canvas/model.hpp"

namespace tolva::canvas {

const char* paper_name(Paper p) {
  static constexpr const char* names[] = {"letterportrait", "letterlandscape", "a4portrait",
                                          "a4landscape"};
  return names[static_cast<int>(p)];
}

// Any value other than Elbow spells "straight", and any Align other than Start spells "middle".
const char* route_name(Route r) { return r == Route::Elbow ? "elbow" : "straight"; }
const char* align_name(Align a) { return a == Align::Start ? "start" : "middle"; }

const char* valign_name(VAlign v) {
  static constexpr const char* names[] = {"top", "middle", "bottom"};
  return names[static_cast<int>(v)];
}

const char* side_name(Side s) {
  static constexpr const char* names[] = {"left", "right", "top", "bottom"};
  return names[static_cast<int>(s)];
}

const char* kind_name(const Shape& s) {
  static constexpr const char* names[] = {"box", "ellipse", "connect", "connector", "text", "image"};
  return names[s.index()];
}

}  // namespace tolva::canvas
