#pragma once
// Shared pieces of the tolva-debug subcommands: input, and the JSON forms of the engine's
// values that more than one stage prints.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
