/*
 * Checks the drawing-package writer by comparing its output with exact text: whole fixed parts,
 * whole shapes, or single cells pulled out by the small string helpers below. Each test builds
 * canvases from the element helpers, runs them through write_vsdx or write_vsdx_page, and unpacks
 * packages with the package_testing helpers so that one member can be read by name. Expected
 * geometry is in inches from the page's bottom-left corner, while canvas coordinates are points
 * from the top-left: on the letter portrait page a point y becomes (792 − y) / 72. Later tests
 * cover pictures and their media, failure messages, repeatable bytes, well-formed parts, the
 * intent member and an optional LibreOffice round trip.
 */
#include "office/vsdx_package.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <unistd.h>
#include <vector>

#include "render/png.hpp"
#include "office/pptx_package.hpp"
#include "office/package_testing.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::office {
namespace {

using package_testing::canvas_of;
using package_testing::member;
using package_testing::members;
using package_testing::names;

using canvas::Align;
using canvas::BoxShape;
using canvas::Canvas;
using canvas::ConnectorShape;
using canvas::ConnectShape;
using canvas::Element;
using canvas::EllipseShape;
using canvas::ImageShape;
using canvas::Paper;
using canvas::Route;
using canvas::TextShape;
using canvas::VAlign;

// Every XML and rels member starts with this declaration and runs straight on with no line break,
// so expectations are built by plain concatenation.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";

// The fixed parts, as the format defines them.
constexpr std::string_view kTypesDefaults =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default "
    "Extension=\"xml\" ContentType=\"application/xml\"/><Default Extension=\"png\" "
    "ContentType=\"image/png\"/><Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/><Default Extension=\"gif\" "
    "ContentType=\"image/gif\"/>";

// Overrides for the fixed parts only; write_vsdx follows them with one "vnd.ms-visio.page+xml"
// override per page, in page order.
constexpr std::string_view kTypesOverrides =
    "<Override PartName=\"/visio/document.xml\" "
    "ContentType=\"application/vnd.ms-visio.drawing.main+xml\"/><Override "
    "PartName=\"/visio/pages/pages.xml\" "
    "ContentType=\"application/vnd.ms-visio.pages+xml\"/><Override "
    "PartName=\"/visio/windows.xml\" "
    "ContentType=\"application/vnd.ms-visio.windows+xml\"/><Override "
    "PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/custom.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>";

// Compared whole, so the ids rId1 to rId4, their order and their targets must all stay as they
// are.
constexpr std::string_view kPackageRels =
    "<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.microsoft.com/visio/2010/relationships/document\" "
    "Target=\"visio/document.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
    "metadata/core-properties\" "
    "Target=\"docProps/core.xml\"/><Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "extended-properties\" "
    "Target=\"docProps/app.xml\"/><Relationship Id=\"rId4\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "custom-properties\" "
    "Target=\"docProps/custom.xml\"/></Relationships>";

// Creator and application are fixed text and no time stamp appears in any property part, which is
// what lets SameInputSameBytes expect identical output.
constexpr std::string_view kCore =
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"><dc:creator>"
    "tolva</dc:creator></cp:coreProperties>";

constexpr std::string_view kApp =
    "<Properties "
    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>tolva</Application></Properties>";

// Written unchanged for every package; only its exact text is tested here.
constexpr std::string_view kCustom =
    "<Properties "
    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" "
    "name=\"RecalcXML\"><vt:i4>1</vt:i4></property></Properties>";

// Declares the one face that Character rows name and two style sheets; shapes refer to sheet 0
// through LineStyle, FillStyle and TextStyle, whose line weight of 0.0138888888888889 in is 1/72
// in, one point.
constexpr std::string_view kDocument =
    "<VisioDocument xmlns=\"http://schemas.microsoft.com/office/visio/2012/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xml:space=\"preserve\"><DocumentSettings TopPage=\"0\" DefaultTextStyle=\"0\" "
    "DefaultLineStyle=\"0\" DefaultFillStyle=\"0\" DefaultGuideStyle=\"0\"><GlueSettings>"
    "9</GlueSettings><SnapSettings>295</SnapSettings><SnapExtensions>34</SnapExtensions>"
    "<SnapAngles/><DynamicGridEnabled>1</DynamicGridEnabled></DocumentSettings><Colors/>"
    "<FaceNames><FaceName NameU=\"Arial Narrow\" "
    "UnicodeRanges=\"-1610612049 1342208251 0 0\" CharSets=\"1610612895 -539557888\" "
    "Panos=\"2 11 6 6 2 2 2 3 2 4\" Flags=\"325\"/></FaceNames>"
    "<StyleSheets><StyleSheet ID=\"0\" Name=\"No Style\" NameU=\"No Style\"><Cell "
    "N=\"EnableLineProps\" V=\"1\"/><Cell N=\"EnableFillProps\" V=\"1\"/><Cell "
    "N=\"EnableTextProps\" V=\"1\"/><Cell N=\"LineWeight\" V=\"0.0138888888888889\"/>"
    "<Cell N=\"LineColor\" V=\"#000000\"/><Cell N=\"LinePattern\" V=\"1\"/><Cell "
    "N=\"FillForegnd\" V=\"#FFFFFF\"/><Cell N=\"FillPattern\" V=\"0\"/></StyleSheet>"
    "<StyleSheet ID=\"1\" Name=\"Normal\" NameU=\"Normal\" BasedOn=\"0\" LineStyle=\"0\" "
    "FillStyle=\"0\" TextStyle=\"0\"><Cell N=\"LinePattern\" V=\"1\"/><Cell "
    "N=\"LineColor\" V=\"#000000\"/><Cell N=\"FillPattern\" V=\"0\"/><Cell "
    "N=\"FillForegnd\" V=\"#FFFFFF\"/></StyleSheet></StyleSheets></VisioDocument>";

// Document relationships: pages first as rId1, windows as rId2.
constexpr std::string_view kDocumentRels =
    "<Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.microsoft.com/visio/2010/relationships/pages\" "
    "Target=\"pages/pages.xml\"/><Relationship Id=\"rId2\" "
    "Type=\"http://schemas.microsoft.com/visio/2010/relationships/windows\" "
    "Target=\"windows.xml\"/></Relationships>";

// Only the opening bytes of each format; the writer picks the format and extension from them and
// copies them unchanged into the media members, as the image test checks.
const std::string kPng("\x89PNG\r\n\x1A\n", 8);
const std::string kJpeg("\xFF\xD8\xFF\xE0", 4);
const std::string kGif = "GIF89a";
// A 10 by 10 SVG; the writer rasterises it and stores PNG bytes, so no svg extension or content
// type reaches the package.
const std::string kSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect width=\"10\" "
    "height=\"10\" fill=\"red\"/></svg>";

// With the defaults the box is 144 by 72 pt, a 2 by 1 inch shape whose pin is (144/72, (792 −
// 108)/72) = (2, 9.5) on a letter portrait page.
Element box(std::string id, double x = 72, double y = 72, double w = 144, double h = 72) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = "Step";
  return {std::move(id), b};
}

// The frame is fixed at 300,72 and 60 by 40 pt, so its pin is (330/72, (792 − 92)/72) = (4.5833…,
// 9.7222…) inches.
Element image(std::string id, std::string path) {
  ImageShape i;
  i.x = 300, i.y = 72, i.w = 60, i.h = 40;
  i.path = std::move(path);
  return {std::move(id), i};
}

// A straight connect with an arrow at its end only; from and to are element ids, optionally
// followed by "@side" as the elbow test does.
Element connect(std::string id, std::string from, std::string to) {
  ConnectShape c;
  c.from = std::move(from);
  c.to = std::move(to);
  c.route = Route::Straight;
  c.arrow_end = true;
  return {std::move(id), c};
}

// Elbow routes are written with ShapeRouteStyle 1, straight ones with 2.
Element elbow_connect(std::string id, std::string from, std::string to) {
  Element e = connect(std::move(id), std::move(from), std::move(to));
  std::get<ConnectShape>(e.shape).route = Route::Elbow;
  return e;
}

// On failure this records the error and returns an empty string, so the test goes on and its later
// comparisons fail with messages instead of stopping at the error access.
std::string write(const std::vector<Canvas>& canvases, const canvas::Assets& assets = {}) {
  auto package = write_vsdx(canvases, assets);
  EXPECT_TRUE(package.has_value()) << package.error();
  return package ? *package : std::string();
}

// Returns only the page text; the page's media are dropped.
std::string page_of(const Canvas& canvas, const canvas::Assets& assets = {}) {
  auto page = write_vsdx_page(canvas, assets);
  EXPECT_TRUE(page.has_value()) << page.error();
  return page ? page->contents : std::string();
}

// The shapes of a page, between the fixed head and tail.
std::string shapes_of(const std::string& page) {
  // The fixed page head: declaration, PageContents with the main and relationships namespaces, and
  // the opening Shapes tag.
  const std::string head = std::string(kDeclaration) +
                           "<PageContents xmlns=\"http://schemas.microsoft.com/office/visio/2012/"
                           "main\" xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/"
                           "2006/relationships\" xml:space=\"preserve\"><Shapes>";
  // A page with glued connects has a Connects element after Shapes, so this tail is only found on
  // pages without connects.
  const std::string tail = "</Shapes></PageContents>";
  EXPECT_TRUE(page.starts_with(head)) << page;
  EXPECT_TRUE(page.ends_with(tail)) << page;
  // Both expectations have already failed here; returning empty keeps substr from running with
  // offsets from a page of another form.
  if (!page.starts_with(head) || !page.ends_with(tail)) return {};
  return page.substr(head.size(), page.size() - head.size() - tail.size());
}

// The exact text of one User row: a string value marked U="STR" and an empty prompt cell; the
// value is inserted as given, so callers pass it already escaped.
std::string user_row(std::string_view name, std::string_view value) {
  return fmt::format(
      "<Row N=\"{}\"><Cell N=\"Value\" V=\"{}\" U=\"STR\"/><Cell N=\"Prompt\" V=\"\" "
      "F=\"No Formula\"/></Row>",
      name, value);
}

// The V of the first cell named `name` after `from` in `xml`.
std::string cell_value(std::string_view xml, std::string_view name, std::size_t from = 0) {
  // The quote after the name makes the match exact, so "Width" never matches "TxtWidth" or
  // "ImgWidth"; `from` lets a caller skip earlier cells.
  const std::string key = fmt::format("<Cell N=\"{}\" V=\"", name);
  const auto at = xml.find(key, from);
  // No expected number reads "<missing>", so an absent cell shows up by name in the failure
  // message.
  if (at == std::string_view::npos) return "<missing>";
  const auto begin = at + key.size();
  // Values are escaped attribute text, so the next quote is the one that closes the value.
  return std::string(xml.substr(begin, xml.find('"', begin) - begin));
}

// The shape element whose ID is `id`, or empty.
std::string shape_with_id(const std::string& page, int id) {
  // The space after the id keeps ID="1" from matching ID="10" and up.
  const auto at = page.find(fmt::format("<Shape ID=\"{}\" ", id));
  if (at == std::string::npos) return {};
  // 8 is the length of "</Shape>"; the first closing tag ends the shape because the shapes written
  // here hold no nested shapes.
  return page.substr(at, page.find("</Shape>", at) + 8 - at);
}

TEST(FormatVisioNumber, Cases) {
  // NaN and both infinities must all come out as "0".
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    double value;
    std::string_view text;
  } cases[] = {
      {8.5, "8.5"},
      {11, "11"},
      {12.0 / 72, "0.166666666667"},
      {2.0 / 72, "0.027777777778"},
      {0.5 / 72, "0.006944444444"},
      {595.275590551 / 72, "8.267716535431"},
      {-0.25, "-0.25"},
      {2.5, "2.5"},
      {0.9999999999995, "1"},
      {-1e-13, "0"},
      {-0.0, "0"},
      {1e-11, "0.00000000001"},
      {1e20, "100000000000000000000"},
      {nan, "0"},
      {inf, "0"},
      {-inf, "0"},
  };
  // Worked cases: 12/72 = 0.1666… is rounded at 12 decimals to 0.166666666667; 0.9999999999995 and
  // −1e-13 lie within 1e-12 of an integer and print as "1" and "0", with negative zero also "0";
  // 1e-11 does not, so it takes 12 decimals and loses its trailing zeros to give "0.00000000001";
  // 1e20 is an integer and prints in full, never in exponent form.
  for (const auto& c : cases) EXPECT_EQ(format_visio_number(c.value), c.text) << c.value;
}

// Members come in a fixed order: package parts, document parts, the pages list and its rels, then
// each page followed by its rels.
TEST(WriteVsdx, FixedPartsAndMemberOrder) {
  const auto entries = members(write({canvas_of({box("a")})}));
  EXPECT_EQ(names(entries),
            (std::vector<std::string>{
                "[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                "docProps/custom.xml", "visio/document.xml", "visio/_rels/document.xml.rels",
                "visio/windows.xml", "visio/pages/pages.xml", "visio/pages/_rels/pages.xml.rels",
                "visio/pages/page1.xml", "visio/pages/_rels/page1.xml.rels"}));
  // Parts are compared whole, declaration included.
  const auto with_declaration = [](std::string_view body) {
    return std::string(kDeclaration) + std::string(body);
  };
  EXPECT_EQ(member(entries, "[Content_Types].xml"),
            with_declaration(std::string(kTypesDefaults) + std::string(kTypesOverrides) +
                             "<Override PartName=\"/visio/pages/page1.xml\" "
                             "ContentType=\"application/vnd.ms-visio.page+xml\"/></Types>"));
  EXPECT_EQ(member(entries, "_rels/.rels"), with_declaration(kPackageRels));
  EXPECT_EQ(member(entries, "docProps/core.xml"), with_declaration(kCore));
  EXPECT_EQ(member(entries, "docProps/app.xml"), with_declaration(kApp));
  EXPECT_EQ(member(entries, "docProps/custom.xml"), with_declaration(kCustom));
  EXPECT_EQ(member(entries, "visio/document.xml"), with_declaration(kDocument));
  EXPECT_EQ(member(entries, "visio/_rels/document.xml.rels"), with_declaration(kDocumentRels));
  // A page with no pictures still gets a rels part, holding an empty Relationships element.
  EXPECT_EQ(member(entries, "visio/pages/_rels/page1.xml.rels"),
            with_declaration("<Relationships "
                             "xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                             "relationships\"></Relationships>"));
}

// Two empty canvases give two pages; the window sits at the centre of the 8.5 by 11 inch page,
// (4.25, 5.5).
TEST(WriteVsdx, LetterPortraitPageAndWindow) {
  const auto entries = members(write({canvas_of({}), canvas_of({})}));
  EXPECT_EQ(
      member(entries, "visio/windows.xml"),
      std::string(kDeclaration) +
          "<Windows xmlns=\"http://schemas.microsoft.com/office/visio/2012/main\" "
          "ClientWidth=\"1920\" ClientHeight=\"1080\"><Window ID=\"0\" WindowType=\"1\" "
          "WindowState=\"0\" WindowLeft=\"0\" WindowTop=\"0\" WindowWidth=\"1920\" "
          "WindowHeight=\"1080\" ContainerType=\"Page\" Container=\"0\" Page=\"0\" Sheet=\"0\" "
          "ViewScale=\"1\" ViewCenterX=\"4.25\" ViewCenterY=\"5.5\"/></Windows>");
  // Page n has ID n − 1, name "Page-n" and relationship rIdn, and each carries the first canvas's
  // paper size, orientation and view centre.
  const auto page_entry = [](int n) {
    return fmt::format(
        "<Page ID=\"{}\" Name=\"Page-{}\" NameU=\"Page-{}\" ViewScale=\"1\" "
        "ViewCenterX=\"4.25\" ViewCenterY=\"5.5\"><PageSheet LineStyle=\"0\" FillStyle=\"0\" "
        "TextStyle=\"0\"><Cell N=\"PageWidth\" V=\"8.5\"/><Cell N=\"PageHeight\" V=\"11\"/>"
        "<Cell N=\"PageScale\" V=\"1\"/><Cell N=\"DrawingScale\" V=\"1\"/>"
        "<Cell N=\"PrintPageOrientation\" V=\"1\"/><Cell N=\"DrawingResizeType\" V=\"0\"/>"
        "</PageSheet><Rel r:id=\"rId{}\"/></Page>",
        n - 1, n, n, n);
  };
  EXPECT_EQ(member(entries, "visio/pages/pages.xml"),
            std::string(kDeclaration) +
                "<Pages xmlns=\"http://schemas.microsoft.com/office/visio/2012/main\" "
                "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                "relationships\" xml:space=\"preserve\">" +
                page_entry(1) + page_entry(2) + "</Pages>");
  EXPECT_EQ(member(entries, "visio/pages/_rels/pages.xml.rels"),
            std::string(kDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\"><Relationship Id=\"rId1\" "
                "Type=\"http://schemas.microsoft.com/visio/2010/relationships/page\" "
                "Target=\"page1.xml\"/><Relationship Id=\"rId2\" "
                "Type=\"http://schemas.microsoft.com/visio/2010/relationships/page\" "
                "Target=\"page2.xml\"/></Relationships>");
  // Page overrides follow the fixed ones in page order and close the Types element.
  const auto types = member(entries, "[Content_Types].xml");
  EXPECT_NE(types.find("<Override PartName=\"/visio/pages/page1.xml\" "
                       "ContentType=\"application/vnd.ms-visio.page+xml\"/><Override "
                       "PartName=\"/visio/pages/page2.xml\" "
                       "ContentType=\"application/vnd.ms-visio.page+xml\"/></Types>"),
            std::string::npos);
  // An empty canvas still gets a page, with nothing between the Shapes tags.
  EXPECT_EQ(shapes_of(member(entries, "visio/pages/page2.xml")), "");
}

// A4 is 595.2755… by 841.8897… pt, which over 72 gives 8.267716535431 by 11.692913385833 in;
// orientation is 1 for portrait and 2 for landscape, and the view centre is half the width and
// height.
TEST(WriteVsdx, PageSizeFollowsPaper) {
  const struct {
    Paper paper;
    std::string_view width, height, orientation, cx, cy;
  } cases[] = {
      {Paper::LetterPortrait, "8.5", "11", "1", "4.25", "5.5"},
      {Paper::LetterLandscape, "11", "8.5", "2", "5.5", "4.25"},
      {Paper::A4Portrait, "8.267716535431", "11.692913385833", "1", "4.133858267715",
       "5.846456692917"},
      {Paper::A4Landscape, "11.692913385833", "8.267716535431", "2", "5.846456692917",
       "4.133858267715"},
  };
  for (const auto& c : cases) {
    const auto entries = members(write({canvas_of({}, c.paper)}));
    const auto pages = member(entries, "visio/pages/pages.xml");
    EXPECT_EQ(cell_value(pages, "PageWidth"), c.width);
    EXPECT_EQ(cell_value(pages, "PageHeight"), c.height);
    EXPECT_EQ(cell_value(pages, "PrintPageOrientation"), c.orientation);
    // The same centre must appear in pages.xml and in windows.xml.
    const auto centre = fmt::format("ViewCenterX=\"{}\" ViewCenterY=\"{}\"", c.cx, c.cy);
    EXPECT_NE(pages.find(centre), std::string::npos) << pages;
    EXPECT_NE(member(entries, "visio/windows.xml").find(centre), std::string::npos);
  }
}

// The rectangle path in relative coordinates: a unit square from (0,0) round and back, scaled by
// the shape's Width and Height.
TEST(WriteVsdxPage, BoxShape) {
  const std::string rect_rows =
      "<Row T=\"RelMoveTo\" IX=\"1\"><Cell N=\"X\" V=\"0\"/><Cell N=\"Y\" V=\"0\"/></Row>"
      "<Row T=\"RelLineTo\" IX=\"2\"><Cell N=\"X\" V=\"1\"/><Cell N=\"Y\" V=\"0\"/></Row>"
      "<Row T=\"RelLineTo\" IX=\"3\"><Cell N=\"X\" V=\"1\"/><Cell N=\"Y\" V=\"1\"/></Row>"
      "<Row T=\"RelLineTo\" IX=\"4\"><Cell N=\"X\" V=\"0\"/><Cell N=\"Y\" V=\"1\"/></Row>"
      "<Row T=\"RelLineTo\" IX=\"5\"><Cell N=\"X\" V=\"0\"/><Cell N=\"Y\" V=\"0\"/></Row>";
  // The whole shape of box "a": names are the element id behind "tolva:", margins are 2 pt
  // (0.0277… in), NoFill 1 with FillPattern 0 leaves the box open, the User rows hold the canvas
  // meaning and the four Connection rows are the side-middle glue points used by connects.
  EXPECT_EQ(
      shapes_of(page_of(canvas_of({box("a")}))),
      "<Shape ID=\"1\" NameU=\"tolva:a\" Name=\"tolva:a\" Type=\"Shape\" LineStyle=\"0\" "
      "FillStyle=\"0\" TextStyle=\"0\"><Cell N=\"PinX\" V=\"2\"/><Cell N=\"PinY\" V=\"9.5\"/>"
      "<Cell N=\"Width\" V=\"2\"/><Cell N=\"Height\" V=\"1\"/>"
      "<Cell N=\"LocPinX\" V=\"1\" F=\"Width*0.5\"/><Cell N=\"LocPinY\" V=\"0.5\" "
      "F=\"Height*0.5\"/><Cell N=\"Angle\" V=\"0\"/><Cell N=\"LineWeight\" "
      "V=\"0.013888888889\"/><Cell N=\"LinePattern\" V=\"1\"/><Cell N=\"LineColor\" "
      "V=\"#000000\"/><Cell N=\"FillPattern\" V=\"0\"/><Cell N=\"FillForegnd\" V=\"#FFFFFF\"/>"
      "<Cell N=\"BeginArrow\" V=\"0\"/><Cell N=\"EndArrow\" V=\"0\"/><Cell N=\"ObjType\" "
      "V=\"1\"/><Cell N=\"LeftMargin\" V=\"0.027777777778\"/><Cell N=\"RightMargin\" "
      "V=\"0.027777777778\"/><Cell N=\"TopMargin\" V=\"0.027777777778\"/>"
      "<Cell N=\"BottomMargin\" V=\"0.027777777778\"/><Cell N=\"VerticalAlign\" V=\"0\"/>"
      // A start-aligned block runs from the left edge; "Step" is narrower than the box, so
      // the block is the box plus the 12 pt minimum slack.
      "<Cell N=\"TxtPinX\" V=\"0\"/><Cell N=\"TxtPinY\" V=\"0.5\" F=\"Height*0.5\"/>"
      "<Cell N=\"TxtWidth\" V=\"2.166666666667\"/><Cell N=\"TxtHeight\" V=\"1\" "
      "F=\"Height*1\"/><Cell N=\"TxtLocPinX\" V=\"0\"/><Cell N=\"TxtLocPinY\" V=\"0.5\" "
      "F=\"TxtHeight*0.5\"/><Cell N=\"TxtAngle\" V=\"0\"/>"
      "<Section N=\"User\">" +
          user_row("tolvaKind", "box") + user_row("tolvaDashed", "0") +
          user_row("tolvaBold", "0") + user_row("tolvaLabelAlign", "start") +
          user_row("tolvaLabelValign", "top") + user_row("tolvaLabelAlignExplicit", "0") +
          user_row("tolvaLabelValignExplicit", "0") +
          "</Section><Section N=\"Character\"><Row IX=\"0\"><Cell N=\"Font\" "
          "V=\"Arial Narrow\"/><Cell N=\"Color\" V=\"#000000\"/><Cell N=\"Style\" V=\"0\"/>"
          "<Cell N=\"Size\" V=\"0.166666666667\"/><Cell N=\"FontScale\" V=\"1\"/></Row>"
          "</Section><Section N=\"Paragraph\"><Row IX=\"0\"><Cell N=\"HorzAlign\" V=\"0\"/>"
          "</Row></Section>"
          // Glue points at the middles of the left, right, top and bottom sides.
          "<Section N=\"Connection\"><Row IX=\"0\"><Cell N=\"X\" V=\"0\" F=\"Width*0\"/>"
          "<Cell N=\"Y\" V=\"0.5\" F=\"Height*0.5\"/></Row><Row IX=\"1\"><Cell N=\"X\" "
          "V=\"2\" F=\"Width*1\"/><Cell N=\"Y\" V=\"0.5\" F=\"Height*0.5\"/></Row>"
          "<Row IX=\"2\"><Cell N=\"X\" V=\"1\" F=\"Width*0.5\"/><Cell N=\"Y\" V=\"1\" "
          "F=\"Height*1\"/></Row><Row IX=\"3\"><Cell N=\"X\" V=\"1\" F=\"Width*0.5\"/>"
          "<Cell N=\"Y\" V=\"0\" F=\"Height*0\"/></Row></Section>"
          "<Section N=\"Geometry\" IX=\"0\"><Cell N=\"NoFill\" V=\"1\"/>"
          "<Cell N=\"NoLine\" V=\"0\"/>" +
          rect_rows + "</Section><Text>Step</Text></Shape>");
}

TEST(WriteVsdxPage, LabelsKeepThePreviewsLines) {
  // The preview wraps "Receive a reading from the sensor" at 76 pt as "Receive a",
  // "reading from the", "sensor": a soft break (U+2028) takes the place of the space between
  // lines. Other white space at a break stays, so that the text reads back as written.
  const std::string ls = "\u2028";
  struct Case {
    std::string label;
    std::string text;
  };
  // A hard newline is written as the reference "&#10;" and a wrapped line as U+2028, which keeps
  // every part on one line of XML while both kinds of break read back.
  const std::vector<Case> cases = {
      {"Receive a reading from the sensor", "Receive a" + ls + "reading from the" + ls + "sensor"},
      {"Receive a  reading from the sensor",
       "Receive a" + ls + " reading from the" + ls + "sensor"},
      {"Receive a\nreading from the sensor", "Receive a&#10;reading from the" + ls + "sensor"},
      {"Receive a \n reading from the sensor",
       "Receive a &#10; reading from the" + ls + "sensor"},
      {"Receive", "Receive"},
      // A word wider than the box breaks where the client chooses.
      {"Pneumohydraulicaccumulatorsystem", "Pneumohydraulicaccumulatorsystem"},
      {"a < b & c", "a &lt; b &amp; c"},
  };
  for (const Case& c : cases) {
    BoxShape b;
    // At 80 pt wide, minus 2 pt of margin on each side, the label wraps at the 76 pt the case
    // comment names.
    b.x = 72, b.y = 72, b.w = 80, b.h = 60;
    b.label = c.label;
    const auto shape = shape_with_id(page_of(canvas_of({{"a", b}})), 1);
    EXPECT_TRUE(shape.ends_with("<Text>" + c.text + "</Text></Shape>")) << c.label << "\n" << shape;
    // A label with a line break has its lines one line height (13.77 pt) apart.
    const bool hard = c.label.find('\n') != std::string::npos;
    // SpLine 0.19125 in is 1.1475 × 12 pt = 13.77 pt over 72; it appears after HorzAlign only when
    // the label holds a hard newline.
    EXPECT_EQ(shape.find("<Cell N=\"HorzAlign\" V=\"0\"/><Cell N=\"SpLine\" V=\"0.19125\"/>"
                         "</Row></Section>") != std::string::npos,
              hard)
        << shape;
  }

  // The block is the widest line, "reading from the" in bold, plus 4 pt of margins and a
  // quarter of the line; centred on a middle-aligned label.
  BoxShape b;
  b.x = 72, b.y = 72, b.w = 80, b.h = 60;
  b.label = "Receive a reading from the sensor";
  b.bold = true;
  b.label_align = Align::Middle;
  const auto shape = shape_with_id(page_of(canvas_of({{"a", b}})), 1);
  // One bold advance per character of "reading from the", its two spaces included, in order.
  const double widest = 3.8262 + 5.4727 + 5.4727 + 6.0117 + 2.7363 + 6.0117 + 6.0117 + 2.7363 +
                        3.2754 + 3.8262 + 6.0117 + 8.7480 + 2.7363 + 3.2754 + 6.0117 + 5.4727;
  // Middle alignment puts TxtPinX at Width*0.5 = 40/72 = 0.5555… in and TxtLocPinX at half the
  // block.
  const double block = (widest + 4 + widest / 4) / 72;
  EXPECT_EQ(cell_value(shape, "TxtWidth"), format_visio_number(block));
  EXPECT_NE(shape.find("<Cell N=\"TxtPinX\" V=\"0.555555555556\" F=\"Width*0.5\"/>"),
            std::string::npos);
  EXPECT_NE(shape.find("<Cell N=\"TxtLocPinX\" V=\"" + format_visio_number(block / 2) +
                       "\" F=\"TxtWidth*0.5\"/>"),
            std::string::npos);
}

// Dashed gives LinePattern 2, bold gives Style 1, bottom gives VerticalAlign 2 and middle gives
// HorzAlign 1; the copies differ only where reset, and their ids pick whether they get a white
// fill.
TEST(WriteVsdxPage, BoxFlagsAndFill) {
  BoxShape dashed;
  dashed.x = 10, dashed.y = 10, dashed.w = 20, dashed.h = 20;
  dashed.dashed = true;
  dashed.bold = true;
  dashed.label_align = Align::Middle;
  dashed.label_valign = VAlign::Bottom;
  dashed.label_align_explicit = true;
  BoxShape unlabelled = dashed;
  unlabelled.dashed = false;
  unlabelled.bold = false;
  unlabelled.label_valign = VAlign::Middle;
  // Shape ids 1 to 4 follow the element order.
  const auto page =
      page_of(canvas_of({{"d", dashed},
                         {"tolva:_layout-msgbox-1", unlabelled},
                         {"_layout-msg-backing-2", unlabelled},
                         {"_layout-other", unlabelled}}));
  const auto d = shape_with_id(page, 1);
  EXPECT_EQ(cell_value(d, "LinePattern"), "2");
  EXPECT_EQ(cell_value(d, "VerticalAlign"), "2");
  EXPECT_EQ(cell_value(d, "Style"), "1");
  EXPECT_EQ(cell_value(d, "HorzAlign"), "1");
  EXPECT_EQ(cell_value(d, "FillPattern"), "0");
  for (const auto& [name, value] :
       {std::pair{"tolvaDashed", "1"}, {"tolvaBold", "1"}, {"tolvaLabelAlign", "middle"},
        {"tolvaLabelValign", "bottom"}, {"tolvaLabelAlignExplicit", "1"},
        {"tolvaLabelValignExplicit", "0"}}) {
    EXPECT_NE(d.find(user_row(name, value)), std::string::npos) << name;
  }
  // The white backings fill their geometry too, or clients leave them see-through.
  for (const auto& [id, fill] : {std::pair{1, "0"}, {2, "1"}, {3, "1"}, {4, "0"}}) {
    const auto shape = shape_with_id(page, id);
    EXPECT_EQ(cell_value(shape, "FillPattern"), fill) << id;
    // NoFill is written as the inverse of FillPattern: filled shapes get FillPattern 1 with NoFill
    // 0, open ones FillPattern 0 with NoFill 1.
    EXPECT_EQ(cell_value(shape, "NoFill"), fill == std::string("1") ? "0" : "1") << id;
  }
  // A middle-aligned label gives VerticalAlign 1, between top 0 and bottom 2.
  EXPECT_EQ(cell_value(shape_with_id(page, 2), "VerticalAlign"), "1");
  // An unlabelled box has no text element at all.
  EXPECT_EQ(shape_with_id(page, 2).find("<Text>"), std::string::npos);
}

TEST(WriteVsdxPage, EllipseIsAMiddleAlignedPolygon) {
  EllipseShape e;
  e.x = 72, e.y = 72, e.w = 144, e.h = 72;
  e.label = "Hub";
  // An ellipse records only its kind in User and centres its label on both axes.
  const auto shape = shape_with_id(page_of(canvas_of({{"e", e}})), 1);
  EXPECT_EQ(cell_value(shape, "PinX"), "2");
  EXPECT_EQ(cell_value(shape, "LinePattern"), "1");
  EXPECT_EQ(cell_value(shape, "VerticalAlign"), "1");
  EXPECT_EQ(cell_value(shape, "HorzAlign"), "1");
  EXPECT_EQ(cell_value(shape, "Style"), "0");
  EXPECT_NE(shape.find("<Section N=\"User\">" + user_row("tolvaKind", "ellipse") +
                       "</Section><Section N=\"Character\">"),
            std::string::npos);
  const auto row = [](std::string_view t, int ix, std::string_view x, std::string_view y) {
    return fmt::format("<Row T=\"{}\" IX=\"{}\"><Cell N=\"X\" V=\"{}\"/><Cell N=\"Y\" "
                       "V=\"{}\"/></Row>",
                       t, ix, x, y);
  };
  // The ellipse is 24 straight segments 15° apart: IX 1 starts at angle 0, (1, 0.5); IX 2 is (0.5
  // + 0.5 cos 15°, 0.5 + 0.5 sin 15°) = (0.98296…, 0.62940…); IX 7 is the top (0.5, 1), IX 13 the
  // left (0, 0.5) and IX 25 closes back at (1, 0.5), with no row 26.
  EXPECT_NE(shape.find("<Cell N=\"NoLine\" V=\"0\"/>" + row("RelMoveTo", 1, "1", "0.5") +
                       row("RelLineTo", 2, "0.982962913145", "0.629409522551")),
            std::string::npos)
      << shape;
  EXPECT_NE(shape.find(row("RelLineTo", 7, "0.5", "1")), std::string::npos);
  EXPECT_NE(shape.find(row("RelLineTo", 13, "0", "0.5")), std::string::npos);
  EXPECT_NE(shape.find(row("RelLineTo", 25, "1", "0.5") + "</Section><Text>Hub</Text></Shape>"),
            std::string::npos);
  EXPECT_EQ(shape.find("IX=\"26\""), std::string::npos);
}

TEST(WriteVsdxPage, ConnectIsGluedAlongItsRoute) {
  // Worked ends: a's right middle (100, 200) pt is (1.3888…, 8.2222…) in and b's left middle (300,
  // 200) is (4.1666…, 8.2222…); the frame is 200/72 = 2.7777… wide, 0 high, pinned at the
  // midpoint. EndArrow 4 marks arrow_end, and the Begin and End formulas tie each end to glue cell
  // Xk of sheet n.
  const auto page = page_of(canvas_of(
      {box("a", 0, 150, 100, 100), box("b", 300, 150, 100, 100), connect("c", "a", "b")}));
  const auto shape = shape_with_id(page, 3);
  // A one-dimensional shape from the right middle of a (its glue point 2) to the left middle
  // of b (point 1): the frame spans begin to end, the geometry starts at the begin point.
  EXPECT_EQ(
      shape,
      "<Shape ID=\"3\" NameU=\"tolva:c\" Name=\"tolva:c\" Type=\"Shape\" LineStyle=\"0\" "
      "FillStyle=\"0\" TextStyle=\"0\"><Cell N=\"PinX\" V=\"2.777777777778\" "
      "F=\"GUARD((BeginX+EndX)/2)\"/><Cell N=\"PinY\" V=\"8.222222222222\" "
      "F=\"GUARD((BeginY+EndY)/2)\"/><Cell N=\"Width\" V=\"2.777777777778\" "
      "F=\"GUARD(EndX-BeginX)\"/><Cell N=\"Height\" V=\"0\" F=\"GUARD(EndY-BeginY)\"/>"
      "<Cell N=\"LocPinX\" V=\"1.388888888889\" F=\"GUARD(Width*0.5)\"/>"
      "<Cell N=\"LocPinY\" V=\"0\" F=\"GUARD(Height*0.5)\"/><Cell N=\"Angle\" V=\"0\"/>"
      "<Cell N=\"BeginX\" V=\"1.388888888889\" "
      "F=\"PAR(PNT(Sheet.1!Connections.X2,Sheet.1!Connections.Y2))\"/>"
      "<Cell N=\"BeginY\" V=\"8.222222222222\" "
      "F=\"PAR(PNT(Sheet.1!Connections.X2,Sheet.1!Connections.Y2))\"/>"
      "<Cell N=\"EndX\" V=\"4.166666666667\" "
      "F=\"PAR(PNT(Sheet.2!Connections.X1,Sheet.2!Connections.Y1))\"/>"
      "<Cell N=\"EndY\" V=\"8.222222222222\" "
      "F=\"PAR(PNT(Sheet.2!Connections.X1,Sheet.2!Connections.Y1))\"/>"
      "<Cell N=\"LineWeight\" V=\"0.013888888889\"/>"
      "<Cell N=\"LinePattern\" V=\"1\"/><Cell N=\"LineColor\" V=\"#000000\"/>"
      "<Cell N=\"FillPattern\" V=\"0\"/><Cell N=\"FillForegnd\" V=\"#FFFFFF\"/>"
      "<Cell N=\"BeginArrow\" V=\"0\"/><Cell N=\"EndArrow\" V=\"4\"/><Cell N=\"ObjType\" "
      "V=\"2\"/><Cell N=\"BegTrigger\" V=\"2\" F=\"_XFTRIGGER(Sheet.1!EventXFMod)\"/>"
      "<Cell N=\"EndTrigger\" V=\"2\" F=\"_XFTRIGGER(Sheet.2!EventXFMod)\"/>"
      "<Cell N=\"ShapeRouteStyle\" V=\"2\"/><Cell N=\"ConFixedCode\" V=\"1\"/>"
      "<Section N=\"User\">" +
          user_row("tolvaKind", "connect") + user_row("tolvaFrom", "a") +
          user_row("tolvaTo", "b") + user_row("tolvaRoute", "straight") +
          user_row("tolvaArrowStart", "0") + user_row("tolvaArrowEnd", "1") +
          "</Section><Section N=\"Geometry\" IX=\"0\"><Cell N=\"NoFill\" V=\"1\"/>"
          "<Cell N=\"NoLine\" V=\"0\"/><Row T=\"MoveTo\" IX=\"1\"><Cell N=\"X\" V=\"0\"/>"
          "<Cell N=\"Y\" V=\"0\"/></Row><Row T=\"LineTo\" IX=\"2\">"
          "<Cell N=\"X\" V=\"2.777777777778\"/><Cell N=\"Y\" V=\"0\"/></Row>"
          "</Section></Shape>");
  // The Connects list repeats each glue: FromPart 9 for the begin and 12 for the end, ToPart 100 +
  // k − 1 for cell Xk, begin before end.
  EXPECT_TRUE(page.ends_with(
      "</Shapes><Connects><Connect FromSheet=\"3\" FromCell=\"BeginX\" FromPart=\"9\" "
      "ToSheet=\"1\" ToCell=\"Connections.X2\" ToPart=\"101\"/><Connect FromSheet=\"3\" "
      "FromCell=\"EndX\" FromPart=\"12\" ToSheet=\"2\" ToCell=\"Connections.X1\" "
      "ToPart=\"100\"/></Connects></PageContents>"))
      << page;
}

TEST(WriteVsdxPage, GluePointsFollowTheRoutedEnds) {
  // Two elbow connects leave the bottom of a: the router spreads them along that side, so
  // each gets a glue point of its own after the four side middles; c goes right to left.
  const auto page = page_of(canvas_of({box("a", 100, 100, 120, 60), box("b", 40, 300, 100, 60),
                                       box("c", 300, 300, 100, 60),
                                       elbow_connect("ab", "a@bottom", "b@top"),
                                       elbow_connect("ac", "a@bottom", "c@top")}));
  // a is 120 pt wide, so the two routed ends sit at Width/3 = 40 pt and 2/3 = 80 pt, 0.5555… and
  // 1.1111… in, with Y 0 as the bottom side; they are rows IX 4 and 5, cells X5 and X6.
  const auto a = shape_with_id(page, 1);
  EXPECT_NE(a.find("<Row IX=\"4\"><Cell N=\"X\" V=\"0.555555555556\" "
                   "F=\"Width*0.333333333333\"/><Cell N=\"Y\" V=\"0\" F=\"Height*0\"/></Row>"
                   "<Row IX=\"5\"><Cell N=\"X\" V=\"1.111111111111\" "
                   "F=\"Width*0.666666666667\"/><Cell N=\"Y\" V=\"0\" F=\"Height*0\"/></Row>"
                   "</Section>"),
            std::string::npos)
      << a;
  // ab leaves a at X5 (ToPart 104) and meets b's top middle, X3 (102); ac leaves a at X6 (105).
  EXPECT_NE(page.find("<Connect FromSheet=\"4\" FromCell=\"BeginX\" FromPart=\"9\" "
                               "ToSheet=\"1\" ToCell=\"Connections.X5\" ToPart=\"104\"/>"
                               "<Connect FromSheet=\"4\" FromCell=\"EndX\" FromPart=\"12\" "
                               "ToSheet=\"2\" ToCell=\"Connections.X3\" ToPart=\"102\"/>"),
            std::string::npos);
  EXPECT_NE(page.find("<Connect FromSheet=\"5\" FromCell=\"BeginX\" FromPart=\"9\" "
                               "ToSheet=\"1\" ToCell=\"Connections.X6\" ToPart=\"105\"/>"),
            std::string::npos);
  // The elbow's corners lie between its ends: negative extents where it runs down and left.
  const auto ab = shape_with_id(page, 4);
  EXPECT_EQ(cell_value(ab, "ShapeRouteStyle"), "1");
  EXPECT_EQ(cell_value(ab, "Height"), format_visio_number(-140.0 / 72));
}

TEST(WriteVsdxPage, UnroutedConnectLeavesItsIdUnused) {
  // The connect names an element that does not exist, so it is not written, but it keeps id 2: ids
  // follow positions in the element list, so b is 3.
  const auto page = page_of(canvas_of(
      {box("a"), connect("c", "a", "missing"), box("b", 72, 300)}));
  EXPECT_NE(shape_with_id(page, 1).find("NameU=\"tolva:a\""), std::string::npos);
  EXPECT_EQ(shape_with_id(page, 2), "");
  EXPECT_NE(shape_with_id(page, 3).find("NameU=\"tolva:b\""), std::string::npos);
  EXPECT_EQ(page.find("tolva:c"), std::string::npos);
}

TEST(WriteVsdxPage, ConnectorPaths) {
  ConnectorShape elbow;
  elbow.points = {{72, 720}, {72, 648}, {216, 648}};
  elbow.arrow_start = true;
  ConnectorShape empty;
  const auto page = page_of(canvas_of({{"p", elbow}, {"q", empty}}));
  // The points span x 72 to 216 and y 648 to 720, a 2 by 1 inch frame centred at (144, 684) pt, so
  // the pin is (2, (792 − 684)/72 = 1.5); rows are relative to the frame's bottom-left, so
  // (72,720) is (0,0), (72,648) is (0,1) and (216,648) is (2,1). arrow_start gives BeginArrow 4.
  const auto p = shape_with_id(page, 1);
  EXPECT_EQ(cell_value(p, "PinX"), "2");
  EXPECT_EQ(cell_value(p, "PinY"), "1.5");
  EXPECT_EQ(cell_value(p, "Width"), "2");
  EXPECT_EQ(cell_value(p, "Height"), "1");
  EXPECT_EQ(cell_value(p, "BeginArrow"), "4");
  EXPECT_EQ(cell_value(p, "EndArrow"), "0");
  EXPECT_NE(p.find("<Section N=\"User\">" + user_row("tolvaKind", "connector") +
                   user_row("tolvaArrowStart", "1") + user_row("tolvaArrowEnd", "0") +
                   "</Section>"),
            std::string::npos);
  EXPECT_NE(p.find("<Row T=\"MoveTo\" IX=\"1\"><Cell N=\"X\" V=\"0\"/><Cell N=\"Y\" V=\"0\"/>"
                   "</Row><Row T=\"LineTo\" IX=\"2\"><Cell N=\"X\" V=\"0\"/><Cell N=\"Y\" "
                   "V=\"1\"/></Row><Row T=\"LineTo\" IX=\"3\"><Cell N=\"X\" V=\"2\"/>"
                   "<Cell N=\"Y\" V=\"1\"/></Row></Section>"),
            std::string::npos)
      << p;
  // No label sections on paths.
  EXPECT_EQ(p.find("Character"), std::string::npos);
  EXPECT_EQ(p.find("Margin"), std::string::npos);
  // Without points: pin written as 0, minimum size, no rows.
  const auto q = shape_with_id(page, 2);
  EXPECT_EQ(cell_value(q, "PinX"), "0");
  EXPECT_EQ(cell_value(q, "PinY"), "0");
  EXPECT_EQ(cell_value(q, "Width"), "0.006944444444");
  EXPECT_EQ(cell_value(q, "Height"), "0.006944444444");
  EXPECT_EQ(q.find("<Row T="), std::string::npos);
}

TEST(WriteVsdxPage, TextShapes) {
  TextShape plain;
  plain.x = 100, plain.y = 200;
  plain.text = "am";
  TextShape styled = plain;
  styled.text = "a&b";
  styled.bold = true;
  styled.underline = true;
  styled.anchor = Align::Middle;
  styled.font_size_pt = 10.5;
  TextShape unsized = plain;
  unsized.font_size_pt = 0;
  const auto page = page_of(canvas_of({{"t", plain}, {"u", styled}, {"z", unsized}}));

  // "am" measures 5.4727 + 8.1973 pt at 12 pt regular.
  const auto t = shape_with_id(page, 1);
  // Width is the measured 13.67 pt plus 4 pt of margins, 17.67 pt = 0.2454… in; the frame starts 2
  // pt left of x so the text starts at x, giving PinX (98 + 8.835)/72 = 1.483819…; Height is one
  // 13.77 pt line, and TxtWidth adds 12 pt: 29.67/72 = 0.412083….
  EXPECT_EQ(cell_value(t, "PinX"), "1.483819444444");
  EXPECT_EQ(cell_value(t, "PinY"), "8.282530555556");
  EXPECT_EQ(cell_value(t, "Width"), "0.245416666667");
  EXPECT_EQ(cell_value(t, "Height"), "0.19125");
  EXPECT_EQ(cell_value(t, "LinePattern"), "0");
  EXPECT_EQ(cell_value(t, "FillPattern"), "0");
  EXPECT_NE(t.find("<Cell N=\"ObjType\" V=\"1\"/><Cell N=\"LeftMargin\" V=\"0.027777777778\"/>"
                   "<Cell N=\"RightMargin\" V=\"0.027777777778\"/><Cell N=\"TopMargin\" "
                   "V=\"0\"/><Cell N=\"BottomMargin\" V=\"0\"/><Cell N=\"VerticalAlign\" "
                   "V=\"0\"/>"
                   // From the frame's left edge, 12 pt wider than the frame.
                   "<Cell N=\"TxtPinX\" V=\"0\"/><Cell N=\"TxtPinY\" V=\"0.095625\" "
                   "F=\"Height*0.5\"/><Cell N=\"TxtWidth\" V=\"0.412083333333\"/>"
                   "<Cell N=\"TxtHeight\" V=\"0.19125\" F=\"Height*1\"/>"
                   "<Cell N=\"TxtLocPinX\" V=\"0\"/><Cell N=\"TxtLocPinY\" V=\"0.095625\" "
                   "F=\"TxtHeight*0.5\"/><Cell N=\"TxtAngle\" V=\"0\"/><Section N=\"User\">" +
                   user_row("tolvaKind", "text") + user_row("tolvaAnchor", "start") +
                   user_row("tolvaBold", "0") + user_row("tolvaUnderline", "0") +
                   user_row("tolvaFontSize", "12") + "</Section>"),
            std::string::npos)
      << t;
  // Size is the font size in inches, 12/72.
  EXPECT_EQ(cell_value(t, "Size"), "0.166666666667");
  EXPECT_EQ(cell_value(t, "HorzAlign"), "0");
  EXPECT_NE(t.find("<Cell N=\"NoFill\" V=\"1\"/><Cell N=\"NoLine\" V=\"1\"/>"), std::string::npos);
  EXPECT_TRUE(t.ends_with("</Section><Text>am</Text></Shape>")) << t;

  const auto u = shape_with_id(page, 2);
  EXPECT_NE(u.find(user_row("tolvaAnchor", "middle") + user_row("tolvaBold", "1") +
                   user_row("tolvaUnderline", "1") + user_row("tolvaFontSize", "10.5")),
            std::string::npos)
      << u;
  // Bold alone gives Style 1, bold with underline 5; Size is 10.5/72 = 0.145833… and the height is
  // the 1.1475 line factor times 10.5 pt.
  EXPECT_EQ(cell_value(u, "Style"), "5");
  EXPECT_EQ(cell_value(u, "Size"), "0.145833333333");
  EXPECT_EQ(cell_value(u, "HorzAlign"), "1");
  EXPECT_EQ(cell_value(u, "Height"), format_visio_number(1.1475 * 10.5 / 72));
  // Centred on x: the pin lies on the anchor.
  EXPECT_EQ(cell_value(u, "PinX"), format_visio_number(100.0 / 72));
  EXPECT_TRUE(u.ends_with("<Text>a&amp;b</Text></Shape>")) << u;

  // A font size of 0 is recorded as 12.
  EXPECT_NE(shape_with_id(page, 3).find(user_row("tolvaFontSize", "12")), std::string::npos);
}

TEST(WriteVsdxPage, NamesAndUserValuesAreEscaped) {
  // The id carries all of " < & ' and the label < and &, so names, text and User values must each
  // be escaped for the page to parse.
  Element odd = box("q\"<&'", 0, 150, 100, 100);
  std::get<BoxShape>(odd.shape).label = "1 < 2 & 3";
  const auto page = page_of(canvas_of(
      {odd, box("a&b", 300, 150, 100, 100), connect("c", "a&b", "q\"<&'")}));
  EXPECT_NE(page.find("NameU=\"tolva:q&quot;&lt;&amp;&apos;\" "
                      "Name=\"tolva:q&quot;&lt;&amp;&apos;\""),
            std::string::npos);
  EXPECT_NE(page.find("<Text>1 &lt; 2 &amp; 3</Text>"), std::string::npos);
  EXPECT_NE(page.find(user_row("tolvaFrom", "a&amp;b") +
                      user_row("tolvaTo", "q&quot;&lt;&amp;&apos;")),
            std::string::npos)
      << page;
  ASSERT_TRUE(xml::parse(page).has_value());
}

TEST(WriteVsdx, PicturesKeepTheirProportionsInsideTheirFrame) {
  // A 2:1 picture in the 60 by 40 frame shows 60 by 30, 5 pt above the frame's bottom; the
  // shape keeps the frame.
  const canvas::Pixmap pixmap{20, 10, std::vector<std::uint32_t>(200, 0xff00ff00u)};
  const auto png = canvas::encode_png(pixmap);
  ASSERT_TRUE(png.has_value());
  const canvas::Assets assets{{"wide.png", std::string(png->begin(), png->end())}};
  const auto page = member(members(write({canvas_of({image("i", "wide.png")})}, assets)),
                           "visio/pages/page1.xml");
  // The 60 by 40 pt frame stays 0.8333… by 0.5555… in; the 2:1 picture fits its width, so it is 30
  // pt high, 0.41666… in, set (40 − 30)/2 = 5 pt = 0.069444… in up.
  EXPECT_NE(page.find("<Cell N=\"Width\" V=\"0.833333333333\"/><Cell N=\"Height\" "
                      "V=\"0.555555555556\"/>"),
            std::string::npos);
  EXPECT_NE(page.find("<Cell N=\"ObjType\" V=\"1\"/><Cell N=\"ImgOffsetY\" "
                      "V=\"0.069444444444\"/><Cell N=\"ImgWidth\" V=\"0.833333333333\"/>"
                      "<Cell N=\"ImgHeight\" V=\"0.416666666667\"/>"),
            std::string::npos)
      << page;
  // The picture fills the frame's width, so no horizontal offset cell is written.
  EXPECT_EQ(page.find("ImgOffsetX"), std::string::npos);
}

TEST(WriteVsdx, ImagesBecomeForeignShapesWithPageMedia) {
  const canvas::Assets assets{{"p.png", kPng}, {"j.jpg", kJpeg}, {"g.gif", kGif}, {"s.svg", kSvg}};
  // Media are named tolva-img-k on page 1 and tolva-sN-img-k on page N, with k counting from 1 on
  // each page; " j.jpg " finds the asset "j.jpg", so paths are trimmed before lookup.
  const auto entries =
      members(write({canvas_of({image("i", "p.png")}),
                     canvas_of({box("b"), image("j", " j.jpg "), image("g", "g.gif"),
                                image("s", "s.svg")})},
                    assets));
  EXPECT_EQ(names(entries),
            (std::vector<std::string>{
                "[Content_Types].xml", "_rels/.rels", "docProps/core.xml", "docProps/app.xml",
                "docProps/custom.xml", "visio/document.xml", "visio/_rels/document.xml.rels",
                "visio/windows.xml", "visio/pages/pages.xml", "visio/pages/_rels/pages.xml.rels",
                "visio/pages/page1.xml", "visio/media/tolva-img-1.png",
                "visio/pages/_rels/page1.xml.rels", "visio/pages/page2.xml",
                "visio/media/tolva-s2-img-1.jpg", "visio/media/tolva-s2-img-2.gif",
                "visio/media/tolva-s2-img-3.png", "visio/pages/_rels/page2.xml.rels"}));
  EXPECT_EQ(member(entries, "visio/media/tolva-img-1.png"), kPng);
  EXPECT_EQ(member(entries, "visio/media/tolva-s2-img-1.jpg"), kJpeg);
  EXPECT_TRUE(member(entries, "visio/media/tolva-s2-img-3.png").starts_with("\x89PNG"));
  EXPECT_EQ(member(entries, "[Content_Types].xml").find("svg"), std::string::npos);

  // A picture is a Foreign shape with no line, fill, text or geometry sections; here ImgWidth and
  // ImgHeight equal the frame's Width and Height, and the ForeignData points at the page-local
  // media relationship.
  EXPECT_EQ(
      shape_with_id(member(entries, "visio/pages/page1.xml"), 1),
      "<Shape ID=\"1\" NameU=\"tolva:i\" Name=\"tolva:i\" Type=\"Foreign\" LineStyle=\"0\" "
      "FillStyle=\"0\" TextStyle=\"0\"><Cell N=\"PinX\" V=\"4.583333333333\"/>"
      "<Cell N=\"PinY\" V=\"9.722222222222\"/><Cell N=\"Width\" V=\"0.833333333333\"/>"
      "<Cell N=\"Height\" V=\"0.555555555556\"/><Cell N=\"LocPinX\" V=\"0.416666666667\" "
      "F=\"Width*0.5\"/><Cell N=\"LocPinY\" V=\"0.277777777778\" F=\"Height*0.5\"/>"
      "<Cell N=\"Angle\" V=\"0\"/><Cell N=\"LinePattern\" V=\"0\"/><Cell N=\"FillPattern\" "
      "V=\"0\"/><Cell N=\"ObjType\" V=\"1\"/><Cell N=\"ImgWidth\" V=\"0.833333333333\"/>"
      "<Cell N=\"ImgHeight\" V=\"0.555555555556\"/><Section N=\"User\">" +
          user_row("tolvaKind", "image") +
          "</Section><ForeignData ForeignType=\"Bitmap\" CompressionType=\"PNG\">"
          "<Rel r:id=\"rIdTolvaImg1\"/></ForeignData></Shape>");

  const auto page2 = member(entries, "visio/pages/page2.xml");
  // Ids start at 2 because box b is shape 1 on page 2; the compression type follows the stored
  // format, and the rasterised SVG is PNG.
  const struct {
    int id;
    std::string_view compression, rid;
  } cases[] = {{2, "JPEG", "rIdTolvaImg1"}, {3, "GIF", "rIdTolvaImg2"}, {4, "PNG", "rIdTolvaImg3"}};
  for (const auto& c : cases) {
    EXPECT_NE(shape_with_id(page2, c.id)
                  .find(fmt::format("CompressionType=\"{}\"><Rel r:id=\"{}\"/>", c.compression,
                                    c.rid)),
              std::string::npos)
        << c.id;
  }
  // Pictures are related with the package-wide image type, which Visio readers look up.
  const std::string rel =
      "<Relationship Id=\"rIdTolvaImg{}\" "
      "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
      "Target=\"../media/{}\"/>";
  EXPECT_EQ(member(entries, "visio/pages/_rels/page2.xml.rels"),
            std::string(kDeclaration) +
                "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/"
                "relationships\">" +
                fmt::format(fmt::runtime(rel), 1, "tolva-s2-img-1.jpg") +
                fmt::format(fmt::runtime(rel), 2, "tolva-s2-img-2.gif") +
                fmt::format(fmt::runtime(rel), 3, "tolva-s2-img-3.png") + "</Relationships>");
}

// Each message is compared exactly; a later canvas's bad picture fails the whole package, and a
// path of spaces counts as empty.
TEST(WriteVsdx, Failures) {
  const struct {
    std::vector<Canvas> canvases;
    canvas::Assets assets;
    std::string_view message;
  } cases[] = {
      {{}, {}, "VSDX export requires at least one page"},
      {{canvas_of({}), canvas_of({}, Paper::LetterLandscape)},
       {},
       "all pages in a VSDX must use the same size and orientation"},
      {{canvas_of({image("i", "p.png")})},
       {},
       "image asset bytes were not supplied for path \"p.png\""},
      {{canvas_of({}), canvas_of({image("i", "  ")})}, {}, "image path must be non-empty"},
      {{canvas_of({image("i", "x.bin")})},
       {{"x.bin", "not a picture"}},
       "image path \"x.bin\" is not a PNG, JPEG, GIF, or SVG"},
  };
  for (const auto& c : cases) {
    const auto package = write_vsdx(c.canvases, c.assets);
    ASSERT_FALSE(package.has_value()) << c.message;
    EXPECT_EQ(package.error(), c.message);
  }
}

TEST(WriteVsdx, SameInputSameBytes) {
  const canvas::Assets assets{{"s.svg", kSvg}};
  const std::vector<Canvas> canvases{
      canvas_of({box("a", 0, 150, 100, 100), box("b", 300, 150, 100, 100),
                 connect("c", "a", "b"), image("s", "s.svg")})};
  // Two runs must match byte for byte, SVG rasterisation included.
  EXPECT_EQ(write(canvases, assets), write(canvases, assets));
}

TEST(WriteVsdx, EveryPartIsOneLineOfWellFormedXml) {
  EllipseShape e;
  e.x = 300, e.y = 300, e.w = 60, e.h = 40;
  TextShape t;
  t.x = 72, t.y = 600;
  t.text = "note\nof two lines";
  ConnectorShape p;
  p.points = {{10, 10}, {50, 10}};
  // One package using every element kind, on two pages.
  const auto entries = members(write(
      {canvas_of({box("a", 0, 150, 100, 100), box("b", 300, 150, 100, 100),
                  connect("c", "a", "b"), {"e", e}, {"t", t}, {"p", p}, image("i", "p.png")}),
       canvas_of({image("i", "p.png")})},
      {{"p.png", kPng}}));
  for (const auto& entry : entries) {
    // Media members are binary and skipped.
    if (!entry.name.ends_with(".xml") && !entry.name.ends_with(".rels")) continue;
    EXPECT_TRUE(entry.data.starts_with(kDeclaration)) << entry.name;
    // No part may contain a newline; text newlines become "&#10;" in the shapes.
    EXPECT_EQ(entry.data.find('\n'), std::string::npos) << entry.name;
    const auto tree = xml::parse(entry.data);
    EXPECT_TRUE(tree.has_value()) << entry.name << ": " << tree.error().message;
  }
}

TEST(WriteVsdx, TakesTheIntentMemberLikeAPresentation) {
  // place_intent_member works on finished package bytes: it adds its member last and registers it
  // in the content types and package relationships, both of which must still parse.
  const auto placed = place_intent_member(write({canvas_of({box("a")})}),
                                          std::string("<intent/>"));
  ASSERT_TRUE(placed.has_value()) << placed.error();
  const auto entries = members(*placed);
  EXPECT_EQ(names(entries).back(), kIntentMember);
  const auto types = member(entries, "[Content_Types].xml");
  const auto rels = member(entries, "_rels/.rels");
  EXPECT_NE(types.find("/customXml/tolva-intent.xml"), std::string::npos);
  EXPECT_NE(rels.find(kIntentRelationshipType), std::string::npos);
  EXPECT_TRUE(xml::parse(types).has_value());
  EXPECT_TRUE(xml::parse(rels).has_value());
}

// LibreOffice Draw, where installed, opens the package and draws its picture: readers find
// pictures only through the image relationship type.
TEST(WriteVsdx, OpensInLibreOfficeWithItsPicture) {
  // Skips when the shell finds no soffice command.
  if (std::system("command -v soffice >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "LibreOffice is not available";
  }
  const auto png = canvas::rasterize_svg_image(kSvg, 96, 60, 40);
  ASSERT_TRUE(png.has_value()) << png.error();
  const std::string picture(png->begin(), png->end());
  // The process id keeps concurrent runs out of each other's directories.
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tolva-vsdx-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  {
    // The inner block closes the stream, so the file is complete before soffice reads it.
    std::ofstream file(dir / "drawing.vsdx", std::ios::binary);
    file << write({canvas_of({box("a"), image("i", "p.png")})}, {{"p.png", picture}});
  }
  // HOME points into the temporary directory so LibreOffice's profile is removed with it, and
  // timeout ends a hung conversion after 120 s.
  const auto command = fmt::format(
      "cd '{}' && HOME='{}' timeout 120 soffice --headless --convert-to pdf drawing.vsdx "
      ">/dev/null 2>&1",
      dir.string(), dir.string());
  const int status = std::system(command.c_str());
  std::string pdf;
  if (std::ifstream in(dir / "drawing.pdf", std::ios::binary); in) {
    pdf.assign(std::istreambuf_iterator<char>(in), {});
  }
  // Removed before any assertion, so a failing check leaves nothing behind.
  std::filesystem::remove_all(dir);
  // Only a failed run with no output counts as LibreOffice being unusable; any PDF that was
  // produced is checked even when the status is nonzero.
  if (status != 0 && pdf.empty()) GTEST_SKIP() << "LibreOffice could not run here";
  ASSERT_FALSE(pdf.empty());
  // "/Subtype/Image" marks an image object in the PDF, showing the picture was found and drawn.
  EXPECT_NE(pdf.find("/Subtype/Image"), std::string::npos);
}

}  // namespace
}  // namespace tolva::office
