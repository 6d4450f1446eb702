#pragma once
// Reading a PowerPoint package back: the managed slides as canvases, their TolvaML, the
// images they use, the warnings about what was left out, and the snapshot token.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"
#include "office/pptx_import.hpp"
#include "pipeline/inspect_result.hpp"
#include "roundtrip/intent.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"
#include "zip/zip.hpp"

namespace tolva::pipeline {

struct Inspection {
  InspectResult record;
  // Images of every slide read, later slides winning on equal paths.
  canvas::Assets images;
  // N of ppt/slides/slideN.xml, one per canvas.
  std::vector<std::uint64_t> slide_keys;
  bool operator==(const Inspection&) const = default;
};

std::expected<Inspection, tolvaml::TolvamlErrors> inspect_pptx(std::string_view package);

// How a package format names and reads the sheets it holds (slides or pages).
struct SlideSource {
  std::string_view unit;        // "slide" or "page", the prefix of every warning
  std::string_view no_managed;  // the failure when no sheet carries a managed shape
  // `stored`: the sheet's canvas as the package's intent record keeps it, if it does.
  std::expected<office::ImportedSlide, std::string> (*import)(
      const office::support::SheetArchive& archive, std::uint64_t key,
      const canvas::Canvas* stored);
};

// Fails naming the first XML part (".xml" or ".rels") larger than the XML reader takes.
// Left to the importers, such a part would only drop its sheet, and the reason would be lost
// in the failure that no sheet could be read.
std::expected<void, tolvaml::TolvamlErrors> check_part_sizes(
    const std::vector<zip::ZipEntry>& entries, std::string_view format);

// The inspection both formats share once the archive is read and its sheets are listed:
// import, projection onto managed shapes, recognition, intent and snapshot.
std::expected<Inspection, tolvaml::TolvamlErrors> inspect_slides(
    const std::vector<zip::ZipEntry>& entries, const std::vector<std::uint64_t>& keys,
    const SlideSource& source);

// The inspection in two halves, so that a pipeline that has just written the intent
// record into a package it read back need not read that package a second time: adding the
// record changes no sheet, only what the intent restores and so the snapshot.
struct Projection {
  // record.tolvaml holds the recognised markup and record.snapshot is empty.
  Inspection inspection;
  std::vector<bool> eligible;  // per canvas: read without a warning
  std::optional<tolvaml::Document> markup;  // record.tolvaml read back, when it reads
};
std::expected<Projection, tolvaml::TolvamlErrors> project_slides(
    const std::vector<zip::ZipEntry>& entries, const std::vector<std::uint64_t>& keys,
    const SlideSource& source);
// Restores the intent when there is a record, appending its warnings, and takes the
// snapshot.
Inspection finish_inspection(Projection projection,
                             const std::optional<roundtrip::Intent>& intent);

// The archive of a PPTX package, refused when unreadable or when it carries an authoring
// part under ppt/tolva/.
std::expected<std::vector<zip::ZipEntry>, tolvaml::TolvamlErrors> read_pptx_archive(
    std::string_view package);
// inspect_pptx up to the intent record, from the package or from its checked archive.
std::expected<Projection, tolvaml::TolvamlErrors> project_pptx(std::string_view package);
std::expected<Projection, tolvaml::TolvamlErrors> project_pptx_entries(
    const std::vector<zip::ZipEntry>& entries);

// Refuses an unreadable archive and one that carries an authoring part under ppt/tolva/.
std::expected<void, tolvaml::TolvamlErrors> check_pptx_package(std::string_view package);

// Slide keys in presentation order, falling back to the slide members in numeric order
// when the presentation part or its relationships are unusable. Fails only when the
// archive cannot be read ("PPTX read failed: ...").
std::expected<std::vector<std::uint64_t>, std::string> list_pptx_slides(std::string_view package);

// Twelve lower-case hex digits of the SHA-256 of the text, a line feed and the canvases
// as one compact JSON array.
std::string compute_snapshot(std::string_view tolvaml,
                             const std::vector<canvas::Canvas>& canvases);

}  // namespace tolva::pipeline
