/*
 * Tests edit_pptx_package, which writes canvases into an existing PPTX archive and leaves foreign
 * content in place. Helpers build small archives from ordered name/data pairs, unpack results back
 * into that form, and render the managed shapes a fresh write would produce, so each test can
 * compare the edited slide, relationships, media and content types byte for byte. Most expected
 * values come either from write_pptx output or from the input with one insertion, which fixes both
 * what changes and where new entries land. Member order is checked as well: kept members stay
 * where they were and new ones follow them.
 */
#include "office/slide_replace.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "office/pptx_shapes.hpp"
#include "office/pptx_package.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using canvas::Assets;
using canvas::Canvas;
using canvas::Paper;
using Members = std::vector<std::pair<std::string, std::string>>;

// Two 11-byte contents with the same PNG signature and different tails, so a test can tell whether
// a medium holds the old bytes or the new ones.
const std::string kPng("\x89PNG\r\n\x1A\nnew", 11);
const std::string kOldPng("\x89PNG\r\n\x1A\nold", 11);
// A minimal SVG asset, used to check that an svg medium is written and its extension declared in
// the content types.
const std::string kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
    "height=\"10\" fill=\"red\"/></svg>";

// Shared by the slide, relationships and content-type parts, so expected strings can be built from
// the same pieces the fixture uses.
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// The slide up to and including the root group's properties. The root group's cNvPr id 1 is not an
// unmanaged shape, so it never raises the first new id above its floor of 10. Tests append a shape
// body and then kSlideClose.
const std::string kSlideOpen =
    kDecl +
    "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
    "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
    "<p:grpSpPr/>";
// Closing tags of a slide. Tests find the insertion point in it with rfind("</p:spTree>").
const std::string kSlideClose = "</p:spTree></p:cSld></p:sld>";
const std::string kRelsOpen =
    kDecl + "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
// The layout relationship is foreign, so every expected relationships part keeps it first and
// unchanged.
const std::string kLayoutRel =
    "<Relationship Id=\"rIdLayout\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/slideLayout\" "
    "Target=\"../slideLayouts/slideLayout1.xml\"/>";
// Relationship type that image_rel stamps on the managed picture relationships it builds.
const std::string kImageType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";
// Declares only rels and xml. Each fixture appends its own png or gif Default and the close tag,
// so a Default added by the edit shows up as a plain insertion before </Types>.
const std::string kTypesOpen =
    kDecl +
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>";

// Managed only when name starts with "tolva:". The spPr has no xfrm, so such a shape is never
// reported as reaching past a new page.
std::string shape(std::string_view id, std::string_view name) {
  return "<p:sp><p:nvSpPr><p:cNvPr id=\"" + std::string(id) + "\" name=\"" + std::string(name) +
         "\"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>";
}

// Targets are relative to ppt/slides/, so "../media/x" names the member ppt/media/x.
std::string image_rel(std::string_view id, std::string_view file) {
  return "<Relationship Id=\"" + std::string(id) + "\" Type=\"" + kImageType +
         "\" Target=\"../media/" + std::string(file) + "\"/>";
}

// Members are written in vector order, and the member-order checks rely on that. If the writer
// fails, the test is marked failed and an empty string is returned so the caller still runs.
std::string archive(const Members& members) {
  zip::ZipWriter w;
  for (const auto& [name, data] : members) w.add(name, data);
  auto bytes = std::move(w).finish();
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string();
}

// Keeps the archive's entry order, so names() can compare the order as well as the set of members.
Members unpack(std::string_view bytes) {
  auto entries = zip::read_zip_entries(bytes);
  EXPECT_TRUE(entries.has_value()) << entries.error();
  Members out;
  if (entries) {
    for (auto& e : *entries) out.emplace_back(std::move(e.name), std::move(e.data));
  }
  return out;
}

// Member names in archive order.
std::vector<std::string> names(const Members& members) {
  std::vector<std::string> out;
  for (const auto& m : members) out.push_back(m.first);
  return out;
}

// A missing member is a non-fatal failure. The empty result then makes the caller's comparison
// fail as well, with the member's name in the log.
std::string member(const Members& members, std::string_view name) {
  for (const auto& m : members) {
    if (m.first == name) return m.second;
  }
  ADD_FAILURE() << "no member " << name;
  return {};
}

// Fixed geometry, so shapes_at renders the same XML as the edit for the same canvas and first id.
canvas::Element box(std::string id) {
  canvas::BoxShape b;
  b.x = 72, b.y = 72, b.w = 100, b.h = 50;
  b.label = "Sensor";
  return {std::move(id), b};
}

// path is looked up in the Assets passed alongside. A path absent there makes write_slide_shapes
// fail, which the Failures test relies on.
canvas::Element image(std::string id, std::string path) {
  canvas::ImageShape i;
  i.x = 200, i.y = 200, i.w = 40, i.h = 30;
  i.path = std::move(path);
  return {std::move(id), i};
}

// Letter portrait by default, matching the existing paper most tests pass, so no resize or warning
// is triggered.
Canvas canvas_of(std::vector<canvas::Element> elements, Paper paper = Paper::LetterPortrait) {
  Canvas c;
  c.paper = paper;
  c.elements = std::move(elements);
  return c;
}

// The managed-shape XML that write_slide_shapes gives for this canvas when numbering starts at
// first_id. The expected first id is the larger of 10 and one above the highest unmanaged id, e.g.
// 43 after a foreign shape with id 42.
std::string shapes_at(const Canvas& c, std::uint32_t first_id, const Assets& assets = {}) {
  auto content = canvas::write_slide_shapes(c, first_id, assets);
  EXPECT_TRUE(content.has_value()) << content.error();
  return content ? content->shapes : std::string();
}

// A small one-slide package: a slide, its relationships, content types with png, an old
// managed medium and a foreign member.
Members fixture(std::string slide_body, std::string rels_body = image_rel("rIdTolvaImg1",
                                                                          "tolva-img-1.png")) {
  // The member positions are fixed and used by index elsewhere: 0 app.xml, 1 old medium, 2 slide,
  // 3 slide relationships, 4 content types. The default relationships body points a managed image
  // relationship at the old medium.
  return {
      {"docProps/app.xml", "<Properties/>"},
      {"ppt/media/tolva-img-1.png", kOldPng},
      {"ppt/slides/slide1.xml", kSlideOpen + slide_body + kSlideClose},
      {"ppt/slides/_rels/slide1.xml.rels", kRelsOpen + kLayoutRel + rels_body + "</Relationships>"},
      {"[Content_Types].xml",
       kTypesOpen + "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>"},
  };
}

// Edits one slide with the canvas's own paper given as the existing paper, so no resize happens. A
// warning fails the test, because these fixtures hold nothing that needs one.
std::expected<std::string, std::string> edit(const Members& package, const Canvas& c,
                                             const Assets& assets = {},
                                             std::uint64_t slide = 1) {
  auto edited = edit_pptx_package(archive(package), {c}, {slide}, c.paper, assets);
  if (!edited) return std::unexpected(std::move(edited.error()));
  EXPECT_TRUE(edited->warnings.empty());
  return std::move(edited->package);
}

// Round trip: a package written by write_pptx and then edited must match a fresh write of the new
// canvas in its slide, relationships and media. Every other member must stay identical.
TEST(EditPptxPackage, WrittenPackageKeepsMemberOrderAndReplacesManagedMedia) {
  const Canvas before = canvas_of({box("old"), image("pic", "a.png")});
  auto original = write_pptx({before}, {{"a.png", kOldPng}});
  ASSERT_TRUE(original.has_value()) << original.error();

  const Canvas after = canvas_of({box("b1"), image("i1", "b.svg")});
  const Assets assets = {{"b.svg", kSvg}};
  // The existing paper equals the new canvas's paper, so the slide size is left alone.
  auto edited = edit_pptx_package(*original, {after}, {1}, Paper::LetterPortrait, assets);
  ASSERT_TRUE(edited.has_value()) << edited.error();

  // The slide and its relationships come out as a fresh write of the new canvas would
  // write them: the old slide held managed shapes only.
  auto fresh = write_pptx({after}, assets);
  ASSERT_TRUE(fresh.has_value()) << fresh.error();
  const Members old_members = unpack(*original);
  const Members new_members = unpack(edited->package);
  const Members fresh_members = unpack(*fresh);

  // The old medium is dropped from its place and rewritten at the end, followed by the new svg
  // medium. All other members keep their original order.
  std::vector<std::string> expected_names;
  for (const auto& [name, data] : old_members) {
    if (name != "ppt/media/tolva-img-1.png") expected_names.push_back(name);
  }
  expected_names.push_back("ppt/media/tolva-img-1.png");
  expected_names.push_back("ppt/media/tolva-svg-1.svg");
  EXPECT_EQ(names(new_members), expected_names);

  // The old slide held only managed shapes, so its replacement equals a fresh write, down to media
  // names and relationship Ids.
  for (const std::string name : {"ppt/slides/slide1.xml", "ppt/slides/_rels/slide1.xml.rels",
                                 "ppt/media/tolva-img-1.png", "ppt/media/tolva-svg-1.svg"}) {
    EXPECT_EQ(member(new_members, name), member(fresh_members, name)) << name;
  }
  EXPECT_EQ(member(new_members, "ppt/media/tolva-svg-1.svg"), kSvg);

  // png was already declared; svg is added at the end of the existing types.
  const std::string old_types = member(old_members, "[Content_Types].xml");
  // The expected types are the old ones with one svg Default inserted just before the last
  // </Types>. png needs no entry, since it is already declared.
  std::string expected_types = old_types;
  expected_types.insert(expected_types.rfind("</Types>"),
                        "<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/>");
  EXPECT_EQ(member(new_members, "[Content_Types].xml"), expected_types);

  // Slides, media and content types were checked above. Everything else, presentation.xml
  // included, must be untouched, since the paper did not change.
  for (const auto& [name, data] : old_members) {
    if (name.starts_with("ppt/slides/") || name.starts_with("ppt/media/") ||
        name == "[Content_Types].xml") {
      continue;
    }
    EXPECT_EQ(member(new_members, name), data) << name;
  }
}

// Fresh packages of these canvases, for comparing what the edit writes into its slides.
Members fresh(const std::vector<Canvas>& canvases, const Assets& assets = {}) {
  // A failed write marks the test and yields no members, so the comparisons that follow fail
  // instead of crashing.
  auto bytes = write_pptx(canvases, assets);
  EXPECT_TRUE(bytes.has_value()) << bytes.error();
  return bytes ? unpack(*bytes) : Members{};
}

// Inserts before the last occurrence of marker, which mirrors where the edit appends new entries
// at the end of a list.
std::string inserted_before(std::string text, std::string_view marker, std::string_view added) {
  text.insert(text.rfind(marker), added);
  return text;
}

const std::string kSlideType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/slide";
const std::string kSlideOverride =
    "\" ContentType=\"application/vnd.openxmlformats-officedocument.presentationml.slide+xml\"/>";

// Two managed slides and three canvases. Canvases 1 and 2 replace slides 1 and 2, and canvas 3
// becomes slide3 after them. Media names carry the slide key, e.g. tolva-s2-img-1.png, so slides
// never share a medium name.
TEST(EditPptxPackage, EveryManagedSlideIsEditedAndNewSlidesFollowTheLast) {
  const Assets assets = {{"a.png", kPng}};
  const Members before = fresh({canvas_of({box("a")}), canvas_of({box("b")})});
  const std::vector<Canvas> after = {canvas_of({box("c")}), canvas_of({image("i", "a.png")}),
                                     canvas_of({box("d"), image("j", "a.png")})};
  // Only slide 1 of the fresh package had ids 256 and 257 in use up to slide 2, so the new slide
  // gets sldId 258 and relationship Id rIdTolvaSlide3.
  auto edited = edit_pptx_package(archive(before), after, {1, 2}, Paper::LetterPortrait, assets);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_TRUE(edited->warnings.empty());
  const Members out = unpack(edited->package);
  // A fresh write of the three canvases names every slide, relationship part and medium exactly as
  // the edit must.
  const Members expected = fresh(after, assets);
  // Slides, relationships and media as a fresh write names them; the new slide's parts
  // and all new media come after the kept members.
  for (const auto& [name, data] : expected) {
    if (name.starts_with("ppt/slides/") || name.starts_with("ppt/media/")) {
      EXPECT_EQ(member(out, name), data) << name;
    }
  }
  // New slide parts come first and new media second, both after all kept members.
  std::vector<std::string> order = names(before);
  for (const std::string name :
       {"ppt/slides/slide3.xml", "ppt/slides/_rels/slide3.xml.rels", "ppt/media/tolva-s2-img-1.png",
        "ppt/media/tolva-s3-img-1.png"}) {
    order.push_back(name);
  }
  EXPECT_EQ(names(out), order);
  EXPECT_EQ(member(out, "ppt/presentation.xml"),
            inserted_before(member(before, "ppt/presentation.xml"), "</p:sldIdLst>",
                            "<p:sldId xmlns:r=\"http://schemas.openxmlformats.org/"
                            "officeDocument/2006/relationships\" id=\"258\" "
                            "r:id=\"rIdTolvaSlide3\"/>"));
  EXPECT_EQ(member(out, "ppt/_rels/presentation.xml.rels"),
            inserted_before(member(before, "ppt/_rels/presentation.xml.rels"), "</Relationships>",
                            "<Relationship Id=\"rIdTolvaSlide3\" Type=\"" + kSlideType +
                                "\" Target=\"slides/slide3.xml\"/>"));
  // The original package had no image, so both the png Default and the new slide's Override are
  // inserted before </Types>, in that order.
  EXPECT_EQ(member(out, "[Content_Types].xml"),
            inserted_before(member(before, "[Content_Types].xml"), "</Types>",
                            "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                            "<Override PartName=\"/ppt/slides/slide3.xml" +
                                kSlideOverride));
}

// Three managed slides and one canvas. Slide 1 is rewritten, slide 2 is kept because it holds a
// foreign shape, and slide 3 goes together with its relationships and its medium. A warning names
// slide 2.
TEST(EditPptxPackage, ManagedSlidesBeyondTheCanvasesGoOrKeepTheirForeignContent) {
  Members before = fresh({canvas_of({box("a")}), canvas_of({box("b")}),
                          canvas_of({image("i", "a.png")})},
                         {{"a.png", kOldPng}});
  // Slide 2 also holds a foreign shape: it stays, empty of managed shapes.
  for (auto& [name, data] : before) {
    if (name == "ppt/slides/slide2.xml") {
      data = inserted_before(data, "</p:spTree>", shape("42", "Note"));
    }
  }
  auto edited = edit_pptx_package(archive(before), {canvas_of({box("c")})}, {1, 2, 3},
                                  Paper::LetterPortrait, {});
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(edited->warnings,
            std::vector<std::string>{
                "slide 2: kept for its unmanaged content; its managed shapes were removed"});
  const Members out = unpack(edited->package);
  // The only medium belonged to slide 3's managed picture, so all ppt/media members disappear
  // along with slide 3's parts.
  std::vector<std::string> order;
  for (const auto& [name, data] : before) {
    if (!name.starts_with("ppt/slides/slide3") && !name.starts_with("ppt/slides/_rels/slide3") &&
        !name.starts_with("ppt/media/")) {
      order.push_back(name);
    }
  }
  EXPECT_EQ(names(out), order);
  // With its managed box cut, slide 2 is exactly the slide part that pptx_slide_part would build
  // around the foreign shape alone.
  EXPECT_EQ(member(out, "ppt/slides/slide2.xml"),
            pptx_slide_part(shape("42", "Note")));
  const std::string presentation = member(out, "ppt/presentation.xml");
  // The slide list now ends at slide 2's entry, id 257. Slide 3 is also gone from the presentation
  // relationships and from the content-type overrides.
  EXPECT_NE(presentation.find("<p:sldId id=\"257\" r:id=\"rIdSlide2\"/></p:sldIdLst>"),
            std::string::npos);
  EXPECT_EQ(member(out, "ppt/_rels/presentation.xml.rels").find("slide3"), std::string::npos);
  EXPECT_EQ(member(out, "[Content_Types].xml").find("slide3"), std::string::npos);
}

// A managed relationship or medium that foreign content still uses is kept. The new picture then
// gets a suffixed Id, rIdTolvaImg1_2, and a suffixed medium name, tolva-img-1-2.png, instead of
// overwriting them.
TEST(EditPptxPackage, ForeignUseOfAManagedRelationshipOrMediumKeepsIt) {
  // Another writer pointed a foreign picture at the managed picture's relationship, and a
  // foreign slide at its medium.
  const std::string foreign_pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"42\" name=\"Copy\"/></p:nvPicPr><p:blipFill>"
      "<a:blip r:embed=\"rIdTolvaImg1\"/></p:blipFill></p:pic>";
  const std::string managed_pic =
      "<p:pic><p:nvPicPr><p:cNvPr id=\"10\" name=\"tolva:p\"/></p:nvPicPr><p:blipFill>"
      "<a:blip r:embed=\"rIdTolvaImg1\"/></p:blipFill></p:pic>";
  Members package = fixture(managed_pic + foreign_pic);
  const Canvas c = canvas_of({image("i1", "a.png")});
  auto edited = edit(package, c, {{"a.png", kPng}});
  ASSERT_TRUE(edited.has_value()) << edited.error();
  const Members out = unpack(*edited);
  EXPECT_EQ(member(out, "ppt/slides/_rels/slide1.xml.rels"),
            kRelsOpen + kLayoutRel + image_rel("rIdTolvaImg1", "tolva-img-1.png") +
                image_rel("rIdTolvaImg1_2", "tolva-img-1-2.png") + "</Relationships>");
  // The new shapes start at 43, after the foreign picture's id 42. Their blip is re-pointed from
  // "rIdTolvaImg1" to "rIdTolvaImg1_2": 14 characters, quotes included.
  std::string shapes = shapes_at(c, 43, {{"a.png", kPng}});
  shapes.replace(shapes.find("\"rIdTolvaImg1\""), 14, "\"rIdTolvaImg1_2\"");
  EXPECT_EQ(member(out, "ppt/slides/slide1.xml"), kSlideOpen + foreign_pic + shapes + kSlideClose);
  // The old medium keeps its old bytes because the foreign picture still reaches it through the
  // kept relationship.
  EXPECT_EQ(member(out, "ppt/media/tolva-img-1.png"), kOldPng);
  EXPECT_EQ(member(out, "ppt/media/tolva-img-1-2.png"), kPng);

  // Without the foreign picture the relationship goes; its medium stays while a foreign
  // slide's relationship still points at it.
  package = fixture(managed_pic);
  package.push_back({"ppt/slides/_rels/slide9.xml.rels",
                     kRelsOpen + image_rel("rId1", "tolva-img-1.png") + "</Relationships>"});
  edited = edit(package, canvas_of({box("b")}));
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(member(unpack(*edited), "ppt/media/tolva-img-1.png"), kOldPng);
  EXPECT_EQ(member(unpack(*edited), "ppt/slides/_rels/slide1.xml.rels"),
            kRelsOpen + kLayoutRel + "</Relationships>");
}

// Changing from Letter to A4 resizes the presentation. Foreign shapes stay where they are, and any
// whose box passes the new page edge is named in a warning.
TEST(EditPptxPackage, ANewPaperResizesTheSlidesAndNamesForeignShapesOffThePage) {
  Members before = fresh({canvas_of({box("a")})});
  // Its x of 7000000 plus a cx of 800000 gives 7800000 EMU, past the A4 width of 7560000 EMU (210
  // mm at 36000 EMU per mm). The shape "Near" has no xfrm and draws no warning.
  const std::string far =
      "<p:sp><p:nvSpPr><p:cNvPr id=\"42\" name=\"Far\"/></p:nvSpPr><p:spPr><a:xfrm>"
      "<a:off x=\"7000000\" y=\"100\"/><a:ext cx=\"800000\" cy=\"100\"/></a:xfrm></p:spPr>"
      "</p:sp>";
  for (auto& [name, data] : before) {
    if (name == "ppt/slides/slide1.xml") {
      data = inserted_before(data, "</p:spTree>", far + shape("43", "Near"));
    }
  }
  auto edited = edit_pptx_package(archive(before), {canvas_of({box("b")}, Paper::A4Portrait)},
                                  {1}, Paper::LetterPortrait, {});
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(edited->warnings,
            std::vector<std::string>{"slide 1: unmanaged shape 'Far' reaches past the new "
                                     "595.28 by 841.89 pt page; it was kept where it was"});
  const std::string presentation = member(unpack(edited->package), "ppt/presentation.xml");
  // A4 portrait is 7560000 by 10692000 EMU. The Letter width of 7772400 EMU (8.5 in at 914400 EMU
  // per inch) must be gone entirely.
  EXPECT_NE(presentation.find("<p:sldSz cx=\"7560000\" cy=\"10692000\"/>"), std::string::npos);
  EXPECT_EQ(presentation.find("7772400"), std::string::npos);
}

// Each case gives the unmanaged shapes on a slide and the first id the new shapes must get.
// Managed ids are ignored, the floor is 10, and ids that fail to parse as a 32-bit unsigned
// number, such as 4294967296, -3 or an empty one, count as nothing. A leading + is accepted, so
// "+41" gives 42.
TEST(EditPptxPackage, NewShapeIdsFollowTheUnmanagedOnes) {
  const Canvas c = canvas_of({box("b1")});
  struct Case {
    std::string body;  // the shape tree's children after the group properties
    std::uint32_t first_id;
  };
  const std::vector<Case> cases = {
      {shape("42", "Note"), 43},
      {shape("99", "tolva:old"), 10},
      {shape("5", "Note") + shape("500", "tolva:old"), 10},
      {shape("+41", "Note"), 42},
      {shape("4294967296", "Note") + shape("-3", "Other") + shape("", "x"), 10},
      // Groups count with all their descendants, whatever they are named.
      {"<p:grpSp><p:nvGrpSpPr><p:cNvPr id=\"3\" name=\"tolva:g\"/><p:cNvGrpSpPr/><p:nvPr/>"
       "</p:nvGrpSpPr><p:grpSpPr/>" + shape("77", "tolva:inner") + "</p:grpSp>",
       78},
      // Too short a name, or no tolva: prefix, leaves a shape unmanaged.
      {shape("60", "tolva") + shape("61", "Tolva:x"), 62},
  };
  // An empty relationships body leaves only the layout relationship, so the only change on the
  // slide is its shapes.
  for (const Case& k : cases) {
    auto edited = edit(fixture(k.body, ""), c);
    ASSERT_TRUE(edited.has_value()) << edited.error();
    const std::string slide = member(unpack(*edited), "ppt/slides/slide1.xml");
    // Only the presence of the expected shapes is checked. The exact first id shows up in their
    // cNvPr ids.
    EXPECT_NE(slide.find(shapes_at(c, k.first_id)), std::string::npos) << k.body;
  }
}

// Cutting a managed shape removes only its element and leaves the whitespace around it. New shapes
// go right before the tree's close tag, so they are drawn above every kept shape.
TEST(EditPptxPackage, ManagedShapesAreCutAndNewOnesPlacedOnTop) {
  const Canvas c = canvas_of({box("b1")});
  // Managed shapes below and above a foreign one, with white space between them; a
  // connector and a picture count as managed too.
  const std::string body = "\n  " + shape("10", "tolva:a") + "\n  " + shape("42", "Note") +
                           "\n  <p:cxnSp><p:nvCxnSpPr><p:cNvPr id=\"11\" name=\"tolva:c\"/>"
                           "</p:nvCxnSpPr></p:cxnSp>\n  <p:pic><p:nvPicPr><p:cNvPr id=\"12\" "
                           "name=\"tolva:p\"/></p:nvPicPr></p:pic>\n";
  // With no managed relationships, the tolva:p picture carries no blip, so no medium is involved.
  auto edited = edit(fixture(body, ""), c);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(member(unpack(*edited), "ppt/slides/slide1.xml"),
            kSlideOpen + "\n  \n  " + shape("42", "Note") + "\n  \n  \n" + shapes_at(c, 43) +
                kSlideClose);
}

// The close tag is found for the real shape tree, whatever its prefix, and not as the last
// matching text in the part.
TEST(EditPptxPackage, CloseTagOfTheShapeTree) {
  const Canvas c = canvas_of({box("b1")});
  // Default namespace: the close tag carries no prefix.
  const std::string plain =
      kDecl +
      "<sld xmlns=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\"><cSld><spTree>"
      "<nvGrpSpPr><cNvPr id=\"1\" name=\"\"/><cNvGrpSpPr/><nvPr/></nvGrpSpPr><grpSpPr/>"
      "</spTree></cSld></sld>";
  // Index 2 is the slide member in the fixture's fixed order.
  Members package = fixture("", "");
  package[2].second = plain;
  auto edited = edit(package, c);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  std::string expected = plain;
  expected.insert(expected.rfind("</spTree>"), shapes_at(c, 10));
  EXPECT_EQ(member(unpack(*edited), "ppt/slides/slide1.xml"), expected);

  // A look-alike close tag in a comment after the tree does not draw the shapes into it.
  package = fixture(shape("42", "Note"), "");
  package[2].second += "<!-- </p:spTree> -->";
  // The shapes must land inside the tree with the slide's ids taken into account, first id 43,
  // while the comment after the root stays untouched.
  edited = edit(package, c);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  EXPECT_EQ(member(unpack(*edited), "ppt/slides/slide1.xml"),
            kSlideOpen + shape("42", "Note") + shapes_at(c, 43) + kSlideClose +
                "<!-- </p:spTree> -->");
}

// In the relationships part, managed entries are dropped and foreign ones are written back exactly
// as given: entity escapes, attribute order and open/close form all survive. Whitespace and
// comments between entries are not kept, and new media relationships are appended after the kept
// entries.
TEST(EditPptxPackage, RelationshipsKeepForeignEntriesAndGetNewMedia) {
  const std::string hyperlink =
      "<Relationship Id=\"rId7\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/hyperlink\" "
      "Target=\"https://example.com/?a=1&amp;b=2\" TargetMode=\"External\"/>";
  const std::string chart =
      "<Relationship Target=\"../charts/chart1.xml\" Id=\"rId8\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart\"></"
      "Relationship>";
  // A managed relationship to a medium outside the tolva- names goes, its member stays.
  const std::string rels_body = "\n  " + image_rel("rIdTolvaImg1", "tolva-img-1.png") + "\n  " +
                                hyperlink + "\n  " + image_rel("rIdTolvaSvg2", "photo.png") +
                                "<!-- note -->" + chart + "\n";
  // Inserting at index 1 twice puts tolva-img-9.png before photo.png, right after app.xml.
  Members package = fixture(shape("42", "Note"), rels_body);
  package.insert(package.begin() + 1, {"ppt/media/photo.png", kOldPng});
  package.insert(package.begin() + 1, {"ppt/media/tolva-img-9.png", kOldPng});

  const Canvas c = canvas_of({image("i1", "a.png"), box("b1")});
  auto edited = edit(package, c, {{"a.png", kPng}});
  ASSERT_TRUE(edited.has_value()) << edited.error();
  const Members out = unpack(*edited);
  // rIdTolvaSvg2 is managed by its Id even though its target is photo.png, so the entry goes.
  // photo.png is still kept as a member.
  EXPECT_EQ(member(out, "ppt/slides/_rels/slide1.xml.rels"),
            kRelsOpen + kLayoutRel + hyperlink + chart +
                image_rel("rIdTolvaImg1", "tolva-img-1.png") + "</Relationships>");
  // tolva-img-9 was no managed relationship's target, so it stays.
  EXPECT_EQ(names(out),
            (std::vector<std::string>{"docProps/app.xml", "ppt/media/tolva-img-9.png",
                                      "ppt/media/photo.png", "ppt/slides/slide1.xml",
                                      "ppt/slides/_rels/slide1.xml.rels", "[Content_Types].xml",
                                      "ppt/media/tolva-img-1.png"}));
  // The old managed medium is rewritten in place of the old one and moved to the end, holding the
  // new png bytes.
  EXPECT_EQ(member(out, "ppt/media/tolva-img-1.png"), kPng);
  // png was declared already: the content types are unchanged.
  EXPECT_EQ(member(out, "[Content_Types].xml"), package.back().second);
}

// A slide with no relationships part gets one. It is placed after all copied members and before
// the new media.
TEST(EditPptxPackage, MissingRelationshipsAreCreatedAfterTheCopiedMembers) {
  Members package = fixture(shape("42", "Note"));
  package.erase(package.begin() + 3);
  package[3].second = kTypesOpen + "</Types>";
  const Canvas c = canvas_of({image("i1", "a.svg")});
  auto edited = edit(package, c, {{"a.svg", kSvg}});
  ASSERT_TRUE(edited.has_value()) << edited.error();
  const Members out = unpack(*edited);
  // Nothing names the old medium as managed, so it stays; the new one of the same name
  // replaces it rather than standing beside it.
  EXPECT_EQ(names(out), (std::vector<std::string>{"docProps/app.xml", "ppt/slides/slide1.xml",
                                                  "[Content_Types].xml",
                                                  "ppt/slides/_rels/slide1.xml.rels",
                                                  "ppt/media/tolva-img-1.png",
                                                  "ppt/media/tolva-svg-1.svg"}));
  // An svg asset produces both an img relationship and an svg relationship. Their Ids and medium
  // names follow the per-slide counters, so the png is named tolva-img-1.png and replaces the old
  // member of that name.
  EXPECT_EQ(member(out, "ppt/slides/_rels/slide1.xml.rels"),
            kRelsOpen + kLayoutRel + image_rel("rIdTolvaImg1", "tolva-img-1.png") +
                image_rel("rIdTolvaSvg1", "tolva-svg-1.svg") + "</Relationships>");
  EXPECT_EQ(member(out, "[Content_Types].xml"),
            kTypesOpen +
                "<Default Extension=\"png\" ContentType=\"image/png\"/>"
                "<Default Extension=\"svg\" ContentType=\"image/svg+xml\"/></Types>");
  EXPECT_NE(member(out, "ppt/media/tolva-img-1.png"), kOldPng);
}

// A managed slide numbered other than 1 names its media with an "s3" key. The old gif medium,
// target of a removed managed relationship, is deleted, while its gif Default stays declared.
TEST(EditPptxPackage, SlideKeyNamesThePartsAndTheMedia) {
  Members package = {
      {"ppt/slides/slide3.xml", kSlideOpen + shape("7", "tolva:x") + kSlideClose},
      {"ppt/slides/_rels/slide3.xml.rels",
       kRelsOpen + kLayoutRel + image_rel("rIdTolvaImg1", "tolva-s3-img-1.gif") +
           "</Relationships>"},
      {"ppt/media/tolva-s3-img-1.gif", "GIF89a"},
      {"[Content_Types].xml",
       kTypesOpen + "<Default Extension=\"gif\" ContentType=\"image/gif\"/></Types>"},
  };
  const Canvas c = canvas_of({image("i1", "a.png")});
  // Slide number 3 is passed as the managed slide, and also as the existing paper's slide list of
  // one.
  auto edited = edit(package, c, {{"a.png", kPng}}, 3);
  ASSERT_TRUE(edited.has_value()) << edited.error();
  const Members out = unpack(*edited);
  // Media are named as the writer names those of slide 3, so that several edited slides
  // never share a name.
  EXPECT_EQ(names(out), (std::vector<std::string>{"ppt/slides/slide3.xml",
                                                  "ppt/slides/_rels/slide3.xml.rels",
                                                  "[Content_Types].xml",
                                                  "ppt/media/tolva-s3-img-1.png"}));
  EXPECT_EQ(member(out, "ppt/slides/_rels/slide3.xml.rels"),
            kRelsOpen + kLayoutRel + image_rel("rIdTolvaImg1", "tolva-s3-img-1.png") +
                "</Relationships>");
  EXPECT_EQ(member(out, "ppt/slides/slide3.xml"),
            kSlideOpen + shapes_at(c, 10, {{"a.png", kPng}}) + kSlideClose);
  EXPECT_EQ(member(out, "[Content_Types].xml"),
            kTypesOpen +
                "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
                "<Default Extension=\"png\" ContentType=\"image/png\"/></Types>");
}

// Each case damages one fixture member or removes it and gives the exact message expected. An
// empty message means only the prefix "PPTX replace: slide" and the text " invalid: " are checked,
// since that wording comes from the XML parser.
TEST(EditPptxPackage, Failures) {
  const Canvas plain = canvas_of({box("b1")});
  const Canvas pictured = canvas_of({image("i1", "a.png")});
  const std::string bad_utf8 = "\xC3\x28";
  // The index follows fixture's fixed order: 2 slide, 3 relationships, 4 content types.
  auto with = [](std::size_t index, std::string data) {
    Members m = fixture(shape("42", "Note"));
    m[index].second = std::move(data);
    return m;
  };
  auto without = [](std::size_t index) {
    Members m = fixture(shape("42", "Note"));
    m.erase(m.begin() + static_cast<std::ptrdiff_t>(index));
    return m;
  };
  struct Case {
    Members package;
    Canvas canvas;
    std::string message;
  };
  // 4294967295 is the largest 32-bit id, so a foreign shape holding it leaves no id for a new
  // shape. The last case expects the shape writer's own error unchanged, without the PPTX replace
  // prefix.
  const std::vector<Case> cases = {
      {without(2), plain, "PPTX replace: ZIP archive has no entry 'ppt/slides/slide1.xml'"},
      {with(2, bad_utf8), plain, "PPTX replace: slide XML is not UTF-8"},
      {with(2, "<p:sld>"), plain,
       "PPTX replace: slide XML invalid: unbound prefix at line 1, column 1"},
      {with(2, "<!DOCTYPE sld [<!ENTITY x \"y\">]><sld/>"), plain, ""},
      {with(2, "<sld xmlns=\"urn:other\"><spTree/></sld>"), plain,
       "PPTX replace: slide has no shape tree"},
      {with(2,
            "<p:sld xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\">"
            "<p:spTree/></p:sld>"),
       plain, "PPTX replace: could not find </p:spTree> close tag"},
      {with(2, kSlideOpen + shape("4294967295", "Note") + kSlideClose), plain,
       "PPTX replace: no shape ids left above 4294967295"},
      {with(3, bad_utf8), plain, "PPTX replace: slide rels are not UTF-8"},
      {with(3, "<Relationships>"), plain, ""},
      {with(3, kRelsOpen + kLayoutRel + kLayoutRel + "</Relationships>"), plain,
       "PPTX replace: duplicate slide relationship Id 'rIdLayout'"},
      {with(3, kRelsOpen + "<Relationship Target=\"x\"/></Relationships>"), plain,
       "PPTX replace: slide relationship is missing Id"},
      {with(3, kRelsOpen + "<Relationship Id=\"\"/></Relationships>"), plain,
       "PPTX replace: slide relationship has an empty Id"},
      {with(4, bad_utf8), plain, "PPTX replace: content types are not UTF-8"},
      {with(4, kTypesOpen), pictured, "PPTX replace: content types missing </Types>"},
      {without(4), plain, "PPTX replace: missing entry '[Content_Types].xml'"},
      {fixture(""), canvas_of({image("i1", "gone.png")}),
       canvas::write_slide_shapes(canvas_of({image("i1", "gone.png")}), 10, {}).error()},
  };
  for (const Case& c : cases) {
    // Every case gets a.png as an asset, so only the "pictured" canvas needs the png Default and
    // can trip over the missing </Types>.
    auto edited = edit(c.package, c.canvas, {{"a.png", kPng}});
    ASSERT_FALSE(edited.has_value()) << c.message;
    if (c.message.empty()) {
      EXPECT_TRUE(edited.error().starts_with("PPTX replace: slide")) << edited.error();
      EXPECT_NE(edited.error().find(" invalid: "), std::string::npos) << edited.error();
    } else {
      EXPECT_EQ(edited.error(), c.message);
    }
  }
  // Content types without </Types> are fine while no extension has to be added.
  EXPECT_TRUE(edit(with(4, kTypesOpen), plain).has_value());
  // A damaged archive reports the reader's message.
  auto garbage = edit_pptx_package("not a zip", {plain}, {1}, Paper::LetterPortrait, {});
  ASSERT_FALSE(garbage.has_value());
  EXPECT_EQ(garbage.error(), "PPTX replace: " + zip::read_zip_entries("not a zip").error());
  // What a fresh write refuses, the edit refuses too.
  const std::string existing = archive(fixture(shape("42", "Note")));
  const Canvas a4 = canvas_of({box("b1")}, Paper::A4Landscape);
  // These messages are compared verbatim with write_pptx's, so they carry no "PPTX replace:"
  // prefix.
  EXPECT_EQ(edit_pptx_package(existing, {plain, a4}, {1}, Paper::LetterPortrait, {}).error(),
            write_pptx({plain, a4}, {}).error());
  EXPECT_EQ(edit_pptx_package(existing, {}, {1}, Paper::LetterPortrait, {}).error(),
            write_pptx({}, {}).error());
  // A slide number given twice is rejected before anything is written.
  EXPECT_EQ(edit_pptx_package(existing, {plain}, {1, 1}, Paper::LetterPortrait, {}).error(),
            "PPTX replace: slide 1 is listed twice in the presentation");
}

}  // namespace
}  // namespace tolva::office
