// Placeholder bodies until the dialect readers land; each moves to its own file.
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

std::vector<MethodItem> read_method(const xml::Tree&, const ContentElements&, TolvamlErrors&) {
  return {};
}

CommunicationContent read_communication(const xml::Tree&, const ContentElements&,
                                        TolvamlErrors&) {
  return {};
}

}  // namespace tolva::tolvaml
