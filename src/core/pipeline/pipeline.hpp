#pragma once
// The three calls behind the Python functions, and the preview of one result slide.
// They own the order of the stages; the binding only converts arguments and errors.
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "pipeline/replace_error.hpp"
#include "pipeline/result.hpp"
#include "tolvaml/diagnostic.hpp"

namespace tolva::pipeline {

enum class Format : std::uint8_t { Pptx, Vsdx };

// "pptx" or "vsdx", compared byte for byte.
std::optional<Format> parse_format(std::string_view text);

std::expected<Result, tolvaml::TolvamlErrors> create(std::string_view tolvaml,
                                                     const Assets& assets, Format format);
std::expected<Result, tolvaml::TolvamlErrors> inspect(std::span<const std::uint8_t> data,
                                                      Format format);
std::expected<Result, ReplaceError> replace(std::span<const std::uint8_t> data,
                                            std::string_view tolvaml,
                                            std::string_view expected_snapshot,
                                            const Assets& assets, Format format);

struct RenderError {
  std::string message;
  bool not_built = false;
};

// PNG of slide number `slide` (one-based) of a result at `dpi`, with or without the
// review overlay.
std::expected<std::vector<std::uint8_t>, RenderError> render_png(const Result& result,
                                                                 std::uint64_t slide,
                                                                 std::uint32_t dpi,
                                                                 bool overlay = true);
// The SVG text of one slide.
std::expected<std::string, RenderError> render_svg(const Result& result, std::uint64_t slide,
                                                   bool overlay);
// A PDF with one page per slide.
std::expected<std::vector<std::uint8_t>, RenderError> render_pdf(const Result& result,
                                                                 bool overlay);

// While later stages are missing, a call that reaches them fails with one diagnostic of
// this code; the binding reports it as NotImplementedError rather than as bad input.
inline constexpr std::string_view kNotBuiltCode = "not_built";

// The message of that diagnostic when the failure is exactly the missing stage.
std::optional<std::string> not_built(const tolvaml::TolvamlErrors& errors);
std::optional<std::string> not_built(const ReplaceError& error);

}  // namespace tolva::pipeline
