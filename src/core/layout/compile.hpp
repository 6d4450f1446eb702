#pragma once
// Semantic compile: every slide of a document becomes one canvas. Method and
// communication slides are laid out and converted under the generated-id scheme, then
// numbered; canvas slides pass through.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::layout {

std::expected<canvas::Canvas, tolvaml::TolvamlErrors> compile_slide(const tolvaml::Slide& slide);
// A communication slide as packages of earlier releases drew it (message boxes), so that
// such packages are still recognised.
std::expected<canvas::Canvas, tolvaml::TolvamlErrors> compile_boxed_communication(
    const tolvaml::CommunicationSlide& slide);
// Turns the memo of laid-out figures on or off (off also empties it); gives the previous
// state.
bool set_compile_memo_enabled(bool enabled);

// Slides in order; the first failing slide stops the work and its diagnostics carry its
// 1-based number and the prefix "slide {N}: ".
std::expected<std::vector<canvas::Canvas>, tolvaml::TolvamlErrors> compile_slides(
    const std::vector<tolvaml::Slide>& slides);

// The prompt a compiled decision shows: its one label text, or the lines it was wrapped
// into inside the diamond joined by single spaces. Nothing when the canvas has neither.
std::optional<std::string> decision_prompt(const canvas::Canvas& canvas,
                                           std::string_view decision_id);

}  // namespace tolva::layout
