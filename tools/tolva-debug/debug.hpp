#pragma once
// Shared pieces of the tolva-debug subcommands: input, and the JSON forms of the engine's
// values that more than one stage prints.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::debug {

// Arguments after the subcommand name.
using Args = std::vector<std::string>;

// A subcommand prints its result on stdout and returns the exit status: 0 on success,
// 1 when the stage reported diagnostics, 2 for usage or input errors.
struct Subcommand {
  std::string_view name;
  std::string_view usage;  // arguments, e.g. "FILE"
  int (*run)(const Args& args);
};

// Whole file as bytes, or nothing after printing why on stderr.
std::optional<std::string> read_file(const std::string& path);

// Every slide of a TolvaML file read and compiled. On failure the diagnostics are printed
// and the exit status is returned: 1, or 2 when the file cannot be read.
std::expected<std::vector<canvas::Canvas>, int> compile_file(const std::string& path);

// The engine reads no files, so the tool supplies the pictures a drawing names, looked up
// beside the document.
canvas::Assets pictures_beside(const std::string& document_path,
                               const std::vector<canvas::Canvas>& canvases);

// {"message":...,"code":...,"slide":...,"line":...,"column":...,"element_id":...,
//  "field":...,"value":...,"hint":...}, absent fields as null.
void append_diagnostic(std::string& out, const tolvaml::TolvamlError& e);
// {"diagnostics":[...]}
std::string diagnostics_json(const tolvaml::TolvamlErrors& errors);

// A canvas slide in the canvas JSON form; method and communication slides as objects of
// their records with a leading "kind".
void append_slide(std::string& out, const tolvaml::Slide& slide);

// Subcommands.
int run_read(const Args& args);

}  // namespace tolva::debug
