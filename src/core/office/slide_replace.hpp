#pragma once
// Writing new canvases into an existing presentation without losing what the engine did
// not make. Each managed slide (one that carries "tolva:" shapes) is edited in place: only
// its managed shapes, and the media and relationships that nothing else uses, are
// replaced. Foreign slides, unmanaged shapes, members and relationships are kept byte for
// byte. Slides are added or removed at the end of the managed ones as the canvases ask.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::office {

struct PackageEdit {
  std::string package;  // members stored uncompressed
  // "slide {N}: ..." lines about kept content the edit could not leave untouched in
  // meaning: slides kept for their foreign content, shapes a new page size leaves out.
  std::vector<std::string> warnings;
};

// `slide_numbers` are the N of the managed slides' ppt/slides/slideN.xml members in
// presentation order, as inspection listed them; `existing_paper` is the paper of the
// first of them. Canvas i goes onto managed slide i. Canvases beyond the managed slides
// become new slides after the last managed one; managed slides beyond the canvases are
// removed, or, when they hold anything foreign, kept with only their managed shapes taken
// out. A new paper changes the slide size and keeps every foreign shape. Returns the new
// archive or one message; the input is never changed. The intent record is not touched.
std::expected<PackageEdit, std::string> edit_pptx_package(
    std::string_view package, const std::vector<canvas::Canvas>& canvases,
    const std::vector<std::uint64_t>& slide_numbers,
    std::optional<canvas::Paper> existing_paper, const canvas::Assets& assets);

}  // namespace tolva::office
