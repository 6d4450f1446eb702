/*
 * Builds the three numbering texts of a drawing sheet (sheet fraction, method number, figure
 * label) as middle-anchored text elements centred on the page width, and recognises them again
 * when a package is read back. Each baseline is a line's top plus its height less its descent,
 * rounded to hundredths, so that writers and the checker compute the same numbers.
 * is_canonical_numbering accepts an element only when its id, style, text and position match a
 * current or an earlier placement, within half a point.
 */
#include "canvas/numbering.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <variant>

#include "base/number.hpp"
#include "base/text.hpp"
#include "canvas/sheet_rules.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {
namespace {

// Half page widths, rounded to hundredths, indexed like the paper enumeration.
constexpr double kHalfWidths[4] = {306, 396, 297.64, 420.94};
// Used by near() for positions and sizes alike, and inclusive: a figure label moved 0.4 pt still
// matches, one moved 0.6 pt does not.
constexpr double kTolerance = 0.5;

constexpr double kFigureSize = 20;
constexpr double kMethodSize = sheet::kLetteringPt;
constexpr double kSheetSize = sheet::kSheetNumberPt;
// The figure label's descenders end half an inch above the bottom edge, well clear of the
// bottom margin, leaving the drawing the room above them.
constexpr double kFigureBottom = 36;
// Between the sheet number's line and the method number's line under it.
constexpr double kHeadGap = 4;

// Where packages written before the sheet number moved below the top margin have their
// numbering: still read back as numbered, never written again.
constexpr double kEarlierFigureBottom = 76;
constexpr double kEarlierMethodSize = 12;

// Indexes by the enumerator's value, so the table's order must follow the Paper enumeration.
double half_width(Paper paper) { return kHalfWidths[static_cast<std::size_t>(paper)]; }

// The baseline sits the 20 pt descent, 0.2119 × 20 = 4.238, above `bottom`; on Letter portrait 792
// − 36 − 4.238 = 751.762 rounds to 751.76, and with the earlier bottom of 76 to 711.76.
double figure_number_y(Paper paper, double bottom = kFigureBottom) {
  const TextMetrics m = text_metrics(true, kFigureSize);
  return base::round2(page_size(paper).height - bottom - m.descent);
}

// The top of the sheet number's line is the top of the head; the method number's line
// follows it.
double method_line_top() {
  // 73 + 1.1475 × 20 + 4 = 99.95 below the top edge.
  return sheet::kSheetNumberTop + text_metrics(false, kSheetSize).line_height + kHeadGap;
}

double method_number_y() {
  const TextMetrics m = text_metrics(true, kMethodSize);
  // 99.95 + 16.065 − 2.9666 = 113.0484, rounded to 113.05; unlike the figure label it does not
  // depend on the paper.
  return base::round2(method_line_top() + m.line_height - m.descent);
}

double earlier_method_number_y() {
  const TextMetrics m = text_metrics(true, kEarlierMethodSize);
  // The earlier 12 pt line started at 76: 76 + 13.77 − 2.5428 = 87.2272, stored as 87.23.
  return base::round2(76 + m.line_height - m.descent);
}

double sheet_number_y() {
  const TextMetrics m = text_metrics(false, kSheetSize);
  // 73 + 22.95 − 4.238 = 91.712, rounded to 91.71.
  return base::round2(sheet::kSheetNumberTop + m.line_height - m.descent);
}

double earlier_sheet_number_y() {
  const TextMetrics m = text_metrics(false, kSheetSize);
  // The earlier sheet number's line was centred on 36 pt from the top: its top at 36 − 11.475, its
  // baseline an ascent further down, 43.237, stored as 43.24.
  return base::round2(36 - m.line_height / 2 + (m.line_height - m.descent));
}

// Every numbering text is anchored at its middle, so `x` is the page's horizontal centre.
Element numbering_element(std::string id, std::string text, double x, double y, double size,
                          bool bold, bool underline) {
  TextShape shape;
  shape.x = x;
  shape.y = y;
  shape.text = std::move(text);
  shape.bold = bold;
  shape.anchor = Align::Middle;
  shape.font_size_pt = size;
  shape.underline = underline;
  return Element{std::move(id), std::move(shape)};
}

bool near(double a, double b) { return std::fabs(a - b) <= kTolerance; }

// Optional "+" then at least one ASCII digit, within an unsigned 64-bit integer.
bool parse_count(std::string_view s, std::uint64_t& out) {
  // Only one '+' is dropped: "++1" leaves "+1", which the digit check rejects.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  for (const char c : s) {
    // Rejects spaces, signs and letters before from_chars runs, so only a plain run of digits
    // reaches it.
    if (c < '0' || c > '9') return false;
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  // A value above 18446744073709551615 sets a non-zero error code and is rejected; leading zeros
  // are allowed, so "002" reads as 2.
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

}  // namespace

std::string_view figure_label_prefix(FigureLabel label) {
  return label == FigureLabel::Title ? "Fig. " : "FIG. ";
}

std::optional<FigureLabel> figure_label_of(std::string_view text) {
  // The match is case-sensitive and includes the trailing space, so "fig. 1", "FIG 1" and "Fig.1"
  // give no label.
  for (const FigureLabel label : {FigureLabel::Upper, FigureLabel::Title}) {
    if (base::starts_with(text, figure_label_prefix(label))) return label;
  }
  return std::nullopt;
}

Element figure_number_element(std::string_view figure, Paper paper, FigureLabel label) {
  return numbering_element("figurenumber",
                           std::string(figure_label_prefix(label)) + std::string(figure),
                           half_width(paper), figure_number_y(paper), kFigureSize, true, false);
}

double figure_number_top(Paper paper) {
  const TextMetrics m = text_metrics(true, kFigureSize);
  // The rounded baseline's distance up from the bottom edge plus the line's ascent: 40.24 + 18.712
  // = 58.952 on Letter portrait.
  return page_size(paper).height - figure_number_y(paper) + m.line_height - m.descent;
}

double numbering_head_bottom() {
  return method_line_top() + text_metrics(true, kMethodSize).line_height;
}

Element method_number_element(std::string_view figure, Paper paper) {
  // Figure "3" gives "300".
  return numbering_element("methodnumber", std::string(figure) + "00", half_width(paper),
                           method_number_y(), kMethodSize, true, true);
}

Element sheet_number_element(std::string_view fraction, Paper paper) {
  return numbering_element("sheetnumber", std::string(fraction), half_width(paper),
                           sheet_number_y(), kSheetSize, false, false);
}

void append_numbering(std::vector<Element>& elements, std::string_view figure, Paper paper,
                      bool with_method_number, const std::optional<std::string>& sheet_fraction,
                      FigureLabel label) {
  if (sheet_fraction) elements.push_back(sheet_number_element(*sheet_fraction, paper));
  if (with_method_number) elements.push_back(method_number_element(figure, paper));
  elements.push_back(figure_number_element(figure, paper, label));
}

bool is_canonical_numbering(const Element& element, Paper paper) {
  const auto* text = std::get_if<TextShape>(&element.shape);
  if (text == nullptr || text->anchor != Align::Middle) return false;
  // Sheet and method baselines are the same on every paper, so for them only `x` tells papers
  // apart.
  if (!near(text->x, half_width(paper))) return false;

  const std::string_view t = text->text;
  const auto at = [&](double y) { return near(text->y, y); };
  const auto size_is = [&](double size) { return near(text->font_size_pt, size); };
  if (element.id == "figurenumber") {
    const auto label = figure_label_of(t);
    // The text after the prefix must hold something other than blanks: "Fig. " and "FIG.   " are
    // rejected.
    return (at(figure_number_y(paper)) || at(figure_number_y(paper, kEarlierFigureBottom))) &&
           size_is(kFigureSize) && text->bold && !text->underline && label &&
           !base::is_blank(t.substr(figure_label_prefix(*label).size()));
  }
  if (element.id == "methodnumber") {
    // Each placement is paired with its own size: 14 pt at 113.05 or 12 pt at 87.23, never one
    // size at the other's place.
    const bool placed = (at(method_number_y()) && size_is(kMethodSize)) ||
                        (at(earlier_method_number_y()) && size_is(kEarlierMethodSize));
    // The length test keeps the substr in range; a non-blank character must precede "00", so "00"
    // and " 00" are rejected.
    return placed && text->bold && text->underline && t.size() >= 2 &&
           base::ends_with(t, "00") && !base::is_blank(t.substr(0, t.size() - 2));
  }
  if (element.id == "sheetnumber") {
    return (at(sheet_number_y()) || at(earlier_sheet_number_y())) && size_is(kSheetSize) &&
           !text->bold && !text->underline && is_sheet_fraction(t);
  }
  return false;
}

bool is_sheet_fraction(std::string_view text) {
  // Splits at the first slash, so in "1/2/3" the count "2/3" fails the digit check.
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::uint64_t n = 0;
  std::uint64_t m = 0;
  // The sheet must lie between 1 and the count: "0/3" and "4/3" are rejected, "3/3" accepted.
  return parse_count(text.substr(0, slash), n) && parse_count(text.substr(slash + 1), m) &&
         1 <= n && n <= m;
}

}  // namespace tolva::canvas
