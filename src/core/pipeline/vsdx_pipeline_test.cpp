#include "pipeline/vsdx_pipeline.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "office/vsdx_import.hpp"
#include "pipeline/create.hpp"
#include "zip/zip.hpp"

namespace tolva::pipeline {
namespace {

constexpr std::string_view kOneBox =
    "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">"
    "<rect id=\"a\" x=\"72\" y=\"72\" width=\"144\" height=\"72\"><text>Sensor</text></rect>"
    "</slide></document>";

constexpr std::string_view kBoxAndMethod =
    "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">"
    "<rect id=\"a\" x=\"72\" y=\"72\" width=\"144\" height=\"72\"><text>Sensor</text></rect>"
    "</slide><slide size=\"letter\" orientation=\"portrait\"><number>2</number>"
    "<step id=\"receive\">Receive a reading</step>"
    "<step id=\"compare\">Compare the reading</step></slide></document>";

std::string package_of(const Result& result) {
  return std::string(result.package.begin(), result.package.end());
}

using Members = std::vector<zip::ZipEntry>;

// The package with its members changed by `change`, written again in their new order.
std::string rewritten(std::string_view package, const std::function<void(Members&)>& change) {
  Members members = zip::read_zip_entries(package).value();
  change(members);
  zip::ZipWriter writer;
  for (const zip::ZipEntry& m : members) writer.add(m.name, m.data);
  return std::move(writer).finish().value();
}

zip::ZipEntry& member(Members& members, std::string_view name) {
  for (zip::ZipEntry& m : members) {
    if (m.name == name) return m;
  }
  ADD_FAILURE() << "no member " << name;
  return members.front();
}

// A page whose shapes are all gone, as after deleting them in the office application.
void empty_shapes(std::string& page) {
  const std::size_t begin = page.find("<Shapes>");
  const std::size_t end = page.find("</Shapes>");
  ASSERT_NE(begin, std::string::npos);
  ASSERT_NE(end, std::string::npos);
  page.replace(begin, end + 9 - begin, "<Shapes/>");
}

std::string created_package(std::string_view text) {
  auto created = create_vsdx(text, {});
  EXPECT_TRUE(created.has_value()) << tolvaml::display(created.error());
  return created ? package_of(*created) : std::string();
}

TEST(CreateVsdx, ResultIsTheFinalInspectionOfItsDrawing) {
  auto created = create_vsdx(kBoxAndMethod, {});
  ASSERT_TRUE(created.has_value()) << tolvaml::display(created.error());
  const std::string package = package_of(*created);
  auto inspected = inspect_vsdx(package);
  ASSERT_TRUE(inspected.has_value()) << tolvaml::display(inspected.error());
  EXPECT_EQ(created->tolvaml, inspected->record.tolvaml);
  EXPECT_EQ(created->snapshot, inspected->record.snapshot);
  EXPECT_EQ(created->canvases, inspected->record.canvases);
  EXPECT_EQ(created->warnings, inspected->record.warnings);
  EXPECT_EQ(created->slide_count(), 2u);
  EXPECT_EQ(inspected->slide_keys, (std::vector<std::uint64_t>{1, 2}));

  // A Visio drawing carrying the intent record of its method page.
  const Members members = zip::read_zip_entries(package).value();
  std::vector<std::string> names;
  for (const zip::ZipEntry& m : members) names.push_back(m.name);
  EXPECT_NE(std::ranges::find(names, "visio/pages/page2.xml"), names.end());
  EXPECT_NE(std::ranges::find(names, "customXml/tolva-intent.xml"), names.end());
  EXPECT_EQ(std::ranges::find_if(names, [](const std::string& n) { return n.starts_with("ppt/"); }),
            names.end());
  EXPECT_EQ(create_vsdx(kBoxAndMethod, {}).value(), *created);
}

TEST(CreateVsdx, DrawingReadsBackAsThePresentationDoes) {
  auto vsdx = create_vsdx(kBoxAndMethod, {});
  auto pptx = create_pptx(kBoxAndMethod, {});
  ASSERT_TRUE(vsdx.has_value() && pptx.has_value());
  EXPECT_EQ(vsdx->tolvaml, pptx->tolvaml);
  EXPECT_EQ(vsdx->snapshot, pptx->snapshot);
}

TEST(CreateVsdx, BlockingFindingsAndWriterFailuresEndTheCall) {
  // A box left of the margin on the second page blocks; no drawing is written.
  auto blocked = create_vsdx(
      "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">"
      "<rect id=\"a\" x=\"72\" y=\"72\" width=\"144\" height=\"72\"/></slide>"
      "<slide size=\"letter\" orientation=\"portrait\">"
      "<rect id=\"b\" x=\"60\" y=\"72\" width=\"144\" height=\"72\"/></slide></document>",
      {});
  ASSERT_FALSE(blocked.has_value());
  ASSERT_EQ(blocked.error().size(), 1u);
  EXPECT_EQ(blocked.error().front().code, "validation_error");
  EXPECT_TRUE(blocked.error().front().message.starts_with("slide 2: margin_overflow 'b': "))
      << blocked.error().front().message;

  auto unreadable = create_vsdx(
      "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">"
      "<image id=\"p\" path=\"p.png\" x=\"72\" y=\"72\" width=\"50\" height=\"50\"/>"
      "</slide></document>",
      {{"p.png", "not a picture"}});
  ASSERT_FALSE(unreadable.has_value());
  ASSERT_EQ(unreadable.error().size(), 1u);
  EXPECT_EQ(unreadable.error().front().code, "invalid_picture");
  EXPECT_EQ(unreadable.error().front().element_id, "p");
  EXPECT_EQ(unreadable.error().front().message,
            "image path \"p.png\" is not a PNG, JPEG, GIF, or SVG");
}

struct FailureCase {
  const char* name;
  std::function<std::string()> package;
  std::string message;
};

class InspectVsdxFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(InspectVsdxFailure, OneValidationError) {
  auto inspected = inspect_vsdx(GetParam().package());
  ASSERT_FALSE(inspected.has_value());
  ASSERT_EQ(inspected.error().size(), 1u);
  EXPECT_EQ(inspected.error().front().code, "validation_error");
  EXPECT_EQ(inspected.error().front().message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, InspectVsdxFailure,
    testing::Values(
        // The page lister's own message for an archive it cannot read.
        FailureCase{"not_an_archive", [] { return std::string("junk"); },
                    office::list_vsdx_pages("junk").error()},
        FailureCase{"a_presentation",
                    [] { return package_of(create_pptx(kOneBox, {}).value()); },
                    "VSDX has no pages"},
        FailureCase{"no_managed_shape",
                    [] {
                      return rewritten(created_package(kOneBox), [](Members& m) {
                        empty_shapes(member(m, "visio/pages/page1.xml").data);
                      });
                    },
                    "VSDX contains no managed tolva: shapes on any page"},
        FailureCase{"no_page_readable",
                    [] {
                      return rewritten(created_package(kOneBox), [](Members& m) {
                        member(m, "visio/pages/page1.xml").data = "<PageContents";
                      });
                    },
                    "VSDX contains no managed tolva: shapes on any page"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InspectVsdx, WarningsNamePagesByTheirMembers) {
  // Without the page index the pages are found by name, in numeric order: page 3 (the
  // method) comes before page 5 (the box page, emptied), and page 4 cannot be read.
  const std::string package = rewritten(created_package(kBoxAndMethod), [](Members& m) {
    std::erase_if(m, [](const zip::ZipEntry& e) {
      return e.name == "visio/pages/pages.xml" || e.name.starts_with("visio/pages/_rels/page");
    });
    member(m, "visio/pages/page1.xml").name = "visio/pages/page5.xml";
    empty_shapes(member(m, "visio/pages/page5.xml").data);
    member(m, "visio/pages/page2.xml").name = "visio/pages/page3.xml";
    m.push_back({"visio/pages/page4.xml", "<PageContents"});
  });
  auto inspected = inspect_vsdx(package);
  ASSERT_TRUE(inspected.has_value()) << tolvaml::display(inspected.error());
  EXPECT_EQ(inspected->slide_keys, std::vector<std::uint64_t>{3});
  ASSERT_EQ(inspected->record.warnings.size(), 2u);
  EXPECT_TRUE(inspected->record.warnings[0].starts_with("page 4: omitted from TolvaML (VSDX "))
      << inspected->record.warnings[0];
  EXPECT_EQ(inspected->record.warnings[1],
            "page 5: omitted from TolvaML because it has no managed tolva: shapes");
  EXPECT_NE(inspected->record.tolvaml.find("<step id=\"receive\">"), std::string::npos);
}

TEST(ReplaceVsdx, EachFailureComesAsItsVariant) {
  const std::string package = created_package(kOneBox);
  const Inspection existing = inspect_vsdx(package).value();
  const InspectResult& current = existing.record;

  EXPECT_EQ(replace_vsdx(package, kOneBox, "", {}).error(), ReplaceError::stale("", current));
  EXPECT_EQ(replace_vsdx(package, "<document", current.snapshot + " ", {}).error(),
            ReplaceError::stale(current.snapshot + " ", current));

  auto bad_markup = replace_vsdx(package, "<document", current.snapshot, {});
  ASSERT_FALSE(bad_markup.has_value());
  ASSERT_TRUE(std::holds_alternative<ReplaceError::Create>(bad_markup.error().value));
  EXPECT_EQ(std::get<ReplaceError::Create>(bad_markup.error().value).errors,
            create_vsdx("<document", {}).error());

  auto junk = replace_vsdx("junk", kOneBox, current.snapshot, {});
  ASSERT_FALSE(junk.has_value());
  ASSERT_TRUE(std::holds_alternative<ReplaceError::Inspect>(junk.error().value));

  // A presentation is not a drawing, whatever its snapshot.
  const std::string pptx = package_of(create_pptx(kOneBox, {}).value());
  auto wrong_format = replace_vsdx(pptx, kOneBox, current.snapshot, {});
  ASSERT_FALSE(wrong_format.has_value());
  EXPECT_EQ(wrong_format.error(),
            ReplaceError::inspect({tolvaml::validation_error("VSDX has no pages")}));
}

TEST(ReplaceVsdx, WritesTheSameDrawingAsACreate) {
  const std::string package = created_package(kOneBox);
  const std::string snapshot = inspect_vsdx(package).value().record.snapshot;
  auto replaced = replace_vsdx(package, kBoxAndMethod, snapshot, {});
  ASSERT_TRUE(replaced.has_value());
  EXPECT_EQ(*replaced, create_vsdx(kBoxAndMethod, {}).value());
  EXPECT_EQ(replaced->slide_count(), 2u);
}

}  // namespace
}  // namespace tolva::pipeline
