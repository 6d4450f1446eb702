// tolva-debug vsdx FILE OUTPUT: every slide of a TolvaML file compiled and written as a Visio
// drawing package, one page per slide.
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <variant>

#include "canvas/json.hpp"
#include "debug.hpp"
#include "office/vsdx_package.hpp"

namespace tolva::debug {

// Writes the package to OUTPUT and prints {"output":...,"pages":...,"bytes":...}; a
// package failure prints {"error":...}.
int run_vsdx(const Args& args) {
  const auto canvases = compile_file(args[0]);
  if (!canvases) return canvases.error();
  const auto package = office::write_vsdx(*canvases, pictures_beside(args[0], *canvases));
  if (!package) {
    std::string out = "{\"error\":";
    canvas::append_json_string(out, package.error());
    out += '}';
    std::puts(out.c_str());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(package->data(), static_cast<std::streamsize>(package->size()));
  if (!file) {
    std::fprintf(stderr, "tolva-debug: cannot write %s\n", args[1].c_str());
    return 2;
  }
  std::string out = "{\"output\":";
  canvas::append_json_string(out, args[1]);
  out += fmt::format(",\"pages\":{},\"bytes\":{}}}", canvases->size(), package->size());
  std::puts(out.c_str());
  return 0;
}

}  // namespace tolva::debug
