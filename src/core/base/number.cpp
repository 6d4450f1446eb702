/*
 * Number formatting and rounding for the engine: decimal text through std::to_chars and fmt,
 * rounding to hundredths, and rounding to a 64-bit integer that saturates.
 */
#include "base/number.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <fmt/format.h>

namespace tolva::base {

double round2(double v) {
  const double scaled = 100.0 * v;
  // The constant is the largest double below 0.5. With 0.5 itself, a scaled value of
  // 0.49999999999999994 would sum to 1.0 and round up. Exact halves still go up: 12.5 plus the
  // constant rounds to 13.0 and truncates to 13. copysign makes negative values go down the same
  // way.
  return std::trunc(scaled + std::copysign(0.49999999999999994, scaled)) / 100.0;
}

std::string format_shortest(double v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const double mag = std::fabs(v);
  if (mag == 0.0 || (mag >= 1e-5 && mag < 1e16)) {
    // With no precision given, to_chars writes the shortest text that reads back to the same
    // double.
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string s(buf, r.ptr);
  // to_chars writes "1e+16" / "1.5e-07"; the notation wants "1e16" / "1.5e-7".
  const auto e = s.find('e');
  std::string mantissa = s.substr(0, e);
  std::string exp = s.substr(e + 1);
  bool negative = false;
  if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
    negative = exp[0] == '-';
    exp.erase(0, 1);
  }
  while (exp.size() > 1 && exp[0] == '0') exp.erase(0, 1);
  // Leading zeros of the exponent are stripped, but one digit is kept: "1.5e-07" becomes "1.5e-7"
  // and "1e+16" becomes "1e16".
  return mantissa + "e" + (negative ? "-" : "") + exp;
}

std::string format_fixed(double v, int decimals) { return fmt::format("{:.{}f}", v, decimals); }

std::int64_t round_half_away(double v) {
  // llround is undefined outside the range; a stored drawing may carry any double.
  if (std::isnan(v)) return 0;
  constexpr double limit = 9223372036854775808.0;  // 2^63, exactly representable
  // 2^63 is already above the largest int64, hence >=; -2^63 equals the smallest int64, so
  // returning min there is exact.
  if (v >= limit) return std::numeric_limits<std::int64_t>::max();
  if (v <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::llround(v));
}

}  // namespace tolva::base
