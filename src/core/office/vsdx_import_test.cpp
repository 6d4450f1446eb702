/*
 * Builds small Visio packages in memory and checks how the page importer turns them into canvases,
 * warnings and embedded images. Helpers write each XML part as a string: the page index, its
 * relationships, the page contents and the page's own relationships. build then zips them, and
 * package and glued_package wrap the usual single-page layouts. import_ok unwraps a successful
 * import so most tests compare shapes directly, while failure tests call import_vsdx_page
 * themselves. The tests cover page listing, paper choice, each shape kind, glue, images, ids and
 * overflow, and end with a round trip through write_vsdx.
 */
#include "office/vsdx_import.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "base/number.hpp"
#include "canvas/asset.hpp"
#include "canvas/canvas.hpp"
#include "canvas/text_metrics.hpp"
#include "office/vsdx_package.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using canvas::Align;
using canvas::Paper;
using canvas::Point;
using canvas::VAlign;
using Warnings = std::vector<std::string>;
using Members = std::vector<std::pair<std::string, std::string>>;

constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
// The default namespace is the Visio main one, and r is the relationships namespace that the Rel
// r:id attributes written by page_entry and foreign rely on.
constexpr std::string_view kNamespaces =
    R"(xmlns="http://schemas.microsoft.com/office/visio/2012/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";
// kImageType marks links from a page to its media, and kPageType marks links from pages.xml to the
// page parts.
constexpr std::string_view kImageType =
    "http://schemas.microsoft.com/visio/2010/relationships/image";
constexpr std::string_view kPageType = "http://schemas.microsoft.com/visio/2010/relationships/page";

// The 8-byte PNG file signature padded with 24 zero bytes; the tests expect the importer to accept
// it as PNG and hand it back byte for byte as an asset.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(24, '\0');

// One Cell element with name N and value V, the form taken by frame cells, PageSheet cells and
// geometry row cells alike.
std::string cell(std::string_view n, std::string_view v) {
  return fmt::format(R"(<Cell N="{}" V="{}"/>)", n, v);
}

// The frame cells of a shape: pin, width and height in inches.
std::string frame(double pin_x, double pin_y, double width, double height) {
  return cell("PinX", fmt::format("{}", pin_x)) + cell("PinY", fmt::format("{}", pin_y)) +
         cell("Width", fmt::format("{}", width)) + cell("Height", fmt::format("{}", height));
}

// A User section with one row per pair, each holding a Value cell and an empty Prompt cell. Names
// may repeat, which BoxCellVariants uses to show that the later row wins.
std::string user(const std::vector<std::pair<std::string, std::string>>& rows) {
  std::string out = R"(<Section N="User">)";
  for (const auto& [n, v] : rows) {
    out += fmt::format(R"(<Row N="{}"><Cell N="Value" V="{}" U="STR"/>)"
                       R"(<Cell N="Prompt" V="" F="No Formula"/></Row>)",
                       n, v);
  }
  return out + "</Section>";
}

// A plain shape whose NameU and Name carry the same text; NamesAndIds writes raw Shape elements
// when the two must differ or be absent.
std::string shape(std::string_view id, std::string_view name, std::string_view body) {
  return fmt::format(R"(<Shape ID="{}" NameU="{}" Name="{}" Type="Shape">{}</Shape>)", id, name,
                     name, body);
}

// Wraps shapes in the Shapes element of a PageContents part without a Connects element;
// glued_package covers pages that need glue.
std::string page_xml(std::string_view shapes) {
  return fmt::format("{}<PageContents {} xml:space=\"preserve\"><Shapes>{}</Shapes></PageContents>",
                     kDeclaration, kNamespaces, shapes);
}

std::string pages_xml(std::string_view pages) {
  return fmt::format("{}<Pages {} xml:space=\"preserve\">{}</Pages>", kDeclaration, kNamespaces,
                     pages);
}

// One Page entry of pages.xml. index becomes the ID and the name Page-(index+1), width and height
// are PageSheet cells in inches (letter portrait by default), and rid points through
// pages.xml.rels at the page part.
std::string page_entry(int index, std::string_view rid, std::string_view width = "8.5",
                       std::string_view height = "11") {
  return fmt::format(R"(<Page ID="{}" Name="Page-{}" NameU="Page-{}"><PageSheet>{}{}</PageSheet>)"
                     R"(<Rel r:id="{}"/></Page>)",
                     index, index + 1, index + 1, cell("PageWidth", width),
                     cell("PageHeight", height), rid);
}

// Wraps relationship elements in a package relationships part, used both for pages.xml.rels and
// for a page's own rels.
std::string rels_xml(std::string_view relationships) {
  return fmt::format(
      "{}<Relationships "
      "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">{}</Relationships>",
      kDeclaration, relationships);
}

std::string relationship(std::string_view id, std::string_view type, std::string_view target) {
  return fmt::format(R"(<Relationship Id="{}" Type="{}" Target="{}"/>)", id, type, target);
}

// Zips the members in the given order and returns the archive bytes.
std::string build(const Members& members) {
  zip::ZipWriter writer;
  for (const auto& [name, data] : members) writer.add(name, data);
  return std::move(writer).finish().value();
}

// Page 1 with the given shapes on a letter-portrait drawing, optionally with page
// relationships and further members.
std::string package(std::string_view shapes, std::optional<std::string> rels = std::nullopt,
                    Members extra = {}) {
  // Extra members go first, so a test can add media without changing the page layout; page 1 is
  // reached through rId1 in both the index and its relationships.
  Members members = std::move(extra);
  members.emplace_back("visio/pages/pages.xml", pages_xml(page_entry(0, "rId1")));
  members.emplace_back("visio/pages/_rels/pages.xml.rels",
                       rels_xml(relationship("rId1", kPageType, "page1.xml")));
  members.emplace_back("visio/pages/page1.xml", page_xml(shapes));
  // Page relationships are written only on request, which lets
  // ImagesWithoutPageRelationshipsHaveNoTarget leave the part out.
  if (rels) members.emplace_back("visio/pages/_rels/page1.xml.rels", rels_xml(*rels));
  return build(members);
}

// Imports a page that must succeed; on failure it records the importer's message and returns an
// empty slide, so later checks run instead of dereferencing a missing value.
ImportedSlide import_ok(const std::string& bytes, std::uint64_t page = 1) {
  auto imported = import_vsdx_page(bytes, page);
  EXPECT_TRUE(imported.has_value()) << imported.error();
  return imported ? std::move(*imported) : ImportedSlide{};
}

// The element ids in canvas order, the quickest way to see which shapes were kept and how repeated
// ids were renamed.
std::vector<std::string> ids(const ImportedSlide& s) {
  std::vector<std::string> out;
  for (const auto& e : s.canvas.elements) out.push_back(e.id);
  return out;
}

// The i-th element's shape as kind T; std::get throws on another kind and at() throws past the
// end, so a wrong kind or count shows up as a test error.
template <typename T>
const T& shape_of(const ImportedSlide& s, std::size_t i) {
  return std::get<T>(s.canvas.elements.at(i).shape);
}

// ---------------------------------------------------------------------------------------
// Pages

TEST(VsdxImport, ListsPagesInIndexOrder) {
  // The index names rId3, rId1, rIdMissing and an ID 9 entry without Rel. rId3's target is
  // absolute and spelled page+3, yet it counts as page 3. rIdMissing has no relationship and the
  // last entry has no Rel, so both drop out. rId4, which no Page names, adds nothing.
  const std::string bytes = build({
      {"visio/pages/pages.xml", pages_xml(page_entry(0, "rId3") + page_entry(1, "rId1") +
                                          page_entry(2, "rIdMissing") +
                                          "<Page ID=\"9\"><PageSheet/></Page>")},
      {"visio/pages/_rels/pages.xml.rels",
       rels_xml(relationship("rId1", kPageType, "page1.xml") +
                relationship("rId3", kPageType, "/visio/pages/page+3.xml") +
                relationship("rId4", kPageType, "page4.xml"))},
      {"visio/pages/page1.xml", page_xml("")},
      {"visio/pages/page3.xml", page_xml("")},
  });
  // Order follows the index, 3 before 1, not the page numbers.
  EXPECT_EQ(list_vsdx_pages(bytes).value(), (std::vector<std::uint64_t>{3, 1}));
}

TEST(VsdxImport, ListsPagesFromMemberNamesWhenTheIndexFails) {
  // Only page1.xml and page3.xml fit visio/pages/pageN.xml with a decimal N; the signed, lettered,
  // nested, numberless and masters members must all be ignored.
  const Members pages = {
      {"visio/pages/page3.xml", page_xml("")},
      {"visio/pages/page1.xml", page_xml("")},
      {"visio/pages/page+3.xml", page_xml("")},
      {"visio/pages/pageA.xml", page_xml("")},
      {"visio/pages/sub/page7.xml", page_xml("")},
      {"visio/pages/page.xml", page_xml("")},
      {"visio/masters/page5.xml", page_xml("")},
  };
  const std::string good_rels = rels_xml(relationship("rId1", kPageType, "page1.xml"));
  struct Case {
    std::string label;
    std::optional<std::string> index;
    std::optional<std::string> rels;
  };
  // Each case breaks the index differently: truncated XML, a stray 0xff byte, no pages.xml, no
  // pages.xml.rels, or a relationship to a part that is not pageN.xml. Every one must fall back to
  // member names.
  const Case cases[] = {
      {"damaged index", pages_xml(page_entry(0, "rId1")).substr(0, 60), good_rels},
      {"index not UTF-8", pages_xml(page_entry(0, "rId1") + "\xff"), good_rels},
      {"no index", std::nullopt, good_rels},
      {"no index relationships", pages_xml(page_entry(0, "rId1")), std::nullopt},
      {"index names no page part", pages_xml(page_entry(0, "rId1")),
       rels_xml(relationship("rId1", kPageType, "sheet1.xml"))},
  };
  for (const Case& c : cases) {
    Members members = pages;
    if (c.index) members.emplace_back("visio/pages/pages.xml", *c.index);
    if (c.rels) members.emplace_back("visio/pages/_rels/pages.xml.rels", *c.rels);
    // The fallback sorts ascending, so page3.xml, listed first in the archive, still comes after
    // page1.xml.
    EXPECT_EQ(list_vsdx_pages(build(members)).value(), (std::vector<std::uint64_t>{1, 3}))
        << c.label;
  }
  // An archive with no page members lists nothing rather than failing.
  EXPECT_TRUE(list_vsdx_pages(build({{"visio/document.xml", "<x/>"}})).value().empty());
  // Only an unreadable archive is an error for listing, and its message carries the VSDX import
  // prefix.
  const auto damaged = list_vsdx_pages("not a zip archive");
  ASSERT_FALSE(damaged.has_value());
  EXPECT_TRUE(damaged.error().starts_with("VSDX import: ")) << damaged.error();
}

TEST(VsdxImport, PageSizeChoosesPaper) {
  struct Case {
    std::string width, height;
    std::optional<Paper> paper;
    std::string error;
  };
  // Sizes a hundredth of an inch off letter still match, while 0.03 off does not, so matching
  // allows a small tolerance. An unparseable height shows as 11 in the message, while an infinite
  // width is reported as written rather than replaced by a default.
  const Case cases[] = {
      {"8.51", "11.01", Paper::LetterPortrait, ""},
      {"11", "8.5", Paper::LetterLandscape, ""},
      {"8.267716535431", "11.692913385833", Paper::A4Portrait, ""},
      {"11.68", "8.26", Paper::A4Landscape, ""},
      {"8.53", "11", std::nullopt, "unsupported VSDX page size 8.53\u00D711 in"},
      {"9.25", "x", std::nullopt, "unsupported VSDX page size 9.25\u00D711 in"},
      {"inf", "11", std::nullopt, "unsupported VSDX page size inf\u00D711 in"},
  };
  // Only pages.xml and page1.xml are written; the import finds page 1 by its number, so no
  // relationships part is needed.
  for (const Case& c : cases) {
    const std::string bytes =
        build({{"visio/pages/pages.xml", pages_xml(page_entry(0, "rId1", c.width, c.height))},
               {"visio/pages/page1.xml", page_xml("")}});
    const auto imported = import_vsdx_page(bytes, 1);
    if (c.paper) {
      ASSERT_TRUE(imported.has_value()) << c.width << ": " << imported.error();
      EXPECT_EQ(imported->canvas.paper, *c.paper) << c.width;
      // A fresh import carries version 1 and no figure, whichever paper was chosen.
      EXPECT_EQ(imported->canvas.version, 1u);
      EXPECT_FALSE(imported->canvas.figure.has_value());
    } else {
      // An unmatched size ends the import; it never falls back to a default paper.
      ASSERT_FALSE(imported.has_value()) << c.width;
      EXPECT_EQ(imported.error(), c.error);
    }
  }
}

TEST(VsdxImport, MissingIndexOrPageSheetIsLetterPortrait) {
  // The top edge sits 10 inches up, and y = 792 - 720 = 72 only if the page is taken as 11 inches
  // tall, which confirms the letter portrait height is used.
  const std::string box = shape("1", "tolva:a", frame(2, 9.5, 2, 1));
  const std::string without_index = build({{"visio/pages/page1.xml", page_xml(box)}});
  const std::string without_sheet =
      build({{"visio/pages/pages.xml", pages_xml("<Page ID=\"0\"/>")},
             {"visio/pages/page1.xml", page_xml(box)}});
  // Both a missing pages.xml and a Page entry without a PageSheet give letter portrait instead of
  // failing.
  for (const std::string& bytes : {without_index, without_sheet}) {
    const ImportedSlide s = import_ok(bytes);
    EXPECT_EQ(s.canvas.paper, Paper::LetterPortrait);
    EXPECT_EQ(shape_of<canvas::BoxShape>(s, 0).y, 72);
  }
}

TEST(VsdxImport, EveryPageTakesTheFirstPageSheet) {
  const std::string bytes = build({
      {"visio/pages/pages.xml", pages_xml(page_entry(0, "rId1", "11.69", "8.27") +
                                          page_entry(1, "rId2", "8.5", "11"))},
      {"visio/pages/page1.xml", page_xml("")},
      {"visio/pages/page2.xml", page_xml(shape("1", "tolva:a", frame(1, 1, 1, 1)))},
  });
  // Page 2 is imported, yet the paper comes from page 1's PageSheet, A4 landscape, not from page
  // 2's own letter entry.
  const ImportedSlide s = import_ok(bytes, 2);
  // The flip uses the paper's A4 landscape height of 595.28 points, not the 8.27-inch cell, which
  // would give 595.44.
  EXPECT_EQ(s.canvas.paper, Paper::A4Landscape);
  // The y axis flips about the A4 landscape height: 595.28 - 72 - 36.
  EXPECT_EQ(shape_of<canvas::BoxShape>(s, 0).y, 487.28);
}

// Unlike listing, importing treats a damaged index, page or page relationships part as fatal. A
// missing page relationships part only costs images their targets, as a later test shows.
TEST(VsdxImport, DamagedPartsFailThePage) {
  const std::string page = page_xml("");
  const std::string index = pages_xml(page_entry(0, "rId1"));
  struct Case {
    std::string label;
    Members members;
    std::string error;  // exact, or the prefix when it ends in ": "
  };
  // 'no page' writes only page2.xml, so the message names the member the importer looked for. 'no
  // shapes' has a Shape but no Shapes wrapper, which is fatal. A DOCTYPE with an entity
  // declaration counts as invalid XML.
  const Case cases[] = {
      {"no page", {{"visio/pages/page2.xml", page}},
       "VSDX import: ZIP archive has no entry 'visio/pages/page1.xml'"},
      {"page not UTF-8", {{"visio/pages/page1.xml", page_xml("\xc3")}},
       "VSDX import: page XML is not UTF-8"},
      {"page invalid", {{"visio/pages/page1.xml", "<PageContents><Shapes>"}},
       "VSDX import: page XML invalid: "},
      {"page with a doctype",
       {{"visio/pages/page1.xml", "<!DOCTYPE x [<!ENTITY e \"e\">]><PageContents/>"}},
       "VSDX import: page XML invalid: "},
      {"no shapes", {{"visio/pages/page1.xml", "<PageContents><Shape/></PageContents>"}},
       "VSDX import: page has no Shapes"},
      {"rels not UTF-8",
       {{"visio/pages/page1.xml", page}, {"visio/pages/_rels/page1.xml.rels", "<a>\xff</a>"}},
       "VSDX import: page relationships are not UTF-8"},
      {"rels invalid",
       {{"visio/pages/page1.xml", page}, {"visio/pages/_rels/page1.xml.rels", "<a>"}},
       "VSDX import: page rels invalid: "},
      {"index not UTF-8",
       {{"visio/pages/page1.xml", page}, {"visio/pages/pages.xml", index + "\xff"}},
       "VSDX import: pages XML is not UTF-8"},
      {"index invalid",
       {{"visio/pages/page1.xml", page}, {"visio/pages/pages.xml", "<Pages>"}},
       "VSDX import: pages XML invalid: "},
  };
  for (const Case& c : cases) {
    const auto imported = import_vsdx_page(build(c.members), 1);
    ASSERT_FALSE(imported.has_value()) << c.label;
    // Parser messages vary, so those cases fix only the prefix and require that something follow
    // it.
    if (c.error.ends_with(": ")) {
      EXPECT_TRUE(imported.error().starts_with(c.error)) << c.label << ": " << imported.error();
      EXPECT_GT(imported.error().size(), c.error.size()) << c.label;
    } else {
      EXPECT_EQ(imported.error(), c.error) << c.label;
    }
  }
  // An unreadable archive fails with the same prefix that listing uses.
  const auto not_zip = import_vsdx_page("not a zip archive", 1);
  ASSERT_FALSE(not_zip.has_value());
  EXPECT_TRUE(not_zip.error().starts_with("VSDX import: ")) << not_zip.error();
}

// ---------------------------------------------------------------------------------------
// Shapes

TEST(VsdxImport, BoxFromFrameAndUserCells) {
  // Trace: the frame gives 72, 72, 144, 72. The text loses its leading newline and indent, its
  // trailing tab and the cp element, leaving Main unit. Boolean cells accept both 1 and true, and
  // LinePattern 1 does not turn the dash off.
  const std::string body =
      frame(2, 9.5, 2, 1) + cell("LinePattern", "1") +
      user({{"tolvaKind", "box"}, {"tolvaDashed", "1"}, {"tolvaBold", "true"},
            {"tolvaLabelAlign", "middle"}, {"tolvaLabelValign", "bottom"},
            {"tolvaLabelAlignExplicit", "1"}, {"tolvaLabelValignExplicit", "true"}}) +
      "<Text>\n  Main <cp IX=\"0\"/>unit\t</Text>";
  // The element id comes from the name after tolva:, not from the ID attribute 7.
  const ImportedSlide s = import_ok(package(shape("7", "tolva:unit", body)));
  EXPECT_TRUE(s.warnings.empty());
  ASSERT_EQ(ids(s), (std::vector<std::string>{"unit"}));
  const auto& b = shape_of<canvas::BoxShape>(s, 0);
  EXPECT_EQ(b, (canvas::BoxShape{72, 72, 144, 72, "Main unit", Align::Middle, VAlign::Bottom,
                                 true, true, true, true}));
}

TEST(VsdxImport, BoxCellVariants) {
  struct Case {
    std::string label;
    std::string cells;
    VAlign valign;
    bool dashed;
  };
  // Valign values are case-sensitive, so Top falls back to middle. A shape is dashed when either
  // tolvaDashed or its LinePattern says so, and 1.5 reads as solid. When a row name repeats, the
  // later row wins. An unknown tolvaKind still gives a box, and yes is not read as true.
  const Case cases[] = {
      {"top", user({{"tolvaLabelValign", "top"}}), VAlign::Top, false},
      {"unknown valign", user({{"tolvaLabelValign", "Top"}}), VAlign::Middle, false},
      {"dashed line pattern", cell("LinePattern", "2"), VAlign::Middle, true},
      {"solid line pattern", cell("LinePattern", "1.5"), VAlign::Middle, false},
      {"flag off, pattern dashed", user({{"tolvaDashed", "0"}}) + cell("LinePattern", "3"),
       VAlign::Middle, true},
      {"later row wins", user({{"tolvaDashed", "0"}, {"tolvaDashed", "1"}}), VAlign::Middle,
       true},
      {"unknown kind", user({{"tolvaKind", "hexagon"}, {"tolvaDashed", "yes"}}), VAlign::Middle,
       false},
  };
  for (const Case& c : cases) {
    // Each case is one box with a 1-inch frame on letter portrait; only valign and dashed are
    // compared.
    const ImportedSlide s = import_ok(package(shape("1", "tolva:a", frame(1, 1, 1, 1) + c.cells)));
    ASSERT_EQ(s.canvas.elements.size(), 1u) << c.label;
    const auto& b = shape_of<canvas::BoxShape>(s, 0);
    EXPECT_EQ(b.label_valign, c.valign) << c.label;
    EXPECT_EQ(b.dashed, c.dashed) << c.label;
  }
}

TEST(VsdxImport, BoxWithoutUserCellsLeavesAlignmentToTheDefaults) {
  // Frame cells missing: pin 0, size 1 inch, so the frame is centred on the page's
  // bottom-left corner.
  const ImportedSlide bare = import_ok(package(shape("1", "tolva:a", "")));
  // Trace: left = (0 - 1/2) * 72 = -36 and top = 792 - (0 + 1/2) * 72 = 756. With no text there is
  // no label and every flag is off.
  const auto& b = shape_of<canvas::BoxShape>(bare, 0);
  EXPECT_EQ(b, (canvas::BoxShape{-36, 756, 72, 72, std::nullopt, Align::Start, VAlign::Middle,
                                 false, false, false, false}));

  // Without the explicit-alignment cells the label goes where the canvas's default placement puts
  // it, so the expected value runs place_default_labels over the same box.
  const ImportedSlide labelled =
      import_ok(package(shape("1", "tolva:a", frame(2, 9.5, 2, 1) + "<Text>Unit</Text>")));
  std::vector<canvas::Element> expected = {canvas::Element{
      "a", canvas::BoxShape{72, 72, 144, 72, "Unit", Align::Start, VAlign::Middle}}};
  canvas::place_default_labels(expected);
  EXPECT_EQ(labelled.canvas.elements, expected);
}

TEST(VsdxImport, EllipseText) {
  const ImportedSlide s = import_ok(package(
      shape("1", "tolva:e", frame(1.5, 10, 1, 0.5) + user({{"tolvaKind", "ellipse"}}) +
                                "<Text> 100 </Text>") +
      shape("2", "tolva:f", frame(1.5, 10, 1, 0.5) + user({{"tolvaKind", "ellipse"}}) +
                                "<Text>  </Text>")));
  // Trace: left (1.5 - 0.5) * 72 = 72 and top 792 - (10 + 0.25) * 72 = 54, size 72 by 36. The
  // spaces around 100 are trimmed.
  EXPECT_EQ(shape_of<canvas::EllipseShape>(s, 0), (canvas::EllipseShape{72, 54, 72, 36, "100"}));
  // Text made only of spaces gives no label at all, not an empty string.
  EXPECT_EQ(shape_of<canvas::EllipseShape>(s, 1).label, std::nullopt);
}

TEST(VsdxImport, ParagraphBreaksAreLineBreaksAndSoftBreaksSpaces) {
  const ImportedSlide s = import_ok(package(shape(
      "1", "tolva:e", frame(1.5, 10, 1, 0.5) + user({{"tolvaKind", "ellipse"}}) +
                          "<Text>\n  one\xE2\x80\xA8two \n\n<cp IX=\"0\"/>three\r\n</Text>")));
  // The soft break between one and two becomes a space. The space before the paragraph break is
  // dropped, the blank line between paragraphs stays, and the cp element and the trailing CR LF
  // vanish.
  EXPECT_EQ(shape_of<canvas::EllipseShape>(s, 0).label, "one two\n\nthree");
}

TEST(VsdxImport, TextShapes) {
  // Frame: left 72, top 72, width 144 points.
  const std::string f = frame(2, 9.5, 2, 1);
  struct Case {
    std::string label;
    std::string cells;
    canvas::TextShape expected;
  };
  // At the start anchor x sits 2 points inside the left edge; at the middle anchor it is the
  // frame's centre, 72 + 144/2 = 144. y is the top plus the font's ascent, which depends on bold
  // and size. A size of 0 or inf falls back to 12. Missing or blank text becomes text- plus the
  // shape ID, here text-9.
  const Case cases[] = {
      {"start, default size", user({{"tolvaKind", "text"}}) + "<Text>Fig. 1</Text>",
       {74, 72 + canvas::ascent(false, 12), "Fig. 1"}},
      {"middle, bold, underlined, 10.5",
       user({{"tolvaKind", "text"}, {"tolvaAnchor", "middle"}, {"tolvaBold", "1"},
             {"tolvaUnderline", "1"}, {"tolvaFontSize", "10.5"}}) +
           "<Text>100</Text>",
       {144, 72 + canvas::ascent(true, 10.5), "100", true, Align::Middle, 10.5, true}},
      {"size 0 and no text", user({{"tolvaKind", "text"}, {"tolvaFontSize", "0"}}),
       {74, 72 + canvas::ascent(false, 12), "text-9"}},
      {"size not finite, empty text",
       user({{"tolvaKind", "text"}, {"tolvaFontSize", "inf"}}) + "<Text> </Text>",
       {74, 72 + canvas::ascent(false, 12), "text-9"}},
  };
  for (const Case& c : cases) {
    const ImportedSlide s = import_ok(package(shape("9", "tolva:t", f + c.cells)));
    canvas::TextShape expected = c.expected;
    // The importer's y comes out rounded to two decimals, so the ascent-based expectation is
    // rounded the same way first.
    expected.y = base::round2(expected.y);
    EXPECT_EQ(shape_of<canvas::TextShape>(s, 0), expected) << c.label;
  }
}

TEST(VsdxImport, ConnectsFromUserCells) {
  const ImportedSlide s = import_ok(package(
      shape("1", "tolva:c1",
            frame(1, 1, 1, 1) +
                user({{"tolvaKind", "connect"}, {"tolvaFrom", "a@right"}, {"tolvaTo", "b"},
                      {"tolvaRoute", "straight"}, {"tolvaArrowStart", "0"},
                      {"tolvaArrowEnd", "1"}})) +
      shape("2", "tolva:c2", user({{"tolvaKind", "connect"}, {"tolvaRoute", "Straight"}}))));
  // Endpoints are taken verbatim, side suffix included, and a connect's frame cells play no part.
  EXPECT_EQ(shape_of<canvas::ConnectShape>(s, 0),
            (canvas::ConnectShape{"a@right", "b", canvas::Route::Straight, false, true}));
  // With no endpoint cells both ends are empty strings. Straight with a capital does not match, so
  // the route stays elbow, and both arrows default to off.
  EXPECT_EQ(shape_of<canvas::ConnectShape>(s, 1),
            (canvas::ConnectShape{"", "", canvas::Route::Elbow, false, false}));
}

// Page 1 with shapes and the page's glue records.
std::string glued_package(std::string_view shapes, std::string_view connects) {
  // No pages.xml is written, so these pages are letter portrait; the Connects element after Shapes
  // carries the glue records.
  return build({{"visio/pages/page1.xml",
                 fmt::format("{}<PageContents {} xml:space=\"preserve\"><Shapes>{}</Shapes>"
                             "<Connects>{}</Connects></PageContents>",
                             kDeclaration, kNamespaces, shapes, connects)}});
}

// One glue record: the connector's FromSheet and FromCell, where BeginX or EndX picks the end, and
// the target's ToSheet and ToCell.
std::string glue_record(std::string_view from, std::string_view cell, std::string_view to,
                        std::string_view to_cell) {
  return fmt::format(R"(<Connect FromSheet="{}" FromCell="{}" ToSheet="{}" ToCell="{}"/>)", from,
                     cell, to, to_cell);
}

// A 2 by 1 inch box with glue points at its left and top middles and one inside it.
std::string glue_box(std::string_view id, std::string_view name, std::string_view kind = "box") {
  // The frame spans 1 to 3 inches across and 4.5 to 5.5 up. Connection rows use inches from the
  // lower-left corner: row 0 is the left middle, row 1 the top middle, row 2 the centre. Glue
  // calls them Connections.X1 to X3, counting from one.
  return shape(id, name,
               frame(2, 5, 2, 1) + user({{"tolvaKind", std::string(kind)}}) +
                   R"(<Section N="Connection">)"
                   R"(<Row IX="0"><Cell N="X" V="0"/><Cell N="Y" V="0.5"/></Row>)"
                   R"(<Row IX="1"><Cell N="X" V="1"/><Cell N="Y" V="1"/></Row>)"
                   R"(<Row IX="2"><Cell N="X" V="1"/><Cell N="Y" V="0.5"/></Row></Section>)");
}

TEST(VsdxImport, GlueSaysWhichShapesAConnectJoins) {
  const std::string boxes = glue_box("1", "tolva:a") + glue_box("2", "tolva:b") +
                            glue_box("3", "tolva:x") + glue_box("4", "tolva:t", "text");
  const auto connect_cells = [](std::string_view from, std::string_view to) {
    return user({{"tolvaKind", "connect"}, {"tolvaFrom", std::string(from)},
                 {"tolvaTo", std::string(to)}, {"tolvaArrowEnd", "1"}});
  };
  struct Case {
    const char* name;
    std::string connector;  // shape 9
    std::string connects;
    canvas::Shape expected;
  };
  // Shapes a, b and x are boxes and t is a text. Glue to the shape already written keeps the
  // written endpoint, so a@bottom survives glue to a's centre. Glue to another shape replaces it,
  // adding @left or @top for a side point and no suffix for an inner point or PinX.
  const std::vector<Case> cases = {
      // Glue that agrees with the endpoints as written keeps them, side suffixes and all.
      {"agreeing",
       shape("9", "tolva:c", connect_cells("a@bottom", "b")),
       glue_record("9", "BeginX", "1", "Connections.X3") +
           glue_record("9", "EndX", "2", "Connections.X1"),
       canvas::ConnectShape{"a@bottom", "b", canvas::Route::Elbow, false, true}},
      // Moved to another shape in Visio: the glue wins, its point's side goes with it.
      {"reglued to a top point",
       shape("9", "tolva:c", connect_cells("a", "b")),
       glue_record("9", "BeginX", "1", "Connections.X1") +
           glue_record("9", "EndX", "3", "Connections.X2"),
       canvas::ConnectShape{"a", "x@top", canvas::Route::Elbow, false, true}},
      {"reglued to the whole shape and to an inner point",
       shape("9", "tolva:c", connect_cells("a", "b")),
       glue_record("9", "BeginX", "3", "Connections.X3") +
           glue_record("9", "EndX", "2", "PinX"),
       canvas::ConnectShape{"x", "b", canvas::Route::Elbow, false, true}},
      {"reglued to the left point",
       shape("9", "tolva:c", connect_cells("a", "b")),
       glue_record("9", "BeginX", "1", "Connections.X1") +
           glue_record("9", "EndX", "3", "Connections.X1"),
       canvas::ConnectShape{"a", "x@left", canvas::Route::Elbow, false, true}},
      // A drawn connector glued at both ends is a connect, arrows kept.
      {"explicit connector",
       shape("9", "tolva:c",
             frame(3, 3, 1, 1) +
                 user({{"tolvaKind", "connector"}, {"tolvaArrowStart", "1"}})),
       glue_record("9", "BeginX", "1", "Connections.X1") +
           glue_record("9", "EndX", "2", "Connections.X1"),
       canvas::ConnectShape{"a@left", "b@left", canvas::Route::Elbow, true, false}},
      // Another author's line without tolva cells: arrows and routing from its own cells.
      {"no tolva cells",
       shape("9", "tolva:c",
             frame(3, 3, 1, 1) + cell("EndArrow", "13") + cell("ShapeRouteStyle", "2")),
       glue_record("9", "BeginX", "1", "PinX") + glue_record("9", "EndX", "2", "PinX"),
       canvas::ConnectShape{"a", "b", canvas::Route::Straight, false, true}},
      {"glued by part numbers only",
       shape("9", "tolva:c", connect_cells("a", "b")),
       R"(<Connect FromSheet="9" FromPart="9" ToSheet="3" ToCell="PinX"/>)"
       R"(<Connect FromSheet="9" FromPart="12" ToSheet="2" ToCell="PinX"/>)",
       canvas::ConnectShape{"x", "b", canvas::Route::Elbow, false, true}},
      // Glue that does not join two boxes or ellipses changes nothing.
      {"one end only",
       shape("9", "tolva:c", connect_cells("a", "b")),
       glue_record("9", "BeginX", "3", "PinX"),
       canvas::ConnectShape{"a", "b", canvas::Route::Elbow, false, true}},
      {"end on a text",
       shape("9", "tolva:c", connect_cells("a", "b")),
       glue_record("9", "BeginX", "3", "PinX") + glue_record("9", "EndX", "4", "PinX"),
       canvas::ConnectShape{"a", "b", canvas::Route::Elbow, false, true}},
      {"end on an unknown sheet",
       shape("9", "tolva:c", connect_cells("a", "b")),
       glue_record("9", "BeginX", "3", "PinX") + glue_record("9", "EndX", "77", "PinX"),
       canvas::ConnectShape{"a", "b", canvas::Route::Elbow, false, true}},
  };
  // Connector 9 follows the four boxes, so it is always element 4, and glue never adds warnings.
  for (const Case& c : cases) {
    const ImportedSlide s = import_ok(glued_package(boxes + c.connector, c.connects));
    ASSERT_EQ(s.canvas.elements.size(), 5u) << c.name;
    EXPECT_EQ(s.canvas.elements[4].shape, c.expected) << c.name;
    EXPECT_TRUE(s.warnings.empty()) << c.name;
  }

  // A glued box is still a box: only paths become connects.
  const ImportedSlide boxed = import_ok(glued_package(
      boxes + glue_box("9", "tolva:y"),
      glue_record("9", "BeginX", "1", "PinX") + glue_record("9", "EndX", "2", "PinX")));
  // Shape 9 here is an explicit box glued at both ends and stays a box, whereas the 'no tolva
  // cells' line above, which has no tolvaKind at all, became a connect.
  EXPECT_TRUE(std::holds_alternative<canvas::BoxShape>(boxed.canvas.elements[4].shape));
}

// A geometry row with X and Y cells. Every row gets IX 1, and the expected points show rows are
// read in document order regardless.
std::string row(std::string_view type, std::string_view x, std::string_view y) {
  return fmt::format(R"(<Row T="{}" IX="1">{}{}</Row>)", type, cell("X", x), cell("Y", y));
}

TEST(VsdxImport, ConnectorPointsFromGeometry) {
  // Frame: pin (2, 9), size 2 by 1 inches, so its lower-left corner is at (1, 8.5).
  const std::string f = frame(2, 9, 2, 1);
  const std::string head = user({{"tolvaKind", "connector"}, {"tolvaArrowEnd", "1"}}) +
                           R"(<Section N="Geometry" IX="0">)" + cell("NoFill", "1");
  struct Case {
    std::string label;
    std::string rows;
    std::vector<Point> points;
  };
  // The frame's horizontal middle line runs from 1 to 3 inches across (72 to 216) at 9 inches up,
  // 792 - 648 = 144.
  const std::vector<Point> middle = {{72, 144}, {216, 144}};
  // Absolute rows are inches from the lower-left corner: (0, 0) gives (72, 180), (2, 1) gives
  // (216, 108) and (2, 0.5) gives (216, 144), while the empty ArcTo adds nothing. Relative rows
  // scale by the frame: (0, 1) gives (72, 108) and (0.5, 0) gives (144, 180). A single point, a
  // row without Y or a non-finite X all give the middle line.
  const Case cases[] = {
      {"absolute rows",
       row("MoveTo", "0", "0") + R"(<Row T="ArcTo" IX="2"/>)" + row("LineTo", "2", "1") +
           row("LineTo", "2", "0.5"),
       {{72, 180}, {216, 108}, {216, 144}}},
      {"relative rows", row("RelMoveTo", "0", "1") + row("RelLineTo", "0.5", "0"),
       {{72, 108}, {144, 180}}},
      {"one row", row("MoveTo", "0", "0"), middle},
      {"row without Y",
       row("MoveTo", "0", "0") + R"(<Row T="LineTo" IX="2"><Cell N="X" V="1"/></Row>)" +
           row("LineTo", "2", "1"),
       middle},
      {"row with a non-finite X", row("MoveTo", "0", "0") + row("LineTo", "nan", "1"), middle},
  };
  for (const Case& c : cases) {
    const ImportedSlide s =
        import_ok(package(shape("1", "tolva:w", f + head + c.rows + "</Section>")));
    ASSERT_TRUE(s.warnings.empty()) << c.label << ": " << s.warnings.front();
    const auto& connector = shape_of<canvas::ConnectorShape>(s, 0);
    EXPECT_EQ(connector.points, c.points) << c.label;
    // Arrows come from the user cells, and an absent tolvaArrowStart means no start arrow.
    EXPECT_FALSE(connector.arrow_start);
    EXPECT_TRUE(connector.arrow_end);
  }
  // Without any geometry section the frame's middle line is the path as well.
  const ImportedSlide bare =
      import_ok(package(shape("1", "tolva:w", f + user({{"tolvaKind", "connector"}}))));
  EXPECT_EQ(shape_of<canvas::ConnectorShape>(bare, 0).points, middle);
}

// A foreign image shape, always ID 3 and framed like the boxes above at 72, 72, 144, 72, whose
// ForeignData the caller supplies.
std::string image_shape(std::string_view name, std::string_view foreign) {
  return fmt::format(R"(<Shape ID="3" NameU="{}" Type="Foreign">{}{}{}</Shape>)", name,
                     frame(2, 9.5, 2, 1), user({{"tolvaKind", "image"}}), foreign);
}

// Bitmap ForeignData that points at a page relationship through r:id.
std::string foreign(std::string_view rid) {
  return fmt::format(R"(<ForeignData ForeignType="Bitmap" CompressionType="PNG">)"
                     R"(<Rel r:id="{}"/></ForeignData>)",
                     rid);
}

TEST(VsdxImport, ImagesResolveThroughThePageRelationships) {
  const std::string svg = R"(<svg xmlns="http://www.w3.org/2000/svg" width="4" height="4"/>)";
  // rIdA is the plain case. rIdB uses another type name and a ./ path that climbs to the root and
  // back down. rIdC points at bytes that are no image, rIdD has an unrelated type, rIdE climbs
  // past the package root and lands on media/a.png, and rIdF names a missing member.
  const std::string rels =
      relationship("rIdA", kImageType, "../media/a.png") +
      relationship("rIdB", "http://example.com/relationships/imagery",
                   "./../../visio/media/b.svg") +
      relationship("rIdC", kImageType, "../media/c.bin") +
      relationship("rIdD", "http://example.com/relationships/other", "../media/a.png") +
      relationship("rIdE", kImageType, "../../../../media/a.png") +
      relationship("rIdF", kImageType, "../media/missing.png");
  // Shape g's Rel uses a plain id attribute instead of r:id and still resolves; shape h has no Rel
  // at all.
  const std::string bytes = package(
      image_shape("tolva:a", foreign("rIdA")) + image_shape("tolva:b", foreign("rIdB")) +
          image_shape("tolva:c", foreign("rIdC")) + image_shape("tolva:d", foreign("rIdD")) +
          image_shape("tolva:e", foreign("rIdE")) + image_shape("tolva:f", foreign("rIdF")) +
          image_shape("tolva:g", R"(<ForeignData><Rel id="rIdA"/></ForeignData>)") +
          image_shape("tolva:h", "<ForeignData/>"),
      rels,
      {{"visio/media/a.png", kPng}, {"visio/media/b.svg", svg}, {"visio/media/c.bin", "data"},
       {"media/a.png", kPng}});
  const ImportedSlide s = import_ok(bytes);
  // Asset names come from the image bytes and kind, so a and e, which point at identical PNG
  // bytes, share one asset.
  const std::string png_name = canvas::embedded_image_name({kPng, canvas::ImageKind::Png});
  const std::string svg_name = canvas::embedded_image_name({svg, canvas::ImageKind::Svg});
  // Skipped images leave no element, and the rest keep document order.
  EXPECT_EQ(ids(s), (std::vector<std::string>{"a", "b", "e", "g"}));
  EXPECT_EQ(shape_of<canvas::ImageShape>(s, 0), (canvas::ImageShape{72, 72, 144, 72, png_name}));
  EXPECT_EQ(shape_of<canvas::ImageShape>(s, 1).path, svg_name);
  EXPECT_EQ(s.assets, (canvas::Assets{{png_name, kPng}, {svg_name, svg}}));
  // An unknown relationship id, a wrong type and a missing member all give the same
  // no-image-target warning; only an unknown format and a missing Rel have their own messages.
  EXPECT_EQ(s.warnings,
            (Warnings{"skipped image 'tolva:c': media is not PNG, JPEG, GIF, or SVG",
                      "skipped image 'tolva:d': relationship 'rIdD' has no image target",
                      "skipped image 'tolva:f': relationship 'rIdF' has no image target",
                      "skipped image 'tolva:h': missing ForeignData relationship"}));
}

TEST(VsdxImport, ImagesWithoutPageRelationshipsHaveNoTarget) {
  // Without page relationships no r:id can resolve, so the image is skipped with a warning rather
  // than failing the page.
  const ImportedSlide s = import_ok(package(image_shape("tolva:a", foreign("rId1")), std::nullopt,
                                            {{"visio/media/a.png", kPng}}));
  EXPECT_TRUE(s.canvas.elements.empty());
  EXPECT_TRUE(s.assets.empty());
  EXPECT_EQ(s.warnings,
            (Warnings{"skipped image 'tolva:a': relationship 'rId1' has no image target"}));
}

TEST(VsdxImport, NamesAndIds) {
  const std::string f = frame(1, 1, 1, 1);
  // Shape 3's doubled prefix reads as a, shape 5 has only Name, shape 6's NameU wins over its
  // Name, shape 7 has no name, shape 9's doubled prefix leaves nothing, and the Guide is not a
  // shape.
  const std::string shapes =
      shape("1", "tolva:a", f) + shape("2", "tolva:", f) + shape("3", "tolva:tolva:a", f) +
      shape("4", "Rectangle 4", f) + "<Shape ID=\"5\" Name=\"tolva:b\"/>" +
      "<Shape ID=\"6\" NameU=\"tolva:a-2\" Name=\"other\"/>" + "<Shape ID=\"7\"/>" +
      shape("8", "tolva", f) + "<Guide/>" + shape("9", "tolva:tolva:", f) +
      // A Visio group: only the group itself is read, never its members.
      shape("10", "tolva:group", f + "<Shapes>" + shape("11", "tolva:inner", f) + "</Shapes>");
  const ImportedSlide s = import_ok(package(shapes));
  // Trace: shape 1 gives a, and shape 3 also gives a, renamed a-2. Shape 5 gives b. Shape 6 asks
  // for a-2, now taken, so it becomes a-2-2. The group gives group, and its inner shape is never
  // read.
  EXPECT_EQ(ids(s), (std::vector<std::string>{"a", "a-2", "b", "a-2-2", "group"}));
  // Warnings follow document order and quote the raw name, so the nameless shape shows as ''.
  EXPECT_EQ(s.warnings,
            (Warnings{"skipped shape 'tolva:': empty tolva id",
                      "skipped unmanaged shape 'Rectangle 4' (only tolva: ids are projected)",
                      "skipped unmanaged shape '' (only tolva: ids are projected)",
                      "skipped unmanaged shape 'tolva' (only tolva: ids are projected)",
                      "skipped unsupported page node <Guide>",
                      "skipped shape 'tolva:tolva:': empty tolva id"}));
}

TEST(VsdxImport, RepeatedIdsCountOnFromTwo) {
  std::string shapes;
  // The first occurrence keeps the bare id, and later ones get -2, -3 and -4 in turn.
  for (int i = 0; i < 4; ++i) shapes += shape(std::to_string(i + 1), "tolva:a", "");
  EXPECT_EQ(ids(import_ok(package(shapes))),
            (std::vector<std::string>{"a", "a-2", "a-3", "a-4"}));
}

TEST(VsdxImport, CoordinatesThatOverflowSkipTheShape) {
  // Finite cells can still scale past the largest double; nothing non-finite may reach a
  // canvas. A cell that is itself not finite counts as absent.
  const ImportedSlide s = import_ok(package(
      shape("1", "tolva:wide", cell("Width", "1e308")) +
      shape("2", "tolva:far",
            user({{"tolvaKind", "connector"}}) + R"(<Section N="Geometry">)" +
                row("MoveTo", "0", "0") + row("LineTo", "1e308", "0") + "</Section>") +
      shape("4", "tolva:inf", cell("PinX", "inf") + cell("PinY", "-inf") + cell("Width", "nan"))));
  // 1e308 inches times 72 overflows to infinity, so wide and far are dropped with a warning. inf's
  // own cells are not finite and fall back to pin 0 and width 1 without a warning.
  EXPECT_EQ(s.warnings, (Warnings{"skipped shape 'tolva:wide': geometry is not finite",
                                  "skipped shape 'tolva:far': geometry is not finite"}));
  ASSERT_EQ(ids(s), (std::vector<std::string>{"inf"}));
  // Trace: left = (0 - 1/2) * 72 = -36, as for a box with no frame cells.
  EXPECT_EQ(shape_of<canvas::BoxShape>(s, 0).x, -36);
}

TEST(VsdxImport, ReadsFromAnArchiveAlreadyRead) {
  const std::string bytes = package(shape("1", "tolva:a", frame(2, 9.5, 2, 1)));
  const auto entries = zip::read_zip_entries(bytes).value();
  EXPECT_EQ(list_vsdx_pages(entries), (std::vector<std::uint64_t>{1}));
  // The entries overload must give exactly what the bytes overload gives.
  EXPECT_EQ(import_vsdx_page(entries, 1).value(), import_ok(bytes));
}

// ---------------------------------------------------------------------------------------
// Round trip through the writer

TEST(VsdxImport, WrittenPagesReadBackAsTheirCanvases) {
  using canvas::Element;
  // The test writes two A4 portrait canvases with named image assets and expects each page to read
  // back equal to its canvas, except that image paths become embedded names.
  const std::string svg =
      R"(<svg xmlns="http://www.w3.org/2000/svg" width="8" height="8">)"
      R"(<rect width="8" height="8" fill="#000"/></svg>)";
  canvas::Canvas first;
  first.paper = Paper::A4Portrait;
  first.elements = {
      Element{"a", canvas::BoxShape{72.5, 100.25, 144, 72, "Unit", Align::Middle, VAlign::Bottom,
                                    true, true, true, true}},
      Element{"b", canvas::BoxShape{300, 100.25, 120.75, 60, "Store"}},
      // Wrapped over several lines, at single and double spaces and at a line feed.
      Element{"l", canvas::BoxShape{300, 180, 80, 90,
                                    "Receive a reading from the  sensor\nand compare it"}},
      Element{"_layout-msgbox-1", canvas::BoxShape{80, 400, 50, 40, std::nullopt}},
      Element{"e", canvas::EllipseShape{100, 250, 80.5, 40, "Hub"}},
      Element{"c", canvas::ConnectShape{"a@right", "b", canvas::Route::Straight, false, true}},
      Element{"d", canvas::ConnectShape{"a", "e@top", canvas::Route::Elbow, true, false}},
      Element{"w", canvas::ConnectorShape{{{50, 500}, {150.5, 500}, {150.5, 620.25}}, true, true}},
      // A return line: dashed, its head open.
      Element{"r", canvas::ConnectorShape{{{250, 640}, {150, 640}}, false, true, true, true}},
      Element{"t1", canvas::TextShape{90, 700, "Fig. 1", true, Align::Start, 12, true}},
      Element{"t2", canvas::TextShape{300, 720.5, "100", false, Align::Middle, 10.5, false}},
      Element{"p", canvas::ImageShape{400, 500, 72, 36, "pic.png"}},
      Element{"s", canvas::ImageShape{400, 600, 48, 48, "pic.svg"}},
  };
  // Default label placement runs before writing, so the expected canvas holds the same label
  // positions the importer reproduces.
  canvas::place_default_labels(first.elements);
  canvas::Canvas second;
  second.paper = Paper::A4Portrait;
  second.elements = {Element{"only", canvas::BoxShape{10, 20, 30, 40, std::nullopt}}};
  canvas::place_default_labels(second.elements);

  const std::string bytes =
      write_vsdx({first, second}, {{"pic.png", kPng}, {"pic.svg", svg}}).value();
  const auto entries = zip::read_zip_entries(bytes).value();
  // The written package lists its two pages in order.
  ASSERT_EQ(list_vsdx_pages(entries), (std::vector<std::uint64_t>{1, 2}));

  // Pictures come back under their embedded names; SVG as the PNG it was stored as.
  std::string stored_svg;
  // The SVG asset is stored as the package's second image member; its bytes are needed to build
  // the name and content the importer will report.
  for (const zip::ZipEntry& e : entries) {
    if (e.name == "visio/media/tolva-img-2.png") stored_svg = e.data;
  }
  // The stored SVG is already PNG bytes, so its embedded name is computed with the PNG kind.
  ASSERT_EQ(canvas::sniff_image_kind(stored_svg), canvas::ImageKind::Png);
  const std::string png_name = canvas::embedded_image_name({kPng, canvas::ImageKind::Png});
  const std::string svg_name = canvas::embedded_image_name({stored_svg, canvas::ImageKind::Png});
  // Elements 11 and 12 are p and s; only their paths differ from the written canvas.
  canvas::Canvas expected = first;
  std::get<canvas::ImageShape>(expected.elements[11].shape).path = png_name;
  std::get<canvas::ImageShape>(expected.elements[12].shape).path = svg_name;

  const auto page1 = import_vsdx_page(entries, 1);
  ASSERT_TRUE(page1.has_value()) << page1.error();
  EXPECT_TRUE(page1->warnings.empty()) << page1->warnings.front();
  EXPECT_EQ(page1->canvas, expected);
  // Both assets come back, the SVG one with the stored PNG bytes.
  EXPECT_EQ(page1->assets, (canvas::Assets{{png_name, kPng}, {svg_name, stored_svg}}));

  // Page 2 goes through the bytes overload on the same package, and its single unlabeled box must
  // come back unchanged.
  const auto page2 = import_vsdx_page(bytes, 2);
  ASSERT_TRUE(page2.has_value()) << page2.error();
  EXPECT_EQ(page2->canvas, second);
  EXPECT_TRUE(page2->warnings.empty());
}

}  // namespace
}  // namespace tolva::office
