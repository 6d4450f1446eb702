#pragma once
// Reading one slide of a PowerPoint package back into a canvas. Shapes of any program are
// taken where the canvas model can hold them; pictures only when they are managed
// ("tolva:" names). Problems with single shapes become warnings, never failures.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"
#include "office/import_support.hpp"
#include "zip/zip.hpp"

namespace tolva::office {

struct ImportedSlide {
  // Version 1, no figure, the paper of the slide size, elements in shape-tree order.
  canvas::Canvas canvas;
  // Bare messages in the order they arose; the caller adds the slide prefix.
  std::vector<std::string> warnings;
  // Embedded image name to bytes, one entry per picture taken.
  canvas::Assets assets;
  bool operator==(const ImportedSlide&) const = default;
};

// Slide `slide_number` (1-based, the N of ppt/slides/slideN.xml) of the package, or the
// message that ends the import: a damaged package, slide or presentation part, or a slide
// size that matches no paper.
std::expected<ImportedSlide, std::string> import_pptx_slide(std::string_view package,
                                                            std::uint64_t slide_number);
// The same over an archive already read, for callers that import several slides.
// `stored`, when given, is the slide's canvas as the package's intent record keeps it:
// office applications that re-save a package drop the text-box flag and the tolva tags and
// round geometry into their own units. A managed shape whose id is in the stored canvas is
// then read as a text when it was stored as one, a connect keeps its stored route unless
// the file shows a bent connector, a box keeps its stored alignment flags where its
// alignment is as stored, and every coordinate within 0.5 pt of the stored value takes
// that value.
std::expected<ImportedSlide, std::string> import_pptx_slide(
    const std::vector<zip::ZipEntry>& entries, std::uint64_t slide_number,
    const canvas::Canvas* stored = nullptr);
// The same over an archive already indexed, so that importing many slides indexes the
// members and reads the presentation part once.
std::expected<ImportedSlide, std::string> import_pptx_slide(const support::SheetArchive& archive,
                                                            std::uint64_t slide_number,
                                                            const canvas::Canvas* stored = nullptr);
// Turns the memo of read slides on or off (off also empties it); gives the previous state.
bool set_import_memo_enabled(bool enabled);

}  // namespace tolva::office
