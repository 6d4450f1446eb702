#pragma once
// Element operations of the method and communication readers.
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"
#include "xml/tree.hpp"

namespace tolva::tolvaml {

// The ids of one semantic slide; steps, decisions, participants and messages share it.
using IdSet = std::set<std::string, std::less<>>;

// Adds the id to the slide's id set; a repeated id is reported and the element dropped.
bool claim_id(IdSet& ids, const std::string& id, TolvamlErrors& diagnostics);

// Reads one <step>, at the top of a method slide or inside a branch. Problems are
// appended; nothing is returned when the id is unusable or reserved or the text is empty.
// The caller checks the id against the slide's id set.
std::optional<Step> read_step(const xml::Tree& tree, const xml::Element& element,
                              TolvamlErrors& diagnostics);

// The bare participant id named by a message's from or to, or the reason it is refused
// (a message fragment, without the attribute name).
std::expected<std::string, std::string> parse_participant_ref(std::string_view text);

}  // namespace tolva::tolvaml
