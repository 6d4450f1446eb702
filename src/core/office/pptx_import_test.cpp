/*
 * Tests the PPTX slide importer. Each test builds a small package in memory from XML snippets,
 * then checks the canvas, warnings and assets that come back. The helpers compose the slide,
 * presentation and relationship parts and zip them with ZipWriter; rect, ellipse and the frame
 * helpers take points and convert them to EMU at 12700 per point. Later tests write canvases with
 * write_pptx and read them back. They also rewrite the slide XML the way an office application
 * re-saves it, checking that a stored canvas passed to import_pptx_slide snaps rounded values back
 * while real edits still come through.
 */
#include "office/pptx_import.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "canvas/asset.hpp"
#include "canvas/canvas.hpp"
#include "canvas/text_metrics.hpp"
#include "office/pptx_package.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using canvas::Align;
using canvas::VAlign;

// Every generated part starts with this XML declaration, so the importer sees the same prologue a
// saved package carries.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n";
// Declares the a, r and p prefixes that every snippet uses. The importer matches elements by
// namespace: the "shape tree in another namespace" case shows that an unqualified tree is not
// found.
constexpr std::string_view kNamespaces =
    R"(xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" )"
    R"(xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main")";
// Relationship type that marks a target as an image; a picture whose relationship has another
// type, such as the slideLayout one below, is refused.
constexpr std::string_view kImageType =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships/image";

// The picture tests expect the importer to classify these 32 bytes as PNG; the 24 zero bytes pad
// the header and carry no image data.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');
// Minimal SVG document, used to check that an svgBlip extension yields an SVG asset.
const std::string kSvg =
    R"(<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"/>)";

// Wraps the shapes in a slide whose shape tree opens with the group properties every tree carries;
// the given shapes follow in order, and that order is the tree order the importer numbers by.
std::string slide_xml(std::string_view shapes) {
  return fmt::format(
      "{}<p:sld {}><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id=\"1\" name=\"\"/><p:cNvGrpSpPr/>"
      "<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/>{}</p:spTree></p:cSld></p:sld>",
      kDeclaration, kNamespaces, shapes);
}

// Builds the presentation part with only the slide size varying. The notes size matches no paper,
// so a passing size case shows that sldSz, not notesSz, was read.
std::string presentation_xml(std::string_view size_attributes) {
  return fmt::format("{}<p:presentation {}><p:sldSz {}/><p:notesSz cx=\"6858000\" "
                     "cy=\"9144000\"/></p:presentation>",
                     kDeclaration, kNamespaces, size_attributes);
}

// Relationship part in the package relationships namespace; an empty argument gives a part with no
// entries.
std::string rels_xml(std::string_view relationships) {
  return fmt::format(
      "{}<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">{}</Relationships>",
      kDeclaration, relationships);
}

// One image relationship. Targets resolve against the slide's folder ppt/slides, or against the
// package root when they start with a slash, as the picture tests show.
std::string image_rel(std::string_view id, std::string_view target) {
  return fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}"/>)", id, kImageType, target);
}

// Zips the members in the given order. value() throws if the writer fails, so a broken fixture
// aborts the test instead of reaching the importer.
std::string build_package(const std::vector<std::pair<std::string, std::string>>& members) {
  zip::ZipWriter writer;
  for (const auto& [name, data] : members) writer.add(name, data);
  return std::move(writer).finish().value();
}

// Slide 1 with the given shapes, a letter-portrait presentation, and optionally slide
// relationships and further members.
std::string package(std::string_view shapes, std::optional<std::string> rels = std::nullopt,
                    std::vector<std::pair<std::string, std::string>> extra = {}) {
  // Extra members go first so that a test can add media; the slide, its optional rels part and the
  // presentation follow.
  std::vector<std::pair<std::string, std::string>> members = std::move(extra);
  members.emplace_back("ppt/slides/slide1.xml", slide_xml(shapes));
  if (rels) members.emplace_back("ppt/slides/_rels/slide1.xml.rels", rels_xml(*rels));
  // 7772400 by 10058400 EMU is 8.5 by 11 inches at 914400 EMU per inch, which is letter portrait.
  members.emplace_back("ppt/presentation.xml",
                       presentation_xml(R"(cx="7772400" cy="10058400")"));
  return build_package(members);
}

// Frame in raw EMU. Attributes such as flipH are pasted into the opening tag, so they must bring
// their own leading space.
std::string xfrm(long x, long y, long cx, long cy, std::string_view attributes = "") {
  return fmt::format(R"(<a:xfrm{}><a:off x="{}" y="{}"/><a:ext cx="{}" cy="{}"/></a:xfrm>)",
                     attributes, x, y, cx, cy);
}

// Non-visual shape properties: id becomes the ppt-N fallback id, name carries the managed tolva:
// name, and descr carries the tolva tags. descr is left out entirely when empty.
std::string nv_sp(int id, std::string_view name, std::string_view descr = "",
                  std::string_view cnvsppr = "<p:cNvSpPr/>") {
  const std::string d = descr.empty() ? "" : fmt::format(R"( descr="{}")", descr);
  return fmt::format(R"(<p:nvSpPr><p:cNvPr id="{}" name="{}"{}/>{}<p:nvPr/></p:nvSpPr>)", id,
                     name, d, cnvsppr);
}

std::string shape(int id, std::string_view name, std::string_view sppr, std::string_view body = "",
                  std::string_view descr = "") {
  // spPr comes before the text body, as in the slide schema.
  return fmt::format("<p:sp>{}<p:spPr>{}</p:spPr>{}</p:sp>", nv_sp(id, name, descr), sppr, body);
}

// Preset geometry with an empty adjustment list; rect and ellipse map to elements, and other
// presets are reported as warnings.
std::string preset_geometry(std::string_view prst) {
  return fmt::format(R"(<a:prstGeom prst="{}"><a:avLst/></a:prstGeom>)", prst);
}

// A rectangle at (x, y) points of size w by h points.
std::string rect(int id, std::string_view name, int x, int y, int w, int h,
                 std::string_view body = "", std::string_view descr = "") {
  // Multiplies points by 12700 EMU in long arithmetic, so large coordinates cannot overflow int.
  return shape(id, name,
               xfrm(x * 12700L, y * 12700L, w * 12700L, h * 12700L) + preset_geometry("rect"),
               body, descr);
}

std::string ellipse(int id, std::string_view name, int x, int y, int w, int h) {
  return shape(id, name,
               xfrm(x * 12700L, y * 12700L, w * 12700L, h * 12700L) + preset_geometry("ellipse"));
}

// Text body holding one paragraph. body_pr carries the vertical anchor and p_pr the paragraph
// alignment, and both come before the runs as the schema orders them.
std::string body(std::string_view runs, std::string_view body_pr = "<a:bodyPr/>",
                 std::string_view p_pr = "") {
  return fmt::format("<p:txBody>{}<a:lstStyle/><a:p>{}{}</a:p></p:txBody>", body_pr, p_pr, runs);
}

// One text run; rpr holds attributes such as b, sz and u that the importer reads for bold, size
// and underline.
std::string run(std::string_view text, std::string_view rpr = "") {
  return fmt::format("<a:r>{}<a:t>{}</a:t></a:r>", rpr, text);
}

// Connector shape. The connections go inside cNvCxnSpPr, where stCxn and endCxn are read; an empty
// string gives an unconnected connector.
std::string connector(int id, std::string_view name, std::string_view connections,
                      std::string_view sppr, std::string_view descr = "") {
  const std::string d = descr.empty() ? "" : fmt::format(R"( descr="{}")", descr);
  return fmt::format(
      R"(<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="{}" name="{}"{}/><p:cNvCxnSpPr>{}</p:cNvCxnSpPr>)"
      R"(<p:nvPr/></p:nvCxnSpPr><p:spPr>{}</p:spPr></p:cxnSp>)",
      id, name, d, connections, sppr);
}

// Start and end connection by shape id and site index. The importer turns the site index into the
// side of the connect, for example 3 on a rectangle becomes @right.
std::string connections(int from, int from_idx, int to, int to_idx) {
  return fmt::format(R"(<a:stCxn id="{}" idx="{}"/><a:endCxn id="{}" idx="{}"/>)", from, from_idx,
                     to, to_idx);
}

std::string picture(int id, std::string_view name, std::string_view blip,
                    std::string_view geometry = "") {
  // Without a geometry the picture gets a 10 pt square at the origin (127000 EMU). A geometry
  // replaces the whole frame, so "<a:xfrm/>" tests a frame with neither offset nor extent.
  const std::string g = geometry.empty() ? xfrm(0, 0, 127000, 127000) : std::string(geometry);
  return fmt::format(
      R"(<p:pic><p:nvPicPr><p:cNvPr id="{}" name="{}"/><p:cNvPicPr/><p:nvPr/></p:nvPicPr>)"
      R"(<p:blipFill>{}<a:stretch><a:fillRect/></a:stretch></p:blipFill>)"
      R"(<p:spPr>{}{}</p:spPr></p:pic>)",
      id, name, blip, g, preset_geometry("rect"));
}

// On error the test fails with the importer's message, but an empty slide is still returned so
// that the caller's checks run instead of dereferencing a missing value.
ImportedSlide import_ok(const std::string& bytes, std::uint64_t slide = 1) {
  auto imported = import_pptx_slide(bytes, slide);
  EXPECT_TRUE(imported.has_value()) << imported.error();
  return imported ? std::move(*imported) : ImportedSlide{};
}

// Element ids in canvas order, which is the order the importer emits them.
std::vector<std::string> ids(const ImportedSlide& s) {
  std::vector<std::string> out;
  for (const auto& e : s.canvas.elements) out.push_back(e.id);
  return out;
}

template <typename T>
const T& shape_of(const ImportedSlide& s, std::size_t i) {
  return std::get<T>(s.canvas.elements.at(i).shape);
}

using Warnings = std::vector<std::string>;

// ---------------------------------------------------------------------------------------

TEST(PptxImport, SlideSizeChoosesPaperWithinAMillimetre) {
  // Either a paper is expected or the exact error message is.
  struct Case {
    std::string size;
    std::optional<canvas::Paper> paper;
    std::string error;
  };
  // The tolerance is 1 mm, which is 36000 EMU, and the edge counts: letter width 7772400 + 36000 =
  // 7808400 matches but 7808401 does not; height 10058400 - 36000 = 10022400 matches but 10022399
  // does not. A4 is 7560000 by 10692000 EMU. A size that parses but fits no paper is echoed in the
  // message. An overflow past int64, a decimal, a missing attribute, a leading space or "+-" gives
  // the invalid width or height message instead, while "+0010" reads as 10.
  const Case cases[] = {
      {R"(cx="7772401" cy="10058398")", canvas::Paper::LetterPortrait, ""},
      {R"(cx="+10058400" cy="7772402")", canvas::Paper::LetterLandscape, ""},
      {R"(cx="7560000" cy="10692000")", canvas::Paper::A4Portrait, ""},
      {R"(cx="10691998" cy="7560000")", canvas::Paper::A4Landscape, ""},
      // A4 as LibreOffice saves it.
      {R"(cx="7559675" cy="10691813")", canvas::Paper::A4Portrait, ""},
      {R"(cx="10691813" cy="7559675")", canvas::Paper::A4Landscape, ""},
      {R"(cx="7808400" cy="10022400")", canvas::Paper::LetterPortrait, ""},
      {R"(cx="7808401" cy="10058400")", std::nullopt,
       "unsupported PPTX slide size 7808401\u00D710058400 EMU"},
      {R"(cx="7772400" cy="10022399")", std::nullopt,
       "unsupported PPTX slide size 7772400\u00D710022399 EMU"},
      {R"(cx="-9223372036854775808" cy="+0010")", std::nullopt,
       "unsupported PPTX slide size -9223372036854775808\u00D710 EMU"},
      {R"(cx="9223372036854775808" cy="10058400")", std::nullopt,
       "PPTX import: invalid slide width"},
      {R"(cx="7772400.0" cy="10058400")", std::nullopt, "PPTX import: invalid slide width"},
      {R"(cy="10058400")", std::nullopt, "PPTX import: invalid slide width"},
      {R"(cx="7772400" cy=" 10058400")", std::nullopt, "PPTX import: invalid slide height"},
      {R"(cx="7772400" cy="+-1")", std::nullopt, "PPTX import: invalid slide height"},
  };
  for (const Case& c : cases) {
    // Only the slide and presentation parts: without a rels part the empty slide still imports
    // with no warnings.
    const std::string bytes = build_package({{"ppt/slides/slide1.xml", slide_xml("")},
                                             {"ppt/presentation.xml", presentation_xml(c.size)}});
    const auto imported = import_pptx_slide(bytes, 1);
    // A matched paper also comes with a version 1 canvas and no figure, whatever the size.
    if (c.paper) {
      ASSERT_TRUE(imported.has_value()) << c.size << ": " << imported.error();
      EXPECT_EQ(imported->canvas.paper, *c.paper) << c.size;
      EXPECT_EQ(imported->canvas.version, 1u);
      EXPECT_FALSE(imported->canvas.figure.has_value());
    } else {
      ASSERT_FALSE(imported.has_value()) << c.size;
      EXPECT_EQ(imported.error(), c.error) << c.size;
    }
  }
}

TEST(PptxImport, DamagedPartsFailTheSlideWithTheirMessage) {
  const std::string presentation = presentation_xml(R"(cx="7772400" cy="10058400")");
  const std::string slide = slide_xml("");
  struct Case {
    std::string label;
    std::vector<std::pair<std::string, std::string>> members;
    std::string error;  // exact, or a prefix when it ends in ": "
  };
  // A DOCTYPE that declares an entity is refused as invalid slide XML instead of being expanded.
  // "<p:presentation/>" is invalid because its prefix is undeclared; the unprefixed
  // "<presentation/>" is well formed and fails only for its missing size.
  const std::vector<Case> cases = {
      {"missing slide",
       {{"ppt/presentation.xml", presentation}},
       "PPTX import: ZIP archive has no entry 'ppt/slides/slide1.xml'"},
      {"slide not UTF-8",
       {{"ppt/slides/slide1.xml", "<p:sld>\xff</p:sld>"}, {"ppt/presentation.xml", presentation}},
       "PPTX import: slide XML is not UTF-8"},
      {"slide malformed",
       {{"ppt/slides/slide1.xml", "<p:sld"}, {"ppt/presentation.xml", presentation}},
       "PPTX import: slide XML invalid: "},
      {"slide with a document type declaration",
       {{"ppt/slides/slide1.xml",
         "<!DOCTYPE x [<!ENTITY e \"boom\">]><x>&e;</x>"},
        {"ppt/presentation.xml", presentation}},
       "PPTX import: slide XML invalid: "},
      {"shape tree in another namespace",
       {{"ppt/slides/slide1.xml", "<sld><cSld><spTree/></cSld></sld>"},
        {"ppt/presentation.xml", presentation}},
       "PPTX import: slide has no shape tree"},
      {"rels not UTF-8",
       {{"ppt/slides/slide1.xml", slide},
        {"ppt/slides/_rels/slide1.xml.rels", "<Relationships>\xc3</Relationships>"},
        {"ppt/presentation.xml", presentation}},
       "PPTX import: slide rels are not UTF-8"},
      {"rels malformed",
       {{"ppt/slides/slide1.xml", slide},
        {"ppt/slides/_rels/slide1.xml.rels", "<Relationships>"},
        {"ppt/presentation.xml", presentation}},
       "PPTX import: slide rels invalid: "},
      {"missing presentation",
       {{"ppt/slides/slide1.xml", slide}},
       "PPTX import: ZIP archive has no entry 'ppt/presentation.xml'"},
      {"presentation not UTF-8",
       {{"ppt/slides/slide1.xml", slide}, {"ppt/presentation.xml", "<a>\x80</a>"}},
       "PPTX import: presentation XML is not UTF-8"},
      {"presentation malformed",
       {{"ppt/slides/slide1.xml", slide}, {"ppt/presentation.xml", "<a></b>"}},
       "PPTX import: presentation XML invalid: "},
      {"presentation without size",
       {{"ppt/slides/slide1.xml", slide}, {"ppt/presentation.xml", "<p:presentation/>"}},
       "PPTX import: presentation XML invalid: "},
      {"presentation without size, well-formed",
       {{"ppt/slides/slide1.xml", slide}, {"ppt/presentation.xml", "<presentation/>"}},
       "PPTX import: presentation has no slide size"},
  };
  for (const Case& c : cases) {
    const auto imported = import_pptx_slide(build_package(c.members), 1);
    ASSERT_FALSE(imported.has_value()) << c.label;
    // A prefix match also requires text after the prefix, so the parser's own detail must be
    // appended.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(imported.error().starts_with(c.error)) << c.label << ": " << imported.error();
      EXPECT_GT(imported.error().size(), c.error.size()) << c.label;
    } else {
      EXPECT_EQ(imported.error(), c.error) << c.label;
    }
  }

  // Bytes that are not an archive fail under the import prefix; the rest of the message is not
  // pinned down.
  const auto not_zip = import_pptx_slide("not an archive", 1);
  ASSERT_FALSE(not_zip.has_value());
  EXPECT_TRUE(not_zip.error().starts_with("PPTX import: ")) << not_zip.error();
}

TEST(PptxImport, ReadsTheNumberedSlide) {
  // Slide 7 exists without slides 2 to 6, so N is taken from the member name and not from a
  // position in the package.
  const std::string bytes = build_package(
      {{"ppt/slides/slide1.xml", slide_xml("")},
       {"ppt/slides/slide7.xml", slide_xml(rect(2, "tolva:seven", 1, 2, 3, 4))},
       {"ppt/presentation.xml", presentation_xml(R"(cx="7772400" cy="10058400")")}});
  EXPECT_EQ(ids(import_ok(bytes, 7)), std::vector<std::string>{"seven"});
  EXPECT_TRUE(import_ok(bytes, 1).canvas.elements.empty());
  EXPECT_EQ(import_pptx_slide(bytes, 2).error(),
            "PPTX import: ZIP archive has no entry 'ppt/slides/slide2.xml'");
}

TEST(PptxImport, ForeignRectangleIsABoxWithStatedAlignment) {
  // Traced: runs join, so "  Hello\t world " + "again\n" collapses its white space and drops the
  // ends to "Hello world again"; b="1" on the first run makes the box bold.
  const std::string bytes = package(rect(
      5, "Rectangle 3", 10, 20, 30, 40,
      body(run("  Hello\t world ", R"(<a:rPr b="1" sz="1800"/>)") + run("again\n"),
           R"(<a:bodyPr anchor="b"/>)", R"(<a:pPr algn="l"/>)")));
  const ImportedSlide s = import_ok(bytes);
  EXPECT_TRUE(s.warnings.empty());
  // A foreign name gives no id, so the cNvPr id 5 becomes ppt-5.
  ASSERT_EQ(ids(s), std::vector<std::string>{"ppt-5"});
  canvas::BoxShape expected;
  expected.x = 10;
  expected.y = 20;
  expected.w = 30;
  expected.h = 40;
  expected.label = "Hello world again";
  expected.bold = true;
  expected.label_align = Align::Start;
  expected.label_valign = VAlign::Bottom;
  // Alignments read from a foreign shape count as stated, so both explicit flags are set.
  expected.label_align_explicit = true;
  expected.label_valign_explicit = true;
  EXPECT_EQ(shape_of<canvas::BoxShape>(s, 0), expected);
}

TEST(PptxImport, LabelExplicitTagDecidesWhichAlignmentsDefaultsReplace) {
  // An empty box: the defaults are middle and middle.
  struct Case {
    std::string descr;
    bool align_explicit, valign_explicit;
    Align align;
    VAlign valign;
  };
  // The tag says which alignments were stated. An alignment marked 0 falls back to the default
  // middle even though the file says left and bottom; a descr without the tag keeps both
  // alignments as stated.
  const Case cases[] = {
      {"tolva-label-explicit:a=0,v=0", false, false, Align::Middle, VAlign::Middle},
      {"tolva-label-explicit:a=0,v=1", false, true, Align::Middle, VAlign::Bottom},
      {"tolva-label-explicit:a=1,v=0", true, false, Align::Start, VAlign::Middle},
      {"tolva-label-explicit:a=1,v=1", true, true, Align::Start, VAlign::Bottom},
      {"something else", true, true, Align::Start, VAlign::Bottom},
  };
  for (const Case& c : cases) {
    const std::string bytes = package(rect(
        10, "tolva:b", 0, 0, 100, 50,
        body(run("label"), R"(<a:bodyPr anchor="b"/>)", R"(<a:pPr algn="l"/>)"), c.descr));
    const ImportedSlide s = import_ok(bytes);
    const auto& box = shape_of<canvas::BoxShape>(s, 0);
    EXPECT_EQ(box.label_align_explicit, c.align_explicit) << c.descr;
    EXPECT_EQ(box.label_valign_explicit, c.valign_explicit) << c.descr;
    EXPECT_EQ(box.label_align, c.align) << c.descr;
    EXPECT_EQ(box.label_valign, c.valign) << c.descr;
  }
}

TEST(PptxImport, BoxReadersOfRunsBodyAndDash) {
  // 1270 EMU is 0.1 pt and 2540 EMU 0.2 pt. Only a "dash" preset sets dashed; the second box's
  // "sysDash" leaves it unset.
  const std::string sppr = xfrm(1270, 2540, 12700, 12700) + preset_geometry("rect") +
                           R"(<a:ln><a:prstDash val="dash"/></a:ln>)";
  const std::string bytes =
      package(shape(3, "tolva:d", sppr,
                    body(run("x", R"(<a:rPr b="true"/>)"), R"(<a:bodyPr anchor="ctr"/>)",
                         R"(<a:pPr algn="r"/>)")) +
              shape(4, "tolva:e", xfrm(0, 0, 12700, 12700) + preset_geometry("rect") +
                                      R"(<a:ln><a:prstDash val="sysDash"/></a:ln>)") +
              // 1 EMU rounds to 0.00 pt: the markup has no box without an extent.
              shape(5, "tolva:z", xfrm(0, 0, 1, 12700) + preset_geometry("ellipse")));
  const ImportedSlide s = import_ok(bytes);
  const auto& dashed = shape_of<canvas::BoxShape>(s, 0);
  EXPECT_EQ(dashed.x, 0.1);
  EXPECT_EQ(dashed.y, 0.2);
  EXPECT_TRUE(dashed.dashed);
  EXPECT_FALSE(dashed.bold);  // only "1" is bold
  // With algn="r" and anchor="ctr" the test expects both label alignments in the middle.
  EXPECT_EQ(dashed.label_align, Align::Middle);
  EXPECT_EQ(dashed.label_valign, VAlign::Middle);
  const auto& plain = shape_of<canvas::BoxShape>(s, 1);
  EXPECT_FALSE(plain.dashed);
  // A shape with no text body has no label, not an empty one.
  EXPECT_FALSE(plain.label.has_value());
  EXPECT_EQ(s.warnings, Warnings{"skipped shape 'tolva:z': zero or negative size"});
}

TEST(PptxImport, ParagraphsAndBreaksAreLineBreaks) {
  // A 100 by 100 pt frame; only the paragraph handling is under test here.
  const std::string sppr = xfrm(0, 0, 1270000, 1270000) + preset_geometry("rect");
  // Empty paragraphs at either end go, one between stays; runs join as written and white
  // space collapses within a line.
  const std::string paragraphs =
      "<p:txBody><a:bodyPr/><a:lstStyle/><a:p/><a:p>" + run("Hel") + run("lo  world") +
      "<a:br/>" + run(" second ") + "</a:p><a:p><a:endParaRPr/></a:p><a:p>" + run("third") +
      "</a:p><a:p/></p:txBody>";
  const ImportedSlide s = import_ok(package(shape(3, "tolva:a", sppr, paragraphs)));
  // Traced: the leading empty paragraph goes; "Hel" and "lo  world" join and collapse to "Hello
  // world"; the br ends the line; " second " is trimmed; the paragraph with only endParaRPr stays
  // as an empty line; the trailing empty paragraph goes.
  EXPECT_EQ(shape_of<canvas::BoxShape>(s, 0).label, "Hello world\nsecond\n\nthird");
}

TEST(PptxImport, EllipseAndFreeform) {
  // The path space of 127000 by 63500 equals the frame, so points map one to one: (127000, 63500)
  // lands at 100 + 10, 100 + 5 pt. The unprefixed pt and the point with x="oops" are skipped, and
  // a cubic with a single point still adds (1270, 0), which is 100.1 pt.
  const std::string path =
      R"(<a:custGeom><a:pathLst><a:path w="127000" h="63500"><a:moveTo><a:pt x="0" y="0"/>)"
      R"(</a:moveTo>)"
      R"(<a:lnTo><a:pt x="127000" y="63500"/></a:lnTo><a:lnTo><pt x="1" y="1"/></a:lnTo>)"
      R"(<a:lnTo><a:pt x="oops" y="0"/></a:lnTo>)"
      R"(<a:cubicBezTo><a:pt x="1270" y="0"/></a:cubicBezTo></a:path></a:pathLst></a:custGeom>)";
  const std::string bytes = package(
      ellipse(3, "tolva:e", 100, 200, 50, 25) +
      shape(4, "tolva:p", xfrm(1270000, 1270000, 127000, 63500) + path +
                              R"(<a:ln><a:headEnd type="triangle"/>)"
                              R"(<a:tailEnd type="none"/></a:ln>)") +
      shape(5, "Freeform 1",
            xfrm(0, 0, 10, 10) +
                R"(<a:custGeom><a:pathLst><a:path><a:moveTo><a:pt x="0" y="0"/></a:moveTo>)"
                R"(</a:path></a:pathLst></a:custGeom>)") +
      // Each path's own space (here 1-point units, as python-pptx writes them) is stretched
      // onto the frame; a path without w and h is in EMU.
      shape(6, "tolva:q",
            xfrm(1270000, 1270000, 254000, 127000) +
                R"(<a:custGeom><a:pathLst><a:path w="2" h="1"><a:moveTo><a:pt x="0" y="0"/>)"
                R"(</a:moveTo><a:lnTo><a:pt x="2" y="1"/></a:lnTo></a:path>)"
                R"(<a:path><a:moveTo><a:pt x="127000" y="0"/></a:moveTo></a:path>)"
                R"(</a:pathLst></a:custGeom>)"));
  const ImportedSlide s = import_ok(bytes);
  EXPECT_EQ(s.warnings,
            Warnings{"skipped shape 'Freeform 1': custom geometry with fewer than 2 points"});
  // The one-point freeform gives a warning and no element, so only three ids remain.
  ASSERT_EQ(ids(s), (std::vector<std::string>{"e", "p", "q"}));
  // Shape q stretches its 2 by 1 path space onto 20 by 10 pt, so (2, 1) maps to (120, 110). The
  // second path, in EMU, adds 127000 EMU = 10 pt to reach (110, 100), and the points of both paths
  // join into one polyline.
  EXPECT_EQ(shape_of<canvas::ConnectorShape>(s, 2).points,
            (std::vector<canvas::Point>{{100, 100}, {120, 110}, {110, 100}}));
  EXPECT_EQ(shape_of<canvas::EllipseShape>(s, 0),
            (canvas::EllipseShape{100, 200, 50, 25, std::nullopt}));
  canvas::ConnectorShape expected;
  expected.points = {{100, 100}, {110, 105}, {100.1, 100}};
  // headEnd "triangle" sets the start arrow; tailEnd "none" leaves the end bare.
  expected.arrow_start = true;
  expected.arrow_end = false;
  EXPECT_EQ(shape_of<canvas::ConnectorShape>(s, 1), expected);
}

TEST(PptxImport, TextBoxAnchorsAndBaseline) {
  const std::string middle_body =
      body(run("Fig. 1", R"(<a:rPr sz="1400" b="1" u="sng"/>)"));
  // Frame at 100, 100 pt, 50 by 20 pt. A tagged rectangle becomes a text only with noFill on both
  // its fill and its line.
  const std::string managed_sppr = xfrm(1270000, 1270000, 635000, 254000) +
                                   preset_geometry("rect") + "<a:noFill/><a:ln><a:noFill/></a:ln>";
  const std::string bytes = package(
      // Managed text: recognised by its tag and its unfilled, unlined rectangle.
      shape(3, "tolva:mid", managed_sppr, middle_body, "tolva-anchor:middle") +
      shape(4, "tolva:start", managed_sppr, body(run("a")), "tolva-text:anchor=start") +
      // A foreign text box, by txBox alone.
      "<p:sp>" + nv_sp(5, "TextBox 4", "", R"(<p:cNvSpPr txBox="true"/>)") + "<p:spPr>" +
      xfrm(0, 0, 127000, 127000) + "</p:spPr>" + body(run("b", R"(<a:rPr u="none" sz="x"/>)")) +
      "</p:sp>" +
      // A managed rectangle with the tag but a fill is a box.
      shape(6, "tolva:filled", xfrm(0, 0, 127000, 127000) + preset_geometry("rect"), "",
            "tolva-anchor:middle") +
      "<p:sp>" + nv_sp(7, "TextBox 6", "", R"(<p:cNvSpPr txBox="1"/>)") + "<p:spPr>" +
      xfrm(0, 0, 127000, 127000) + "</p:spPr>" + body(run(" ")) + "</p:sp>");
  const ImportedSlide s = import_ok(bytes);
  EXPECT_EQ(s.warnings, Warnings{"skipped empty text box 'TextBox 6'"});
  ASSERT_EQ(ids(s), (std::vector<std::string>{"mid", "start", "ppt-5", "filled"}));

  // Middle anchor: x is the frame centre, 100 + 50 / 2 = 125, and y is the top plus the ascent of
  // a bold 14 pt line, rounded to hundredths.
  const auto& middle = shape_of<canvas::TextShape>(s, 0);
  EXPECT_EQ(middle.anchor, Align::Middle);
  EXPECT_EQ(middle.x, 125);
  EXPECT_DOUBLE_EQ(middle.y, std::round((100 + canvas::ascent(true, 14)) * 100) / 100);
  EXPECT_EQ(middle.text, "Fig. 1");
  EXPECT_TRUE(middle.bold);
  EXPECT_TRUE(middle.underline);
  EXPECT_EQ(middle.font_size_pt, 14);

  // Start anchor: x is the frame's left edge plus 2 pt. With no sz the size is 12 pt.
  const auto& start = shape_of<canvas::TextShape>(s, 1);
  EXPECT_EQ(start.anchor, Align::Start);
  EXPECT_EQ(start.x, 102);
  EXPECT_EQ(start.y, 111.23);  // 100 + 11.2272
  EXPECT_EQ(start.font_size_pt, 12);

  // The foreign text box sits at the origin, so x is 0 + 2. u="none" gives no underline, and the
  // unparsable sz falls back to 12 pt.
  const auto& foreign = shape_of<canvas::TextShape>(s, 2);
  EXPECT_EQ(foreign.anchor, Align::Start);
  EXPECT_EQ(foreign.x, 2);
  EXPECT_FALSE(foreign.underline);
  EXPECT_EQ(foreign.font_size_pt, 12);

  // The tagged rectangle with neither noFill stays a box.
  EXPECT_TRUE(std::holds_alternative<canvas::BoxShape>(s.canvas.elements[3].shape));
}

TEST(PptxImport, ShapeWarnings) {
  // Each shape fails in its own way: no xfrm, an extent of "inf", an xfrm without an offset, and a
  // preset with no element. The group is skipped as one node, so its inner rectangle adds no
  // warning. The other unknown tree children are named by their local names.
  const std::string bytes = package(
      shape(3, "no frame", preset_geometry("rect")) +
      shape(4, "bad frame", R"(<a:xfrm><a:off x="0" y="0"/><a:ext cx="inf" cy="1"/></a:xfrm>)" +
                                preset_geometry("rect")) +
      shape(5, "half frame", R"(<a:xfrm><a:ext cx="1" cy="1"/></a:xfrm>)") +
      shape(6, "tri", xfrm(0, 0, 1, 1) + preset_geometry("triangle")) +
      R"(<p:grpSp><p:nvGrpSpPr/><p:grpSpPr/>)" + rect(7, "inner", 0, 0, 1, 1) + "</p:grpSp>" +
      "<p:graphicFrame/><p:extLst/>");
  const ImportedSlide s = import_ok(bytes);
  EXPECT_TRUE(s.canvas.elements.empty());
  EXPECT_EQ(s.warnings, (Warnings{
                            "skipped shape 'no frame': no usable xfrm geometry",
                            "skipped shape 'bad frame': no usable xfrm geometry",
                            "skipped shape 'half frame': no usable xfrm geometry",
                            "skipped shape 'tri': preset geometry 'triangle' has no canvas element",
                            "skipped unsupported slide node <grpSp>",
                            "skipped unsupported slide node <graphicFrame>",
                            "skipped unsupported slide node <extLst>",
                        }));
}

TEST(PptxImport, ElementIds) {
  // Traced: the foreign "Rectangle 3" is ppt-5. "tolva:   " is blank after trimming and falls back
  // to ppt-6. "tolva: a b" becomes a_b. A shape without non-visual properties counts as id 0. In
  // the first pass shapes 8, 9 and 11 take a, a-2 and, since a-2 is already taken, a-2-2. The
  // picture then gets a-3, while the output stays in tree order.
  const std::string bytes = package(
      rect(5, "Rectangle 3", 0, 0, 1, 1) + rect(6, "tolva:   ", 0, 0, 1, 1) +
      rect(7, "tolva: a b", 0, 0, 1, 1) +
      "<p:sp><p:spPr>" + xfrm(0, 0, 12700, 12700) + preset_geometry("rect") + "</p:spPr></p:sp>" +
      rect(8, "tolva:a", 0, 0, 1, 1) + rect(9, "tolva:a", 0, 0, 1, 1) +
      picture(10, "tolva:a", R"(<a:blip r:embed="rId1"/>)") +
      rect(11, "tolva:a-2", 0, 0, 1, 1),
      image_rel("rId1", "../media/i.png"), {{"ppt/media/i.png", kPng}});
  const ImportedSlide s = import_ok(bytes);
  EXPECT_TRUE(s.warnings.empty()) << s.warnings.front();
  // Shapes are numbered in tree order in the first pass, pictures after them.
  // A managed name becomes a valid markup id.
  EXPECT_EQ(ids(s), (std::vector<std::string>{"ppt-5", "ppt-6", "a_b", "ppt-0", "a", "a-2",
                                               "a-3", "a-2-2"}));
}

TEST(PptxImport, PicturesTakeManagedMediaOnly) {
  // The blip's own embed names the PNG but its svgBlip extension names the SVG; the asset list
  // shows the SVG is taken.
  const std::string svg_blip =
      R"(<a:blip r:embed="rIdPng"><a:extLst><a:ext uri="{96DAC541-7B7A-43D3-8B79-37D633B846F1}">)"
      R"(<asvg:svgBlip xmlns:asvg="http://schemas.microsoft.com/office/drawing/2016/SVG/main")"
      R"( r:embed="rIdSvg"/>)"
      R"(</a:ext></a:extLst></a:blip>)";
  // The targets cover a relative path, an absolute path from the package root, backslash
  // separators, a target with no member, a relationship whose type is not image, and an Id given
  // twice.
  const std::string rels =
      image_rel("rIdPng", "../media/a.png") + image_rel("rIdSvg", "/ppt/media/a.svg") +
      image_rel("rIdText", "..\\media\\note.txt") + image_rel("rIdGone", "../media/gone.png") +
      R"(<Relationship Id="rIdLayout" Type="http://schemas.openxmlformats.org/)"
      R"(officeDocument/2006/relationships/slideLayout" Target="../media/a.png"/>)" +
      image_rel("rIdLate", "../media/none.png") + image_rel("rIdLate", "ppt/media/a.png");
  // The first frame is 127000, 254000 EMU = 10, 20 pt, with an extent of 635000 by 381000 = 50 by
  // 30 pt.
  const std::string bytes = package(
      picture(3, "tolva:svg", svg_blip, xfrm(127000, 254000, 635000, 381000)) +
          picture(4, "Picture 3", R"(<a:blip r:embed="rIdPng"/>)") +
          picture(5, "tolva:noframe", R"(<a:blip r:embed="rIdPng"/>)", "<a:xfrm/>") +
          picture(6, "tolva:noembed", "<a:blip/>") +
          picture(7, "tolva:gone", R"(<a:blip r:embed="rIdGone"/>)") +
          picture(8, "tolva:layout", R"(<a:blip r:embed="rIdLayout"/>)") +
          picture(9, "tolva:text", R"(<a:blip r:embed="rIdText"/>)") +
          picture(10, "tolva:late", R"(<a:blip embed="rIdLate"/>)"),
      rels,
      {{"ppt/media/a.png", kPng}, {"ppt/media/a.svg", kSvg}, {"ppt/media/note.txt", "hello"}});
  const ImportedSlide s = import_ok(bytes);
  // Warnings come in tree order. note.txt is reached through its backslash target and then refused
  // for its media kind, not for a missing member.
  EXPECT_EQ(s.warnings,
            (Warnings{
                "skipped unmanaged picture shape 'Picture 3' (only tolva: images are projected)",
                "skipped picture 'tolva:noframe': no usable xfrm geometry",
                "skipped picture 'tolva:noembed': missing blip embed",
                "skipped picture 'tolva:gone': relationship 'rIdGone' has no image target",
                "skipped picture 'tolva:layout': relationship 'rIdLayout' has no image target",
                "skipped picture 'tolva:text': media is not PNG, JPEG, GIF, or SVG",
            }));
  // Assets are keyed by embedded_image_name of their bytes and kind, so the test recomputes the
  // names instead of spelling them out.
  const std::string svg_name = canvas::embedded_image_name({kSvg, canvas::ImageKind::Svg});
  const std::string png_name = canvas::embedded_image_name({kPng, canvas::ImageKind::Png});
  ASSERT_EQ(ids(s), (std::vector<std::string>{"svg", "late"}));
  EXPECT_EQ(shape_of<canvas::ImageShape>(s, 0), (canvas::ImageShape{10, 20, 50, 30, svg_name}));
  EXPECT_EQ(shape_of<canvas::ImageShape>(s, 1).path, png_name);
  // One asset per picture taken, in the order taken.
  EXPECT_EQ(s.assets, (canvas::Assets{{svg_name, kSvg}, {png_name, kPng}}));
}

TEST(PptxImport, MissingRelationshipsPartIsNoFailure) {
  // With no rels part at all, each embed resolves to nothing: the picture gets a warning and the
  // slide still imports.
  const ImportedSlide s =
      import_ok(package(picture(3, "tolva:img", R"(<a:blip r:embed="rIdTolvaImg1"/>)")));
  EXPECT_TRUE(s.canvas.elements.empty());
  EXPECT_EQ(s.warnings,
            Warnings{"skipped picture 'tolva:img': relationship 'rIdTolvaImg1' has no image "
                     "target"});
}

TEST(PptxImport, RelationshipTargetsStayInsideThePackage) {
  // "../../../../etc/x.png" climbs no higher than the root: it names the member etc/x.png.
  const std::string bytes =
      package(picture(3, "tolva:img", R"(<a:blip r:embed="r1"/>)"),
              image_rel("r1", "../../../../etc/./x.png"), {{"etc/x.png", kPng}});
  // The "./" segment is dropped as well, and the etc/x.png member is read as the single asset.
  const ImportedSlide s = import_ok(bytes);
  EXPECT_TRUE(s.warnings.empty());
  EXPECT_EQ(s.assets.size(), 1u);
}

TEST(PptxImport, ConnectedConnectorsBecomeConnects) {
  struct Case {
    std::string label;
    std::string connector;
    canvas::ConnectShape expected;
  };
  // bentConnector3 reads as an elbow. A straight connector of zero height also reads as an elbow,
  // while one 3 by 3 EMU is straight, as is a connector with no frame.
  const std::string bent = xfrm(0, 0, 100000, 100000) + preset_geometry("bentConnector3");
  const std::string flat = xfrm(0, 0, 100000, 0) + preset_geometry("straightConnector1");
  const std::string wide = xfrm(0, 0, 3, 3) + preset_geometry("straightConnector1");
  const std::string arrows = R"(<a:ln><a:headEnd type="triangle"/><a:tailEnd/></a:ln>)";
  // Sites traced from the cases: on the rectangle 0 is top, 1 left, 2 bottom and 3 right, while 4
  // and 99 give no side. On the ellipse 0 is top, 2 left, 4 bottom and 6 right, while 1 and 5 give
  // no side. The tolva-route:straight tag overrides the flat extent, ids and indices accept a
  // leading plus or zero, and an empty tailEnd adds no end arrow.
  const std::vector<Case> cases = {
      {"bent", connector(20, "tolva:c", connections(5, 3, 6, 1), bent),
       {"b@right", "e", canvas::Route::Elbow, false, false}},
      {"flat extent", connector(20, "tolva:c", connections(5, 0, 6, 2), flat),
       {"b@top", "e@left", canvas::Route::Elbow, false, false}},
      {"wide extent", connector(20, "tolva:c", connections(5, 2, 6, 6), wide + arrows),
       {"b@bottom", "e@right", canvas::Route::Straight, true, false}},
      {"straight tag",
       connector(20, "tolva:c", connections(5, 4, 6, 4), flat, "tolva-route:straight"),
       {"b", "e@bottom", canvas::Route::Straight, false, false}},
      {"no frame", connector(20, "tolva:c", connections(5, 1, 6, 0), preset_geometry("line")),
       {"b@left", "e@top", canvas::Route::Straight, false, false}},
      {"ellipse site 5", connector(20, "tolva:c", connections(6, 5, 5, 99), wide),
       {"e", "b", canvas::Route::Straight, false, false}},
      {"plus ids", connector(20, "tolva:c",
                             R"(<a:stCxn id="+5" idx="+3"/><a:endCxn id="6" idx="02"/>)", wide),
       {"b@right", "e@left", canvas::Route::Straight, false, false}},
  };
  for (const Case& c : cases) {
    // The connector comes first: it may refer to shapes later in the tree.
    const std::string bytes =
        package(c.connector + rect(5, "tolva:b", 0, 0, 10, 10) +
                ellipse(6, "tolva:e", 20, 0, 10, 10));
    const ImportedSlide s = import_ok(bytes);
    EXPECT_TRUE(s.warnings.empty()) << c.label;
    // The connect keeps its own managed id even though it is read before the shapes it joins.
    ASSERT_EQ(ids(s), (std::vector<std::string>{"c", "b", "e"})) << c.label;
    EXPECT_EQ(shape_of<canvas::ConnectShape>(s, 0), c.expected) << c.label;
  }
}

TEST(PptxImport, UnconnectedConnectorsFallBackToTheirPreset) {
  const std::string wired = connections(5, 3, 99, 1);  // 99 is not on the slide
  const std::string bytes = package(
      rect(5, "tolva:b", 0, 0, 10, 10) +
      connector(20, "straight", wired,
                xfrm(1270000, 2540000, 127000, 254000, R"( flipH="1")") +
                    preset_geometry("straightConnector1") +
                    R"(<a:ln><a:tailEnd type="arrow"/></a:ln>)") +
      connector(21, "line", "", xfrm(0, 0, 127000, 127000, R"( flipV="1" flipH="true")") +
                                   preset_geometry("line")) +
      connector(22, "bent", wired,
                xfrm(0, 0, 254000, 127000) +
                    R"(<a:prstGeom prst="bentConnector3"><a:avLst><a:gd name="adj1" )"
                    R"(fmla="val 25000"/></a:avLst></a:prstGeom>)") +
      connector(23, "bare", wired, xfrm(0, 0, 1, 1)) +
      connector(24, "frameless", "", preset_geometry("line")) +
      // A shape that produced a warning is not in the index either.
      shape(25, "tri", xfrm(0, 0, 1, 1) + preset_geometry("triangle")) +
      connector(26, "to warned", connections(5, 3, 25, 1), preset_geometry("curvedConnector3")));
  const ImportedSlide s = import_ok(bytes);
  // Warnings follow tree order: a connector without prstGeom, one without xfrm, the triangle, and
  // the connector whose end names the warned triangle.
  EXPECT_EQ(s.warnings,
            (Warnings{
                "skipped connector 'bare': no geometry",
                "skipped connector 'frameless': no xfrm",
                "skipped shape 'tri': preset geometry 'triangle' has no canvas element",
                "skipped connector 'to warned': geometry 'curvedConnector3' is not a straight "
                "line",
            }));
  // The foreign connectors keep ppt-N ids, while the managed rectangle keeps b.
  ASSERT_EQ(ids(s), (std::vector<std::string>{"b", "ppt-20", "ppt-21", "ppt-22"}));
  canvas::ConnectorShape straight;
  // flipH swaps the ends horizontally: the frame spans 100 to 110 by 200 to 220 pt and runs from
  // its top right (110, 200) to its bottom left (100, 220).
  straight.points = {{110, 200}, {100, 220}};
  straight.arrow_end = true;
  straight.open_arrows = true;  // its tail is an open "arrow" head
  EXPECT_EQ(shape_of<canvas::ConnectorShape>(s, 1), straight);
  canvas::ConnectorShape line;
  // Both flips together make the 10 by 10 pt line run from (10, 10) back to the origin.
  line.points = {{10, 10}, {0, 0}};  // "true" is a boolean as much as "1"
  EXPECT_EQ(shape_of<canvas::ConnectorShape>(s, 2), line);
  // An elbow connector keeps its bends, the middle segment where adj1 puts it.
  EXPECT_EQ(shape_of<canvas::ConnectorShape>(s, 3).points,
            (std::vector<canvas::Point>{{0, 0}, {5, 0}, {5, 10}, {20, 10}}));
}

TEST(PptxImport, LaterShapeWithTheSameNumberReplacesTheIndexEntry) {
  // Two shapes share cNvPr id 5. The ellipse, later in the tree, owns the entry, so site 6
  // resolves as the ellipse's right side and not as a rectangle site.
  const std::string bytes =
      package(rect(5, "tolva:first", 0, 0, 1, 1) + ellipse(5, "tolva:second", 0, 0, 1, 1) +
              rect(6, "tolva:other", 0, 0, 1, 1) +
              connector(7, "tolva:c", connections(5, 6, 6, 3), preset_geometry("line")));
  const ImportedSlide s = import_ok(bytes);
  EXPECT_EQ(shape_of<canvas::ConnectShape>(s, 3).from, "second@right");
}

TEST(PptxImport, ConnectorNamedLikeAShapeDoesNotCaptureItsConnects) {
  // A connector that carries the name of a shape later in the tree is renamed itself, so
  // that connects naming that shape still reach it.
  const std::string bytes =
      package(connector(7, "tolva:b", connections(5, 3, 6, 1), preset_geometry("line")) +
              rect(5, "tolva:b", 0, 0, 10, 10) + rect(6, "tolva:c", 20, 0, 10, 10) +
              connector(8, "tolva:c", "", xfrm(0, 0, 1, 1) + preset_geometry("line")) +
              connector(9, "tolva:c", "", xfrm(0, 0, 1, 1) + preset_geometry("line")));
  const ImportedSlide s = import_ok(bytes);
  // The rectangle keeps the bare name b even though the connector came first; connectors named c
  // after the rectangle c take c-2 and c-3 in tree order.
  ASSERT_EQ(ids(s), (std::vector<std::string>{"b-2", "b", "c", "c-2", "c-3"}));
  const auto& connect = shape_of<canvas::ConnectShape>(s, 0);
  EXPECT_EQ(connect.from, "b@right");
  EXPECT_EQ(connect.to, "c@left");
  EXPECT_TRUE(std::holds_alternative<canvas::BoxShape>(s.canvas.elements[1].shape));
}

TEST(PptxImport, ManyCopiesOfOneNameGetSuccessiveNumbers) {
  std::string shapes;
  // Numbering runs on without gaps or reuse: the 2000th copy is x-2000.
  for (int i = 0; i < 2000; ++i) shapes += rect(10 + i, "tolva:x", 0, 0, 1, 1);
  const ImportedSlide s = import_ok(package(shapes));
  ASSERT_EQ(s.canvas.elements.size(), 2000u);
  EXPECT_EQ(s.canvas.elements[0].id, "x");
  EXPECT_EQ(s.canvas.elements[1].id, "x-2");
  EXPECT_EQ(s.canvas.elements[1999].id, "x-2000");
}

// ---------------------------------------------------------------------------------------
// Round trip through the package writer

canvas::Element box(std::string id, double x, double y, double w, double h,
                    std::optional<std::string> label = std::nullopt) {
  // Plain box with default alignment and style; with no label given there is no text.
  canvas::BoxShape b;
  b.x = x;
  b.y = y;
  b.w = w;
  b.h = h;
  b.label = std::move(label);
  return {std::move(id), b};
}

canvas::Element text(std::string id, double x, double y, std::string value, Align anchor,
                     double size, bool bold, bool underline) {
  // Text element with every field the importer reads back: position, text, anchor, size, bold and
  // underline.
  canvas::TextShape t;
  t.x = x;
  t.y = y;
  t.text = std::move(value);
  t.anchor = anchor;
  t.font_size_pt = size;
  t.bold = bold;
  t.underline = underline;
  return {std::move(id), t};
}

canvas::Element connect(std::string id, std::string from, std::string to, canvas::Route route,
                        bool arrow_start, bool arrow_end) {
  // Connect by endpoint reference, as "id@side" or a bare id.
  return {std::move(id), canvas::ConnectShape{std::move(from), std::move(to), route, arrow_start,
                                              arrow_end}};
}

TEST(PptxImport, WrittenSlidesReadBackAsTheirCanvases) {
  const std::string png = kPng;
  // Asset paths on the canvas side are free; the importer hands them back under embedded names.
  const canvas::Assets assets = {{"pics/a.png", png}, {"pics/b.svg", kSvg}};

  canvas::Canvas first;
  first.paper = canvas::Paper::A4Landscape;
  auto& e = first.elements;
  // The & and < in this label check that the written XML escapes them and the importer unescapes
  // them.
  e.push_back(box("a", 72, 72, 100.25, 40, "Start & <go>"));
  e.push_back(box("b", 300, 72, 100, 40, "Second step"));
  // Values such as 100.25 and 200.5 must survive the EMU round trip exactly.
  e.push_back(box("c", 300, 200.5, 100, 40));
  {
    canvas::BoxShape frame;
    frame.x = 50;
    frame.y = 300;
    frame.w = 300;
    frame.h = 200;
    frame.label = "Frame";
    frame.bold = true;
    frame.dashed = true;
    frame.label_align = Align::Start;
    frame.label_align_explicit = true;
    e.push_back({"frame", frame});
  }
  e.push_back(box("inner", 60, 400, 50, 50, "inner"));
  e.push_back({"e", canvas::EllipseShape{500, 60, 80, 60.5, "Ellipse"}});
  e.push_back({"e2", canvas::EllipseShape{500, 300, 40, 40, std::nullopt}});
  e.push_back(connect("ab", "a@right", "b@left", canvas::Route::Elbow, false, true));
  e.push_back(connect("ac", "a@right", "c@left", canvas::Route::Elbow, true, true));
  e.push_back(connect("be", "b@right", "e@left", canvas::Route::Straight, false, true));
  e.push_back(connect("ce2", "c@bottom", "e2@top", canvas::Route::Straight, false, false));
  e.push_back({"poly", canvas::ConnectorShape{{{400, 500}, {420.5, 520}, {450, 480.25}},
                                              true, false}});
  e.push_back({"reply", canvas::ConnectorShape{{{450, 560}, {300, 560}}, false, true, true, true}});
  e.push_back(text("t1", 200, 550, "Fig. 1", Align::Middle, 14, true, false));
  e.push_back(text("t2", 60.5, 570, "note", Align::Start, 10, false, true));
  e.push_back({"img", canvas::ImageShape{600, 300, 64, 48, "pics/a.png"}});
  e.push_back({"vec", canvas::ImageShape{600, 400, 32, 32, "pics/b.svg"}});
  // Places the default labels before writing, so first, later copied as the expected canvas,
  // already holds the placements that come back from the file.
  canvas::place_default_labels(first.elements);

  canvas::Canvas second;
  second.paper = first.paper;
  second.elements.push_back(box("only", 10, 10, 20, 20, "x"));
  canvas::place_default_labels(second.elements);

  // The two canvases become slides 1 and 2 of one package.
  const auto bytes = write_pptx({first, second}, assets);
  ASSERT_TRUE(bytes.has_value()) << bytes.error();

  const ImportedSlide s1 = import_ok(*bytes, 1);
  EXPECT_TRUE(s1.warnings.empty()) << s1.warnings.front();
  canvas::Canvas expected = first;
  // Pictures come back under their embedded names, SVG pictures as SVG.
  const std::string png_name = canvas::embedded_image_name({png, canvas::ImageKind::Png});
  const std::string svg_name = canvas::embedded_image_name({kSvg, canvas::ImageKind::Svg});
  for (auto& element : expected.elements) {
    if (auto* image = std::get_if<canvas::ImageShape>(&element.shape)) {
      image->path = image->path == "pics/a.png" ? png_name : svg_name;
    }
  }
  ASSERT_EQ(s1.canvas.elements.size(), expected.elements.size());
  // The per-element comparison names the first failing id; the whole-canvas check then also covers
  // paper and version.
  for (std::size_t i = 0; i < expected.elements.size(); ++i) {
    EXPECT_EQ(s1.canvas.elements[i], expected.elements[i]) << expected.elements[i].id;
  }
  EXPECT_EQ(s1.canvas, expected);
  EXPECT_EQ(s1.assets, (canvas::Assets{{png_name, png}, {svg_name, kSvg}}));

  const ImportedSlide s2 = import_ok(*bytes, 2);
  EXPECT_TRUE(s2.warnings.empty());
  // Slide 2 has no pictures, so it has no assets even though the package holds both images.
  EXPECT_TRUE(s2.assets.empty());
  EXPECT_EQ(s2.canvas, second);
}

// ---------------------------------------------------------------------------------------
// Packages re-saved by an office application

// The slide as LibreOffice saves it again: the text-box flag and the tolva tags gone, the
// format's default paragraph alignment left out, positions rounded into hundredths of a
// millimetre and every size one hundredth short.
std::string resaved(const std::string& package, long shift_x = 0) {
  // Reads every member and writes it back unchanged, except slide 1.
  std::vector<zip::ZipEntry> entries = zip::read_zip_entries(package).value();
  zip::ZipWriter writer;
  for (zip::ZipEntry& e : entries) {
    if (e.name == "ppt/slides/slide1.xml") {
      // Drops every descr attribute, which holds the tolva tags, and each txBox="1" flag.
      std::string xml = std::regex_replace(e.data, std::regex(R"( descr="[^"]*"| txBox="1")"), "");
      // Left is the format's default paragraph alignment, so the re-saved slide omits it.
      xml = std::regex_replace(xml, std::regex(R"(<a:pPr algn="l"/>)"), "<a:pPr/>");
      // Sizes never drop below one hundredth: a line of no height is drawn 360 EMU high.
      const auto hundredths = [](const std::string& text, const std::regex& number, long delta) {
        // Rounds each captured number to a multiple of 360 EMU, a hundredth of a millimetre, then
        // adds delta, flooring at 360 when delta is negative. Example: 150.5 pt is 1911350 EMU,
        // which rounds to 5309 × 360 = 1911240 and drops to 1910880, about 150.46 pt.
        std::string out;
        auto last = text.cbegin();
        for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
          const std::smatch& m = *it;
          // Copies the text up to the captured number and resumes after it, so only the digits
          // change.
          out.append(last, m[1].first);
          const long v = std::stol(m[1].str());
          const long rounded = std::lround(v / 360.0) * 360 + delta;
          out += std::to_string(delta < 0 ? std::max(360L, rounded) : rounded);
          last = m[1].second;
        }
        out.append(last, text.cend());
        return out;
      };
      // Only the x offsets take the shift, which stands for a user moving every shape; y is just
      // rounded.
      xml = hundredths(xml, std::regex(R"(<a:off x="(-?\d+))"), shift_x);
      xml = hundredths(xml, std::regex(R"(<a:off x="-?\d+" y="(-?\d+))"), 0);
      // Each extent loses one hundredth after rounding, with the 360 floor.
      xml = hundredths(xml, std::regex(R"(<a:ext cx="(\d+))"), -360);
      xml = hundredths(xml, std::regex(R"(<a:ext cx="\d+" cy="(\d+))"), -360);
      e.data = std::move(xml);
    }
    writer.add(e.name, e.data);
  }
  return std::move(writer).finish().value();
}

canvas::Canvas resave_canvas() {
  // Values off the hundredth-millimetre grid, so that the re-save moves them and the stored canvas
  // has to snap them back.
  canvas::Canvas c;
  c.paper = canvas::Paper::A4Portrait;
  auto& e = c.elements;
  e.push_back(box("a", 72.25, 100, 150.5, 40, "Left box"));
  e.push_back(box("b", 300, 100, 120.33, 40, "Right box"));
  e.push_back(box("c", 300, 300, 120, 40, "Aligned"));
  // c states a left alignment, which the re-save removes from the XML.
  std::get<canvas::BoxShape>(e.back().shape).label_align = Align::Start;
  std::get<canvas::BoxShape>(e.back().shape).label_align_explicit = true;
  e.push_back({"oval", canvas::EllipseShape{80, 300, 100, 50, "Oval"}});
  // Elbow between boxes at one height: written as a straight connector of no height.
  e.push_back(connect("ab", "a@right", "b@left", canvas::Route::Elbow, false, true));
  e.push_back(connect("bc", "b@bottom", "c@top", canvas::Route::Straight, true, true));
  e.push_back(connect("oc", "oval@right", "c@left", canvas::Route::Elbow, false, true));
  e.push_back({"poly", canvas::ConnectorShape{{{100, 500}, {150.5, 520}, {200, 480.25}},
                                              false, true}});
  e.push_back(text("left", 90, 600, "Note", Align::Start, 12, false, false));
  e.push_back(text("mid", 300, 620, "Fig. 9", Align::Middle, 20, true, true));
  e.push_back({"img", canvas::ImageShape{400, 650, 64, 48, "pics/a.png"}});
  canvas::place_default_labels(c.elements);
  return c;
}

TEST(PptxImport, ResavedShapesReadAsTheStoredCanvasWhileEditsComeBack) {
  const auto written = write_pptx({resave_canvas()}, {{"pics/a.png", kPng}});
  ASSERT_TRUE(written.has_value()) << written.error();
  const ImportedSlide fresh = import_ok(*written);
  // The freshly imported canvas stands for what the package's intent record would hold.
  const canvas::Canvas& stored = fresh.canvas;
  const auto entries = [](const std::string& bytes) { return zip::read_zip_entries(bytes).value(); };

  // Nothing edited: every element exactly as stored.
  const auto again = import_pptx_slide(entries(resaved(*written)), 1, &stored);
  ASSERT_TRUE(again.has_value()) << again.error();
  EXPECT_TRUE(again->warnings.empty());
  // Element counts must match before comparing element by element, so a lost or extra element is
  // reported once.
  ASSERT_EQ(again->canvas.elements.size(), stored.elements.size());
  for (std::size_t i = 0; i < stored.elements.size(); ++i) {
    EXPECT_EQ(again->canvas.elements[i], stored.elements[i]) << stored.elements[i].id;
  }
  EXPECT_EQ(again->canvas, stored);

  // Everything moved 10 pt to the right: a real edit comes back, the rest stays as stored.
  const auto moved = import_pptx_slide(entries(resaved(*written, 127000)), 1, &stored);
  ASSERT_TRUE(moved.has_value()) << moved.error();
  // a was at 72.25 pt. Shifted by 10 pt and rounded to the grid, it lands near 82.25, more than
  // 0.5 pt from the stored value, so it is not snapped back. Its y and w stay within 0.5 pt and
  // take the stored values.
  const auto& a = std::get<canvas::BoxShape>(moved->canvas.elements[0].shape);
  EXPECT_NEAR(a.x, 82.25, 0.02);
  EXPECT_NE(a.x, 82.25 - 10);
  EXPECT_EQ(a.y, 100);
  EXPECT_EQ(a.w, 150.5);
  // The alignment still matches what was stored, so the stored unset explicit flag is kept.
  EXPECT_EQ(a.label_align_explicit, false);
  // Element 9 is the text mid, still read as a text through its stored kind; only its x moved.
  const auto& mid = std::get<canvas::TextShape>(moved->canvas.elements[9].shape);
  EXPECT_NEAR(mid.x, 310, 0.03);
  EXPECT_EQ(mid.anchor, Align::Middle);
  EXPECT_EQ(mid.y, std::get<canvas::TextShape>(stored.elements[9].shape).y);

  // Without the stored canvas the tags are missed: texts are boxes, the straight and the
  // elbow connect both lose their route, and alignments count as stated.
  const auto blind = import_pptx_slide(entries(resaved(*written)), 1, nullptr);
  ASSERT_TRUE(blind.has_value());
  // Element 8 is the text left, which becomes a box once its tags are gone.
  EXPECT_TRUE(std::holds_alternative<canvas::BoxShape>(blind->canvas.elements[8].shape));
  // ab was written as a zero-height straight connector. The re-save draws it 360 EMU high, so
  // without the stored route it reads as straight.
  EXPECT_EQ(std::get<canvas::ConnectShape>(blind->canvas.elements[4].shape).route,
            canvas::Route::Straight);
  // c lost its algn attribute; with no stored canvas the missing attribute means left, and it
  // counts as stated.
  const auto& c = std::get<canvas::BoxShape>(blind->canvas.elements[2].shape);
  EXPECT_EQ(c.label_align, Align::Start);  // no algn: the format's own default, left
  EXPECT_TRUE(c.label_align_explicit);
}

TEST(PptxImport, StoredKindsYieldToWhatTheShapeNowIs) {
  canvas::Canvas stored;
  // Stored as a start-anchored text with the same frame and text as shape 3 below.
  stored.elements.push_back(text("t", 102, 111.23, "a", Align::Start, 12, false, false));
  stored.elements.push_back(connect("k", "b@right", "e@left", canvas::Route::Straight, false,
                                    false));
  const std::string sppr = xfrm(1270000, 1270000, 635000, 254000) + preset_geometry("rect");
  const std::string bent = xfrm(0, 0, 100000, 100000) + preset_geometry("bentConnector3");
  const std::string bytes =
      package(shape(3, "tolva:t", sppr + "<a:ln><a:solidFill/></a:ln>",
                    body(run("a"))) +  // outlined now: a box
              connector(20, "tolva:k", connections(5, 3, 6, 2), bent) +
              rect(5, "tolva:b", 0, 0, 10, 10) + ellipse(6, "tolva:e", 20, 0, 10, 10));
  // Passing the stored canvas is what lets its kinds and routes apply at all; the test checks that
  // the file still overrides them.
  const auto s = import_pptx_slide(zip::read_zip_entries(bytes).value(), 1, &stored);
  ASSERT_TRUE(s.has_value());
  // The solid outline now on shape 3 means it no longer qualifies as a text, whatever the stored
  // kind says.
  EXPECT_TRUE(std::holds_alternative<canvas::BoxShape>(s->canvas.elements[0].shape));
  // A bent connector is an elbow whatever was stored.
  EXPECT_EQ(std::get<canvas::ConnectShape>(s->canvas.elements[1].shape).route,
            canvas::Route::Elbow);
}

}  // namespace
}  // namespace tolva::office
