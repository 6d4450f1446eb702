#pragma once
// The debug notation of a failed replace, the text a Python caller receives: records as
// `Name { field: value, ... }`, one-field wrappers as `Name(value)`, lists in brackets,
// optionals as `None` / `Some(value)`, strings quoted with escapes, enumerations by name.
#include <string>
#include <string_view>

#include "canvas/model.hpp"
#include "pipeline/inspect_result.hpp"
#include "pipeline/replace_error.hpp"
#include "tolvaml/diagnostic.hpp"

namespace tolva::pipeline {

std::string debug_notation(const ReplaceError& error);
std::string debug_notation(const InspectResult& result);
std::string debug_notation(const tolvaml::TolvamlError& error);
// The list wrapped as `TolvamlErrors([...])`.
std::string debug_notation(const tolvaml::TolvamlErrors& errors);
std::string debug_notation(const canvas::Canvas& canvas);
std::string debug_notation(const canvas::Element& element);
std::string debug_notation(const canvas::Shape& shape);
// A string in double quotes: \\ \" \n \r \t, other control characters as \u{hex}.
std::string debug_string(std::string_view text);

}  // namespace tolva::pipeline
