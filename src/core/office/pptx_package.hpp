#pragma once
// The PowerPoint package around the slides' shapes: one blank master, layout and theme,
// the slides' media, and every relationship and content type binding them. Also places
// the intent record into a finished package.
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/model.hpp"

namespace tolva::office {

// Fixed text shared by the package writer and the in-place slide editor.
inline constexpr std::string_view kXmlDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
inline constexpr std::string_view kRelationshipsOpen =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

inline constexpr std::string_view kIntentMember = "customXml/tolva-intent.xml";
inline constexpr std::string_view kIntentRelationshipType =
    "urn:tolva:relationships/semantic-intent";

// One slide per canvas, all on the first canvas's paper; the same canvases and assets
// always give the same bytes. Fails with a message and writes nothing.
std::expected<std::string, std::string> write_pptx(const std::vector<canvas::Canvas>& canvases,
                                                   const canvas::Assets& assets);

// The slide part the writer makes around a slide's shapes.
std::string pptx_slide_part(std::string_view shapes);

// "image/png", "image/jpeg" (jpg, jpeg), "image/gif", "image/svg+xml", otherwise
// "application/octet-stream"; extensions compared exactly.
std::string_view content_type_for_extension(std::string_view extension);

// The package member named by the target of a relationship in a slide's relationships
// part (ppt/slides/_rels/slideN.xml.rels): "../media/a.png" gives "ppt/media/a.png".
std::string resolve_slide_target(std::string_view target);

// Rewrites the package with `intent` as the member customXml/tolva-intent.xml (the last
// member), declared in [Content_Types].xml and related from _rels/.rels. Without an intent
// the member and those two entries are removed; a package that has no such member is then
// returned unchanged. Fails when the archive cannot be read or a part to edit has no root
// element ("missing XML closing tag").
std::expected<std::string, std::string> place_intent_member(
    std::string_view package, const std::optional<std::string>& intent);

// The package with the presentation-properties and view-properties parts that PowerPoint
// repairs a presentation for lacking (LibreOffice, for one, writes no view properties):
// each missing one is added as the writer writes it, related from the presentation and
// declared in [Content_Types].xml. A package that has both is returned unchanged. Fails
// when the archive cannot be read or a part to edit has no root element.
std::expected<std::string, std::string> add_presentation_properties(std::string_view package);

}  // namespace tolva::office
