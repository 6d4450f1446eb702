#pragma once
// Writing new canvases into an existing presentation. A one-slide presentation that gets
// one canvas of the same paper is edited in place: only the managed ("tolva:") shapes of
// its slide and the media they own are replaced, and every other shape, member and
// relationship is kept byte for byte. Anything else is written anew.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::office {

// `slide_numbers` are the N of the package's ppt/slides/slideN.xml members in presentation
// order; `existing_paper` is the paper of its first slide, none when it has no slide.
// Returns a new archive (members stored uncompressed) or one message; the input is never
// changed. The intent record is not touched.
std::expected<std::string, std::string> edit_pptx_package(
    std::string_view package, const std::vector<canvas::Canvas>& canvases,
    const std::vector<std::uint64_t>& slide_numbers,
    std::optional<canvas::Paper> existing_paper, const canvas::Assets& assets);

}  // namespace tolva::office
