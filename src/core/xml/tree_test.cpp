#include "xml/tree.hpp"

#include <gtest/gtest.h>

using namespace tolva::xml;

TEST(XmlTree, NamesPositionsSpansAndText) {
  const std::string text =
      "\n\n  <d xmlns=\"urn:x\" xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\">\n"
      "  <\xC3\xA9l/>t1<!--c--><q>x<r>y</r>z</q>\n</d>";
  auto tree = parse(text, 4, text.size());
  ASSERT_TRUE(tree) << tree.error().message;
  const auto& root = tree->root();
  EXPECT_EQ(root.uri, "urn:x");
  EXPECT_EQ(root.local, "d");
  EXPECT_EQ(root.line, 3u);
  EXPECT_EQ(root.column, 3u);
  ASSERT_EQ(root.attributes.size(), 2u);
  EXPECT_EQ(root.attributes[0].local, "a");
  EXPECT_EQ(root.attributes[0].uri, "");
  EXPECT_EQ(root.attributes[1].prefix, "p");
  EXPECT_EQ(root.attributes[1].uri, "urn:p");
  const auto kids = tree->child_elements(root);
  ASSERT_EQ(kids.size(), 2u);
  EXPECT_EQ(kids[0]->line, 4u);
  EXPECT_EQ(kids[0]->column, 3u);
  EXPECT_EQ(text.substr(kids[0]->begin, kids[0]->end - kids[0]->begin), "<\xC3\xA9l/>");
  EXPECT_EQ(kids[1]->column, 18u);  // characters, not bytes
  EXPECT_EQ(text.substr(kids[1]->begin, kids[1]->end - kids[1]->begin), "<q>x<r>y</r>z</q>");
  EXPECT_EQ(tree->text_content(*kids[1]), "xyz");
  EXPECT_EQ(root.end, text.size());
}

TEST(XmlTree, RefusesDoctypeAndReportsErrors) {
  struct Case {
    std::string text;
    std::uint32_t line, column;
  } cases[] = {
      {"<!DOCTYPE d [<!ENTITY e \"x\">]><d>&e;</d>", 1, 1},
      {"<!DOCTYPE d SYSTEM \"d.dtd\"><d/>", 1, 1},
      {"<d>\n  <e></d>", 2, 7},
      {"not xml", 1, 1},
      {"<d a=\"\x01\"/>", 1, 7},
  };
  for (const auto& c : cases) {
    auto tree = parse(c.text);
    ASSERT_FALSE(tree) << c.text;
    EXPECT_FALSE(tree.error().message.empty());
    EXPECT_EQ(tree.error().line, c.line) << c.text;
  }
  ParseOptions external;
  external.allow_external_doctype = true;
  EXPECT_TRUE(parse("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>", external));
  EXPECT_FALSE(parse("<!DOCTYPE d [<!ENTITY e \"x\">]><d/>", external));
}

TEST(XmlTree, DeepNestingIsRefusedNotOverflowed) {
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "<a>";
  auto tree = parse(text);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message, "elements are nested too deeply");
}
