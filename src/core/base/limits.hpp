#pragma once
// Bounds on what one call may ask of the engine, so that no document or package, however
// large or hostile, costs more than about a gigabyte. Each is far above what a patent
// drawing needs, and each refusal names the bound it met.
#include <cstddef>
#include <cstdint>

namespace tolva::base {

// Slides of a TolvaML document, and slides or pages of a package read back.
inline constexpr std::size_t max_slides = 1000;
// Elements on one slide: TolvaML content elements, shapes of an imported slide or page.
inline constexpr std::size_t max_elements_per_slide = 100'000;

}  // namespace tolva::base
