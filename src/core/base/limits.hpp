#pragma once
// Bounds on what one call may ask of the engine, so that no document or package, however
// large or hostile, costs more than about a gigabyte. Each is far above what a patent
// drawing needs, and each refusal names the bound it met.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace tolva::base {

// Every refusal at a limit says "; the limit is " and the bound, so that a stage that would
// otherwise pass over a failing part (inspect omits a slide it cannot read) can tell a limit
// apart and stop with its message instead.
inline bool names_a_limit(std::string_view message) {
  return message.find("; the limit is ") != std::string_view::npos;
}

// Slides of a TolvaML document, and slides or pages of a package read back.
inline constexpr std::size_t max_slides = 1000;
// Elements on one slide: TolvaML content elements, shapes of an imported slide or page.
inline constexpr std::size_t max_elements_per_slide = 100'000;

}  // namespace tolva::base
