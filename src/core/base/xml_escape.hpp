#pragma once
// The one escaping routine for every value inserted into XML the engine writes.
#include <string>
#include <string_view>

namespace tolva::base {

// The one escaping routine for values inserted into XML. Keeps tab, LF and CR; drops
// other control characters and U+FFFE/U+FFFF, which XML 1.0 cannot carry.
std::string xml_escape(std::string_view s);
void append_xml_escaped(std::string& out, std::string_view s);

// Which of the optional entities to write. "&" and "<" are always escaped; formats with a
// fixed text (TolvaML, stored records) keep the others literal where XML allows.
struct XmlEscapeSet {
  bool gt = true;
  bool quot = true;
  bool apos = true;
};
std::string xml_escape(std::string_view s, XmlEscapeSet set);
void append_xml_escaped(std::string& out, std::string_view s, XmlEscapeSet set);

}  // namespace tolva::base
