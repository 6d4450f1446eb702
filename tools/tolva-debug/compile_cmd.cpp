// tolva-debug compile FILE: the canvases the semantic compile makes of a TolvaML file.
#include <cstdio>
#include <string>

#include "canvas/json.hpp"
#include "debug.hpp"

namespace tolva::debug {

int run_compile(const Args& args) {
  const auto canvases = compile_file(args[0]);
  if (!canvases) return canvases.error();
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
