#pragma once
// What a file given as a package really is, when it is plainly something else, so a
// refusal names the mistake (a Word document, an image, the markup itself) instead of
// the archive or XML fault it leads to.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::pipeline {

enum class Format : std::uint8_t;

// A sentence saying what the bytes are and what was expected, or nothing when they may
// well be a damaged package of the expected format.
std::optional<std::string> foreign_file(std::string_view data, Format expected);

}  // namespace tolva::pipeline
