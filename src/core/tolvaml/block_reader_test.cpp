// The block-diagram dialect read and written.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"

using namespace tolva::tolvaml;

namespace {

std::string document(const std::string& body, const std::string& slide_attributes = "") {
  return "<document version=\"2\">\n<slide size=\"letter\" orientation=\"portrait\"" +
         slide_attributes + ">\n<number>1</number>\n" + body + "</slide>\n</document>\n";
}

struct Expected {
  std::string code;
  std::string message;
  std::uint32_t line;
  std::uint32_t column;
};

struct Case {
  const char* name;
  std::string body;
  std::vector<Expected> found;
};

TEST(BlockReader, DiagnosticsSayWhereAndHowToFix) {
  const std::vector<Case> cases = {
      {"unknown block",
       "<block id=\"1\">A</block>\n<link from=\"1\" to=\"9\"/>\n",
       {{"unknown_reference", "slide 1: link to names unknown block '9'", 5, 1}}},
      {"link to itself",
       "<block id=\"1\">A</block>\n<block id=\"2\">B</block>\n  <link from=\"2\" to=\"2\"/>\n",
       {{"validation_error",
         "slide 1: link joins block '2' to itself | fix: link two different blocks", 6, 3}}},
      {"container without children",
       "<block id=\"1\" label=\"Hub\"/>\n",
       {{"validation_error",
         "slide 1: block '1' is a container with no child blocks | fix: add child <block> "
         "elements, or write <block id=\"1\">Hub</block>",
         4, 1}}},
      {"id used twice",
       "<block id=\"1\" label=\"Hub\">\n  <block id=\"2\">A</block>\n  <block id=\"2\">B</block>\n"
       "</block>\n",
       {{"duplicate_id", "slide 1: duplicate id '2'", 5, 3}}},
      {"endpoint form",
       "<block id=\"1\">A</block>\n<block id=\"2\">B</block>\n<link from=\"#1:right\" to=\"2\"/>\n",
       {{"validation_error",
         "slide 1: link from must be a bare block id, found \"#1:right\" | fix: from=\"1\"", 6,
         1}}},
      {"shape and arrow",
       "<block id=\"1\" shape=\"star\">A</block>\n<block id=\"2\">B</block>\n"
       "<link from=\"1\" to=\"2\" arrow=\"up\"/>\n",
       {{"validation_error",
         "slide 1: block '1' shape must be box, ellipse, cylinder or cloud, found \"star\" | "
         "fix: shape=\"box\"",
         4, 1},
        {"validation_error",
         "slide 1: link arrow must be none, end, start or both, found \"up\" | fix: "
         "arrow=\"end\"",
         6, 1}}},
      {"leaf without a label",
       "<block id=\"1\"> </block>\n",
       {{"missing_required",
         "slide 1: block '1' requires a label as text content, or child blocks | fix: <block "
         "id=\"1\">Name</block>",
         4, 1}}},
      {"mixed with a canvas element",
       "<block id=\"1\">A</block>\n<rect id=\"r\" x=\"80\" y=\"80\" width=\"9\" height=\"9\"/>\n",
       {{"mixed_dialects",
         "slide 1: cannot mix <block>/<link> with other elements on the same slide; found "
         "<block id=\"1\">, <rect id=\"r\">; keep one dialect per slide",
         2, 1}}},
  };
  for (const auto& c : cases) {
    const auto read = read_document(document(c.body));
    ASSERT_FALSE(read) << c.name;
    std::vector<Expected> got;
    for (const auto& d : read.error()) {
      got.push_back({d.code, d.message, d.line.value_or(0), d.column.value_or(0)});
    }
    ASSERT_EQ(got.size(), c.found.size()) << c.name << ": " << display(read.error());
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].code, c.found[i].code) << c.name;
      EXPECT_EQ(got[i].message, c.found[i].message) << c.name;
      EXPECT_EQ(got[i].line, c.found[i].line) << c.name;
      EXPECT_EQ(got[i].column, c.found[i].column) << c.name;
    }
  }
}

TEST(BlockReader, FlowOnlyOnBlockSlides) {
  const auto read = read_document(document("<step id=\"10\">Go</step>\n", " flow=\"right\""));
  ASSERT_FALSE(read);
  EXPECT_EQ(display(read.error()),
            "slide 1: slide@flow arranges block diagrams only; remove it from this slide");
}

TEST(BlockReader, WrittenAsReadWithNestingShapesFlowsAndArrows) {
  const std::string text =
      "<document version=\"2\">\n"
      "  <slide size=\"a4\" orientation=\"landscape\" flow=\"right\">\n"
      "    <number>5</number>\n"
      "    <sheet-number>2/3</sheet-number>\n"
      "    <block id=\"500\" label=\"Hub &amp; spoke\" flow=\"down\">\n"
      "      <block id=\"510\" shape=\"ellipse\">A &lt; B</block>\n"
      "      <block id=\"520\" shape=\"cylinder\">Store</block>\n"
      "    </block>\n"
      "    <block id=\"530\" shape=\"cloud\">Internet</block>\n"
      "    <link from=\"510\" to=\"520\"/>\n"
      "    <link from=\"520\" to=\"530\" arrow=\"start\" label=\"sync\"/>\n"
      "  </slide>\n"
      "</document>\n";
  const auto read = read_document(text);
  ASSERT_TRUE(read) << display(read.error());
  const auto& slide = std::get<BlockSlide>(read->slides.front());
  ASSERT_EQ(slide.blocks.size(), 2u);
  EXPECT_EQ(slide.blocks[0].label, std::optional<std::string>("Hub & spoke"));
  EXPECT_EQ(slide.blocks[0].flow, std::optional<Flow>(Flow::Down));
  EXPECT_EQ(slide.blocks[0].children[0].label, std::optional<std::string>("A < B"));
  EXPECT_EQ(slide.blocks[1].shape, BlockShape::Cloud);
  EXPECT_EQ(slide.links[1].arrow, LinkArrow::Start);
  EXPECT_EQ(slide.links[1].label, std::optional<std::string>("sync"));
  const auto written = write_document(*read);
  ASSERT_TRUE(written);
  EXPECT_EQ(*written, text);
}

}  // namespace
