#pragma once
// Lint: drawing defects of one finished canvas, each with a code, the element concerned,
// an explanation and, where one can be computed, a fix in TolvaML attribute form.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "canvas/model.hpp"
#include "route/route.hpp"

namespace tolva::canvas {

// Order is the code's index.
enum class LintCode : std::uint8_t {
  ElementOverlap,
  TextInsideBox,
  PageOverflow,
  MarginOverflow,
  LabelOverflow,
  RoutePassThrough,
  RouteComplexity,
  RouteCrowding,
  EndpointNearMiss,
  ZeroLengthRoute,
  DegenerateArrow,
  DetachedPathLabel,
  UnverifiedGlyphs,
  StraightConnector,
};

// "element_overlap", "text_inside_box", ...
const char* lint_code_name(LintCode code);
// page_overflow, margin_overflow, degenerate_arrow and straight_connector fail the
// operation; every other code is a warning.
bool is_blocking(LintCode code);

struct Finding {
  std::string id;  // the element the finding is about
  std::string message;
  std::optional<std::string> fix;
  LintCode code = LintCode::ElementOverlap;
  // A closing line about the check itself (findings left out, a check cut short), with no
  // element: printed as "slide {slide}: {code}: {message}".
  bool note = false;
  bool operator==(const Finding&) const = default;
};

// Every finding of one canvas, in the fixed order of the checks.
std::vector<Finding> lint_canvas(const Canvas& canvas);
// Turns the memo of findings by canvas on or off (off also empties it); gives the previous
// state.
bool set_lint_memo_enabled(bool enabled);
// The same, reusing routes already computed for this canvas by route_canvas.
std::vector<Finding> lint_canvas(const Canvas& canvas, const RouteResult& routes);

// The rectangle an element occupies as lint measures it: connects by their routes, text
// by its measured line. The preview overlay labels elements at the same places.
RouteRect element_bounds(const Element& element, const RouteResult& routes);

// "slide {slide}: {code} '{id}': {message}", then " | fix: {fix}" when there is one, then
// " | waived by lint=\"warn\"" for a blocking finding the element's waiver reports as a
// warning.
std::string format_finding(std::uint64_t slide, const Finding& finding, bool waived = false);

// Per canvas, the ids of the elements whose blocking findings are warnings (the markup's
// lint="warn"), each list sorted; a canvas without an entry waives nothing.
using LintWaivers = std::vector<std::vector<std::string>>;
// Whether the finding is blocking but waived by its element.
bool is_waived(const LintWaivers& waivers, std::size_t canvas, const Finding& finding);

// The ids of the elements that have a blocking finding, in element order, once each: what
// must carry a waiver for the canvas to be written as it stands.
std::vector<std::string> blocking_ids(const Canvas& canvas);

struct LintLines {
  std::vector<std::string> warnings;  // generated "_layout-" elements left out
  std::vector<std::string> errors;    // blocking findings, never left out
};

// Both lists in one pass over the slides' canvases. Slides are numbered from 1, or by
// `slide_numbers` where it has an entry (the slide keys of a package read back). Waived
// blocking findings are warnings.
LintLines lint_lines(const std::vector<Canvas>& canvases,
                     const std::vector<std::uint64_t>& slide_numbers = {},
                     const LintWaivers& waivers = {});
std::vector<std::string> lint_warnings(const std::vector<Canvas>& canvases,
                                       const std::vector<std::uint64_t>& slide_numbers = {},
                                       const LintWaivers& waivers = {});
std::vector<std::string> lint_errors(const std::vector<Canvas>& canvases,
                                     const LintWaivers& waivers = {});

}  // namespace tolva::canvas
