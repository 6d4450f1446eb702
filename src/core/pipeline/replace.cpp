#include "pipeline/replace.hpp"

#include <optional>
#include <utility>

#include "office/slide_replace.hpp"
#include "pipeline/create.hpp"
#include "pipeline/inspect.hpp"

namespace tolva::pipeline {

std::expected<Guarded, ReplaceError> guard_snapshot(
    std::string_view package, std::string_view expected_snapshot, const canvas::Assets& assets,
    std::expected<Inspection, tolvaml::TolvamlErrors> (*inspect)(std::string_view package)) {
  auto existing = inspect(package);
  if (!existing) return std::unexpected(ReplaceError::inspect(std::move(existing.error())));
  if (expected_snapshot != existing->record.snapshot) {
    return std::unexpected(
        ReplaceError::stale(std::string(expected_snapshot), std::move(existing->record)));
  }
  canvas::Assets working = std::move(existing->images);
  for (const auto& [path, bytes] : assets) working.insert_or_assign(path, bytes);
  return Guarded{std::move(*existing), std::move(working)};
}

std::expected<Result, ReplaceError> replace_pptx(std::string_view package,
                                                 std::string_view tolvaml,
                                                 std::string_view expected_snapshot,
                                                 const canvas::Assets& assets) {
  auto guarded = guard_snapshot(package, expected_snapshot, assets, inspect_pptx);
  if (!guarded) return std::unexpected(std::move(guarded.error()));
  const Inspection& existing = guarded->existing;
  const canvas::Assets& working = guarded->working;

  auto compiled = compile_text(tolvaml);
  if (!compiled) return std::unexpected(ReplaceError::create(std::move(compiled.error())));
  if (auto blocking = blocking_findings(compiled->canvases); !blocking.empty()) {
    return std::unexpected(ReplaceError::create(std::move(blocking)));
  }
  // Inspection never succeeds without a canvas, so the first paper is always there.
  std::optional<canvas::Paper> paper;
  if (!existing.record.canvases.empty()) paper = existing.record.canvases.front().paper;
  auto written = office::edit_pptx_package(package, compiled->canvases, existing.slide_keys,
                                           paper, working);
  if (!written) {
    return std::unexpected(
        ReplaceError::create({tolvaml::validation_error(std::move(written.error()))}));
  }
  if (auto checked = check_pptx_package(*written); !checked) {
    return std::unexpected(ReplaceError::create(std::move(checked.error())));
  }
  auto first = inspect_pptx(*written);
  if (!first) return std::unexpected(ReplaceError::inspect(std::move(first.error())));
  auto with_intent = add_intent(*written, compiled->document, *first);
  if (!with_intent) return std::unexpected(ReplaceError::create(std::move(with_intent.error())));
  auto final_inspection = inspect_pptx(*with_intent);
  if (!final_inspection) {
    return std::unexpected(ReplaceError::inspect(std::move(final_inspection.error())));
  }
  return finished_result(std::move(*with_intent), std::move(*final_inspection));
}

}  // namespace tolva::pipeline
