/*
 * Escapes text for XML by copying it byte by byte into an output string, replacing markup
 * characters with entities and dropping bytes XML 1.0 cannot carry. The one-argument forms use a
 * default XmlEscapeSet, which writes every optional entity, and xml_escape only reserves space and
 * delegates to append_xml_escaped.
 */
#include "base/xml_escape.hpp"

namespace tolva::base {

void append_xml_escaped(std::string& out, std::string_view s) { append_xml_escaped(out, s, {}); }

void append_xml_escaped(std::string& out, std::string_view s, XmlEscapeSet set) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto c = static_cast<unsigned char>(s[i]);
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += set.gt ? "&gt;" : ">"; break;
      case '"': out += set.quot ? "&quot;" : "\""; break;
      case '\'': out += set.apos ? "&apos;" : "'"; break;
      case '\t': case '\n': case '\r': out += static_cast<char>(c); break;
      default:
        // Other bytes below 0x20 are dropped, while bytes from 0x80 up pass through unchanged, so
        // multi-byte UTF-8 is copied as it is.
        if (c < 0x20) break;
        // U+FFFE and U+FFFF are EF BF BE and EF BF BF.
        if (c == 0xEF && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xBF &&
            (static_cast<unsigned char>(s[i + 2]) == 0xBE ||
             static_cast<unsigned char>(s[i + 2]) == 0xBF)) {
          // Skips the two continuation bytes as well, so the whole three-byte sequence is dropped.
          i += 2;
          break;
        }
        out += static_cast<char>(c);
    }
  }
}

std::string xml_escape(std::string_view s) { return xml_escape(s, {}); }

std::string xml_escape(std::string_view s, XmlEscapeSet set) {
  std::string out;
  out.reserve(s.size());
  append_xml_escaped(out, s, set);
  return out;
}

}  // namespace tolva::base
