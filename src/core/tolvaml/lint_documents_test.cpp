// Each lint code raised by a small TolvaML document, read as an author would write it.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <variant>
#include <vector>

#include "lint/lint.hpp"
#include "tolvaml/reader.hpp"

using namespace tolva;

namespace {

struct Case {
  const char* name;
  canvas::LintCode code;
  const char* body;  // content of one letter-portrait canvas slide
  std::vector<std::string> lines;
};

const Case kCases[] = {
    {"element_overlap", canvas::LintCode::ElementOverlap,
     R"(<rect id="a" x="100" y="100" width="100" height="100"/>
        <rect id="b" x="150" y="150" width="100" height="100"/>)",
     {"slide 1: element_overlap 'a': partially overlaps 'b'; separate shapes or nest "
      "intentionally"}},
    {"text_inside_box", canvas::LintCode::TextInsideBox,
     R"(<rect id="frame" x="100" y="100" width="300" height="200"/>
        <text id="note" x="150" y="200">Drive &amp; gear</text>)",
     {"slide 1: text_inside_box 'note': top-level text is fully contained within box 'frame'; "
      "move it into the box label/text attribute instead | fix: <text>Drive &amp; gear</text> "
      "inside 'frame'"}},
    {"page_overflow", canvas::LintCode::PageOverflow,
     R"(<rect id="base" x="-5" y="100" width="100" height="50"/>)",
     {"slide 1: page_overflow 'base': extends outside the page | fix: x=\"72\" y=\"100\" "
      "width=\"100\" height=\"50\""}},
    {"margin_overflow", canvas::LintCode::MarginOverflow,
     R"(<rect id="base" x="60" y="100" width="100" height="50"/>)",
     {"slide 1: margin_overflow 'base': extends outside the 72pt margin (keep content inside "
      "72..540 x, 72..720 y) | fix: x=\"72\" y=\"100\" width=\"100\" height=\"50\""}},
    {"label_overflow", canvas::LintCode::LabelOverflow,
     R"(<rect id="motor" x="100" y="100" width="100" height="17"><text>Motor</text></rect>)",
     {"slide 1: label_overflow 'motor': label wraps to 1 line(s) needing 14pt but only 13pt "
      "fits; increase height to at least 18 or shorten the label | fix: height=\"18\""}},
    {"route_pass_through", canvas::LintCode::RoutePassThrough,
     R"(<rect id="a" x="100" y="100" width="100" height="50"/>
        <rect id="b" x="300" y="100" width="100" height="50"/>
        <rect id="wall" x="200" y="250" width="50" height="50"/>
        <polyline id="wire" points="150,150 150,275 350,275 350,150"/>)",
     {"slide 1: route_pass_through 'wire': route passes through 'wall'; move the polyline bends "
      "into a clear channel or move the blocking shape"}},
    {"route_complexity", canvas::LintCode::RouteComplexity,
     R"(<polyline id="zigzag" points="100,100 150,100 150,150 200,150 200,200 250,200"/>)",
     {"slide 1: route_complexity 'zigzag': route has 4 bends; rearrange its source and "
      "destination into adjacent flow lanes instead of adding more waypoints; retain a complex "
      "route only for a necessary feedback path"}},
    {"route_crowding", canvas::LintCode::RouteCrowding,
     R"(<polyline id="upper" points="100,300 200,300"/>
        <polyline id="lower" points="170,310 300,310"/>)",
     {"slide 1: route_crowding 'upper': route runs only 10.0pt from 'lower' for 30.0pt; separate "
      "independent flows by at least 24pt, move their boxes into simpler lanes, or represent an "
      "intentional common flow as one explicit bus with branches"}},
    {"endpoint_near_miss", canvas::LintCode::EndpointNearMiss,
     R"(<rect id="hub" x="100" y="100" width="100" height="100"/>
        <polyline id="lead" points="203,150 300,150"/>)",
     {"slide 1: endpoint_near_miss 'lead': start point [203, 150] is 3.0pt off the edge of 'hub'; "
      "attach it exactly, e.g. [200, 150] | fix: start=\"200,150\" on 'hub'"}},
    {"zero_length_route", canvas::LintCode::ZeroLengthRoute,
     R"(<rect id="a" x="100" y="100" width="50" height="50"/>
        <rect id="b" x="150" y="100" width="50" height="50"/>
        <connector id="joint" from="a" to="b"/>)",
     {"slide 1: zero_length_route 'joint': route has zero length (the shapes touch); leave at "
      "least 36pt between shapes or pin different sides"}},
    {"degenerate_arrow", canvas::LintCode::DegenerateArrow,
     R"(<rect id="a" x="100" y="100" width="50" height="50"/>
        <rect id="b" x="160" y="100" width="50" height="50"/>
        <connector id="link" from="a" to="b" start-arrow="triangle" end-arrow="triangle"/>)",
     {"slide 1: degenerate_arrow 'link': start arrow has only 10.00pt of terminal shaft; need at "
      "least 12.5pt for an uncompressed arrowhead; move the final bend farther from the "
      "attachment, separate the boxes, or attach on a different side",
      "slide 1: degenerate_arrow 'link': end arrow has only 10.00pt of terminal shaft; need at "
      "least 12.5pt for an uncompressed arrowhead; move the final bend farther from the "
      "attachment, separate the boxes, or attach on a different side"}},
    {"detached_path_label", canvas::LintCode::DetachedPathLabel,
     R"(<polyline id="flow" points="100,300 300,300"/>
        <text id="tag" x="100" y="400">signal</text>)",
     {"slide 1: detached_path_label 'tag': free text is detached from every path and shape; "
      "nearest path 'flow' is 88.8pt away; if this labels a flow, move its text bounds to touch "
      "or overlap the intended path"}},
    {"unverified_glyphs", canvas::LintCode::UnverifiedGlyphs,
     "<text id=\"note\" x=\"100\" y=\"100\">50 \u00b5m \u2014 \u8584\u819c \u2014 \u819c</text>",
     {"slide 1: unverified_glyphs 'note': text contains characters without verified font "
      "metrics ('\u8584', '\u819c'); wrapping may differ in PowerPoint \u2014 prefer "
      "characters of the Liberation Sans Narrow faces"}},
    {"straight_connector", canvas::LintCode::StraightConnector,
     R"(<rect id="a" x="100" y="100" width="50" height="50"/>
        <ellipse id="disc" x="300" y="100" width="50" height="50"/>
        <connector id="shaft" from="a" to="disc" route="straight"/>)",
     {"slide 1: straight_connector 'shaft': straight connector between boxes 'a' and 'disc' "
      "cannot attach to ellipse geometry; use route=\"elbow\" or replace the ellipse with a box | "
      "fix: route=\"elbow\""}},
};

class LintDocument : public ::testing::TestWithParam<Case> {};

TEST_P(LintDocument, RaisesItsCodeWithTheExactLine) {
  const Case& c = GetParam();
  const std::string text =
      std::string(R"(<document version="2"><slide size="letter" orientation="portrait">)") +
      "<number>1</number>" + c.body + "</slide></document>";
  const auto document = tolvaml::read_document(text);
  ASSERT_TRUE(document) << tolvaml::display(document.error());
  const auto& canvas = std::get<tolvaml::CanvasSlide>(document->slides.at(0)).canvas;

  std::vector<std::string> found;
  for (const canvas::Finding& f : canvas::lint_canvas(canvas)) {
    if (f.code == c.code) found.push_back(canvas::format_finding(1, f));
  }
  EXPECT_EQ(found, c.lines);

  // The line lands on the side of the split its code belongs to.
  const auto lines = canvas::lint_lines({canvas});
  const auto& side = canvas::is_blocking(c.code) ? lines.errors : lines.warnings;
  for (const std::string& line : c.lines) {
    EXPECT_NE(std::find(side.begin(), side.end(), line), side.end()) << line;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryCode, LintDocument, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
