#include "pipeline/vsdx_pipeline.hpp"

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "office/vsdx_import.hpp"
#include "office/vsdx_package.hpp"
#include "pipeline/create.hpp"
#include "pipeline/replace.hpp"
#include "zip/zip.hpp"

namespace tolva::pipeline {
namespace {

tolvaml::TolvamlErrors failure(std::string message) {
  return {tolvaml::validation_error(std::move(message))};
}

constexpr SlideSource kPages{
    "page", "VSDX contains no managed tolva: shapes on any page",
    [](const office::support::SheetArchive& archive, std::uint64_t key, const canvas::Canvas*) {
      return office::import_vsdx_page(archive, key);
    }};

std::expected<Projection, tolvaml::TolvamlErrors> project_vsdx(std::string_view package);

constexpr PackageFormat kVsdx{office::write_vsdx, project_vsdx};

// One archive read serves the page list and every page; the message is the one the page
// lister gives for an unreadable archive.
std::expected<std::pair<std::vector<zip::ZipEntry>, std::vector<std::uint64_t>>,
              tolvaml::TolvamlErrors>
read_pages(std::string_view package) {
  auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(failure(fmt::format("VSDX import: {}", entries.error())));
  if (auto checked = check_part_sizes(*entries, "VSDX"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::vector<std::uint64_t> keys = office::list_vsdx_pages(*entries);
  if (keys.empty()) return std::unexpected(failure("VSDX has no pages"));
  return std::pair{std::move(*entries), std::move(keys)};
}

// A drawing has nothing like the presentation's authoring-part refusal to check.
std::expected<Projection, tolvaml::TolvamlErrors> project_vsdx(std::string_view package) {
  auto pages = read_pages(package);
  if (!pages) return std::unexpected(std::move(pages.error()));
  return project_slides(pages->first, pages->second, kPages);
}

}  // namespace

std::expected<Result, tolvaml::TolvamlErrors> create_vsdx(std::string_view tolvaml,
                                                          const canvas::Assets& assets) {
  return create_package(tolvaml, assets, kVsdx);
}

std::expected<Inspection, tolvaml::TolvamlErrors> inspect_vsdx(std::string_view package) {
  auto pages = read_pages(package);
  if (!pages) return std::unexpected(std::move(pages.error()));
  return inspect_slides(pages->first, pages->second, kPages);
}

std::expected<Result, ReplaceError> replace_vsdx(std::string_view package,
                                                 std::string_view tolvaml,
                                                 std::string_view expected_snapshot,
                                                 const canvas::Assets& assets,
                                                 Inspector inspect) {
  auto guarded = guard_snapshot(package, expected_snapshot, assets, inspect);
  if (!guarded) return std::unexpected(std::move(guarded.error()));
  auto created = create_vsdx(tolvaml, guarded->working);
  if (!created) return std::unexpected(ReplaceError::create(std::move(created.error())));
  for (std::string& w : undone_layout_edits(guarded->existing)) {
    created->warnings.push_back(std::move(w));
  }
  return std::move(*created);
}

}  // namespace tolva::pipeline
