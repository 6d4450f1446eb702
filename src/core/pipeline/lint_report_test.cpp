#include "pipeline/lint_report.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolva::pipeline {
namespace {

std::string slide(const std::string& body) {
  return "<document version=\"2\">\n<slide size=\"letter\" orientation=\"portrait\">\n" + body +
         "\n</slide>\n</document>\n";
}

TEST(LintMarkup, CleanTextHasNoProblems) {
  EXPECT_TRUE(lint_markup(slide("<number>2</number><step id=\"202\">Read</step>")).empty());
}

TEST(LintMarkup, FindingsSitAtTheirElements) {
  // A warning and a blocking finding, each at its own start tag; the blocking one loses
  // its fix because the moved box would overlap another.
  const auto problems = lint_markup(slide(
      "<rect id=\"a\" x=\"100\" y=\"100\" width=\"100\" height=\"50\"/>\n"
      "  <rect id=\"edge\" x=\"60\" y=\"100\" width=\"100\" height=\"50\"/>"));
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], (Problem{3, 1, "element_overlap",
                                  "partially overlaps 'edge'; separate shapes or nest intentionally",
                                  "", false, false, 1}));
  EXPECT_EQ(problems[1],
            (Problem{4, 3, "margin_overflow",
                     "extends outside the 72pt margin (keep content inside 72..540 x, 72..720 y)",
                     "", true, false, 1}));
  // With room to move, the fix follows the message.
  const auto fixed = lint_markup(slide("<rect id=\"edge\" x=\"60\" y=\"100\" width=\"100\" "
                                       "height=\"50\"/>"));
  ASSERT_EQ(fixed.size(), 1u);
  EXPECT_EQ(display(fixed[0]),
            "extends outside the 72pt margin (keep content inside 72..540 x, 72..720 y) | fix: "
            "x=\"72\" y=\"100\" width=\"100\" height=\"50\"");
}

TEST(LintMarkup, DiagnosticsKeepTheReadersPositions) {
  struct Case {
    std::string text;
    Problem first;
  };
  const Case cases[] = {
      // Blank lines before the document count, as the reader counts them.
      {"\n\n" + slide("<rect id=\"a\" x=\"1\"/>"),
       {5, 1, "missing_required", "slide 1: rect 'a' requires x, y, width, and height", "", true,
        false, 1}},
      {"<document version=\"2\">\n<slide>\n</document>",
       {3, 3, "invalid_xml", "invalid XML: mismatched tag",
        "Check closing tags, quoted attributes, and escaped text (use &amp; for &).", true, false,
        std::nullopt}},
      // A document-level diagnostic has no position: the start of the text.
      {"<drawing/>",
       {1, 1, "validation_error", "root element must be <document>, found <drawing>", "", true,
        false, std::nullopt}},
  };
  for (const Case& c : cases) {
    const auto problems = lint_markup(c.text);
    ASSERT_FALSE(problems.empty()) << c.text;
    EXPECT_EQ(problems.front(), c.first) << c.text;
  }
}

TEST(LintMarkup, GeneratedElementsOnlyWhenTheyBlock) {
  // A method too long for the sheet fails in layout, reported at its slide.
  std::string steps = "<number>2</number>";
  for (int i = 0; i < 30; ++i) {
    steps += "<step id=\"" + std::to_string(202 + 2 * i) + "\">Step " + std::to_string(i) +
             "</step>";
  }
  const auto problems = lint_markup(slide(steps));
  ASSERT_EQ(problems.size(), 1u);
  EXPECT_EQ(problems[0].line, 2u);
  EXPECT_EQ(problems[0].column, 1u);
  EXPECT_TRUE(problems[0].blocking);
}

}  // namespace
}  // namespace tolva::pipeline
