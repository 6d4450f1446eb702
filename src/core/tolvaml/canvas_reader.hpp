#pragma once
// Value parsers of the canvas dialect, shared with its reader (read_canvas in dialects.hpp).
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::tolvaml {

// A TolvaML endpoint ("a", "#a", "a:top", "#a:top") in canvas endpoint syntax ("a",
// "a@top"), or the message explaining why it is not one.
std::expected<std::string, std::string> parse_tolvaml_endpoint(std::string_view text);

// A white-space separated list of "x,y" pairs, at least two, all finite.
std::expected<std::vector<canvas::Point>, std::string> parse_points(std::string_view text);

// A decimal floating-point number written exactly (optional sign, digits, fraction,
// exponent; inf, infinity and nan in any case). Nothing when the text is not a number;
// non-finite values come back as they are, so callers decide how to refuse them.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace tolva::tolvaml
