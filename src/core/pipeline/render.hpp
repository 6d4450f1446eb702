#pragma once
// Previews and figures of a finished result's slides.
#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "pipeline/result.hpp"

namespace tolva::pipeline {

// Why slide `slide` cannot be drawn from `count` slides, naming the count so the caller
// knows what to ask for instead.
std::string slide_range_message(std::uint64_t slide, std::uint64_t count);

// The picture of one-based slide `slide` at `dpi`, drawn with the result's own images,
// with the review overlay (grid, margin, element ids) or without it. Fails with
// slide_range_message for slide 0 or beyond the slide count, otherwise only with the
// renderer's messages.
std::expected<std::vector<std::uint8_t>, std::string> render_result_png(const Result& result,
                                                                        std::uint64_t slide,
                                                                        std::uint32_t dpi,
                                                                        bool overlay = true);

// The SVG document of one slide, naming the embedded face's family so that viewers set
// the text as the previews do. Fails only on the slide number, as above.
std::expected<std::string, std::string> render_result_svg(const Result& result,
                                                          std::uint64_t slide, bool overlay);

// One vector PDF page per slide, each at its paper's size.
std::expected<std::vector<std::uint8_t>, std::string> render_result_pdf(const Result& result,
                                                                        bool overlay);

}  // namespace tolva::pipeline
