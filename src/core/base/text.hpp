#pragma once
// UTF-8 and white-space helpers shared by every layer.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::base {

// One decoded code point and the number of bytes it took. Invalid bytes decode as
// U+FFFD with length 1, so a scan always makes progress.
struct Decoded {
  char32_t cp;
  std::size_t len;
};
Decoded decode_utf8(std::string_view s, std::size_t pos);

// Appends the UTF-8 form of a code point.
void append_utf8(std::string& out, char32_t cp);

// Whether every byte sequence decodes (no stray or overlong bytes, no surrogates).
bool is_valid_utf8(std::string_view s);

// Number of code points (a stray continuation byte counts as one).
std::size_t utf8_length(std::string_view s);

// Unicode White_Space property.
bool is_white_space(char32_t cp);
// Trims Unicode white space at both ends.
std::string_view trim(std::string_view s);
// Offsets of the trimmed range inside s: [first, last).
std::pair<std::size_t, std::size_t> trim_range(std::string_view s);
bool is_blank(std::string_view s);  // empty or white space only
bool contains_white_space(std::string_view s);
// Splits at runs of Unicode white space, dropping empty pieces.
std::vector<std::string_view> split_white_space(std::string_view s);

// The hard lines of a text: the pieces between line feeds, empty ones included; one piece
// for a text without a line feed.
std::vector<std::string_view> split_lines(std::string_view s);
// A text of hard lines as the markup keeps it: every line trimmed, empty lines at either
// end dropped, lines joined by single line feeds (blank lines between stay). A text
// without a line feed is just trimmed.
std::string trim_lines(std::string_view s);

// Unicode alphabetic or numeric (general categories L*, Nl, Nd, No and the other
// Alphabetic code points); used where identifiers are cut out of messages.
bool is_alphanumeric(char32_t cp);

bool starts_with(std::string_view s, std::string_view prefix);
bool ends_with(std::string_view s, std::string_view suffix);

}  // namespace tolva::base
