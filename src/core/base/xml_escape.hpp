#pragma once
#include <string>
#include <string_view>

namespace tolva::base {

// The one escaping routine for values inserted into XML. Keeps tab, LF and CR; drops
// other control characters and U+FFFE/U+FFFF, which XML 1.0 cannot carry.
std::string xml_escape(std::string_view s);
void append_xml_escaped(std::string& out, std::string_view s);

}  // namespace tolva::base
