#include "pipeline/replace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <variant>

#include "pipeline/create.hpp"
#include "pipeline/inspect.hpp"

namespace tolva::pipeline {
namespace {

constexpr std::string_view kOneBox =
    "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">"
    "<rect id=\"a\" x=\"72\" y=\"72\" width=\"144\" height=\"72\"><text>Sensor</text></rect>"
    "</slide></document>";

std::string package_of(const Result& result) {
  return std::string(result.package.begin(), result.package.end());
}

TEST(CreatePptx, ResultIsTheFinalInspectionOfItsPackage) {
  auto created = create_pptx(kOneBox, {});
  ASSERT_TRUE(created.has_value()) << tolvaml::display(created.error());
  auto inspected = inspect_pptx(package_of(*created));
  ASSERT_TRUE(inspected.has_value());
  EXPECT_EQ(created->tolvaml, inspected->record.tolvaml);
  EXPECT_EQ(created->snapshot, inspected->record.snapshot);
  EXPECT_EQ(created->canvases, inspected->record.canvases);
  EXPECT_EQ(created->warnings, inspected->record.warnings);
  EXPECT_EQ(created->slide_count(), 1u);
}

TEST(ReplacePptx, EachFailureComesAsItsVariant) {
  auto created = create_pptx(kOneBox, {});
  ASSERT_TRUE(created.has_value());
  const std::string package = package_of(*created);
  const InspectResult current = inspect_pptx(package).value().record;

  // The current record is exactly what inspect reads, so the caller can merge from it.
  EXPECT_EQ(replace_pptx(package, kOneBox, "", {}).error(), ReplaceError::stale("", current));
  EXPECT_EQ(replace_pptx(package, "<document", created->snapshot.substr(1), {}).error(),
            ReplaceError::stale(created->snapshot.substr(1), current));

  auto bad_markup = replace_pptx(package, "<document", created->snapshot, {});
  ASSERT_FALSE(bad_markup.has_value());
  ASSERT_TRUE(std::holds_alternative<ReplaceError::Create>(bad_markup.error().value));
  EXPECT_EQ(std::get<ReplaceError::Create>(bad_markup.error().value).errors.front().code,
            "invalid_xml");

  auto junk = replace_pptx("junk", kOneBox, created->snapshot, {});
  ASSERT_FALSE(junk.has_value());
  ASSERT_TRUE(std::holds_alternative<ReplaceError::Inspect>(junk.error().value));

  auto replaced = replace_pptx(package, kOneBox, created->snapshot, {});
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(replaced->snapshot, created->snapshot);
}

}  // namespace
}  // namespace tolva::pipeline
