#pragma once
// DrawingML shapes of one slide, written straight from a canvas. Shape names, descr tags
// and connection references carry what the importer needs to rebuild the canvas.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::canvas {

// One picture of a slide. The k-th medium (from 1) is referenced as "rIdTolvaImg{k}" and,
// for SVG pictures, "rIdTolvaSvg{k}"; the package writer creates those relationships.
struct SlideMedia {
  std::string data;                // what the main blip shows (PNG fallback for SVG)
  std::optional<std::string> svg;  // the SVG document as supplied, SVG pictures only
  std::string extension;           // of data: "png", "jpg" or "gif"
  bool operator==(const SlideMedia&) const = default;
};

struct SlideContent {
  std::string shapes;  // shape elements for the slide's p:spTree, concatenated
  std::vector<SlideMedia> media;  // drawing order
  bool operator==(const SlideContent&) const = default;
};

// A route drawn as one of PowerPoint's preset connectors, frame in EMU.
struct PresetConnector {
  std::string_view preset;  // "straightConnector1", "bentConnector2", "bentConnector3"
  std::int64_t x = 0, y = 0, cx = 1, cy = 1;
  bool rotated = false;  // a quarter turn: rot="5400000"
  bool flip_h = false;
  bool flip_v = false;
  bool reversed = false;  // drawn from the to end to the from end
  std::optional<std::int64_t> adjust;  // adj1
  bool operator==(const PresetConnector&) const = default;
};

// The preset connector that draws a route, or nothing when the route needs a freeform.
std::optional<PresetConnector> classify_route(const std::vector<Point>& points);

// Points to EMU, rounded half away from zero; NaN gives 0, out-of-range values saturate.
std::int64_t emu(double points);

// Element i gets shape id first_id + i. Fails only on pictures: a missing or unknown
// asset, an SVG that is not UTF-8, or an SVG whose PNG fallback cannot be rendered.
std::expected<SlideContent, std::string> write_slide_shapes(const Canvas& canvas,
                                                            std::uint32_t first_id,
                                                            const Assets& assets);
// Turns the memo of written sheets on or off (off also empties it); gives the previous state.
bool set_shape_memo_enabled(bool enabled);

}  // namespace tolva::canvas
