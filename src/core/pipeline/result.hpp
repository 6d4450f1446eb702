#pragma once
// The record behind a Python Result: everything a finished create, inspect or replace
// hands back. It is never changed once built.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::pipeline {

// Image path to bytes; ordered so that every stage sees the images in one fixed order.
using Assets = std::map<std::string, std::vector<std::uint8_t>>;

struct Result {
  std::string tolvaml;
  std::string snapshot;
  std::vector<std::string> warnings;
  std::vector<std::uint8_t> package;
  std::vector<canvas::Canvas> canvases;  // one per managed slide, in slide order
  Assets assets;                         // images the canvases use, for previews
  // The first warnings that came from reading the package back: an inspect of `package`
  // gives this result with only those.
  std::size_t read_back_warnings = 0;
  // The N of each canvas's sheet part (slideN.xml, pageN.xml).
  std::vector<std::uint64_t> sheet_keys;

  std::size_t slide_count() const { return canvases.size(); }
  bool operator==(const Result&) const = default;
};

}  // namespace tolva::pipeline
