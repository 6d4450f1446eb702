// tolva-debug svg FILE SLIDE, png FILE SLIDE DPI OUTPUT, pdf FILE OUTPUT, problems FILE and
// zip-list FILE: the drawing of one slide of a TolvaML file as SVG or as a PNG preview, the
// sheets as a PDF, the problems as the command line places them, and the members of an
// archive.
#include <charconv>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <string>
#include <variant>

#include "canvas/json.hpp"
#include "pipeline/lint_report.hpp"
#include "pipeline/render.hpp"
#include "render/pdf.hpp"
#include "render/png.hpp"
#include "render/svg.hpp"
#include "debug.hpp"
#include "layout/compile.hpp"
#include "tolvaml/reader.hpp"
#include "zip/zip.hpp"

namespace tolva::debug {

namespace {

void print_error(std::string_view message) {
  std::string out = "{\"error\":";
  canvas::append_json_string(out, message);
  out += '}';
  std::puts(out.c_str());
}

std::optional<std::uint64_t> parse_number(const std::string& text, const char* what) {
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size()) {
    std::fprintf(stderr, "tolva-debug: %s must be a non-negative integer: %s\n", what,
                 text.c_str());
    return std::nullopt;
  }
  return v;
}

struct SlideInput {
  canvas::Canvas canvas;
  canvas::Assets assets;
};

// Exit status 1 (diagnostics printed) or 2 (input error) on failure.
std::expected<SlideInput, int> load_slide(const std::string& path, const std::string& slide_arg) {
  const auto slide = parse_number(slide_arg, "SLIDE");
  if (!slide) return std::unexpected(2);
  auto canvases = compile_file(path);
  if (!canvases) return std::unexpected(canvases.error());
  if (*slide == 0 || *slide > canvases->size()) {
    print_error(pipeline::slide_range_message(*slide, canvases->size()));
    return std::unexpected(1);
  }
  SlideInput input;
  input.assets = pictures_beside(path, *canvases);
  input.canvas = std::move((*canvases)[*slide - 1]);
  return input;
}

}  // namespace

// {"svg":"<svg ...>"} with the review overlay.
int run_svg(const Args& args) {
  auto input = load_slide(args[0], args[1]);
  if (!input) return input.error();
  std::string out = "{\"svg\":";
  canvas::append_json_string(out, canvas::render_svg(input->canvas, input->assets, true));
  out += '}';
  std::puts(out.c_str());
  return 0;
}

// Writes the preview to OUTPUT and prints {"output":...,"width":...,"height":...,"bytes":...}.
int run_png(const Args& args) {
  auto input = load_slide(args[0], args[1]);
  if (!input) return input.error();
  const auto dpi = parse_number(args[2], "DPI");
  if (!dpi) return 2;
  if (*dpi > 0xFFFFFFFFu) {
    std::fprintf(stderr, "tolva-debug: DPI out of range: %s\n", args[2].c_str());
    return 2;
  }
  const auto png = canvas::render_png(input->canvas, static_cast<std::uint32_t>(*dpi),
                                      input->assets);
  if (!png) {
    print_error(png.error());
    return 1;
  }
  std::ofstream file(args[3], std::ios::binary);
  file.write(reinterpret_cast<const char*>(png->data()), static_cast<std::streamsize>(png->size()));
  if (!file) {
    std::fprintf(stderr, "tolva-debug: cannot write %s\n", args[3].c_str());
    return 2;
  }
  const auto size = canvas::pixel_size(canvas::page_size(input->canvas.paper).width,
                                       canvas::page_size(input->canvas.paper).height,
                                       static_cast<std::uint32_t>(*dpi));
  std::string out = "{\"output\":";
  canvas::append_json_string(out, args[3]);
  out += fmt::format(",\"width\":{},\"height\":{},\"bytes\":{}}}", size.width, size.height,
                     png->size());
  std::puts(out.c_str());
  return 0;
}

// Writes every slide as a page of a clean PDF to OUTPUT and prints
// {"output":...,"pages":...,"bytes":...}.
int run_pdf(const Args& args) {
  auto canvases = compile_file(args[0]);
  if (!canvases) return canvases.error();
  const auto pdf = canvas::render_pdf(*canvases, pictures_beside(args[0], *canvases), false);
  if (!pdf) {
    print_error(pdf.error());
    return 1;
  }
  std::ofstream file(args[1], std::ios::binary);
  file.write(reinterpret_cast<const char*>(pdf->data()), static_cast<std::streamsize>(pdf->size()));
  if (!file) {
    std::fprintf(stderr, "tolva-debug: cannot write %s\n", args[1].c_str());
    return 2;
  }
  std::string out = "{\"output\":";
  canvas::append_json_string(out, args[1]);
  out += fmt::format(",\"pages\":{},\"bytes\":{}}}", canvases->size(), pdf->size());
  std::puts(out.c_str());
  return 0;
}

// {"problems":[{"line","column","code","message","blocking"}]}: what `tolva lint` prints,
// each at its markup position. Exit status 1 when any problem blocks.
int run_problems(const Args& args) {
  const auto text = read_file(args[0]);
  if (!text) return 2;
  int status = 0;
  std::string out = "{\"problems\":[";
  const auto problems = pipeline::lint_markup(*text);
  for (std::size_t i = 0; i < problems.size(); ++i) {
    const pipeline::Problem& p = problems[i];
    if (p.blocking) status = 1;
    if (i) out += ',';
    out += fmt::format("{{\"line\":{},\"column\":{},\"code\":", p.line, p.column);
    canvas::append_json_string(out, p.code);
    out += ",\"message\":";
    canvas::append_json_string(out, pipeline::display(p));
    out += p.blocking ? ",\"blocking\":true}" : ",\"blocking\":false}";
  }
  out += "]}";
  std::puts(out.c_str());
  return status;
}

// {"entries":[{"name":...,"size":...},...]} in central-directory order, or {"error":...}.
int run_zip_list(const Args& args) {
  const auto bytes = read_file(args[0]);
  if (!bytes) return 2;
  const auto entries = zip::read_zip_entries(*bytes);
  if (!entries) {
    print_error(entries.error());
    return 1;
  }
  std::string out = "{\"entries\":[";
  for (std::size_t i = 0; i < entries->size(); ++i) {
    if (i) out += ',';
    out += "{\"name\":";
    canvas::append_json_string(out, (*entries)[i].name);
    out += fmt::format(",\"size\":{}}}", (*entries)[i].data.size());
  }
  out += "]}";
  std::puts(out.c_str());
  return 0;
}

}  // namespace tolva::debug
