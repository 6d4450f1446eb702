#include "pipeline/inspect.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <map>
#include <optional>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/limits.hpp"
#include "base/text.hpp"
#include "canvas/json.hpp"
#include "office/pptx_import.hpp"
#include "office/pptx_package.hpp"
#include "roundtrip/intent.hpp"
#include "roundtrip/recognize.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::pipeline {
namespace {

constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

tolvaml::TolvamlErrors failure(std::string message) {
  return {tolvaml::validation_error(std::move(message))};
}

std::expected<std::vector<zip::ZipEntry>, std::string> read_archive(std::string_view package) {
  auto entries = zip::read_zip_entries(package);
  if (!entries) return std::unexpected(fmt::format("PPTX read failed: {}", entries.error()));
  return std::move(*entries);
}

std::expected<void, tolvaml::TolvamlErrors> check_members(
    const std::vector<zip::ZipEntry>& entries) {
  for (const zip::ZipEntry& e : entries) {
    if (e.name.starts_with("ppt/tolva/")) {
      return std::unexpected(failure(
          "PPTX contains an embedded TolvaML authoring part; TolvaML v1 persists only native "
          "PPTX shapes"));
    }
  }
  return {};
}

// The first member of that name, as the archive reader looks members up.
const std::string* find_member(const std::vector<zip::ZipEntry>& entries, std::string_view name) {
  for (const zip::ZipEntry& e : entries) {
    if (e.name == name) return &e.data;
  }
  return nullptr;
}

std::optional<std::uint64_t> parse_key(std::string_view text, bool allow_plus) {
  if (allow_plus && text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// N of "slide{N}.xml".
std::optional<std::uint64_t> slide_file_key(std::string_view file, bool allow_plus) {
  constexpr std::string_view kPrefix = "slide";
  constexpr std::string_view kSuffix = ".xml";
  if (file.size() < kPrefix.size() + kSuffix.size() || !file.starts_with(kPrefix) ||
      !file.ends_with(kSuffix)) {
    return std::nullopt;
  }
  return parse_key(file.substr(kPrefix.size(), file.size() - kPrefix.size() - kSuffix.size()),
                   allow_plus);
}

const std::string* unqualified(const xml::Element& e, std::string_view local) {
  for (const xml::Attribute& a : e.attributes) {
    if (a.uri.empty() && a.local == local) return &a.value;
  }
  return nullptr;
}

// The slides the presentation part lists, through its relationships; empty whenever
// either part is missing or unusable, so the caller falls back to the members.
std::vector<std::uint64_t> listed_slides(const std::vector<zip::ZipEntry>& entries) {
  const std::string* presentation = find_member(entries, "ppt/presentation.xml");
  if (!presentation || !base::is_valid_utf8(*presentation)) return {};
  const std::string* rels = find_member(entries, "ppt/_rels/presentation.xml.rels");
  if (!rels || !base::is_valid_utf8(*rels)) return {};
  // Shared trees: these parts come back unchanged from call to call.
  auto rels_tree = xml::parse_shared(*rels);
  if (!rels_tree) return {};

  std::map<std::string, std::uint64_t, std::less<>> targets;
  for (const xml::Element& e : (*rels_tree)->elements) {
    if (e.local != "Relationship") continue;
    const std::string* id = unqualified(e, "Id");
    const std::string* target = unqualified(e, "Target");
    if (!id || !target) continue;
    const std::size_t slash = target->rfind('/');
    const std::string_view file =
        slash == std::string::npos ? std::string_view(*target)
                                   : std::string_view(*target).substr(slash + 1);
    if (const auto key = slide_file_key(file, true)) targets.insert_or_assign(*id, *key);
  }

  auto tree = xml::parse_shared(*presentation);
  if (!tree) return {};
  std::vector<std::uint64_t> keys;
  for (const xml::Element& e : (*tree)->elements) {
    if (e.local != "sldId") continue;
    const xml::Attribute* rid = nullptr;
    for (const xml::Attribute& a : e.attributes) {
      if (a.local == "id" && a.uri == kRelationshipsNs) {
        rid = &a;
        break;
      }
    }
    if (!rid) rid = xml::Tree::attribute(e, "id");
    if (!rid) continue;
    if (const auto it = targets.find(rid->value); it != targets.end()) keys.push_back(it->second);
  }
  return keys;
}

// ppt/slides/slide{N}.xml members, N of plain digits, ascending and once each.
std::vector<std::uint64_t> member_slides(const std::vector<zip::ZipEntry>& entries) {
  constexpr std::string_view kFolder = "ppt/slides/";
  std::vector<std::uint64_t> keys;
  for (const zip::ZipEntry& e : entries) {
    const std::string_view name = e.name;
    if (!name.starts_with(kFolder)) continue;
    if (const auto key = slide_file_key(name.substr(kFolder.size()), false)) keys.push_back(*key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

// The ids a slide's managed shapes carry, sorted.
std::vector<std::string_view> managed_ids(const canvas::Canvas& canvas) {
  std::vector<std::string_view> ids;
  for (const canvas::Element& e : canvas.elements) {
    if (!e.id.starts_with("ppt-")) ids.push_back(e.id);
  }
  std::sort(ids.begin(), ids.end());
  return ids;
}

std::vector<std::uint64_t> slide_keys(const std::vector<zip::ZipEntry>& entries) {
  auto keys = listed_slides(entries);
  return keys.empty() ? member_slides(entries) : keys;
}

}  // namespace

std::expected<void, tolvaml::TolvamlErrors> check_pptx_package(std::string_view package) {
  auto entries = read_archive(package);
  if (!entries) return std::unexpected(failure(std::move(entries.error())));
  return check_members(*entries);
}

std::expected<std::vector<std::uint64_t>, std::string> list_pptx_slides(std::string_view package) {
  auto entries = read_archive(package);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return slide_keys(*entries);
}

std::string compute_snapshot(std::string_view tolvaml,
                             const std::vector<canvas::Canvas>& canvases) {
  std::string text(tolvaml);
  text += "\n[";
  for (std::size_t i = 0; i < canvases.size(); ++i) {
    if (i) text += ',';
    canvas::append_json(text, canvases[i]);
  }
  text += ']';
  const base::Sha256Digest digest = base::sha256(text);
  return base::to_hex(std::span<const std::uint8_t>(digest.data(), 6));
}

std::expected<void, tolvaml::TolvamlErrors> check_part_sizes(
    const std::vector<zip::ZipEntry>& entries, std::string_view format) {
  for (const zip::ZipEntry& e : entries) {
    const bool xml = e.name.ends_with(".xml") || e.name.ends_with(".rels");
    if (xml && e.data.size() > xml::max_document_bytes) {
      return std::unexpected(failure(fmt::format(
          "{} part '{}' is {} bytes; the limit is {} bytes per XML document", format, e.name,
          e.data.size(), xml::max_document_bytes)));
    }
  }
  return {};
}

namespace {

// A package without a usable record inspects exactly as if it had none.
std::optional<roundtrip::Intent> read_intent(const std::vector<zip::ZipEntry>& entries) {
  if (const std::string* member = find_member(entries, office::kIntentMember)) {
    return roundtrip::read_intent_member(*member);
  }
  return std::nullopt;
}

std::expected<Projection, tolvaml::TolvamlErrors> project_with(
    const std::vector<zip::ZipEntry>& entries, const std::vector<std::uint64_t>& listed,
    const SlideSource& source, const std::optional<roundtrip::Intent>& intent) {
  Projection projection;
  Inspection& out = projection.inspection;
  std::vector<bool>& eligible = projection.eligible;
  std::vector<std::string>& warnings = out.record.warnings;
  const std::string_view unit = source.unit;

  // A sheet listed again is read once: its part is one sheet, and reading it once per
  // listing would let a short index multiply the work.
  std::vector<std::uint64_t> keys;
  std::map<std::uint64_t, std::uint64_t> listings;
  for (const std::uint64_t key : listed) {
    if (listings[key]++ == 0) keys.push_back(key);
  }
  for (const auto& [key, count] : listings) {
    if (count > 1) {
      warnings.push_back(fmt::format("{} {}: listed {} times; read once", unit, key, count));
    }
  }
  if (keys.size() > base::max_slides) {
    return std::unexpected(failure(fmt::format(
        "package lists {} {}s; the limit is {} {}s per document", keys.size(), unit,
        base::max_slides, unit)));
  }
  const office::support::SheetArchive archive(entries);

  // The canvases the intent record keeps tell what clients drop on re-saving.
  for (const std::uint64_t key : keys) {
    const canvas::Canvas* stored = nullptr;
    if (intent) {
      if (const auto it = intent->slides.find(key); it != intent->slides.end()) {
        stored = &it->second.baseline;
      }
    }
    auto imported = source.import(archive, key, stored);
    // A writer that renumbers slides leaves the record under another key: the slide is
    // then read against the one record whose canvas has exactly its managed ids.
    if (imported && intent && (!stored || managed_ids(*stored) != managed_ids(imported->canvas))) {
      const auto ids = managed_ids(imported->canvas);
      const canvas::Canvas* match = nullptr;
      std::size_t matches = 0;
      for (const auto& [record_key, record] : intent->slides) {
        if (managed_ids(record.baseline) == ids) {
          match = &record.baseline;
          ++matches;
        }
      }
      if (matches == 1 && match != stored) imported = source.import(archive, key, match);
    }
    if (!imported && base::names_a_limit(imported.error())) {
      return std::unexpected(failure(fmt::format("{} {}: {}", unit, key, imported.error())));
    }
    if (!imported) {
      warnings.push_back(
          fmt::format("{} {}: omitted from TolvaML ({})", unit, key, imported.error()));
      continue;
    }
    for (auto& [path, bytes] : imported->assets) {
      out.images.insert_or_assign(path, std::move(bytes));
    }
    const std::size_t before = warnings.size();
    for (const std::string& w : imported->warnings) {
      warnings.push_back(fmt::format("{} {}: {}", unit, key, w));
    }
    canvas::Canvas& projected = imported->canvas;
    std::vector<canvas::Element> managed;
    managed.reserve(projected.elements.size());
    for (canvas::Element& e : projected.elements) {
      if (e.id.starts_with("ppt-")) {
        warnings.push_back(
            fmt::format("{} {}: omitted unmanaged shape '{}'; only tolva: ids are projected",
                        unit, key, e.id));
      } else {
        managed.push_back(std::move(e));
      }
    }
    projected.elements = std::move(managed);
    if (projected.elements.empty()) {
      warnings.push_back(fmt::format(
          "{} {}: omitted from TolvaML because it has no managed tolva: shapes", unit, key));
      continue;
    }
    out.record.canvases.push_back(std::move(projected));
    out.slide_keys.push_back(key);
    eligible.push_back(warnings.size() == before);
  }
  if (out.record.canvases.empty()) return std::unexpected(failure(std::string(source.no_managed)));

  auto recognized = roundtrip::recognize_document(out.record.canvases, eligible);
  if (!recognized) return std::unexpected(std::move(recognized.error()));
  for (const roundtrip::LayoutNudge& nudge : recognized->nudges) {
    if (nudge.canvas >= out.slide_keys.size()) continue;
    warnings.push_back(fmt::format("{} {}: layout_nudged '{}': {}", unit,
                                   out.slide_keys[nudge.canvas], nudge.element_id,
                                   nudge.message));
  }
  out.record.tolvaml = std::move(recognized->tolvaml);
  projection.markup = std::move(recognized->read);
  return projection;
}

}  // namespace

std::expected<Projection, tolvaml::TolvamlErrors> project_slides(
    const std::vector<zip::ZipEntry>& entries, const std::vector<std::uint64_t>& listed,
    const SlideSource& source) {
  return project_with(entries, listed, source, read_intent(entries));
}

Inspection finish_inspection(Projection projection,
                             const std::optional<roundtrip::Intent>& intent) {
  Inspection& out = projection.inspection;
  out.record.tolvaml =
      roundtrip::restore_intent(intent, out.record.tolvaml, projection.markup,
                                out.record.canvases, out.slide_keys,
                                projection.eligible, out.record.warnings);
  out.record.snapshot = compute_snapshot(out.record.tolvaml, out.record.canvases);
  return std::move(out);
}

std::expected<Inspection, tolvaml::TolvamlErrors> inspect_slides(
    const std::vector<zip::ZipEntry>& entries, const std::vector<std::uint64_t>& keys,
    const SlideSource& source) {
  // One reading of the record serves the projection and the restoring.
  const std::optional<roundtrip::Intent> intent = read_intent(entries);
  auto projection = project_with(entries, keys, source, intent);
  if (!projection) return std::unexpected(std::move(projection.error()));
  return finish_inspection(std::move(*projection), intent);
}

namespace {

constexpr SlideSource kSlides{
    "slide", "PPTX contains no managed tolva: shapes on any slide",
    [](const office::support::SheetArchive& archive, std::uint64_t key,
       const canvas::Canvas* stored) { return office::import_pptx_slide(archive, key, stored); }};

}  // namespace

std::expected<std::vector<zip::ZipEntry>, tolvaml::TolvamlErrors> read_pptx_archive(
    std::string_view package) {
  auto entries = read_archive(package);
  if (!entries) return std::unexpected(failure(std::move(entries.error())));
  if (auto checked = check_members(*entries); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  if (auto checked = check_part_sizes(*entries, "PPTX"); !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  return std::move(*entries);
}

std::expected<Inspection, tolvaml::TolvamlErrors> inspect_pptx(std::string_view package) {
  // One archive read serves the package check, the slide list and every slide.
  auto entries = read_pptx_archive(package);
  if (!entries) return std::unexpected(std::move(entries.error()));
  const std::vector<std::uint64_t> keys = slide_keys(*entries);
  if (keys.empty()) return std::unexpected(failure("PPTX has no slides"));
  return inspect_slides(*entries, keys, kSlides);
}

std::expected<Projection, tolvaml::TolvamlErrors> project_pptx_entries(
    const std::vector<zip::ZipEntry>& entries) {
  const std::vector<std::uint64_t> keys = slide_keys(entries);
  if (keys.empty()) return std::unexpected(failure("PPTX has no slides"));
  return project_slides(entries, keys, kSlides);
}

std::expected<Projection, tolvaml::TolvamlErrors> project_pptx(std::string_view package) {
  auto entries = read_pptx_archive(package);
  if (!entries) return std::unexpected(std::move(entries.error()));
  return project_pptx_entries(*entries);
}

}  // namespace tolva::pipeline
