#include "pipeline/inspect.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "canvas/json.hpp"
#include "canvas/model.hpp"
#include "layout/compile.hpp"
#include "office/pptx_package.hpp"
#include "office/vsdx_package.hpp"
#include "pipeline/vsdx_pipeline.hpp"
#include "roundtrip/intent.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"
#include "zip/zip.hpp"

namespace tolva::pipeline {
namespace {

using Members = std::vector<std::pair<std::string, std::string>>;

std::string archive(const Members& members) {
  zip::ZipWriter writer;
  for (const auto& [name, data] : members) writer.add(name, data);
  return std::move(writer).finish().value();
}

std::string presentation(const std::string& sld_ids) {
  return "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
         "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
         "<p:sldIdLst>" +
         sld_ids + "</p:sldIdLst></p:presentation>";
}

std::string relationships(const std::string& items) {
  return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">" +
         items + "</Relationships>";
}

std::string rel(const std::string& id, const std::string& target) {
  return "<Relationship Id=\"" + id + "\" Type=\"t\" Target=\"" + target + "\"/>";
}

std::string sld(const std::string& rid) { return "<p:sldId id=\"256\" r:id=\"" + rid + "\"/>"; }

struct ListCase {
  const char* name;
  Members members;
  std::vector<std::uint64_t> keys;
};

class ListSlides : public testing::TestWithParam<ListCase> {};

TEST_P(ListSlides, KeysInPresentationOrderOrByMembers) {
  auto keys = list_pptx_slides(archive(GetParam().members));
  ASSERT_TRUE(keys.has_value()) << keys.error();
  EXPECT_EQ(*keys, GetParam().keys);
}

const std::string kSlides = "ppt/slides/slide";

INSTANTIATE_TEST_SUITE_P(
    Cases, ListSlides,
    testing::Values(
        ListCase{"presentation_order_not_numeric",
                 {{"ppt/presentation.xml", presentation(sld("rId7") + sld("rId2"))},
                  {"ppt/_rels/presentation.xml.rels",
                   relationships(rel("rId2", "slides/slide1.xml") +
                                 rel("rId7", "/ppt/slides/slide3.xml"))}},
                 {3, 1}},
        // A later relationship of the same id wins; "+" and no folder are accepted;
        // duplicates and ids without a relationship are kept and skipped respectively.
        ListCase{"relationship_forms",
                 {{"ppt/presentation.xml",
                   presentation(sld("a") + sld("b") + sld("a") + sld("missing"))},
                  {"ppt/_rels/presentation.xml.rels",
                   relationships(rel("a", "slides/slide1.xml") + rel("b", "slide+12.xml") +
                                 rel("a", "slides/slide5.xml") + rel("c", "slides/slideX.xml"))}},
                 {5, 12, 5}},
        // Without the r:id the first attribute named id is used.
        ListCase{"unqualified_id",
                 {{"ppt/presentation.xml", presentation("<p:sldId id=\"rId4\"/>")},
                  {"ppt/_rels/presentation.xml.rels",
                   relationships(rel("rId4", "slides/slide4.xml"))}},
                 {4}},
        ListCase{"missing_presentation_falls_back_to_numeric_member_order",
                 {{kSlides + "10.xml", ""},
                  {kSlides + "2.xml", ""},
                  {kSlides + "+3.xml", ""},
                  {kSlides + "4.xml.rels", ""},
                  {"ppt/slides/_rels/slide5.xml", ""},
                  {kSlides + "2.xml", ""}},
                 {2, 10}},
        ListCase{"malformed_relationships_fall_back",
                 {{"ppt/presentation.xml", presentation(sld("rId2"))},
                  {"ppt/_rels/presentation.xml.rels", "<Relationships>"},
                  {kSlides + "7.xml", ""}},
                 {7}},
        ListCase{"presentation_not_utf8_falls_back",
                 {{"ppt/presentation.xml", "\xff"},
                  {"ppt/_rels/presentation.xml.rels",
                   relationships(rel("rId2", "slides/slide1.xml"))},
                  {kSlides + "18446744073709551615.xml", ""},
                  {kSlides + "18446744073709551616.xml", ""}},
                 {18446744073709551615ull}},
        ListCase{"empty_list_falls_back",
                 {{"ppt/presentation.xml", presentation("")},
                  {"ppt/_rels/presentation.xml.rels", relationships("")},
                  {kSlides + "1.xml", ""}},
                 {1}},
        ListCase{"nothing_at_all", {{"docProps/app.xml", ""}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ListSlides, UnreadableArchiveFails) {
  auto keys = list_pptx_slides("not a zip");
  ASSERT_FALSE(keys.has_value());
  EXPECT_TRUE(keys.error().starts_with("PPTX read failed: ")) << keys.error();
}

tolvaml::TolvamlErrors single(std::string message) {
  return {tolvaml::validation_error(std::move(message))};
}

TEST(InspectPptx, PackageLevelFailures) {
  const std::string authoring =
      archive({{"ppt/presentation.xml", ""}, {"ppt/tolva/document.xml", "<document/>"}});
  const tolvaml::TolvamlErrors embedded = single(
      "PPTX contains an embedded TolvaML authoring part; TolvaML v1 persists only native PPTX "
      "shapes");
  EXPECT_EQ(check_pptx_package(authoring).error(), embedded);
  EXPECT_EQ(inspect_pptx(authoring).error(), embedded);
  // "ppt/tolvaX" is not the folder.
  EXPECT_TRUE(check_pptx_package(archive({{"ppt/tolvaX.xml", ""}})).has_value());

  EXPECT_EQ(inspect_pptx(archive({{"docProps/app.xml", ""}})).error(),
            single("PPTX has no slides"));

  auto unreadable = inspect_pptx("PK\x03\x04 broken");
  ASSERT_FALSE(unreadable.has_value());
  ASSERT_EQ(unreadable.error().size(), 1u);
  EXPECT_EQ(unreadable.error()[0].code, "validation_error");
  EXPECT_TRUE(unreadable.error()[0].message.starts_with("PPTX read failed: "));
  EXPECT_EQ(check_pptx_package("PK\x03\x04 broken").error(), unreadable.error());
}

TEST(InspectPptx, SlidesTheImporterCannotReadAreOmittedThenTheCallFails) {
  const std::string package = archive({{kSlides + "2.xml", "<broken"}, {kSlides + "5.xml", ""}});
  auto inspected = inspect_pptx(package);
  ASSERT_FALSE(inspected.has_value());
  EXPECT_EQ(inspected.error(), single("PPTX contains no managed tolva: shapes on any slide"));
}

canvas::Element box(std::string id, double x) {
  canvas::BoxShape b;
  b.x = x, b.y = 72, b.w = 144, b.h = 72;
  b.label = "Sensor";
  b.label_align = canvas::Align::Middle;
  b.label_valign = canvas::VAlign::Middle;
  return {std::move(id), b};
}

TEST(InspectPptx, WrittenCanvasesComeBackWithKeysAndSnapshot) {
  canvas::Canvas first;
  first.elements = {box("a", 72)};
  canvas::Canvas second;
  second.elements = {box("b", 72), box("c", 300)};
  auto package = office::write_pptx({first, second}, {});
  ASSERT_TRUE(package.has_value()) << package.error();

  auto inspected = inspect_pptx(*package);
  ASSERT_TRUE(inspected.has_value()) << tolvaml::display(inspected.error());
  EXPECT_EQ(inspected->slide_keys, (std::vector<std::uint64_t>{1, 2}));
  ASSERT_EQ(inspected->record.canvases.size(), 2u);
  // The JSON form holds every field the snapshot depends on.
  EXPECT_EQ(canvas::to_json(inspected->record.canvases[0]), canvas::to_json(first));
  EXPECT_EQ(canvas::to_json(inspected->record.canvases[1]), canvas::to_json(second));
  EXPECT_TRUE(inspected->record.warnings.empty());
  EXPECT_EQ(inspected->record.snapshot,
            compute_snapshot(inspected->record.tolvaml, inspected->record.canvases));
  EXPECT_EQ(inspect_pptx(*package), inspected);

  // A hundredth of a point is enough to change the token.
  std::get<canvas::BoxShape>(second.elements[1].shape).x = 300.01;
  auto moved = inspect_pptx(office::write_pptx({first, second}, {}).value());
  ASSERT_TRUE(moved.has_value());
  EXPECT_NE(moved->record.snapshot, inspected->record.snapshot);
}

TEST(ComputeSnapshot, TwelveHexDigitsOfTheTextAndCanvasJson) {
  EXPECT_EQ(compute_snapshot("", {}), "e7526f9a4360");
  canvas::Canvas letter;
  canvas::Canvas a4;
  a4.paper = canvas::Paper::A4Landscape;
  EXPECT_EQ(compute_snapshot("<document/>", {letter, a4}), "f2205dba7fac");
}

}  // namespace
}  // namespace tolva::pipeline

namespace tolva::pipeline {
namespace {

// Packages written before messages had rows of their own hold each label in a box on its
// arrow. Read without their record they are recognised by that layout; with it, they
// give back the stored markup; either way the snapshot is the sheet as read.
TEST(InspectPackages, BoxedCommunicationFiguresOfEarlierReleasesKeepTheirMarkup) {
  const std::string markup =
      "<document version=\"2\">\n"
      "  <slide size=\"letter\" orientation=\"portrait\">\n"
      "    <number>4</number>\n"
      "    <participant id=\"402\">Client device</participant>\n"
      "    <participant id=\"404\">Authorisation server</participant>\n"
      "    <message id=\"408\" from=\"402\" to=\"404\">Request an access token</message>\n"
      "    <message id=\"410\" from=\"404\" to=\"402\">Access token</message>\n"
      "  </slide>\n"
      "</document>\n";
  const auto document = tolvaml::read_document(markup);
  ASSERT_TRUE(document) << tolvaml::display(document.error());
  const auto& slide = std::get<tolvaml::CommunicationSlide>(document->slides[0]);
  const auto boxed = layout::compile_boxed_communication(slide);
  ASSERT_TRUE(boxed);
  const auto expected = tolvaml::write_document(document->slides);
  ASSERT_TRUE(expected);

  using Inspect = std::expected<Inspection, tolvaml::TolvamlErrors> (*)(std::string_view);
  struct Format {
    std::string name;
    std::expected<std::string, std::string> package;
    Inspect inspect;
  };
  const std::vector<Format> formats = {{"pptx", office::write_pptx({*boxed}, {}), inspect_pptx},
                                       {"vsdx", office::write_vsdx({*boxed}, {}), inspect_vsdx}};
  for (const auto& f : formats) {
    SCOPED_TRACE(f.name);
    ASSERT_TRUE(f.package) << f.package.error();
    const auto bare = f.inspect(*f.package);
    ASSERT_TRUE(bare) << tolvaml::display(bare.error());
    EXPECT_EQ(bare->record.tolvaml, *expected);

    const auto recorded = roundtrip::write_intent_record(
        *f.package, document->slides, bare->record.canvases, bare->slide_keys);
    ASSERT_TRUE(recorded);
    const auto read = f.inspect(recorded->package);
    ASSERT_TRUE(read) << tolvaml::display(read.error());
    EXPECT_EQ(read->record.tolvaml, *expected);
    EXPECT_EQ(read->record.canvases, bare->record.canvases);
    EXPECT_EQ(read->record.snapshot,
              compute_snapshot(read->record.tolvaml, read->record.canvases));
    EXPECT_TRUE(read->record.warnings.empty());
  }
}

}  // namespace
}  // namespace tolva::pipeline
