#pragma once
// Reading a PowerPoint package back: the managed slides as canvases, their TolvaML, the
// images they use, the warnings about what was left out, and the snapshot token.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"
#include "pipeline/inspect_result.hpp"
#include "tolvaml/diagnostic.hpp"

namespace tolva::pipeline {

struct Inspection {
  InspectResult record;
  // Images of every slide read, later slides winning on equal paths.
  canvas::Assets images;
  // N of ppt/slides/slideN.xml, one per canvas.
  std::vector<std::uint64_t> slide_keys;
  bool operator==(const Inspection&) const = default;
};

std::expected<Inspection, tolvaml::TolvamlErrors> inspect_pptx(std::string_view package);

// Refuses an unreadable archive and one that carries an authoring part under ppt/tolva/.
std::expected<void, tolvaml::TolvamlErrors> check_pptx_package(std::string_view package);

// Slide keys in presentation order, falling back to the slide members in numeric order
// when the presentation part or its relationships are unusable. Fails only when the
// archive cannot be read ("PPTX read failed: ...").
std::expected<std::vector<std::uint64_t>, std::string> list_pptx_slides(std::string_view package);

// Twelve lower-case hex digits of the SHA-256 of the text, a line feed and the canvases
// as one compact JSON array.
std::string compute_snapshot(std::string_view tolvaml,
                             const std::vector<canvas::Canvas>& canvases);

}  // namespace tolva::pipeline
