#include "pipeline/replace.hpp"

#include <algorithm>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "lint/lint.hpp"
#include "office/slide_replace.hpp"
#include "pipeline/create.hpp"
#include "pipeline/inspect.hpp"

namespace tolva::pipeline {

std::expected<Guarded, ReplaceError> guard_snapshot(std::string_view package,
                                                    std::string_view expected_snapshot,
                                                    const canvas::Assets& assets,
                                                    Inspector inspect) {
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

std::vector<std::string> undone_layout_edits(const Inspection& existing) {
  static constexpr std::string_view kEdited = ": layout_edited ";
  static constexpr std::string_view kMoved = ": moved in the office application";
  std::vector<std::string> out;
  for (const std::string& w : existing.record.warnings) {
    const auto code = w.find(kEdited);
    const auto moved = w.find(kMoved);
    if (code == std::string::npos || moved == std::string::npos || moved < code) continue;
    const std::string_view slide = std::string_view(w).substr(0, code);
    const std::string_view names =
        std::string_view(w).substr(code + kEdited.size(), moved - code - kEdited.size());
    const bool several = names.find(',') != std::string_view::npos;
    out.push_back(fmt::format(
        "{}: layout_reapplied {}: the move made in the office application was undone; the "
        "layout placed {} again",
        slide, names, several ? "them" : "it"));
  }
  return out;
}

KeptFindings kept_findings(const std::vector<canvas::Canvas>& canvases,
                           const Inspection& existing, const canvas::LintWaivers& waivers) {
  KeptFindings out;
  std::vector<std::pair<std::size_t, canvas::Finding>> blocking;
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    for (canvas::Finding& f : canvas::lint_canvas(canvases[i])) {
      if (canvas::is_blocking(f.code) && !canvas::is_waived(waivers, i, f)) {
        blocking.emplace_back(i, std::move(f));
      }
    }
  }
  if (blocking.empty()) return out;
  // The caller's markup is compared with the markup inspection handed out, compiled the
  // same way: the canvases read from the package hold what markup cannot say.
  const auto handed_out = compile_text(existing.record.tolvaml);
  const std::vector<canvas::Canvas>& before =
      handed_out ? handed_out->canvases : existing.record.canvases;
  for (auto& [i, f] : blocking) {
    // An element the caller hands back exactly as the package holds it is the package's
    // own content: refusing it would leave the caller no way to change anything else.
    bool unchanged = false;
    if (i < before.size()) {
      const auto same_id = [&](const canvas::Element& e) { return e.id == f.id; };
      const auto now =
          std::find_if(canvases[i].elements.begin(), canvases[i].elements.end(), same_id);
      const auto then = std::find_if(before[i].elements.begin(), before[i].elements.end(), same_id);
      unchanged = now != canvases[i].elements.end() && then != before[i].elements.end() &&
                  *now == *then;
    }
    if (unchanged) {
      out.kept.emplace_back(i, std::move(f));
    } else {
      out.blocking.push_back(tolvaml::validation_error(canvas::format_finding(i + 1, f)));
    }
  }
  return out;
}

std::expected<Result, ReplaceError> replace_pptx(std::string_view package,
                                                 std::string_view tolvaml,
                                                 std::string_view expected_snapshot,
                                                 const canvas::Assets& assets,
                                                 Inspector inspect) {
  auto guarded = guard_snapshot(package, expected_snapshot, assets, inspect);
  if (!guarded) return std::unexpected(std::move(guarded.error()));
  const Inspection& existing = guarded->existing;
  const canvas::Assets& working = guarded->working;

  auto compiled = compile_text(tolvaml);
  if (!compiled) return std::unexpected(ReplaceError::create(std::move(compiled.error())));
  const canvas::LintWaivers waivers = lint_waivers(compiled->document);
  auto lint = kept_findings(compiled->canvases, existing, waivers);
  if (!lint.blocking.empty()) {
    return std::unexpected(ReplaceError::create(std::move(lint.blocking)));
  }
  if (auto missing = picture_problems(compiled->canvases, working); !missing.empty()) {
    return std::unexpected(ReplaceError::create(std::move(missing)));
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
  auto entries = read_pptx_archive(written->package);
  if (!entries) return std::unexpected(ReplaceError::create(std::move(entries.error())));
  auto first = project_pptx_entries(*entries);
  if (!first) return std::unexpected(ReplaceError::inspect(std::move(first.error())));
  auto finished = record_intent(written->package, compiled->document, std::move(*first));
  if (!finished) return std::unexpected(ReplaceError::create(std::move(finished.error())));
  auto& warnings = finished->inspection.record.warnings;
  const std::size_t read_back = warnings.size();
  warnings.insert(warnings.end(), written->warnings.begin(), written->warnings.end());
  const std::vector<std::uint64_t> keys = finished->inspection.slide_keys;
  Result result =
      finished_result(finished->package, std::move(finished->inspection), waivers);
  result.read_back_warnings = read_back;
  for (const auto& [i, finding] : lint.kept) {
    result.warnings.push_back(canvas::format_finding(i < keys.size() ? keys[i] : i + 1, finding));
  }
  for (std::string& w : undone_layout_edits(existing)) result.warnings.push_back(std::move(w));
  return result;
}

}  // namespace tolva::pipeline
