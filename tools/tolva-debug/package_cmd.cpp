// tolva-debug pptx|vsdx FILE OUTPUT: every slide of a TolvaML file compiled and written as
// a PowerPoint package or a Visio drawing (one page per slide).
#include <cstdio>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <string_view>

#include "canvas/json.hpp"
#include "debug.hpp"
#include "office/pptx_package.hpp"
#include "office/vsdx_package.hpp"

namespace tolva::debug {

namespace {

using Writer = std::expected<std::string, std::string> (*)(const std::vector<canvas::Canvas>&,
                                                          const canvas::Assets&);

// Writes the package to OUTPUT and prints {"output":...,"<sheets>":...,"bytes":...}; a
// package failure prints {"error":...}.
int write_package(const Args& args, Writer writer, std::string_view sheets) {
  const auto canvases = compile_file(args[0]);
  if (!canvases) return canvases.error();
  const auto package = writer(*canvases, pictures_beside(args[0], *canvases));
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
  out += fmt::format(",\"{}\":{},\"bytes\":{}}}", sheets, canvases->size(), package->size());
  std::puts(out.c_str());
  return 0;
}

}  // namespace

int run_pptx(const Args& args) { return write_package(args, &office::write_pptx, "slides"); }
int run_vsdx(const Args& args) { return write_package(args, &office::write_vsdx, "pages"); }

}  // namespace tolva::debug
