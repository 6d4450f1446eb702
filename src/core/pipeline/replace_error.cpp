#include "pipeline/replace_error.hpp"

#include <utility>

namespace tolva::pipeline {

ReplaceError ReplaceError::inspect(tolvaml::TolvamlErrors errors) {
  return ReplaceError{Inspect{std::move(errors)}};
}

ReplaceError ReplaceError::create(tolvaml::TolvamlErrors errors) {
  return ReplaceError{Create{std::move(errors)}};
}

ReplaceError ReplaceError::stale(std::string expected, InspectResult current) {
  return ReplaceError{Stale{std::move(expected), std::move(current)}};
}

}  // namespace tolva::pipeline
