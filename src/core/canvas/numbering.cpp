#include "canvas/numbering.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <variant>

#include "base/number.hpp"
#include "base/text.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {
namespace {

// Half page widths, rounded to hundredths, indexed like the paper enumeration.
constexpr double kHalfWidths[4] = {306, 396, 297.64, 420.94};
constexpr double kTolerance = 0.5;

constexpr double kFigureSize = 20;
constexpr double kMethodSize = 12;
constexpr double kSheetSize = 20;

double half_width(Paper paper) { return kHalfWidths[static_cast<std::size_t>(paper)]; }

double figure_number_y(Paper paper) {
  const TextMetrics m = text_metrics(true, kFigureSize);
  return base::round2(page_size(paper).height - 76 - m.descent);
}

double method_number_y() {
  const TextMetrics m = text_metrics(true, kMethodSize);
  return base::round2(76 + m.line_height - m.descent);
}

double sheet_number_y() {
  const TextMetrics m = text_metrics(false, kSheetSize);
  return base::round2(36 - m.line_height / 2 + (m.line_height - m.descent));
}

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
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  const auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc{} && r.ptr == s.data() + s.size();
}

}  // namespace

Element figure_number_element(std::string_view figure, Paper paper) {
  return numbering_element("figurenumber", "Fig. " + std::string(figure), half_width(paper),
                           figure_number_y(paper), kFigureSize, true, false);
}

double figure_number_top(Paper paper) {
  const TextMetrics m = text_metrics(true, kFigureSize);
  return page_size(paper).height - figure_number_y(paper) + m.line_height - m.descent;
}

Element method_number_element(std::string_view figure, Paper paper) {
  return numbering_element("methodnumber", std::string(figure) + "00", half_width(paper),
                           method_number_y(), kMethodSize, true, true);
}

Element sheet_number_element(std::string_view fraction, Paper paper) {
  return numbering_element("sheetnumber", std::string(fraction), half_width(paper),
                           sheet_number_y(), kSheetSize, false, false);
}

void append_numbering(std::vector<Element>& elements, std::string_view figure, Paper paper,
                      bool with_method_number, const std::optional<std::string>& sheet_fraction) {
  if (sheet_fraction) elements.push_back(sheet_number_element(*sheet_fraction, paper));
  if (with_method_number) elements.push_back(method_number_element(figure, paper));
  elements.push_back(figure_number_element(figure, paper));
}

bool is_canonical_numbering(const Element& element, Paper paper) {
  const auto* text = std::get_if<TextShape>(&element.shape);
  if (text == nullptr || text->anchor != Align::Middle) return false;
  if (!near(text->x, half_width(paper))) return false;

  double expected_y = 0;
  bool text_ok = false;
  const std::string_view t = text->text;
  if (element.id == "figurenumber") {
    expected_y = figure_number_y(paper);
    text_ok = near(text->font_size_pt, kFigureSize) && text->bold && !text->underline &&
              base::starts_with(t, "Fig. ") && !base::is_blank(t.substr(5));
  } else if (element.id == "methodnumber") {
    expected_y = method_number_y();
    text_ok = near(text->font_size_pt, kMethodSize) && text->bold && text->underline &&
              t.size() >= 2 && base::ends_with(t, "00") &&
              !base::is_blank(t.substr(0, t.size() - 2));
  } else if (element.id == "sheetnumber") {
    expected_y = sheet_number_y();
    text_ok = near(text->font_size_pt, kSheetSize) && !text->bold && !text->underline &&
              is_sheet_fraction(t);
  } else {
    return false;
  }
  return near(text->y, expected_y) && text_ok;
}

bool is_sheet_fraction(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  std::uint64_t n = 0;
  std::uint64_t m = 0;
  return parse_count(text.substr(0, slash), n) && parse_count(text.substr(slash + 1), m) &&
         1 <= n && n <= m;
}

}  // namespace tolva::canvas
