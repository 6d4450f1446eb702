#pragma once
// Block-diagram layout: nested blocks packed in rows or columns, each container sized to
// its children and its label, each block's numeral outside it on a short lead line, links
// as connects between block sides left to the router. Canvas coordinates (y down).
#include <expected>
#include <string>
#include <vector>

#include "canvas/model.hpp"
#include "tolvaml/document.hpp"

namespace tolva::layout {

// Ids of the generated elements of a block figure.
std::string block_numeral_id(std::string_view block_id);  // "_layout-ref-{id}"
std::string block_lead_id(std::string_view block_id);     // "_layout-lead-{id}"
std::string block_link_id(std::size_t index);             // "_layout-link-{n}", 1-based
std::string block_link_label_id(std::size_t index);       // "_layout-link-label-{n}"

// The figure's elements before numbering: containers (outer first), leaves, links, link
// labels, lead lines and numerals. Fails with one message naming what to change when the
// figure does not fit the content area.
std::expected<std::vector<canvas::Element>, std::string> layout_blocks(
    const tolvaml::BlockSlide& slide);

}  // namespace tolva::layout
