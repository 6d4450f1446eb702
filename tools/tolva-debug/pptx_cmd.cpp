// tolva-debug pptx FILE OUTPUT: every slide of a TolvaML file compiled and written as a
// PowerPoint package.
#include <cstdio>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <variant>

#include "canvas/json.hpp"
#include "debug.hpp"
#include "layout/compile.hpp"
#include "office/pptx_package.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::debug {

namespace {

// The engine reads no files, so the tool supplies the pictures a drawing names, looked
// up beside the document.
canvas::Assets pictures_beside(const std::string& document_path,
                               const std::vector<canvas::Canvas>& canvases) {
  canvas::Assets assets;
  const auto folder = std::filesystem::path(document_path).parent_path();
  for (const auto& c : canvases) {
    for (const auto& e : c.elements) {
      const auto* image = std::get_if<canvas::ImageShape>(&e.shape);
      if (!image || assets.contains(image->path)) continue;
      std::error_code ec;
      const auto file = folder / image->path;
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      if (auto bytes = read_file(file.string())) assets.emplace(image->path, std::move(*bytes));
    }
  }
  return assets;
}

}  // namespace

// Writes the package to OUTPUT and prints {"output":...,"slides":...,"bytes":...}; a
// package failure prints {"error":...}.
int run_pptx(const Args& args) {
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
  const auto package = office::write_pptx(*canvases, pictures_beside(args[0], *canvases));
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
  out += fmt::format(",\"slides\":{},\"bytes\":{}}}", canvases->size(), package->size());
  std::puts(out.c_str());
  return 0;
}

}  // namespace tolva::debug
