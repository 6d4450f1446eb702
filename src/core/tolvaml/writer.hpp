#pragma once
// The TolvaML writer: prints a read document back as markup with fixed indentation,
// attribute order and number form, so the same document always gives the same text.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::tolvaml {

// The whole document, lines ended by line feeds; fails only on an empty slide list.
std::expected<std::string, TolvamlErrors> write_document(const std::vector<Slide>& slides);
std::expected<std::string, TolvamlErrors> write_document(const Document& document);

// One <slide> element, not yet indented to its place inside <document>.
std::string write_slide(const Slide& slide);
// Turns the memo of written slides on or off (off also empties it); gives the previous state.
bool set_writer_memo_enabled(bool enabled);

// Rounded to hundredths, halves away from zero, without trailing zeros ("72", "10.13").
std::string format_number(double value);

// Attribute values: &, < and the double quote escaped; > and the apostrophe kept.
std::string escape_attribute(std::string_view text);
// Text content: as escape_attribute, but the double quote is kept too.
std::string escape_text(std::string_view text);

// A canvas endpoint ("a", "a@top") in TolvaML form ("#a", "#a:top"), attribute-escaped.
std::string format_endpoint(std::string_view canvas_endpoint);

}  // namespace tolva::tolvaml
