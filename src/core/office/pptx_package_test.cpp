/*
 * Tests the PowerPoint package functions by building packages from small canvases, unpacking them
 * with the package_testing helpers, and comparing member names, member order and exact part text.
 * write_pptx is checked for its part list, relationship and presentation text, slide size per
 * paper, media naming, failure messages, repeatable bytes and parseable XML, and, when python-pptx
 * is installed, for opening in an outside reader. place_intent_member and
 * add_presentation_properties run both on written packages and on tiny hand-built archives from
 * archive(), so their edits to [Content_Types].xml and the relationship parts can be pinned to the
 * byte.
 */
#include "office/pptx_package.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "office/package_testing.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using package_testing::canvas_of;
using package_testing::member;
using package_testing::members;
using package_testing::names;

using canvas::BoxShape;
using canvas::Canvas;
using canvas::Element;
using canvas::ImageShape;
using canvas::Paper;

// Only the eight opening bytes of a PNG file, with no image data after them; MediaNamedPerSlide
// expects a slide-2 member to equal it exactly.
const std::string kPng("\x89PNG\r\n\x1A\n", 8);
// A complete small SVG; the tests that use it compare the stored member to these bytes.
const std::string kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
    "height=\"10\" fill=\"red\"/></svg>";

// A box element with fixed geometry and label, so its slide XML is the same on every run; the id
// becomes the shape's name, as "tolva:b1".
Element box(std::string id) {
  BoxShape b;
  b.x = 72, b.y = 72, b.w = 144, b.h = 72;
  b.label = "Step";
  return {std::move(id), b};
}

// An image element whose path is a key into the Assets given to write_pptx; a path missing from
// them makes the writer fail (see Failures).
Element image(std::string id, std::string path) {
  ImageShape i;
  i.x = 300, i.y = 72, i.w = 60, i.h = 40;
  i.path = std::move(path);
  return {std::move(id), i};
}

// On failure this records the error through EXPECT and returns an empty string, so the test goes
// on and reports its later mismatches instead of stopping.
std::string write(const std::vector<Canvas>& canvases, const canvas::Assets& assets = {}) {
  auto package = write_pptx(canvases, assets);
  EXPECT_TRUE(package.has_value()) << package.error();
  return package ? *package : std::string();
}

// The same text as kXmlDeclaration from the header, spelled out here so a change to it shows up as
// a failing comparison.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";

// Media members come first, then theme, master, layout, both property parts, slides, the
// presentation, and [Content_Types].xml last. With no pictures the content types hold only the
// rels and xml Defaults, and the slide's relationships part holds just the layout.
TEST(WritePptx, OneSlideWithoutPictures) {
  const auto entries = members(write({canvas_of({box("b1")})}));
  EXPECT_EQ(names(entries), (std::vector<std::string>{
                                "ppt/theme/theme1.xml",
                                "ppt/slideMasters/slideMaster1.xml",
                                "ppt/slideMasters/_rels/slideMaster1.xml.rels",
                                "ppt/slideLayouts/slideLayout1.xml",
                                "ppt/slideLayouts/_rels/slideLayout1.xml.rels",
                                "ppt/presProps.xml",
                                "ppt/viewProps.xml",
                                "ppt/slides/slide1.xml",
                                "ppt/slides/_rels/slide1.xml.rels",
                                "ppt/presentation.xml",
                                "ppt/_rels/presentation.xml.rels",
                                "_rels/.rels",
                                "[Content_Types].xml",
                            }));
  EXPECT_EQ(
      member(entries, "[Content_Types].xml"),
      std::string(kDeclaration) +
          "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
          "<Default Extension=\"rels\" "
          "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
          "Extension=\"xml\" ContentType=\"application/xml\"/><Override "
          "PartName=\"/ppt/presentation.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.presentationml.presentation.main+xml\"/><Override "
          "PartName=\"/ppt/theme/theme1.xml\" "
          "ContentType=\"application/vnd.openxmlformats-officedocument.theme+xml\"/><Override "
          "PartName=\"/ppt/slideMasters/slideMaster1.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.presentationml.slideMaster+xml\"/><Override "
          "PartName=\"/ppt/slideLayouts/slideLayout1.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.presentationml.slideLayout+xml\"/><Override "
          "PartName=\"/ppt/presProps.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.presentationml.presProps+xml\"/><Override "
          "PartName=\"/ppt/viewProps.xml\" ContentType=\"application/"
          "vnd.openxmlformats-officedocument.presentationml.viewProps+xml\"/><Override "
          "PartName=\"/ppt/slides/slide1.xml\" "
          "ContentType=\"application/"
          "vnd.openxmlformats-officedocument.presentationml.slide+xml\"/></Types>");
  EXPECT_EQ(member(entries, "_rels/.rels"),
            std::string(kDeclaration) +
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "officeDocument\" Target=\"ppt/presentation.xml\"/>\n</Relationships>\n");
  EXPECT_EQ(member(entries, "ppt/slides/_rels/slide1.xml.rels"),
            std::string(kDeclaration) +
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
                "<Relationship Id=\"rIdLayout\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/></Relationships>");
  // The group shape takes cNvPr id 1 and the first real shape id 10, named "tolva:" plus the
  // element id; only the head and tail of the slide are pinned, so shape-drawing details can
  // change freely.
  const auto slide = member(entries, "ppt/slides/slide1.xml");
  EXPECT_TRUE(slide.starts_with(
      std::string(kDeclaration) +
      "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"><p:cSld><p:spTree>"
      "<p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>"
      "<p:grpSpPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"0\" cy=\"0\"/><a:chOff x=\"0\" "
      "y=\"0\"/><a:chExt cx=\"0\" cy=\"0\"/></a:xfrm></p:grpSpPr><p:sp><p:nvSpPr><p:cNvPr "
      "id=\"10\" name=\"tolva:b1\""));
  EXPECT_TRUE(slide.ends_with(
      "</p:sp></p:spTree></p:cSld><p:clrMapOvr><a:masterClrMapping/></p:clrMapOvr></p:sld>"));
  // The theme is checked for one font block and its closing tags, not in full; unlike the slide
  // and relationship parts it is written with newlines between elements.
  const auto theme = member(entries, "ppt/theme/theme1.xml");
  EXPECT_NE(theme.find("<a:majorFont>\n<a:latin typeface=\"Calibri Light\"/>\n<a:ea "
                       "typeface=\"\"/>\n<a:cs typeface=\"\"/>\n</a:majorFont>\n"),
            std::string::npos);
  EXPECT_TRUE(theme.ends_with("</a:fmtScheme>\n</a:themeElements>\n</a:theme>\n"));
  constexpr std::string_view kNamespaces =
      "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
      "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
      "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\"";
  EXPECT_EQ(member(entries, "ppt/presProps.xml"),
            std::string(kDeclaration) + "<p:presentationPr " + std::string(kNamespaces) +
                "/>\n");
  EXPECT_EQ(member(entries, "ppt/viewProps.xml"),
            std::string(kDeclaration) + "<p:viewPr " + std::string(kNamespaces) +
                ">\n<p:normalViewPr><p:restoredLeft sz=\"15620\"/><p:restoredTop "
                "sz=\"94660\"/></p:normalViewPr>\n<p:gridSpacing cx=\"76200\" "
                "cy=\"76200\"/>\n</p:viewPr>\n");
}

// Three empty canvases give slide ids 256, 257, 258 and relationship ids rIdSlide1..3 in canvas
// order. canvas_of without a paper gives the same slide size as LetterPortrait below.
TEST(WritePptx, PresentationListsSlidesAndSize) {
  const auto entries = members(write({canvas_of({}), canvas_of({}), canvas_of({})}));
  EXPECT_EQ(
      member(entries, "ppt/presentation.xml"),
      std::string(kDeclaration) +
          "<p:presentation xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
          "xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
          "saveSubsetFonts=\"1\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" "
          "r:id=\"rIdMaster\"/></p:sldMasterIdLst><p:sldIdLst><p:sldId id=\"256\" "
          "r:id=\"rIdSlide1\"/><p:sldId id=\"257\" r:id=\"rIdSlide2\"/><p:sldId id=\"258\" "
          "r:id=\"rIdSlide3\"/></p:sldIdLst><p:sldSz cx=\"7772400\" cy=\"10058400\"/>"
          "<p:notesSz cx=\"6858000\" cy=\"9144000\"/><p:defaultTextStyle/></p:presentation>");
  constexpr std::string_view rel =
      "http://schemas.openxmlformats.org/officeDocument/2006/relationships/";
  // The expected relationship order: master first, then every slide in order, then theme,
  // presProps and viewProps.
  std::string expected = std::string(kDeclaration) +
                         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                         "relationships\"><Relationship Id=\"rIdMaster\" Type=\"" +
                         std::string(rel) +
                         "slideMaster\" Target=\"slideMasters/slideMaster1.xml\"/>";
  for (int n = 1; n <= 3; ++n) {
    expected += "<Relationship Id=\"rIdSlide" + std::to_string(n) + "\" Type=\"" +
                std::string(rel) + "slide\" Target=\"slides/slide" + std::to_string(n) +
                ".xml\"/>";
  }
  expected += "<Relationship Id=\"rIdTheme\" Type=\"" + std::string(rel) +
              "theme\" Target=\"theme/theme1.xml\"/><Relationship Id=\"rIdPresProps\" Type=\"" +
              std::string(rel) + "presProps\" Target=\"presProps.xml\"/><Relationship "
              "Id=\"rIdViewProps\" Type=\"" + std::string(rel) +
              "viewProps\" Target=\"viewProps.xml\"/></Relationships>";
  EXPECT_EQ(member(entries, "ppt/_rels/presentation.xml.rels"), expected);
}

// Landscape swaps cx and cy of the matching portrait size. Two canvases of the same paper are
// used, so the same-paper rule is met.
TEST(WritePptx, SlideSizeFollowsPaper) {
  const std::vector<std::pair<Paper, std::string>> cases = {
      {Paper::LetterPortrait, "<p:sldSz cx=\"7772400\" cy=\"10058400\"/>"},
      {Paper::LetterLandscape, "<p:sldSz cx=\"10058400\" cy=\"7772400\"/>"},
      {Paper::A4Portrait, "<p:sldSz cx=\"7560000\" cy=\"10692000\"/>"},
      {Paper::A4Landscape, "<p:sldSz cx=\"10692000\" cy=\"7560000\"/>"},
  };
  for (const auto& [paper, size] : cases) {
    const auto entries = members(write({canvas_of({}, paper), canvas_of({}, paper)}));
    EXPECT_NE(member(entries, "ppt/presentation.xml").find(size), std::string::npos) << size;
  }
}

// Slide 1 media are named without a slide prefix (tolva-img-1), later slides with "s<N>". The same
// asset a.png used on slides 1 and 2 is stored once per slide. Numbers follow the picture's place
// on its slide: the SVG picture p3 is second on slide 2, so it brings tolva-s2-img-2.png (checked
// only by its leading PNG bytes) and tolva-s2-svg-2.svg.
TEST(WritePptx, MediaNamedPerSlide) {
  const canvas::Assets assets = {{"a.png", kPng}, {"b.svg", kSvg}};
  const auto entries = members(write({canvas_of({image("p1", "a.png")}),
                                      canvas_of({image("p2", "a.png"), image("p3", "b.svg")}),
                                      canvas_of({box("b1")})},
                                     assets));
  const auto all = names(entries);
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.begin() + 5),
            (std::vector<std::string>{"ppt/media/tolva-img-1.png", "ppt/media/tolva-s2-img-1.png",
                                      "ppt/media/tolva-s2-img-2.png",
                                      "ppt/media/tolva-s2-svg-2.svg", "ppt/theme/theme1.xml"}));
  EXPECT_EQ(member(entries, "ppt/media/tolva-s2-img-1.png"), kPng);
  EXPECT_TRUE(member(entries, "ppt/media/tolva-s2-img-2.png").starts_with(kPng));
  EXPECT_EQ(member(entries, "ppt/media/tolva-s2-svg-2.svg"), kSvg);
  constexpr std::string_view image_type =
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\"";
  // Image relationships follow the layout, named rIdTolvaImgN and rIdTolvaSvgN with the same N as
  // their media members.
  EXPECT_EQ(member(entries, "ppt/slides/_rels/slide2.xml.rels"),
            fmt::format("{1}<Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
                        "2006/relationships\"><Relationship Id=\"rIdLayout\" "
                        "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                        "relationships/slideLayout\" Target=\"../slideLayouts/slideLayout1.xml\"/>"
                        "<Relationship Id=\"rIdTolvaImg1\" {0} "
                        "Target=\"../media/tolva-s2-img-1.png\"/><Relationship "
                        "Id=\"rIdTolvaImg2\" {0} Target=\"../media/tolva-s2-img-2.png\"/>"
                        "<Relationship Id=\"rIdTolvaSvg2\" {0} "
                        "Target=\"../media/tolva-s2-svg-2.svg\"/></Relationships>",
                        image_type, kDeclaration));
  EXPECT_NE(member(entries, "ppt/slides/_rels/slide1.xml.rels")
                .find("<Relationship Id=\"rIdTolvaImg1\" " + std::string(image_type) +
                      " Target=\"../media/tolva-img-1.png\"/></Relationships>"),
            std::string::npos);
  // One Default per media extension in use, after the rels and xml Defaults and before any
  // Override.
  EXPECT_NE(member(entries, "[Content_Types].xml")
                .find("<Default Extension=\"rels\" ContentType=\"application/"
                      "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
                      "ContentType=\"application/xml\"/><Default Extension=\"png\" "
                      "ContentType=\"image/png\"/><Default Extension=\"svg\" "
                      "ContentType=\"image/svg+xml\"/><Override "),
            std::string::npos);
}

// Paper is compared against the first canvas: the mismatch is caught on the second slide in one
// case and the third in the other. A missing asset fails with the exact message load_image_asset
// gives for it.
TEST(WritePptx, Failures) {
  struct Case {
    std::vector<Canvas> canvases;
    std::string message;
  };
  const std::vector<Case> cases = {
      {{}, "PPTX export requires at least one slide"},
      {{canvas_of({}), canvas_of({}, Paper::LetterLandscape)},
       "all slides in a PPTX must use the same size and orientation"},
      {{canvas_of({}, Paper::A4Portrait), canvas_of({}, Paper::A4Portrait),
        canvas_of({}, Paper::LetterPortrait)},
       "all slides in a PPTX must use the same size and orientation"},
      {{canvas_of({}), canvas_of({image("p1", "gone.png")})},
       canvas::load_image_asset("gone.png", {}).error()},
  };
  for (const auto& c : cases) {
    const auto package = write_pptx(c.canvases, {});
    ASSERT_FALSE(package.has_value());
    EXPECT_EQ(package.error(), c.message);
  }
}

// Covers an SVG picture too, whose extra PNG member must also come out the same each time.
TEST(WritePptx, SameInputSameBytes) {
  const canvas::Assets assets = {{"b.svg", kSvg}};
  const std::vector<Canvas> canvases = {canvas_of({box("b1"), image("p", "b.svg")}),
                                        canvas_of({box("b2")})};
  EXPECT_EQ(write(canvases, assets), write(canvases, assets));
}

// Only .xml and .rels members are parsed; media members are skipped.
TEST(WritePptx, EveryPartParses) {
  const canvas::Assets assets = {{"a.png", kPng}, {"b.svg", kSvg}};
  const auto entries =
      members(write({canvas_of({box("b1"), image("p", "b.svg")}), canvas_of({image("q", "a.png")})},
                    assets));
  for (const auto& e : entries) {
    if (!e.name.ends_with(".xml") && !e.name.ends_with(".rels")) continue;
    const auto tree = xml::parse(e.data);
    EXPECT_TRUE(tree.has_value()) << e.name << ": " << tree.error().message;
  }
}

// A reader that shares no code with us: python-pptx, when it is installed.
TEST(WritePptx, OpensInPythonPptx) {
  // std::system returns nonzero when python3 or the pptx module is missing, and the test is
  // skipped rather than failed.
  if (std::system("python3 -c \"import pptx\" >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with python-pptx is not available";
  }
  const canvas::Assets assets = {{"b.svg", kSvg}};
  const auto package =
      write({canvas_of({box("b1"), image("p", "b.svg")}, Paper::A4Landscape),
             canvas_of({box("b2")}, Paper::A4Landscape)},
            assets);
  // File names carry the process id so parallel test runs in the same temp directory do not share
  // files.
  const auto dir = std::filesystem::temp_directory_path();
  const auto file = dir / ("tolva-pptx-test-" + std::to_string(::getpid()) + ".pptx");
  const auto out = dir / ("tolva-pptx-test-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(file, std::ios::binary) << package;
  const std::string command =
      "python3 -c \"import pptx,sys; p=pptx.Presentation(sys.argv[1]); print(len(p.slides)); "
      "print(p.slide_width, p.slide_height); print([s.name for s in p.slides[0].shapes])\" '" +
      file.string() + "' > '" + out.string() + "' 2>&1";
  // Output and errors both go to the text file; it is read and both files removed before the
  // checks, so nothing is left behind when they fail.
  const int status = std::system(command.c_str());
  std::stringstream text;
  text << std::ifstream(out).rdbuf();
  std::filesystem::remove(file);
  std::filesystem::remove(out);
  EXPECT_EQ(status, 0) << text.str();
  // Expected: two slides, the A4 landscape size in cx/cy order, and slide 1's shape names in
  // element order.
  EXPECT_EQ(text.str(), "2\n10692000 7560000\n['tolva:b1', 'tolva:p']\n");
}

// Matching is case-sensitive: "PNG" and the empty extension fall back to application/octet-stream
// like an unknown one.
TEST(ContentTypeForExtension, ExactLowerCase) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"png", "image/png"},          {"jpg", "image/jpeg"},
      {"jpeg", "image/jpeg"},        {"gif", "image/gif"},
      {"svg", "image/svg+xml"},      {"PNG", "application/octet-stream"},
      {"bmp", "application/octet-stream"}, {"", "application/octet-stream"},
  };
  for (const auto& [ext, type] : cases) EXPECT_EQ(content_type_for_extension(ext), type) << ext;
}

// Backslashes count as slashes. A target starting with "ppt/" is already a package name, and a
// leading "/" is only stripped, so "/media/../x.png" keeps its "..". Other targets resolve from
// ppt/slides, dropping "." and empty segments; ".." above the package root stops at the root, so
// "../../../../x.png" gives "x.png" and "../.." gives "".
TEST(ResolveSlideTarget, RelativeAbsoluteAndPackageTargets) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"../media/a.png", "ppt/media/a.png"},
      {"..\\media\\a.png", "ppt/media/a.png"},
      {"ppt/media/a.png", "ppt/media/a.png"},
      {"/ppt/media/a.png", "ppt/media/a.png"},
      {"/media/../x.png", "media/../x.png"},
      {"./a.png", "ppt/slides/a.png"},
      {"a//b/./c.png", "ppt/slides/a/b/c.png"},
      {"../../../../x.png", "x.png"},
      {"../..", ""},
  };
  for (const auto& [target, name] : cases) EXPECT_EQ(resolve_slide_target(target), name) << target;
}

// Used as stored record text as it stands; the braces are never formatted.
constexpr std::string_view kIntent = "<intent xmlns=\"urn:tolva:intent:1\">{}</intent>";

// Writes the parts in the given order with no other members, so the package functions can be fed
// parts the writer would never make; the result of finish is dereferenced unchecked.
std::string archive(const std::vector<std::pair<std::string, std::string>>& parts) {
  zip::ZipWriter zip;
  for (const auto& [name, data] : parts) zip.add(name, data);
  return *std::move(zip).finish();
}

// The intent member is appended after all existing members, its Override goes last in Types, and
// its relationship (Id tolvaIntent1) goes before the closing tag of _rels/.rels with no added
// newline. The presentation and slide parts must come through byte for byte.
TEST(PlaceIntentMember, AddsMemberOverrideAndRelationship) {
  const auto package = write({canvas_of({box("b1")})});
  const auto placed = place_intent_member(package, std::string(kIntent));
  ASSERT_TRUE(placed.has_value()) << placed.error();
  const auto entries = members(*placed);
  auto expected_names = names(members(package));
  expected_names.push_back("customXml/tolva-intent.xml");
  EXPECT_EQ(names(entries), expected_names);
  EXPECT_EQ(entries.back().data, kIntent);
  EXPECT_TRUE(member(entries, "[Content_Types].xml")
                  .ends_with("presentationml.slide+xml\"/><Override "
                             "PartName=\"/customXml/tolva-intent.xml\" "
                             "ContentType=\"application/xml\"/></Types>"));
  EXPECT_EQ(member(entries, "_rels/.rels"),
            std::string(kDeclaration) +
                "<Relationships "
                "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">\n"
                "<Relationship Id=\"rId1\" "
                "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
                "officeDocument\" Target=\"ppt/presentation.xml\"/>\n<Relationship "
                "Id=\"tolvaIntent1\" Type=\"urn:tolva:relationships/semantic-intent\" "
                "Target=\"customXml/tolva-intent.xml\"/></Relationships>\n");
  // Only the presentation and slide parts are compared; the two edited parts and the new member
  // are checked above.
  for (const auto& e : entries) {
    if (e.name == "ppt/presentation.xml" || e.name.starts_with("ppt/slide")) {
      EXPECT_EQ(e.data, member(members(package), e.name)) << e.name;
    }
  }

  // Placing again replaces the record and declares it once.
  const auto again = place_intent_member(*placed, std::string("<intent/>"));
  // Re-placing must find the existing member, Override and relationship and reuse them, so both
  // edited parts equal those from the first placement.
  ASSERT_TRUE(again.has_value());
  const auto replaced = members(*again);
  EXPECT_EQ(names(replaced), expected_names);
  EXPECT_EQ(replaced.back().data, "<intent/>");
  EXPECT_EQ(member(replaced, "[Content_Types].xml"), member(entries, "[Content_Types].xml"));
  EXPECT_EQ(member(replaced, "_rels/.rels"), member(entries, "_rels/.rels"));
}

// With no intent and no earlier record, the exact input bytes come back.
TEST(PlaceIntentMember, NothingToStoreLeavesPackageAlone) {
  const auto package = write({canvas_of({box("b1")})});
  EXPECT_EQ(place_intent_member(package, std::nullopt), package);
}

// Compared member by member, not byte for byte: after removal every name and content must match
// the package from before placement.
TEST(PlaceIntentMember, NothingToStoreRemovesEarlierRecord) {
  const auto package = write({canvas_of({box("b1")})});
  const auto placed = place_intent_member(package, std::string(kIntent));
  ASSERT_TRUE(placed.has_value());
  const auto removed = place_intent_member(*placed, std::nullopt);
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(members(*removed), members(package));
}

// tolvaIntent1 and tolvaIntent3 are taken, so the lowest free number, 2, is used. A self-closing
// root like <Types/> is opened into start and end tags, and a prefixed root keeps its own closing
// tag while the new element is written unprefixed. The rels part's trailing newline after the root
// is kept. The archive holds only these two parts.
TEST(PlaceIntentMember, PicksFreeIdAndOpensSelfClosingRoots) {
  const auto package = archive({
      {"[Content_Types].xml", "<?xml version=\"1.0\"?><Types xmlns=\"urn:x\"/>"},
      {"_rels/.rels",
       "<r:Relationships xmlns:r=\"urn:r\"><r:Relationship Id=\"tolvaIntent1\"/>"
       "<r:Relationship Id=\"tolvaIntent3\"/></r:Relationships>\n"},
  });
  const auto placed = place_intent_member(package, std::string("<intent/>"));
  ASSERT_TRUE(placed.has_value()) << placed.error();
  const auto entries = members(*placed);
  EXPECT_EQ(member(entries, "[Content_Types].xml"),
            "<?xml version=\"1.0\"?><Types xmlns=\"urn:x\"><Override "
            "PartName=\"/customXml/tolva-intent.xml\" ContentType=\"application/xml\"/></Types>");
  EXPECT_EQ(member(entries, "_rels/.rels"),
            "<r:Relationships xmlns:r=\"urn:r\"><r:Relationship Id=\"tolvaIntent1\"/>"
            "<r:Relationship Id=\"tolvaIntent3\"/><Relationship Id=\"tolvaIntent2\" "
            "Type=\"urn:tolva:relationships/semantic-intent\" "
            "Target=\"customXml/tolva-intent.xml\"/></r:Relationships>\n");
}

// Each archive holds just one bad part: an XML declaration with no root, or a root that is never
// closed. Both give the same message. Input that is not a zip fails, but its message is not
// pinned.
TEST(PlaceIntentMember, Failures) {
  const std::vector<std::pair<std::string, std::string>> parts_without_root = {
      {"[Content_Types].xml", "<?xml version=\"1.0\"?>"},
      {"_rels/.rels", "<Relationships>"},
  };
  for (const auto& part : parts_without_root) {
    const auto placed = place_intent_member(archive({part}), std::string("<intent/>"));
    ASSERT_FALSE(placed.has_value()) << part.first;
    EXPECT_EQ(placed.error(), "missing XML closing tag");
  }
  EXPECT_FALSE(place_intent_member("not a zip", std::string("<intent/>")).has_value());
}

// A package from write_pptx already has both property parts, so it comes back unchanged.
TEST(AddPresentationProperties, AddsOnlyWhatIsMissing) {
  const std::string written = write({canvas_of({box("b1")})});
  EXPECT_EQ(add_presentation_properties(written), written);

  constexpr std::string_view kRelsOpen =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  constexpr std::string_view kPresPropsRel =
      "<Relationship Id=\"rId9\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
      "relationships/presProps\" Target=\"presProps.xml\"/>";
  constexpr std::string_view kViewPropsRel =
      "<Relationship Id=\"rIdViewProps2\" Type=\"http://schemas.openxmlformats.org/"
      "officeDocument/2006/relationships/viewProps\" Target=\"viewProps.xml\"/>";
  constexpr std::string_view kOverride =
      "<Override PartName=\"/ppt/viewProps.xml\" ContentType=\"application/"
      "vnd.openxmlformats-officedocument.presentationml.viewProps+xml\"/>";
  // As LibreOffice saves a presentation: presentation properties but no view properties,
  // and here an unrelated relationship already named like ours.
  const std::string rels = std::string(kRelsOpen) + std::string(kPresPropsRel) +
                           "<Relationship Id=\"rIdViewProps\" Type=\"x\" Target=\"y\"/>" +
                           "</Relationships>";
  // Content types with no Overrides at all, presProps included: since ppt/presProps.xml exists, no
  // Override is added for it.
  const std::string types = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                            "content-types\"></Types>";
  const std::string viewless = archive({{"[Content_Types].xml", types},
                                        {"ppt/_rels/presentation.xml.rels", rels},
                                        {"ppt/presProps.xml", "<mine/>"}});
  // Only viewProps is added. Because rIdViewProps already names an unrelated relationship, the new
  // one takes rIdViewProps2, and the existing rId9 presProps relationship is left as it is.
  const auto added = add_presentation_properties(viewless);
  ASSERT_TRUE(added.has_value()) << added.error();
  const auto entries = members(*added);
  EXPECT_EQ(names(entries), (std::vector<std::string>{"[Content_Types].xml",
                                                      "ppt/_rels/presentation.xml.rels",
                                                      "ppt/presProps.xml", "ppt/viewProps.xml"}));
  // The new entry goes just before the root's closing tag: 16 is the length of "</Relationships>"
  // and 8 below that of "</Types>".
  EXPECT_EQ(member(entries, "ppt/_rels/presentation.xml.rels"),
            rels.substr(0, rels.size() - 16) + std::string(kViewPropsRel) + "</Relationships>");
  EXPECT_EQ(member(entries, "[Content_Types].xml"),
            types.substr(0, types.size() - 8) + std::string(kOverride) + "</Types>");
  EXPECT_EQ(member(entries, "ppt/presProps.xml"), "<mine/>");
  // The added part is byte-identical to the view properties write_pptx writes, and the existing
  // presProps content "<mine/>" is kept.
  EXPECT_EQ(member(entries, "ppt/viewProps.xml"), member(members(written), "ppt/viewProps.xml"));

  // A package whose relationships part has no root end cannot be completed.
  const auto broken = add_presentation_properties(
      archive({{"[Content_Types].xml", types}, {"ppt/_rels/presentation.xml.rels", "<a>"}}));
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(), "missing XML closing tag");
}

}  // namespace
}  // namespace tolva::office
