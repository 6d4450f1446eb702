#pragma once
// Figure label, method number and sheet fraction at their fixed places.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::canvas {

Element figure_number_element(std::string_view figure, Paper paper);
// Height above the page's bottom edge of the top of the figure label's line, which
// drawings placed above the label must stay clear of.
double figure_number_top(Paper paper);
Element method_number_element(std::string_view figure, Paper paper);
Element sheet_number_element(std::string_view fraction, Paper paper);

// Appends the sheet number (when given), the method number (when asked) and the figure
// number, in that order.
void append_numbering(std::vector<Element>& elements, std::string_view figure, Paper paper,
                      bool with_method_number, const std::optional<std::string>& sheet_fraction);

bool is_canonical_numbering(const Element& element, Paper paper);
bool is_sheet_fraction(std::string_view text);

}  // namespace tolva::canvas
