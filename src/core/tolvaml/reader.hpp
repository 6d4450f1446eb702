#pragma once
// The TolvaML reader: document and slide levels, and the element operations shared by the
// dialect readers.
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"
#include "xml/tree.hpp"

namespace tolva::tolvaml {

std::expected<Document, TolvamlErrors> read_document(std::string_view text);
// Turns the memo of read documents on or off (off also empties it); gives the previous
// state.
bool set_document_memo_enabled(bool enabled);

// The size and orientation of a slide, whatever its kind.
canvas::Paper paper_of(const Slide& slide);

// Reads one <slide>; every diagnostic returned is already enriched with slide_number.
std::expected<Slide, TolvamlErrors> read_slide(const xml::Tree& tree, const xml::Element& slide,
                                               std::uint64_t slide_number);

// Gives the slide number, element, position, re-coded code, field/value, hint and
// "slide {N}: " prefix to a diagnostic found inside a slide.
TolvamlError enrich(TolvamlError d, const xml::Tree& tree, const xml::Element& slide,
                    std::uint64_t slide_number);

// The element's trimmed id, or the diagnostic explaining why it is unusable.
std::expected<std::string, TolvamlError> read_id(const xml::Element& element);

// Trimmed text of an element that may hold only text; problems are appended to out and
// nothing is returned when the text is unusable.
std::optional<std::string> read_text_only(const xml::Tree& tree, const xml::Element& element,
                                          std::string_view name, TolvamlErrors& out);

// Refuses a line break in a text drawn on one line (steps, prompts, participants,
// messages); true when there is none.
bool single_line(std::string_view text, std::string_view subject, TolvamlErrors& out);

bool figure_number_ok(std::string_view text);
bool method_number_ok(std::string_view text);
bool sheet_number_ok(std::string_view text);

// "unsupported element <{name}>; expected {list}", plus " | fix: rename to <...>" for
// common misspellings.
// has_points: the element was written with points, as a polyline is.
std::string unsupported_element_message(std::string_view name, std::string_view expected_list,
                                        bool has_points = false);

}  // namespace tolva::tolvaml
