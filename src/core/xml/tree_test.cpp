/*
 * Tests the expat-backed tree parser. It checks names split into URI, prefix and local parts,
 * one-based line and character-column positions, and byte spans measured in the caller's whole
 * text. It also checks text joining, refusal of document type and entity declarations, the depth,
 * node and byte limits, and that copies of a tree share its name pool. The later tests cover the
 * per-thread parser that is reset between documents and the parse_shared memo keyed by length and
 * CRC-32. describe flattens a tree into one line per element, so whole trees are compared as
 * strings.
 */
#include "xml/tree.hpp"

#include <gtest/gtest.h>

#include <optional>

using namespace tolva::xml;

TEST(XmlTree, NamesPositionsSpansAndText) {
  const std::string text =
      "\n\n  <d xmlns=\"urn:x\" xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\">\n"
      "  <\xC3\xA9l/>t1<!--c--><q>x<r>y</r>z</q>\n</d>";
  // Offset 4 is the "<" of d; the two newlines and two spaces before it still count, so the root
  // sits at 3:3 in the whole text.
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
  // The closing "</d>" is the last thing in the text, so the root's end equals text.size().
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
    // Only the line is compared; the columns in the table are not checked.
    EXPECT_EQ(tree.error().line, c.line) << c.text;
  }
  ParseOptions external;
  external.allow_external_doctype = true;
  EXPECT_TRUE(parse("<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" \"x.dtd\"><svg/>", external));
  // An internal subset is refused even when external doctypes are allowed.
  EXPECT_FALSE(parse("<!DOCTYPE d [<!ENTITY e \"x\">]><d/>", external));
}

// A hundred thousand unclosed tags reach max_depth in on_start, so the parse stops there rather
// than reporting the missing end tags.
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
  // The nodes here are a, x, b, t, c and y, exactly 6, so the limit is inclusive; adding d makes
  // 7.
  EXPECT_TRUE(parse("<a x=\"1\"><b/>t<c y=\"2\"/></a>", options));
  auto tree = parse("<a x=\"1\"><b/>t<c y=\"2\"/><d/></a>", options);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message, "document has more than 6 nodes; the limit is 6 nodes per XML document");
  // The error is placed at d's start tag: a's start tag, "<b/>", "t" and c's tag take 24 bytes, so
  // d begins in column 25.
  EXPECT_EQ(tree.error().column, 25u);

  options = {};
  options.max_bytes = 10;
  // Exactly 10 bytes is allowed, while 13 is refused before expat runs, so that error is reported
  // at 1:1.
  EXPECT_TRUE(parse("<a>bcd</a>", options));
  tree = parse("<a>bcdefg</a>", options);
  ASSERT_FALSE(tree);
  EXPECT_EQ(tree.error().message,
            "document is 13 bytes; the limit is 10 bytes per XML document");
  EXPECT_EQ(max_document_bytes, 64u << 20);
  EXPECT_EQ(max_nodes, 3'000'000u);
}

TEST(XmlTree, NamesOutliveTheTreeTheyWereParsedInto) {
  // Copies share the one pool of names, so a copy stays valid when the original goes.
  std::optional<Tree> copy;
  {
    auto tree = parse("<p:a xmlns:p=\"urn:p\" p:k=\"v\"><p:b/><p:b/></p:a>");
    ASSERT_TRUE(tree);
    // Both b elements point at one pooled copy, because each distinct name is split only once per
    // parse.
    EXPECT_EQ(tree->elements[1].local.data(), tree->elements[2].local.data());
    // The copy holds the store through its shared_ptr, so its string views outlive the original
    // tree.
    copy = *tree;
  }
  EXPECT_EQ(copy->root().uri, "urn:p");
  EXPECT_EQ(copy->root().prefix, "p");
  EXPECT_EQ(copy->root().attributes[0].local, "k");
  EXPECT_EQ(copy->elements[2].local, "b");
}

namespace {

// Every field of a tree in one line per node, for comparing whole trees.
std::string describe(const Tree& tree) {
  std::string out;
  for (const auto& e : tree.elements) {
    out += "<";
    if (!e.prefix.empty()) out += std::string(e.prefix) + ":";
    out += std::string(e.local) + "{" + std::string(e.uri) + "} " + std::to_string(e.line) +
           ":" + std::to_string(e.column) + " [" + std::to_string(e.begin) + "," +
           std::to_string(e.end) + ") parent " +
           (e.parent == npos ? std::string("-") : std::to_string(e.parent));
    for (const auto& a : e.attributes) {
      out += " ";
      if (!a.prefix.empty()) out += std::string(a.prefix) + ":";
      out += std::string(a.local) + "{" + std::string(a.uri) + "}=" + a.value;
    }
    out += " |";
    for (const auto& c : e.children) {
      out += " ";
      // Each child gets a one-character mark: e for an element, quotes for text, ! for a comment
      // and ? for a processing instruction. A processing instruction shows only its target,
      // because on_pi keeps nothing else.
      switch (c.kind) {
        case NodeKind::element: out += "e" + std::to_string(c.index); break;
        case NodeKind::text: out += "'" + tree.texts[c.index] + "'"; break;
        case NodeKind::comment: out += "!" + tree.texts[c.index]; break;
        case NodeKind::processing_instruction: out += "?" + tree.texts[c.index]; break;
      }
    }
    out += "\n";
  }
  return out;
}

}  // namespace

// Case one: c's empty xmlns unbinds the default namespace, so its b has an empty uri. Case two: CR
// LF and a lone CR each end one line, and each multibyte character takes one column, so u sits at
// 4:19. Case three: CDATA text is appended to the text node before it, which gives 'x&<y>z'.
TEST(XmlTree, WholeTreesOfTrickyDocuments) {
  struct Case {
    std::string text, tree;
  } cases[] = {
      {// Default and prefixed namespaces, a default undeclared, names repeated.
       "<a xmlns=\"urn:d\" xmlns:p=\"urn:p\" p:x=\"1\" y=\"2\"><p:b p:x=\"3\"/><b/>"
       "<c xmlns=\"\"><b/></c><p:b/></a>",
       "<a{urn:d} 1:1 [0,95) parent - p:x{urn:p}=1 y{}=2 | e1 e2 e3 e5\n"
       "<p:b{urn:p} 1:48 [47,61) parent 0 p:x{urn:p}=3 |\n"
       "<b{urn:d} 1:62 [61,65) parent 0 |\n"
       "<c{} 1:66 [65,85) parent 0 | e4\n"
       "<b{} 1:78 [77,81) parent 3 |\n"
       "<p:b{urn:p} 1:86 [85,91) parent 0 |\n"},
      {// CR LF, a lone CR and multibyte characters before elements; a long ASCII run.
       "<r>\r\n\xC3\xA9\xE2\x82\xAC<s/>\r<t/>\n\xF0\x9F\x98\x80 0123456789abcdef<u/></r>",
       "<r{} 1:1 [0,49) parent - | '\n\xC3\xA9\xE2\x82\xAC' e1 '\n' e2 '\n\xF0\x9F\x98\x80 "
       "0123456789abcdef' e3\n"
       "<s{} 2:3 [10,14) parent 0 |\n"
       "<t{} 3:1 [15,19) parent 0 |\n"
       "<u{} 4:19 [41,45) parent 0 |\n"},
      {// Entity and character references in values and text; CDATA joins the text around it.
       "<a v=\"&lt;&amp;&#x41;&#66;&quot;\">x&amp;<![CDATA[<y>]]>z<!--c--><?p d?>w</a>",
       "<a{} 1:1 [0,76) parent - v{}=<&AB\" | 'x&<y>z' !c ?p 'w'\n"},
  };
  for (const auto& c : cases) {
    auto tree = parse(c.text);
    ASSERT_TRUE(tree) << c.text << ": " << tree.error().message;
    EXPECT_EQ(describe(*tree), c.tree) << c.text;
  }
}

// Every name here has the same length and the same last sixteen bytes, so the fingerprints all
// collide. After eight probes the names fall to the overflow map, and the full names must still
// tell them apart.
TEST(XmlTree, NamesAlikeInTheirEndsStayApart) {
  // Thousands of names of one length and one ending: they differ only at the front.
  std::string text = "<r xmlns:n=\"urn:n\">";
  for (int i = 0; i < 3000; ++i) {
    text += "<n:k" + std::to_string(10000 + i) + "_same_long_ending n:a" +
            std::to_string(10000 + i) + "_same_long_ending=\"v\"/>";
  }
  text += "</r>";
  auto tree = parse(text);
  ASSERT_TRUE(tree) << tree.error().message;
  ASSERT_EQ(tree->elements.size(), 3001u);
  for (int i = 0; i < 3000; ++i) {
    const auto& e = tree->elements[static_cast<std::size_t>(i) + 1];
    ASSERT_EQ(e.local, "k" + std::to_string(10000 + i) + "_same_long_ending");
    ASSERT_EQ(e.prefix, "n");
    ASSERT_EQ(e.uri, "urn:n");
    ASSERT_EQ(e.attributes.size(), 1u);
    ASSERT_EQ(e.attributes[0].local, "a" + std::to_string(10000 + i) + "_same_long_ending");
  }
}

TEST(XmlTree, EachDocumentStartsAfresh) {
  // Parses on one thread share their parser: a failed or stopped parse leaves nothing
  // behind for the next one, namespaces included.
  ParseOptions few;
  few.max_nodes = 2;
  for (int round = 0; round < 3; ++round) {
    // The first parse stops at the node limit, with p bound, partway through. The later parses
    // check that a reset parser keeps no binding and no error state.
    EXPECT_FALSE(parse("<p:a xmlns:p=\"urn:p\"><p:b/><p:b/></p:a>", few));
    EXPECT_EQ(parse("<a><b></a>").error().message, "mismatched tag");
    EXPECT_EQ(parse("<p:a/>").error().message, "unbound prefix");
    // The attribute's prefix is declared after it in the same tag, and it still resolves to urn:q.
    auto tree = parse("<a p:x=\"1\" xmlns:p=\"urn:q\"><b/></a>");
    ASSERT_TRUE(tree) << tree.error().message;
    EXPECT_EQ(describe(*tree), "<a{} 1:1 [0,35) parent - p:x{urn:q}=1 | e1\n"
                               "<b{} 1:28 [27,31) parent 0 |\n");
  }
  // Nothing to read at all: the error is at the end of the range.
  const std::string blank = "  \n\t ";
  // The range is empty, so expat gives no byte index and the offset falls back to its start, 5.
  // After the newline, the tab takes column 1 and the space column 2, which gives 2:3.
  const auto empty = parse(blank, blank.size(), blank.size());
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().message, "no element found");
  EXPECT_EQ(empty.error().line, 2u);
  EXPECT_EQ(empty.error().column, 3u);
}

// Shared trees are found by length and CRC-32; two texts alike in both are still told apart.
TEST(ParseShared, TextsWithOneChecksumKeepTheirOwnTrees) {
  // According to the test's own comment, these two texts share a length and a CRC-32. Since the
  // memo keeps the later of two such texts, each lookup alternates between a miss and a reparse,
  // and the text comparison keeps each text's own value.
  const std::string a = R"(<a b="0008ddf9"/>)", b = R"(<a b="02008894"/>)";
  ASSERT_EQ(a.size(), b.size());
  for (int round = 0; round < 2; ++round) {
    for (const std::string* text : {&a, &b}) {
      const auto tree = tolva::xml::parse_shared(*text);
      ASSERT_TRUE(tree);
      EXPECT_EQ((*tree)->root().attributes.front().value, text->substr(6, 8));
    }
  }
  // This compares pointers: whichever call runs first stores a's tree, and the other finds that
  // same tree.
  EXPECT_EQ(*tolva::xml::parse_shared(a), *tolva::xml::parse_shared(a));  // the same tree
}
