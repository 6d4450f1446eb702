#pragma once
// Small pieces both package importers share: finite numbers, attribute lookups, the
// archive's members by name, relationship ids and the renaming of ids already in use.
#include <cmath>
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "canvas/model.hpp"
#include "tolvaml/canvas_reader.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office::support {

inline constexpr std::string_view kRelationshipsNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
inline constexpr std::string_view kManagedPrefix = "tolva:";
// Ids of elements read from shapes that are not managed; projection drops them.
inline constexpr std::string_view kUnmanagedPrefix = "ppt-";

// The element id of a shape named "tolva:{rest}", made a valid markup id: white space and
// the connector delimiters (#, :, @) become "_", and "-step-box-", which only generated
// ids may hold, becomes "-step_box-". None when the rest is blank, and an id that begins
// with "ppt-" names no managed element either: the shape is then foreign, for reading
// and for replacing alike.
inline std::optional<std::string> managed_id(std::string_view name) {
  if (!name.starts_with(kManagedPrefix)) return std::nullopt;
  std::string id;
  for (const std::string_view word : base::split_white_space(name.substr(kManagedPrefix.size()))) {
    if (!id.empty()) id += '_';
    id += word;
  }
  if (id.empty() || id.starts_with(kUnmanagedPrefix)) return std::nullopt;
  for (char& c : id) {
    if (c == '#' || c == ':' || c == '@') c = '_';
  }
  if (!id.starts_with("_layout-")) {
    for (std::size_t at = id.find("-step-box-"); at != std::string::npos;
         at = id.find("-step-box-", at)) {
      id[at + 5] = '_';
    }
  }
  return id;
}

// Finite decimals only: an infinite or undefined coordinate would poison every later stage.
inline std::optional<double> parse_finite(std::string_view text) {
  const auto v = tolvaml::parse_decimal(text);
  if (!v || !std::isfinite(*v)) return std::nullopt;
  return v;
}

inline bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (const char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

inline const std::string* attribute(const xml::Element* e, std::string_view local) {
  if (!e) return nullptr;
  const xml::Attribute* a = xml::Tree::attribute(*e, local);
  return a ? &a->value : nullptr;
}

inline bool attribute_is(const xml::Element* e, std::string_view local, std::string_view value) {
  const std::string* v = attribute(e, local);
  return v && *v == value;
}

// An attribute in the relationships namespace, failing that any of that local name.
inline std::optional<std::string> relationship_attribute(const xml::Element* e,
                                                         std::string_view local) {
  if (!e) return std::nullopt;
  for (const xml::Attribute& a : e->attributes) {
    if (a.local == local && a.uri == kRelationshipsNs) return a.value;
  }
  if (const std::string* v = attribute(e, local)) return *v;
  return std::nullopt;
}

inline std::string format_parse_error(const xml::ParseError& e) {
  return fmt::format("{} at line {}, column {}", e.message, e.line, e.column);
}

// A part's tree, shared with earlier reads of the same bytes, or the importer's message
// ("{importer}: {not_utf8}", "{importer}: {invalid}: {parse error}").
inline std::expected<std::shared_ptr<const xml::Tree>, std::string> parse_part(
    std::string_view importer, std::string_view text, std::string_view not_utf8,
    std::string_view invalid) {
  if (!base::is_valid_utf8(text)) return std::unexpected(fmt::format("{}: {}", importer, not_utf8));
  auto tree = xml::parse_shared(text);
  if (!tree) {
    return std::unexpected(
        fmt::format("{}: {}: {}", importer, invalid, format_parse_error(tree.error())));
  }
  return std::move(*tree);
}

// Members by name; the first of equal names wins, as in the archive reader.
using Members = std::map<std::string_view, std::string_view, std::less<>>;

inline Members index_members(const std::vector<zip::ZipEntry>& entries) {
  Members members;
  for (const zip::ZipEntry& e : entries) members.emplace(e.name, e.data);
  return members;
}

inline std::optional<std::string_view> find_member(const Members& members,
                                                   std::string_view name) {
  const auto it = members.find(name);
  if (it == members.end()) return std::nullopt;
  return it->second;
}

// An archive read once, for importing several sheets: the members by name, indexed once, and
// the paper every sheet shares, worked out from its part on first use. Re-indexing the
// archive and re-parsing the presentation or page index for every sheet made a document of
// many sheets cost their square.
class SheetArchive {
 public:
  explicit SheetArchive(const std::vector<zip::ZipEntry>& entries)
      : entries_(entries), members_(index_members(entries)) {}

  const std::vector<zip::ZipEntry>& entries() const { return entries_; }
  const Members& members() const { return members_; }

  // compute(members) the first time, the same answer after.
  template <typename Compute>
  const std::expected<canvas::Paper, std::string>& paper(Compute compute) const {
    if (!paper_) paper_ = compute(members_);
    return *paper_;
  }

 private:
  const std::vector<zip::ZipEntry>& entries_;
  Members members_;
  mutable std::optional<std::expected<canvas::Paper, std::string>> paper_;
};

// The archive reader's own message for a member that is not there.
// The archive was read whole already, so a missing member can only be absent.
inline std::string missing_member(std::string_view name) {
  return fmt::format("ZIP archive has no entry '{}'", name);
}

// "{id}-{k}" for the first k from 2 that is free. Ids are never released, so the first free
// k of a base only grows: remember it to keep many copies of one name linear.
class Renamer {
 public:
  template <typename InUse>
  std::string free_variant(const std::string& id, const InUse& in_use) {
    std::uint64_t& k = next_[id];
    if (k < 2) k = 2;
    for (;; ++k) {
      std::string candidate = fmt::format("{}-{}", id, k);
      if (!in_use(candidate)) return candidate;
    }
  }

 private:
  std::map<std::string, std::uint64_t, std::less<>> next_;
};

}  // namespace tolva::office::support
