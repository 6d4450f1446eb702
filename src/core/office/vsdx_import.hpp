#pragma once
// Reading the pages of a Visio drawing back into canvases. Only managed shapes ("tolva:"
// names) are read, and their meaning comes from the user cells the VSDX writer stores;
// Visio's own geometry gives only the frame and the polyline points. Problems with single
// shapes become warnings, never failures.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "office/pptx_import.hpp"
#include "zip/zip.hpp"

namespace tolva::office {

// The page numbers N (of visio/pages/pageN.xml) in the order pages.xml lists them, or, when
// that index is missing, damaged or names no page part, every pageN.xml member in
// ascending order. Fails only when the archive cannot be read ("VSDX import: {error}").
std::expected<std::vector<std::uint64_t>, std::string> list_vsdx_pages(std::string_view package);
// The same over an archive already read; it cannot fail.
std::vector<std::uint64_t> list_vsdx_pages(const std::vector<zip::ZipEntry>& entries);

// Page `page_number` (the N of visio/pages/pageN.xml) as a canvas with its warnings (bare
// messages; the caller adds the page prefix) and embedded images, or the message that ends
// the import: a damaged package, page or page index, or a page size that matches no paper.
std::expected<ImportedSlide, std::string> import_vsdx_page(std::string_view package,
                                                           std::uint64_t page_number);
// The same over an archive already read.
std::expected<ImportedSlide, std::string> import_vsdx_page(
    const std::vector<zip::ZipEntry>& entries, std::uint64_t page_number);
// The same over an archive already indexed, for callers that import several pages.
std::expected<ImportedSlide, std::string> import_vsdx_page(const support::SheetArchive& archive,
                                                           std::uint64_t page_number);

}  // namespace tolva::office
