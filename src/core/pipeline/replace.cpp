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
  // Refusals of the written package are failures of the write; reading it back is inspection.
  auto entries = read_pptx_archive(*written);
  if (!entries) return std::unexpected(ReplaceError::create(std::move(entries.error())));
  auto first = project_pptx_entries(*entries);
  if (!first) return std::unexpected(ReplaceError::inspect(std::move(first.error())));
  auto finished = record_intent(*written, compiled->document, std::move(*first));
  if (!finished) return std::unexpected(ReplaceError::create(std::move(finished.error())));
  return finished_result(std::move(finished->package), std::move(finished->inspection));
}

}  // namespace tolva::pipeline
