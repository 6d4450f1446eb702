#include "xml/tree.hpp"

#include <gtest/gtest.h>

#include <optional>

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

TEST(XmlTree, NodesAndBytesAreBounded) {
  // Elements, attributes and texts all count; the parse stops at the first node past the limit.
  ParseOptions options;
  options.max_nodes = 6;
  EXPECT_TRUE(parse("<a x=\"1\"><b/>t<c y=\"2\"/></a>", options));
  auto tree = parse("<a x=\"1\"><b/>t<c y=\"2\"/><d/></a>", options);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message, "document has more than 6 nodes; the limit is 6 nodes per XML document");
  EXPECT_EQ(tree.error().column, 25u);

  options = {};
  options.max_bytes = 10;
  EXPECT_TRUE(parse("<a>bcd</a>", options));
  tree = parse("<a>bcdefg</a>", options);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message,
            "document is 13 bytes; the limit is 10 bytes per XML document");
  EXPECT_EQ(max_document_bytes, 64u << 20);
  EXPECT_EQ(max_nodes, 4'000'000u);
}

TEST(XmlTree, NamesOutliveTheTreeTheyWereParsedInto) {
  // Copies share the one pool of names, so a copy stays valid when the original goes.
  std::optional<Tree> copy;
  {
    auto tree = parse("<p:a xmlns:p=\"urn:p\" p:k=\"v\"><p:b/><p:b/></p:a>");
    ASSERT_TRUE(tree);
    EXPECT_EQ(tree->elements[1].local.data(), tree->elements[2].local.data());
    copy = *tree;
  }
  EXPECT_EQ(copy->root().uri, "urn:p");
  EXPECT_EQ(copy->root().prefix, "p");
  EXPECT_EQ(copy->root().attributes[0].local, "k");
  EXPECT_EQ(copy->elements[2].local, "b");
}
