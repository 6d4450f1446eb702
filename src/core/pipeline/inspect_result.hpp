#pragma once
// What inspecting a package yields: the TolvaML of its managed slides, the snapshot
// token, the canvases read back and the warnings gathered on the way.
#include <string>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::pipeline {

struct InspectResult {
  std::string tolvaml;
  std::string snapshot;
  std::vector<canvas::Canvas> canvases;
  std::vector<std::string> warnings;
  bool operator==(const InspectResult&) const = default;
};

}  // namespace tolva::pipeline
