#pragma once
// Everything that stands between a TolvaML text and a package, each problem placed at the
// markup position an editor can jump to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "tolvaml/diagnostic.hpp"

namespace tolva::pipeline {

struct Problem {
  std::uint32_t line = 1;  // one-based, in the given text
  std::uint32_t column = 1;
  std::string code;
  std::string message;
  std::string fix;  // the suggested change; empty when there is none
  bool blocking = true;
  bool waived = false;  // a blocking finding the markup asked to keep as a warning
  std::optional<std::uint64_t> slide;  // one-based, when the problem belongs to one
  bool operator==(const Problem&) const = default;
};

// The reader's and the compile's diagnostics when the text does not compile (all
// blocking); otherwise the lint findings of every slide that a create would report or
// fail on, in slide order. Empty when a create would succeed without warnings.
// A finding is placed at the element of its id in its slide, else at its slide; a
// diagnostic at its own position, else likewise, else at the start of the text.
std::vector<Problem> lint_markup(std::string_view tolvaml);

// The diagnostics of a refused text, each placed as lint_markup places them.
std::vector<Problem> place_diagnostics(std::string_view tolvaml,
                                       const std::vector<tolvaml::TolvamlError>& errors);

// What a create or replace of `tolvaml` refused, placed: lint's blocking findings when
// the text compiles (each at its element, with its code and fix), else the diagnostics.
std::vector<Problem> refusal_problems(std::string_view tolvaml,
                                      const std::vector<tolvaml::TolvamlError>& errors);

// The message, then " | fix: " and the fix when there is one, then the waiver note.
std::string display(const Problem& p);

}  // namespace tolva::pipeline
