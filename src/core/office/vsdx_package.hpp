#pragma once
// The Visio drawing package: one page per canvas, every element one shape whose cells
// carry its geometry and whose user cells carry its canvas meaning, so the importer can
// rebuild the canvas from the page alone.
#include <expected>
#include <string>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::office {

// A picture a page refers to: its bytes, the page-local relationship id "rIdTolvaImg{k}"
// and the file extension ("png", "jpg" or "gif"; SVG pictures are stored as PNG).
struct VsdxMedium {
  std::string bytes;
  std::string rid;
  std::string extension;
  bool operator==(const VsdxMedium&) const = default;
};

// One page's "visio/pages/pageN.xml" text and its media, in relationship order.
struct VsdxPage {
  std::string contents;
  std::vector<VsdxMedium> media;
  bool operator==(const VsdxPage&) const = default;
};

// Text of a numeric cell: "0" when not finite, an integer when within 1e-12 of one,
// otherwise 12 decimals with trailing zeros (and a trailing point) removed.
std::string format_visio_number(double value);

// The shapes of one canvas. Fails with a message when a picture cannot be resolved or
// rasterised.
std::expected<VsdxPage, std::string> write_vsdx_page(const canvas::Canvas& canvas,
                                                     const canvas::Assets& assets);

// One page per canvas, all on the first canvas's paper; the same canvases and assets
// always give the same bytes. Fails with a message and writes nothing.
std::expected<std::string, std::string> write_vsdx(const std::vector<canvas::Canvas>& canvases,
                                                   const canvas::Assets& assets);

}  // namespace tolva::office
