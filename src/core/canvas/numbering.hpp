#pragma once
// Figure label, method number and sheet fraction at their fixed places.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::canvas {

// "FIG. " or "Fig. ".
std::string_view figure_label_prefix(FigureLabel label);
// The spelling a view label is written in, when it starts with either prefix.
std::optional<FigureLabel> figure_label_of(std::string_view text);

Element figure_number_element(std::string_view figure, Paper paper,
                              FigureLabel label = FigureLabel::Upper);
// Height above the page's bottom edge of the top of the figure label's line, which
// drawings placed above the label must stay clear of.
double figure_number_top(Paper paper);
// Depth below the page's top edge of the bottom of the sheet number's and the method
// number's lines, which drawings placed below them must stay clear of.
double numbering_head_bottom();
Element method_number_element(std::string_view figure, Paper paper);
Element sheet_number_element(std::string_view fraction, Paper paper);

// Appends the sheet number (when given), the method number (when asked) and the figure
// number, in that order.
void append_numbering(std::vector<Element>& elements, std::string_view figure, Paper paper,
                      bool with_method_number, const std::optional<std::string>& sheet_fraction,
                      FigureLabel label = FigureLabel::Upper);

// Also true for the placements and sizes packages were written with before the sheet
// number moved below the top margin, so that such packages still read back as numbered.
bool is_canonical_numbering(const Element& element, Paper paper);
bool is_sheet_fraction(std::string_view text);

}  // namespace tolva::canvas
