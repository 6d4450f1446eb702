#pragma once
// Semantic compile: every slide of a document becomes one canvas. Method and
// communication slides are laid out and converted under the generated-id scheme, then
// numbered; canvas slides pass through.
#include <expected>
#include <vector>

#include "canvas/model.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::layout {

std::expected<canvas::Canvas, tolvaml::TolvamlErrors> compile_slide(const tolvaml::Slide& slide);

// Slides in order; the first failing slide stops the work and its diagnostics carry its
// 1-based number and the prefix "slide {N}: ".
std::expected<std::vector<canvas::Canvas>, tolvaml::TolvamlErrors> compile_slides(
    const std::vector<tolvaml::Slide>& slides);

}  // namespace tolva::layout
