#pragma once
// Helpers shared by the package writer tests: canvases to write and the members of what
// was written. Included by tests only.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"
#include "zip/zip.hpp"

namespace tolva::office::package_testing {

inline canvas::Canvas canvas_of(std::vector<canvas::Element> elements,
                                canvas::Paper paper = canvas::Paper::LetterPortrait) {
  canvas::Canvas c;
  c.paper = paper;
  c.elements = std::move(elements);
  return c;
}

inline std::vector<zip::ZipEntry> members(const std::string& package) {
  auto entries = zip::read_zip_entries(package);
  EXPECT_TRUE(entries.has_value()) << entries.error();
  return entries ? *entries : std::vector<zip::ZipEntry>{};
}

inline std::vector<std::string> names(const std::vector<zip::ZipEntry>& entries) {
  std::vector<std::string> out;
  for (const auto& e : entries) out.push_back(e.name);
  return out;
}

inline std::string member(const std::vector<zip::ZipEntry>& entries, std::string_view name) {
  for (const auto& e : entries) {
    if (e.name == name) return e.data;
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

}  // namespace tolva::office::package_testing
