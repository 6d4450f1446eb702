/*
 * UTF-8 decoding and encoding, plus helpers that trim, split and classify text by white space.
 * decode_utf8 underlies the others: it gives one code point and its byte length, or U+FFFD with
 * length one for an invalid byte, so each scanning loop advances at least one byte. White space
 * follows the set in is_white_space. trim, split_white_space and split_lines return views into the
 * caller's string, so those views must not outlive it.
 */
#include "base/text.hpp"

#include <cstdint>
#include <cstring>

namespace tolva::base {

// The caller must pass pos < s.size(); s[pos] is read unchecked.
Decoded decode_utf8(std::string_view s, std::size_t pos) {
  const auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return {b0, 1};
  std::size_t len = 0;
  char32_t cp = 0;
  char32_t min = 0;
  // The lead byte's high bits give the sequence length and its remaining bits start the code
  // point; min is the smallest value that needs that length.
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return {0xFFFD, 1};
  }
  // A sequence cut off by the end of the input is invalid and is not read past the end.
  if (pos + len > s.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < len; ++i) {
    const auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return {0xFFFD, 1};
    cp = (cp << 6) | (b & 0x3F);
  }
  // Overlong forms are rejected (C0 80 decodes to 0, below min 0x80), as are values past U+10FFFF
  // from leads F5 to F7, and surrogates.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return {0xFFFD, 1};
  return {cp, len};
}

// Picks the shortest form for the value: U+00E9 takes two bytes, C3 A9.
void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

bool is_valid_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Package parts are almost all ASCII: skip it eight bytes at a time.
    if (i + 8 <= s.size()) {
      std::uint64_t word;
      std::memcpy(&word, s.data() + i, 8);
      // Every byte in the word has its top bit clear, so all eight bytes are ASCII.
      if ((word & 0x8080808080808080u) == 0) {
        i += 8;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const auto d = decode_utf8(s, i);
    // A genuine U+FFFD takes three bytes; one byte means the input was invalid.
    if (d.cp == 0xFFFD && d.len == 1) return false;
    i += d.len;
  }
  return true;
}

std::size_t utf8_length(std::string_view s) {
  std::size_t n = 0;
  // An invalid byte counts as one code point, because decode_utf8 advances past it by one.
  for (std::size_t i = 0; i < s.size(); i += decode_utf8(s, i).len) ++n;
  return n;
}

bool is_white_space(char32_t cp) {
  switch (cp) {
    // U+200B lies just past the 0x2000 to 0x200A range checked below, so it is not white space.
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::pair<std::size_t, std::size_t> trim_range(std::string_view s) {
  std::size_t first = 0;
  while (first < s.size()) {
    const auto d = decode_utf8(s, first);
    if (!is_white_space(d.cp)) break;
    first += d.len;
  }
  // last marks the end of the latest non-white code point. For input that is all white space it
  // stays at first, which gives an empty range.
  std::size_t last = first;
  for (std::size_t i = first; i < s.size();) {
    const auto d = decode_utf8(s, i);
    i += d.len;
    if (!is_white_space(d.cp)) last = i;
  }
  return {first, last};
}

std::string_view trim(std::string_view s) {
  const auto [first, last] = trim_range(s);
  return s.substr(first, last - first);
}

bool is_blank(std::string_view s) { return trim(s).empty(); }

bool contains_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_utf8(s, i);
    if (is_white_space(d.cp)) return true;
    i += d.len;
  }
  return false;
}

std::vector<std::string_view> split_white_space(std::string_view s) {
  std::vector<std::string_view> out;
  // npos means no word is open. It is set to a word's first byte and reset at the next white
  // space; a word still open at the end is closed after the loop.
  std::size_t start = std::string_view::npos;
  for (std::size_t i = 0; i < s.size();) {
    const auto d = decode_utf8(s, i);
    if (is_white_space(d.cp)) {
      if (start != std::string_view::npos) out.push_back(s.substr(start, i - start));
      start = std::string_view::npos;
    } else if (start == std::string_view::npos) {
      start = i;
    }
    i += d.len;
  }
  if (start != std::string_view::npos) out.push_back(s.substr(start));
  return out;
}

std::vector<std::string_view> split_lines(std::string_view s) {
  std::vector<std::string_view> out;
  // Only line feeds split, so a carriage return stays in its line and is removed later by trim.
  // "a\n" gives "a" and "".
  for (auto lf = s.find('\n'); lf != std::string_view::npos; lf = s.find('\n')) {
    out.push_back(s.substr(0, lf));
    s.remove_prefix(lf + 1);
  }
  out.push_back(s);
  return out;
}

std::string trim_lines(std::string_view s) {
  // A single line needs no splitting and is only trimmed.
  if (s.find('\n') == std::string_view::npos) return std::string(trim(s));
  std::vector<std::string_view> lines = split_lines(s);
  for (std::string_view& line : lines) line = trim(line);
  // Only the blank lines at either end are skipped; interior lines that trim to empty are kept, so
  // "a\n \n\nb" keeps its two blank lines.
  std::size_t first = 0, last = lines.size();
  while (first < last && lines[first].empty()) ++first;
  while (last > first && lines[last - 1].empty()) --last;
  std::string out;
  for (std::size_t i = first; i < last; ++i) {
    if (i > first) out += '\n';
    out += lines[i];
  }
  return out;
}

bool is_alphanumeric(char32_t cp) {
  if (cp < 0x80) {
    return (cp >= '0' && cp <= '9') || (cp >= 'a' && cp <= 'z') || (cp >= 'A' && cp <= 'Z');
  }
  // The C library's wide classification follows Unicode under a UTF-8 locale only; the
  // engine sets no locale, so fall back to a coarse rule: any non-ASCII code point that
  // is not white space, punctuation block or a symbol block counts as a letter.
  if (is_white_space(cp)) return false;
  if (cp >= 0x2000 && cp <= 0x2BFF) return false;  // punctuation, symbols, arrows, boxes
  if (cp >= 0x3000 && cp <= 0x303F) return false;  // CJK punctuation
  if (cp >= 0xFE30 && cp <= 0xFE4F) return false;
  if (cp >= 0xFF00 && cp <= 0xFF0F) return false;
  // In 0x80 to 0xBF, only the listed code points count; the rest of that range, and 0xD7 and 0xF7
  // below, are treated as symbols.
  if (cp >= 0x80 && cp <= 0xBF) return cp == 0xAA || cp == 0xB2 || cp == 0xB3 || cp == 0xB5 ||
                                        cp == 0xB9 || cp == 0xBA || (cp >= 0xBC && cp <= 0xBE);
  if (cp == 0xD7 || cp == 0xF7) return false;
  if (cp >= 0xE000 && cp <= 0xF8FF) return false;  // private use
  if (cp == 0xFFFD) return false;
  return true;
}

// Thin wrappers over the std::string_view members of the same names.
bool starts_with(std::string_view s, std::string_view prefix) { return s.starts_with(prefix); }
bool ends_with(std::string_view s, std::string_view suffix) { return s.ends_with(suffix); }

}  // namespace tolva::base
