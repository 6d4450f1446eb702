// Placeholder until the canvas-dialect reader lands.
#include "tolvaml/dialects.hpp"

namespace tolva::tolvaml {

std::optional<CanvasSlide> read_canvas(const xml::Tree&, canvas::Paper paper,
                                       const std::optional<std::string>& number,
                                       const NumberingTexts&, const ContentElements&,
                                       TolvamlErrors&) {
  CanvasSlide s;
  s.canvas.paper = paper;
  s.canvas.figure = number;
  return s;
}

}  // namespace tolva::tolvaml
