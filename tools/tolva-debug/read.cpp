// tolva-debug read FILE: the slides the reader makes of a TolvaML file.
#include <cstdio>

#include "debug.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::debug {

int run_read(const Args& args) {
  const auto text = read_file(args[0]);
  if (!text) return 2;
  const auto document = tolvaml::read_document(*text);
  if (!document) {
    std::puts(diagnostics_json(document.error()).c_str());
    return 1;
  }
  std::string out = "{\"slides\":[";
  for (std::size_t i = 0; i < document->slides.size(); ++i) {
    if (i) out += ',';
    append_slide(out, document->slides[i]);
  }
  out += "]}";
  std::puts(out.c_str());
  return 0;
}

}  // namespace tolva::debug
