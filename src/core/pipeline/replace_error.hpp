#pragma once
// Why a replace did not happen: the existing or a produced package could not be
// inspected, the new content failed, or the package changed since the caller read it.
#include <string>
#include <variant>

#include "pipeline/inspect_result.hpp"
#include "tolvaml/diagnostic.hpp"

namespace tolva::pipeline {

struct ReplaceError {
  struct Inspect {
    tolvaml::TolvamlErrors errors;
    bool operator==(const Inspect&) const = default;
  };
  struct Create {
    tolvaml::TolvamlErrors errors;
    bool operator==(const Create&) const = default;
  };
  // The caller's snapshot and what the package holds now, so the caller can merge.
  struct Stale {
    std::string expected;
    InspectResult current;
    bool operator==(const Stale&) const = default;
  };

  std::variant<Inspect, Create, Stale> value;

  static ReplaceError inspect(tolvaml::TolvamlErrors errors);
  static ReplaceError create(tolvaml::TolvamlErrors errors);
  static ReplaceError stale(std::string expected, InspectResult current);

  bool is_stale() const { return std::holds_alternative<Stale>(value); }
  bool operator==(const ReplaceError&) const = default;
};

}  // namespace tolva::pipeline
