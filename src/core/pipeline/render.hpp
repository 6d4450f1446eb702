#pragma once
// PNG previews of a finished result's slides.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "pipeline/result.hpp"

namespace tolva::pipeline {

// The preview of one-based slide `slide` at `dpi`, drawn with the result's own images.
// Fails with "slide is out of range (one-based)" for slide 0 or beyond the slide count,
// otherwise only with the renderer's messages.
std::expected<std::vector<std::uint8_t>, std::string> render_result_png(const Result& result,
                                                                        std::uint64_t slide,
                                                                        std::uint32_t dpi);

}  // namespace tolva::pipeline
