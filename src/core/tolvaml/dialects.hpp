#pragma once
// The element readers of the three dialects, called by the slide reader.
#include <optional>
#include <string>
#include <vector>

#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"
#include "xml/tree.hpp"

namespace tolva::tolvaml {

using ContentElements = std::vector<const xml::Element*>;

// Texts of the slide's numbering children, each absent when not written.
struct NumberingTexts {
  std::optional<std::string> sheet_number;
  std::optional<std::string> figure_number;
  std::optional<std::string> method_number;
};

// Canvas dialect. Returns the slide, or nothing with diagnostics appended.
std::optional<CanvasSlide> read_canvas(const xml::Tree& tree, canvas::Paper paper,
                                       const std::optional<std::string>& number,
                                       const NumberingTexts& numbering,
                                       const ContentElements& content, TolvamlErrors& diagnostics);

// Method dialect: the steps and the decision in document order; problems are appended.
std::vector<MethodItem> read_method(const xml::Tree& tree, const ContentElements& content,
                                    TolvamlErrors& diagnostics);

struct CommunicationContent {
  std::vector<Participant> participants;
  std::vector<Message> messages;
};

// Communication dialect; problems are appended.
CommunicationContent read_communication(const xml::Tree& tree, const ContentElements& content,
                                        TolvamlErrors& diagnostics);

struct BlockContent {
  std::vector<Block> blocks;
  std::vector<Link> links;
};

// Block-diagram dialect, links checked against the blocks; problems are appended.
BlockContent read_blocks(const xml::Tree& tree, const ContentElements& content,
                         TolvamlErrors& diagnostics);

std::optional<Flow> parse_flow(std::string_view text);

}  // namespace tolva::tolvaml
