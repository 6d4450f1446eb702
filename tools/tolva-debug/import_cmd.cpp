// tolva-debug import FILE: every slide of a PowerPoint package read back into a canvas,
// with the importer's warnings and the names of the images it took. A slide the package's
// intent record keeps is read against the canvas stored there, as inspect reads it.
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.hpp"
#include "canvas/json.hpp"
#include "debug.hpp"
#include "office/pptx_import.hpp"
#include "office/pptx_package.hpp"
#include "roundtrip/intent.hpp"
#include "zip/zip.hpp"

namespace tolva::debug {

namespace {

// N of a member named ppt/slides/slideN.xml.
std::optional<std::uint64_t> slide_key(std::string_view name) {
  constexpr std::string_view prefix = "ppt/slides/slide";
  constexpr std::string_view suffix = ".xml";
  if (!base::starts_with(name, prefix) || !base::ends_with(name, suffix)) return std::nullopt;
  const std::string_view digits =
      name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) {
    return std::nullopt;
  }
  std::uint64_t n = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
  return n;
}

void append_strings(std::string& out, const std::vector<std::string>& strings) {
  out += '[';
  for (std::size_t i = 0; i < strings.size(); ++i) {
    if (i) out += ',';
    canvas::append_json_string(out, strings[i]);
  }
  out += ']';
}

}  // namespace

// {"slides":[{"slide":N,"canvas":{...},"warnings":[...],"assets":[...]}, or
// {"slide":N,"error":...}]} for the slide members in number order, or {"error":...} when
// the archive cannot be read. Exit status 1 when any slide fails.
int run_import(const Args& args) {
  const auto bytes = read_file(args[0]);
  if (!bytes) return 2;
  const auto entries = zip::read_zip_entries(*bytes);
  if (!entries) {
    std::string out = "{\"error\":";
    canvas::append_json_string(out, entries.error());
    out += '}';
    std::puts(out.c_str());
    return 1;
  }
  std::vector<std::uint64_t> keys;
  for (const zip::ZipEntry& e : *entries) {
    if (const auto key = slide_key(e.name)) keys.push_back(*key);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());

  std::optional<roundtrip::Intent> intent;
  for (const zip::ZipEntry& e : *entries) {
    if (e.name == office::kIntentMember) {
      intent = roundtrip::read_intent_member(e.data);
      break;
    }
  }

  int status = 0;
  std::string out = "{\"slides\":[";
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (i) out += ',';
    out += fmt::format("{{\"slide\":{},", keys[i]);
    const canvas::Canvas* stored = nullptr;
    if (intent) {
      if (const auto it = intent->slides.find(keys[i]); it != intent->slides.end()) {
        stored = &it->second.baseline;
      }
    }
    const auto imported = office::import_pptx_slide(*entries, keys[i], stored);
    if (!imported) {
      status = 1;
      out += "\"error\":";
      canvas::append_json_string(out, imported.error());
      out += '}';
      continue;
    }
    out += "\"canvas\":";
    canvas::append_json(out, imported->canvas);
    out += ",\"warnings\":";
    append_strings(out, imported->warnings);
    std::vector<std::string> names;
    for (const auto& [name, data] : imported->assets) names.push_back(name);
    out += ",\"assets\":";
    append_strings(out, names);
    out += '}';
  }
  out += "]}";
  std::puts(out.c_str());
  return status;
}

}  // namespace tolva::debug
