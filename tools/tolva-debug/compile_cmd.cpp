// tolva-debug compile FILE: the canvases the semantic compile makes of a TolvaML file.
#include <cstdio>
#include <string>

#include "canvas/json.hpp"
#include "debug.hpp"
#include "layout/compile.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::debug {

int run_compile(const Args& args) {
  const auto text = read_file(args[0]);
  if (!text) return 2;
  const auto document = tolvaml::read_document(*text);
  if (!document) {
    std::puts(diagnostics_json(document.error()).c_str());
    return 1;
  }
  const auto canvases = layout::compile_slides(document->slides);
  if (!canvases) {
    std::puts(diagnostics_json(canvases.error()).c_str());
    return 1;
  }
  std::string out = "{\"canvases\":[";
  for (std::size_t i = 0; i < canvases->size(); ++i) {
    if (i) out += ',';
    canvas::append_json(out, (*canvases)[i]);
  }
  out += "]}";
  std::puts(out.c_str());
  return 0;
}

}  // namespace tolva::debug
