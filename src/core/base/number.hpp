#pragma once
// Number formatting rules, written once for the whole engine.
#include <cstdint>
#include <string>

namespace tolva::base {

// Rounds to hundredths, halves away from zero.
double round2(double v);

// Shortest decimal text that reads back to the same double. Whole values keep ".0"
// (612 -> "612.0"); magnitudes below 1e-5 or from 1e16 upward use exponent form
// ("1e16", "1.5e-7"). Non-finite values give "inf", "-inf" or "NaN".
std::string format_shortest(double v);

// Fixed notation with the given number of decimals, correctly rounded from the binary
// value (used where a message states "one decimal").
std::string format_fixed(double v, int decimals);

// Rounds half away from zero to an integer (EMU and similar unit conversions); NaN gives 0
// and values beyond the 64-bit range saturate.
std::int64_t round_half_away(double v);

}  // namespace tolva::base
