#include "pipeline/pipeline.hpp"
#include "pipeline/render.hpp"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

#include "pipeline/create.hpp"
#include "pipeline/file_kind.hpp"
#include "pipeline/inspect.hpp"
#include "pipeline/memo.hpp"
#include "pipeline/replace.hpp"
#include "pipeline/vsdx_pipeline.hpp"

namespace tolva::pipeline {
namespace {

std::string_view as_text(std::span<const std::uint8_t> data) {
  return {reinterpret_cast<const char*>(data.data()), data.size()};
}

std::string_view format_name(Format format) { return format == Format::Pptx ? "pptx" : "vsdx"; }

base::Sha256Digest inspect_key(std::string_view package, Format format) {
  return CallKey("inspect").add(format_name(format)).add(package).finish();
}

Inspection to_inspection(Result result) {
  Inspection inspection;
  InspectResult& record = inspection.record;
  record.tolvaml = std::move(result.tolvaml);
  record.snapshot = std::move(result.snapshot);
  record.warnings = std::move(result.warnings);
  record.warnings.resize(std::min(result.read_back_warnings, record.warnings.size()));
  record.canvases = std::move(result.canvases);
  inspection.images = to_canvas_assets(result.assets);
  inspection.slide_keys = std::move(result.sheet_keys);
  return inspection;
}

// Keeps a finished create or replace, and its package with it: inspecting that package
// gives the result with only the warnings of its read-back, which is what a later inspect
// of those bytes yields, so replacing the package just returned skips reading it again.
void remember(const base::Sha256Digest& key, const Result& result, Format format) {
  if (!memo_enabled()) return;
  auto kept = std::make_shared<const Result>(result);
  memo_store(key, kept);
  memo_store_output(format_name(format), key, std::move(kept));
}

template <Format F>
std::expected<Inspection, tolvaml::TolvamlErrors> remembered_inspection(std::string_view package) {
  if (!memo_enabled()) return F == Format::Pptx ? inspect_pptx(package) : inspect_vsdx(package);
  if (auto output = memo_find_output(format_name(F), package)) {
    return to_inspection(std::move(*output));
  }
  const auto key = inspect_key(package, F);
  if (auto hit = memo_find(key)) return to_inspection(std::move(*hit));
  auto inspection = F == Format::Pptx ? inspect_pptx(package) : inspect_vsdx(package);
  if (inspection) memo_store(key, inspected_result(package, *inspection));
  return inspection;
}

// A refusal of bytes that are plainly another kind of file says so instead.
tolvaml::TolvamlErrors named_if_foreign(tolvaml::TolvamlErrors errors, std::string_view data,
                                        Format format) {
  if (auto foreign = foreign_file(data, format)) {
    return {tolvaml::TolvamlError::make("wrong_file_kind", std::move(*foreign))};
  }
  return errors;
}

}  // namespace

std::optional<Format> parse_format(std::string_view text) {
  if (text == "pptx") return Format::Pptx;
  if (text == "vsdx") return Format::Vsdx;
  return std::nullopt;
}

std::expected<Result, tolvaml::TolvamlErrors> create(std::string_view tolvaml,
                                                     const Assets& assets, Format format) {
  std::optional<base::Sha256Digest> key;
  if (memo_enabled()) {
    key = CallKey("create").add(format_name(format)).add(tolvaml).add(assets).finish();
    if (auto hit = memo_find(*key)) return std::move(*hit);
  }
  const canvas::Assets images = to_canvas_assets(assets);
  auto created =
      format == Format::Pptx ? create_pptx(tolvaml, images) : create_vsdx(tolvaml, images);
  if (created && key) remember(*key, *created, format);
  return created;
}

std::expected<Result, tolvaml::TolvamlErrors> inspect(std::span<const std::uint8_t> data,
                                                      Format format) {
  std::optional<base::Sha256Digest> key;
  if (memo_enabled()) {
    if (auto output = memo_find_output(format_name(format), as_text(data))) {
      return std::move(*output);
    }
    key = inspect_key(as_text(data), format);
    if (auto hit = memo_find(*key)) return std::move(*hit);
  }
  auto inspection = format == Format::Pptx ? inspect_pptx(as_text(data))
                                           : inspect_vsdx(as_text(data));
  if (!inspection) {
    return std::unexpected(named_if_foreign(std::move(inspection.error()), as_text(data), format));
  }
  Result result = inspected_result(as_text(data), std::move(*inspection));
  if (key) memo_store(*key, result);
  return result;
}

std::expected<Result, ReplaceError> replace(std::span<const std::uint8_t> data,
                                            std::string_view tolvaml,
                                            std::string_view expected_snapshot,
                                            const Assets& assets, Format format) {
  std::optional<base::Sha256Digest> key;
  if (memo_enabled()) {
    CallKey call("replace");
    call.add(format_name(format));
    // A package a recent call returned is named by that call's key, tagged apart from the
    // bytes of any other package.
    if (const auto returned = memo_output_key(format_name(format), as_text(data))) {
      call.add("returned").add(std::span<const std::uint8_t>(*returned));
    } else {
      call.add("bytes").add(data);
    }
    key = call.add(tolvaml)
              .add(expected_snapshot)
              .add(assets)
              .finish();
    if (auto hit = memo_find(*key)) return std::move(*hit);
  }
  const canvas::Assets images = to_canvas_assets(assets);
  auto replaced = format == Format::Pptx
                      ? replace_pptx(as_text(data), tolvaml, expected_snapshot, images,
                                     remembered_inspection<Format::Pptx>)
                      : replace_vsdx(as_text(data), tolvaml, expected_snapshot, images,
                                     remembered_inspection<Format::Vsdx>);
  if (replaced && key) remember(*key, *replaced, format);
  if (!replaced) {
    if (auto* failed = std::get_if<ReplaceError::Inspect>(&replaced.error().value)) {
      failed->errors = named_if_foreign(std::move(failed->errors), as_text(data), format);
    }
  }
  return replaced;
}

std::expected<std::vector<std::uint8_t>, RenderError> render_png(const Result& result,
                                                                 std::uint64_t slide,
                                                                 std::uint32_t dpi,
                                                                 bool overlay) {
  auto png = render_result_png(result, slide, dpi, overlay);
  if (!png) return std::unexpected(RenderError{std::move(png.error())});
  return std::move(*png);
}

std::expected<std::string, RenderError> render_svg(const Result& result, std::uint64_t slide,
                                                   bool overlay) {
  auto svg = render_result_svg(result, slide, overlay);
  if (!svg) return std::unexpected(RenderError{std::move(svg.error())});
  return std::move(*svg);
}

std::expected<std::vector<std::uint8_t>, RenderError> render_pdf(const Result& result,
                                                                 bool overlay) {
  auto pdf = render_result_pdf(result, overlay);
  if (!pdf) return std::unexpected(RenderError{std::move(pdf.error())});
  return std::move(*pdf);
}

std::optional<std::string> not_built(const tolvaml::TolvamlErrors& errors) {
  if (errors.size() == 1 && errors.front().code == kNotBuiltCode) return errors.front().message;
  return std::nullopt;
}

std::optional<std::string> not_built(const ReplaceError& error) {
  if (const auto* e = std::get_if<ReplaceError::Inspect>(&error.value)) return not_built(e->errors);
  if (const auto* e = std::get_if<ReplaceError::Create>(&error.value)) return not_built(e->errors);
  return std::nullopt;
}

}  // namespace tolva::pipeline
