/*
 * Exercises the canvas linter through its public entry points and compares whole formatted finding
 * lines exactly. Small builders make boxes, ellipses, text, polylines and connects, and canvas_of
 * places them on a sheet. Each test runs lint_canvas or lint_lines and checks one finding code's
 * threshold, message and suggested fix, or checks the order findings arrive in. Other tests cover
 * how waivers and generated `_layout-` ids split warnings from errors, and the per-code cap.
 * Because expectations are complete strings, any change to wording, rounding or finding order in
 * the linter must be mirrored here.
 */
#include "lint/lint.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cmath>

#include <optional>
#include <string>
#include <vector>

#include "canvas/numbering.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {
namespace {

// A box with its top-left corner at (x, y), in points; the label is optional so the label checks
// can tell "no label" apart from an empty one.
Element box(std::string id, double x, double y, double w, double h,
            std::optional<std::string> label = std::nullopt) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = std::move(label);
  return {std::move(id), b};
}

// Same as box, but as an ellipse; the tests rely on ellipses being measured against their curve
// rather than their bounding rectangle.
Element ellipse(std::string id, double x, double y, double w, double h,
                std::optional<std::string> label = std::nullopt) {
  EllipseShape e;
  e.x = x, e.y = y, e.w = w, e.h = h;
  e.label = std::move(label);
  return {std::move(id), e};
}

// Free text anchored at (x, y); the tests show the anchor is not the top of its bounds: the text
// extends about 11.23pt above y.
Element text(std::string id, double x, double y, std::string t) {
  TextShape s;
  s.x = x, s.y = y, s.text = std::move(t);
  return {std::move(id), s};
}

// A free polyline with explicit waypoints, so route tests can place bends, reversals and endpoints
// exactly instead of going through the router.
Element polyline(std::string id, std::vector<Point> points, bool arrow_start = false,
                 bool arrow_end = false) {
  return {std::move(id), ConnectorShape{std::move(points), arrow_start, arrow_end}};
}

// A connect between two element ids that the router lays out; Elbow is the default so only tests
// that need another route name one.
Element connect(std::string id, std::string from, std::string to, Route route = Route::Elbow,
                bool arrow_start = false, bool arrow_end = false) {
  return {std::move(id),
          ConnectShape{std::move(from), std::move(to), route, arrow_start, arrow_end}};
}

// Letter portrait is the default paper, which gives the 72..540 x, 72..720 y margin box quoted in
// most expected lines.
Canvas canvas_of(std::vector<Element> elements, Paper paper = Paper::LetterPortrait) {
  Canvas c;
  c.paper = paper;
  c.elements = std::move(elements);
  return c;
}

// Formatted lines of one code, as slide 1.
std::vector<std::string> lines(const Canvas& canvas, LintCode code) {
  // Keeps the linter's own order among findings of the requested code, so multi-line expectations
  // also pin down ordering.
  std::vector<std::string> out;
  for (const Finding& f : lint_canvas(canvas)) {
    if (f.code == code) out.push_back(format_finding(1, f));
  }
  return out;
}

// Codes of every finding, unfiltered, for tests that check the order across different checks.
std::vector<LintCode> codes(const Canvas& canvas) {
  std::vector<LintCode> out;
  for (const Finding& f : lint_canvas(canvas)) out.push_back(f.code);
  return out;
}

using Lines = std::vector<std::string>;

// The loop casts 0..13 straight to LintCode, so the names array must follow the enum's order and
// count exactly; adding a code means extending both the array and the bound.
TEST(LintCodes, NamesAndBlockingSplit) {
  const char* names[] = {"element_overlap",    "text_inside_box",    "page_overflow",
                         "margin_overflow",    "label_overflow",     "route_pass_through",
                         "route_complexity",   "route_crowding",     "endpoint_near_miss",
                         "zero_length_route",  "degenerate_arrow",   "detached_path_label",
                         "unverified_glyphs",  "straight_connector"};
  for (int i = 0; i < 14; ++i) {
    const auto code = static_cast<LintCode>(i);
    EXPECT_STREQ(lint_code_name(code), names[i]);
    // Only these four codes block; every other code is expected to come out as a warning.
    const bool blocking = code == LintCode::PageOverflow || code == LintCode::MarginOverflow ||
                          code == LintCode::DegenerateArrow ||
                          code == LintCode::StraightConnector;
    EXPECT_EQ(is_blocking(code), blocking) << names[i];
  }
}

// A finding line is "slide N: code 'id': message", with " | fix: ..." appended only when the
// finding carries a fix.
TEST(LintFormat, LineWithAndWithoutFix) {
  const Finding page{"b1", "extends outside the page", "x=\"0\"", LintCode::PageOverflow};
  EXPECT_EQ(format_finding(3, page),
            "slide 3: page_overflow 'b1': extends outside the page | fix: x=\"0\"");
  EXPECT_EQ(format_finding(1, {"t", "msg", std::nullopt, LintCode::UnverifiedGlyphs}),
            "slide 1: unverified_glyphs 't': msg");
}

// The reference box "a" spans 100..200 on both axes; each case places "b" to probe how thin an
// overlap may be before it counts.
TEST(LintOverlap, ToleranceAndNesting) {
  struct Case {
    const char* name;
    Element b;
    size_t findings;
  };
  // Worked: at x=199.995 the boxes share 0.005pt, below the tolerance, so no finding; at 199.98
  // they share 0.02pt in x and the full 100pt in y, which is reported. The 0.005pt-high sliver is
  // not, because the overlap must exceed the tolerance in both axes. Nested boxes, either way
  // round, are never reported.
  const Case cases[] = {
      {"touching within 0.005", box("b", 199.995, 100, 100, 100), 0},
      {"overlap 0.02 both ways", box("b", 199.98, 199.98, 100, 100), 1},
      {"thin in one axis only", box("b", 199.98, 100, 100, 100), 1},
      {"thin sliver 0.005 high", box("b", 150, 199.995, 100, 100), 0},
      {"nested", box("b", 120, 120, 20, 20), 0},
      {"nesting the earlier", box("b", 90, 90, 200, 200), 0},
  };
  for (const Case& c : cases) {
    const auto found =
        lines(canvas_of({box("a", 100, 100, 100, 100), c.b}), LintCode::ElementOverlap);
    ASSERT_EQ(found.size(), c.findings) << c.name;
    // The pair is reported on the earlier element ('a') and names the later one.
    if (c.findings == 1) {
      EXPECT_EQ(found[0],
                "slide 1: element_overlap 'a': partially overlaps 'b'; separate shapes or nest "
                "intentionally")
          << c.name;
    }
  }
  // Ellipses and images take part; order of the pair is element order.
  EXPECT_EQ(lines(canvas_of({ellipse("e", 100, 100, 100, 100),
                             Element{"i", ImageShape{150, 150, 100, 100, "p.png"}}}),
                  LintCode::ElementOverlap),
            Lines{"slide 1: element_overlap 'e': partially overlaps 'i'; separate shapes or nest "
                  "intentionally"});
}

// The text sits inside both boxes; the finding must name 'inner', the smaller container.
TEST(LintTextInsideBox, SmallestBoxWinsAndFixOnlyWithoutLabel) {
  const auto with_inner_label = [](std::optional<std::string> inner_label, std::string t) {
    return canvas_of({box("outer", 100, 100, 300, 300),
                      box("inner", 150, 150, 200, 200, inner_label),
                      text("t", 200, 250, std::move(t))});
  };
  // With no inner label the fix offers the text as the box's content, XML-escaped, so "a<b"
  // appears as a&lt;b.
  EXPECT_EQ(lines(with_inner_label(std::nullopt, "a<b"), LintCode::TextInsideBox),
            Lines{"slide 1: text_inside_box 't': top-level text is fully contained within box "
                  "'inner'; move it into the box label/text attribute instead | fix: "
                  "<text>a&lt;b</text> inside 'inner'"});
  // An empty label counts as no label, so the fix is still offered.
  EXPECT_EQ(lines(with_inner_label("", "hi"), LintCode::TextInsideBox),
            Lines{"slide 1: text_inside_box 't': top-level text is fully contained within box "
                  "'inner'; move it into the box label/text attribute instead | fix: "
                  "<text>hi</text> inside 'inner'"});
  // A box that already has a label gets the finding without a fix, since moving the text in would
  // replace that label.
  EXPECT_EQ(lines(with_inner_label("In", "hi"), LintCode::TextInsideBox),
            Lines{"slide 1: text_inside_box 't': top-level text is fully contained within box "
                  "'inner'; move it into the box label/text attribute instead"});
  // An ellipse is no container.
  EXPECT_TRUE(lines(canvas_of({ellipse("e", 100, 100, 300, 300), text("t", 200, 250, "hi")}),
                    LintCode::TextInsideBox)
                  .empty());
}

// Letter is 612x792pt, so the 72pt margin leaves 72..540 x and 72..720 y. A box at x=60 stays on
// the page but leaves the margin, so it is a margin overflow; the fix moves it to x=72.
TEST(LintPage, MarginAndPageOverflowWithFixes) {
  EXPECT_EQ(lines(canvas_of({box("b", 60, 100, 100, 50)}), LintCode::MarginOverflow),
            Lines{"slide 1: margin_overflow 'b': extends outside the 72pt margin (keep content "
                  "inside 72..540 x, 72..720 y) | fix: x=\"72\" y=\"100\" width=\"100\" "
                  "height=\"50\""});
  // At x=-5 the box leaves the page itself, which is the page-overflow code; the fix is the same
  // clamp into the margin.
  EXPECT_EQ(lines(canvas_of({box("b", -5, 100, 100, 50)}), LintCode::PageOverflow),
            Lines{"slide 1: page_overflow 'b': extends outside the page | fix: x=\"72\" y=\"100\" "
                  "width=\"100\" height=\"50\""});
  // Too wide for the area: shrunk to it and clamped, inside the margin, where the fix
  // leaves nothing that blocks.
  EXPECT_EQ(lines(canvas_of({box("b", 100, 100, 700, 50.125)}), LintCode::PageOverflow),
            Lines{"slide 1: page_overflow 'b': extends outside the page | fix: x=\"72\" y=\"100\" "
                  "width=\"468\" height=\"50.13\""});
  // A4 bounds print rounded to whole points.
  EXPECT_EQ(lines(canvas_of({box("b", 100, 800, 100, 30)}, Paper::A4Portrait),
                  LintCode::MarginOverflow),
            Lines{"slide 1: margin_overflow 'b': extends outside the 72pt margin (keep content "
                  "inside 72..523 x, 72..770 y) | fix: x=\"100\" y=\"739.89\" width=\"100\" "
                  "height=\"30\""});
  // A box exactly filling the margin area (72+468=540, 72+648=720) produces no findings at all.
  EXPECT_TRUE(lint_canvas(canvas_of({box("b", 72, 72, 468, 648)})).empty());
}

// The fix's y (88.77) is the top of the text's bounds after the move, 11.23 above the anchor
// y=100, not the anchor itself.
TEST(LintPage, TextFixNamesItsMovedBoundsNotItsAnchor) {
  EXPECT_EQ(lines(canvas_of({text("t", 30, 100, "Hello")}), LintCode::MarginOverflow),
            Lines{"slide 1: margin_overflow 't': extends outside the 72pt margin (keep content "
                  "inside 72..540 x, 72..720 y) | fix: x=\"72\" y=\"88.77\""});
}

// Moving 'a' from 50..150 to 72..172 would run into 'c' at 160..210, so the margin fix is withheld
// rather than trade one finding for an overlap.
TEST(LintPage, FixDroppedWhenTheMoveWouldOverlapAShape) {
  const auto found =
      lint_canvas(canvas_of({box("a", 50, 100, 100, 50), box("c", 160, 100, 50, 50)}));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].code, LintCode::MarginOverflow);
  EXPECT_FALSE(found[0].fix.has_value());
  // The same move is fine when the neighbour is farther away.
  const auto clear =
      lint_canvas(canvas_of({box("a", 50, 100, 100, 50), box("c", 180, 100, 50, 50)}));
  // With 'c' at 180..230 the moved box 72..172 stays clear, so the same fix is kept.
  ASSERT_EQ(clear.size(), 1u);
  EXPECT_EQ(clear[0].fix, "x=\"72\" y=\"100\" width=\"100\" height=\"50\"");
}

TEST(LintPage, ParticipantReferenceGetsAdviceInsteadOfMove) {
  // An id with the `_layout-participant-ref-` prefix gets advice about the participant named after
  // the prefix, not a coordinate move.
  EXPECT_EQ(lines(canvas_of({text("_layout-participant-ref-server", 30, 100, "server")}),
                  LintCode::MarginOverflow),
            Lines{"slide 1: margin_overflow '_layout-participant-ref-server': extends outside the "
                  "72pt margin (keep content inside 72..540 x, 72..720 y) | fix: shorten the label "
                  "of <participant id=\"server\"> and use a short numeric participant id (the id "
                  "is printed as its reference numeral); update msg from/to references to match; "
                  "do not move generated _layout elements"});
}

TEST(LintPage, ClampThatStillOverflowsTheLabelSaysSo) {
  // Clamping x=60, w=500 into the margin gives width 468; at height 14 the label still does not
  // fit, so both codes appear and the margin message mentions it.
  const Canvas c = canvas_of({box("b", 60, 100, 500, 14, "Label")});
  EXPECT_EQ(codes(c), (std::vector{LintCode::MarginOverflow, LintCode::LabelOverflow}));
  EXPECT_EQ(lines(c, LintCode::MarginOverflow),
            Lines{"slide 1: margin_overflow 'b': extends outside the 72pt margin (keep content "
                  "inside 72..540 x, 72..720 y); applying this clamp still needs a shorter label "
                  "(label_overflow) | fix: x=\"72\" y=\"100\" width=\"468\" height=\"14\""});
}

// tolva's own numbering keeps to the offices' margins, not to the one-inch house margin: the
// figure label stands in the band below the drawing. The same text under another id, or
// moved off its place, is held to the house margin.
TEST(LintPage, CanonicalNumberingKeepsToTheSheetMargins) {
  // Elements built by the numbering helpers are exempt from the house margin only while they keep
  // their canonical id and position.
  const Element sheet = sheet_number_element("1/2", Paper::LetterPortrait);
  const Element figure = figure_number_element("1", Paper::LetterPortrait);
  EXPECT_TRUE(lines(canvas_of({sheet, figure}), LintCode::MarginOverflow).empty());
  // Same geometry under id "other" is judged by the 72pt margin and flagged.
  Element renamed = figure;
  renamed.id = "other";
  EXPECT_EQ(lines(canvas_of({renamed}), LintCode::MarginOverflow).size(), 1u);
  // Moving the sheet number to y=60, into the top margin, makes it non-canonical and flagged.
  Element raised = sheet;
  std::get<TextShape>(raised.shape).y = 60;  // into the top margin: no longer canonical
  EXPECT_EQ(lines(canvas_of({raised}), LintCode::MarginOverflow).size(), 1u);
  // Sheets written before the sheet number moved below the top margin lint as they did.
  Element earlier = sheet;
  // y=43.24 is an accepted sheet-number position, but only at its exact x: shifting by 3pt makes
  // it flagged again.
  std::get<TextShape>(earlier.shape).y = 43.24;
  EXPECT_TRUE(lines(canvas_of({earlier}), LintCode::MarginOverflow).empty());
  std::get<TextShape>(earlier.shape).x += 3;
  EXPECT_EQ(lines(canvas_of({earlier}), LintCode::MarginOverflow).size(), 1u);
}

// Each case runs one labelled element and expects either no label_overflow line or exactly the
// given line.
TEST(LintLabels, OverflowNumbersAndSuggestedHeight) {
  struct Case {
    const char* name;
    Element e;
    std::optional<std::string> line;
  };
  // The box cases show 4pt of vertical insets: height 17 leaves 13pt and height 20 leaves 16pt,
  // enough for one 14pt line. The suggested height is the needed height plus the insets, rounded
  // up, e.g. 14+4=18. A box lower than its insets reports 0pt, never a negative amount.
  const Case cases[] = {
      {"fits with tolerance", box("b", 100, 100, 100, 20, "One"), std::nullopt},
      {"one line too low", box("b", 100, 100, 100, 17, "One"),
       "slide 1: label_overflow 'b': label wraps to 1 line(s) needing 14pt but only 13pt fits; "
       "increase height to at least 18 or shorten the label | fix: height=\"18\""},
      {"box lower than its insets", box("b", 100, 100, 100, 2, "One"),
       "slide 1: label_overflow 'b': label wraps to 1 line(s) needing 14pt but only 0pt fits; "
       "increase height to at least 18 or shorten the label | fix: height=\"18\""},
      {"three lines", box("b", 100, 100, 40, 30, "alpha beta gamma"),
       "slide 1: label_overflow 'b': label wraps to 3 line(s) needing 41pt but only 26pt fits; "
       "increase height to at least 46 or shorten the label | fix: height=\"46\""},
      // Every hard line is a line, even where the words would share one.
      {"hard lines", box("b", 100, 100, 200, 20, "A\nB"),
       "slide 1: label_overflow 'b': label wraps to 2 line(s) needing 28pt but only 16pt fits; "
       "increase height to at least 32 or shorten the label | fix: height=\"32\""},
      {"hard lines wrapped each", box("b", 100, 100, 40, 50, "alpha beta\n\ngamma"),
       "slide 1: label_overflow 'b': label wraps to 4 line(s) needing 55pt but only 46pt fits; "
       "increase height to at least 60 or shorten the label | fix: height=\"60\""},
      // The ellipse's text area is only part of its height; the suggestion must fit.
      {"low ellipse", ellipse("e", 100, 100, 200, 10, "A"),
       "slide 1: label_overflow 'e': label wraps to 1 line(s) needing 14pt but only 7pt fits; "
       "increase height to at least 20 or shorten the label | fix: height=\"20\""},
  };
  for (const Case& c : cases) {
    const auto found = lines(canvas_of({c.e}), LintCode::LabelOverflow);
    if (!c.line) {
      EXPECT_TRUE(found.empty()) << c.name;
      continue;
    }
    // The single-element canvases keep other codes out; only label_overflow lines are compared.
    EXPECT_EQ(found, Lines{*c.line}) << c.name;
  }
  // Cross-checks that a suggested height really fits: the ellipse at height 20 and the 40-wide box
  // at height 46 are exactly the fixes proposed above.
  EXPECT_TRUE(label_lines(ellipse("e", 100, 100, 200, 20, "A")).fits());
  EXPECT_TRUE(label_lines(box("b", 100, 100, 40, 46, "alpha beta gamma")).fits());
}

// Plain ASCII, including a tab, raises no unverified_glyphs finding.
TEST(LintLabels, UnverifiedGlyphsListedOnceInOrder) {
  EXPECT_TRUE(lines(canvas_of({text("t", 100, 100, "Plain ASCII ~!@#"),
                               box("b", 100, 200, 300, 100, "Tab\there")}),
                    LintCode::UnverifiedGlyphs)
                  .empty());
  // Degrees, plus-minus, micro, Greek and accented letters are in the faces.
  EXPECT_TRUE(lines(canvas_of({text("t", 100, 100, "80 \u00b0C \u00b1 2 \u00b5m \u03b1 Gr\u00f6\u00dfe"),
                               box("b", 100, 200, 300, 100, "\u00c9tape \u2014 \u03a9")}),
                    LintCode::UnverifiedGlyphs)
                  .empty());
  EXPECT_EQ(lines(canvas_of({text("t", 100, 100, "a\u4e00b\u4e00c\u00e9\u3042\u4e00")}),
                  LintCode::UnverifiedGlyphs),
            Lines{"slide 1: unverified_glyphs 't': text contains characters without verified font "
                  "metrics ('\u4e00', '\u3042'); wrapping may differ in PowerPoint \u2014 prefer "
                  "characters of the Liberation Sans Narrow faces"});
  // Non-ASCII white space is no glyph to verify.
  EXPECT_TRUE(
      lines(canvas_of({box("b", 100, 100, 300, 100, "a\u00a0b")}), LintCode::UnverifiedGlyphs)
          .empty());
  // Ellipse labels are scanned for glyphs as well as box labels and free text.
  EXPECT_EQ(
      lines(canvas_of({ellipse("e", 100, 100, 400, 300, "\u3042")}), LintCode::UnverifiedGlyphs)
          .size(),
      1u);
}

// Boxes a (100..150) and b (160..210) leave a 10pt gap, so each arrowhead on the connect has a
// 10pt shaft, below the 12.5pt minimum.
TEST(LintRoutes, DegenerateArrowNeedsRoomForBothHeads) {
  const auto canvas = [](bool arrow_start) {
    return canvas_of({box("a", 100, 100, 50, 50), box("b", 160, 100, 50, 50),
                      connect("c", "a", "b", Route::Elbow, arrow_start, true)});
  };
  // An arrow at each end yields two findings, start before end.
  EXPECT_EQ(lines(canvas(true), LintCode::DegenerateArrow),
            (Lines{"slide 1: degenerate_arrow 'c': start arrow has only 10.00pt of terminal "
                   "shaft; need at least 12.5pt for an uncompressed arrowhead; move the final "
                   "bend farther from the attachment, separate the boxes, or attach on a "
                   "different side",
                   "slide 1: degenerate_arrow 'c': end arrow has only 10.00pt of terminal shaft; "
                   "need at least 12.5pt for an uncompressed arrowhead; move the final bend "
                   "farther from the attachment, separate the boxes, or attach on a different "
                   "side"}));
  // Without a start arrow, the end arrow is still short, yet nothing is reported. The 10pt shaft
  // is only too short when both heads share the gap.
  EXPECT_TRUE(lines(canvas(false), LintCode::DegenerateArrow).empty());
  // Past the first bend only the last segment counts, at 6.5 pt.
  EXPECT_EQ(lines(canvas_of({polyline("p", {{100, 300}, {300, 300}, {300, 306}}, false, true)}),
                  LintCode::DegenerateArrow),
            Lines{"slide 1: degenerate_arrow 'p': end arrow has only 6.00pt of terminal shaft; "
                  "need at least 6.5pt for an uncompressed arrowhead; move the final bend "
                  "farther from the attachment, separate the boxes, or attach on a different "
                  "side"});
}

// Six points with a turn at each of the four interior points count as four bends, which is
// reported.
TEST(LintRoutes, ComplexityCountsTurnsAndReversals) {
  const std::vector<Point> four_bends = {{100, 100}, {150, 100}, {150, 150}, {200, 150},
                                         {200, 200}, {250, 200}};
  // With three bends nothing is reported (see the next case), so four is the smallest count that
  // triggers the finding.
  EXPECT_EQ(lines(canvas_of({polyline("p", four_bends)}), LintCode::RouteComplexity),
            Lines{"slide 1: route_complexity 'p': route has 4 bends; rearrange its source and "
                  "destination into adjacent flow lanes instead of adding more waypoints; retain a "
                  "complex route only for a necessary feedback path"});
  // Collinear waypoints and zero-length steps are no bends.
  EXPECT_TRUE(lines(canvas_of({polyline("p", {{100, 100}, {150, 100}, {150, 100}, {200, 100},
                                             {200, 150}, {250, 150}, {250, 200}})}),
                    LintCode::RouteComplexity)
                  .empty());
  // A reversal is a bend even though the segments are parallel.
  EXPECT_EQ(lines(canvas_of({polyline("p", {{100, 100}, {200, 100}, {150, 100}, {250, 100},
                                             {120, 100}})}),
                  LintCode::RouteComplexity)
                .size(),
            0u);
  // 100→200→150→250→120 reverses three times and passes; adding →300 makes a fourth reversal and
  // one finding.
  EXPECT_EQ(lines(canvas_of({polyline("p", {{100, 100}, {200, 100}, {150, 100}, {250, 100},
                                             {120, 100}, {300, 100}})}),
                  LintCode::RouteComplexity)
                .size(),
            1u);
  // Generated `_layout-` routes are exempt from the complexity check.
  EXPECT_TRUE(
      lines(canvas_of({polyline("_layout-p", four_bends)}), LintCode::RouteComplexity).empty());
}

// p1 runs along y=300 from x=100 to 200; each case places p2 to probe the distance and
// shared-length thresholds.
TEST(LintRoutes, CrowdingNeedsTwentyFourPointsOfCommonRun) {
  struct Case {
    const char* name;
    std::vector<Point> second;
    std::optional<std::string> line;
  };
  // Worked: p2 at y=310 from x=170 overlaps p1 over 170..200, 30pt, at 10pt apart, which is
  // reported. Starting at 180 leaves only 20pt of common run, so nothing is reported, as is a run
  // 24pt apart. A collinear overlap is reported as a shared segment instead, and perpendicular
  // crossings never count.
  const Case cases[] = {
      {"10 apart for 30", {{170, 310}, {300, 310}},
       "slide 1: route_crowding 'p1': route runs only 10.0pt from 'p2' for 30.0pt; separate "
       "independent flows by at least 24pt, move their boxes into simpler lanes, or represent an "
       "intentional common flow as one explicit bus with branches"},
      {"10 apart for 20", {{180, 310}, {300, 310}}, std::nullopt},
      {"24 apart", {{100, 324}, {300, 324}}, std::nullopt},
      {"shared segment", {{300, 300}, {170, 300}},
       "slide 1: route_crowding 'p1': route shares a 30.0pt segment with 'p2'; separate "
       "independent flows by at least 24pt, move their boxes into simpler lanes, or represent an "
       "intentional common flow as one explicit bus with branches"},
      {"crosswise", {{150, 250}, {150, 400}}, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found =
        lines(canvas_of({polyline("p1", {{100, 300}, {200, 300}}), polyline("p2", c.second)}),
              LintCode::RouteCrowding);
    // At most one crowding line per pair is expected, reported on the earlier route.
    EXPECT_EQ(found, c.line ? Lines{*c.line} : Lines{}) << c.name;
  }
  // The closest pair of runs is reported, vertical runs included.
  EXPECT_EQ(lines(canvas_of({polyline("a", {{300, 100}, {300, 200}, {400, 200}}),
                             polyline("b", {{320, 100}, {320, 200}, {310, 200}, {310, 100}})}),
                  LintCode::RouteCrowding),
            Lines{"slide 1: route_crowding 'a': route runs only 10.0pt from 'b' for 100.0pt; "
                  "separate independent flows by at least 24pt, move their boxes into simpler "
                  "lanes, or represent an intentional common flow as one explicit bus with "
                  "branches"});
}

// Every case runs a polyline from the probed start point to (150, 400), far from the target, so
// only the start can be a near miss.
TEST(LintRoutes, NearMissSuggestsTheNearestEdgePoint) {
  struct Case {
    const char* name;
    Element target;
    Point start;
    std::optional<std::string> line;
  };
  // The distance is to the nearest edge point, from outside or inside. Worked: (203, 204) is
  // nearest the corner (200, 200), at sqrt(9+16)=5pt. Points within 0.5pt count as attached, and
  // points beyond 6pt are not treated as a near miss.
  const Case cases[] = {
      {"3 pt outside a box", box("b", 100, 100, 100, 100), {203, 150},
       "slide 1: endpoint_near_miss 'p': start point [203, 150] is 3.0pt off the edge of 'b'; "
       "attach it exactly, e.g. [200, 150] | fix: start=\"200,150\" on 'b'"},
      {"inside, near the top", box("b", 100, 100, 100, 100), {150.25, 102.5},
       "slide 1: endpoint_near_miss 'p': start point [150.25, 102.5] is 2.5pt off the edge of 'b'; "
       "attach it exactly, e.g. [150.25, 100] | fix: start=\"150.25,100\" on 'b'"},
      {"outside a corner", box("b", 100, 100, 100, 100), {203, 204},
       "slide 1: endpoint_near_miss 'p': start point [203, 204] is 5.0pt off the edge of 'b'; "
       "attach it exactly, e.g. [200, 200] | fix: start=\"200,200\" on 'b'"},
      {"within half a point", box("b", 100, 100, 100, 100), {200.4, 150}, std::nullopt},
      {"beyond six points", box("b", 100, 100, 100, 100), {206.5, 150}, std::nullopt},
      {"above an ellipse", ellipse("e", 100, 100, 100, 100), {150, 96},
       "slide 1: endpoint_near_miss 'p': start point [150, 96] is 4.0pt off the edge of 'e'; "
       "attach it exactly, e.g. [150, 100] | fix: start=\"150,100\" on 'e'"},
  };
  // For the ellipse case, (150, 96) lies 4pt above the top of the circle centred at (150, 150)
  // with radius 50, so the suggested attachment is (150, 100).
  for (const Case& c : cases) {
    const Canvas canvas = canvas_of({c.target, polyline("p", {c.start, {150, 400}})});
    EXPECT_EQ(lines(canvas, LintCode::EndpointNearMiss), c.line ? Lines{*c.line} : Lines{})
        << c.name;
  }
  // Start before end; the nearer of two boxes wins.
  EXPECT_EQ(lines(canvas_of({box("a", 100, 100, 100, 100), box("b", 100, 300, 100, 100),
                             polyline("p", {{150, 205}, {150, 297}})}),
                  LintCode::EndpointNearMiss),
            (Lines{"slide 1: endpoint_near_miss 'p': start point [150, 205] is 5.0pt off the edge "
                   "of 'a'; attach it exactly, e.g. [150, 200] | fix: start=\"150,200\" on 'a'",
                   "slide 1: endpoint_near_miss 'p': end point [150, 297] is 3.0pt off the edge of "
                   "'b'; attach it exactly, e.g. [150, 300] | fix: end=\"150,300\" on 'b'"}));
}

// The path runs along y=300 from x=100 to 300; each case places one free text element against it.
TEST(LintRoutes, DetachedLabelMeasuresToTheNearestPath) {
  const Element path = polyline("p", {{100, 300}, {300, 300}});
  struct Case {
    const char* name;
    Element label;
    std::optional<std::string> line;
  };
  // Distances go to the text's bounds, whose top is about 11.2pt above the anchor. Text at y=400
  // is therefore 88.8pt from the path, and text starting at x=350 is 50pt past the path's end at
  // 300. Captions starting with "fig" or "FIG", after leading blanks, are exempt, as are
  // `_layout-` ids and the numbering id; "Figure" is not a caption.
  const Case cases[] = {
      {"far below", text("t", 100, 400, "label"),
       "slide 1: detached_path_label 't': free text is detached from every path and shape; nearest "
       "path 'p' is 88.8pt away; if this labels a flow, move its text bounds to touch or overlap "
       "the intended path"},
      {"beyond the end", text("t", 350, 305, "label"),
       "slide 1: detached_path_label 't': free text is detached from every path and shape; nearest "
       "path 'p' is 50.0pt away; if this labels a flow, move its text bounds to touch or overlap "
       "the intended path"},
      {"overlapping the path", text("t", 150, 310, "label"), std::nullopt},
      {"caption FIG.", text("t", 100, 400, "fig. 2"), std::nullopt},
      {"caption FIG", text("t", 100, 400, "  FIG 2"), std::nullopt},
      {"not a caption", text("t", 100, 400, "Figure"),
       "slide 1: detached_path_label 't': free text is detached from every path and shape; nearest "
       "path 'p' is 88.8pt away; if this labels a flow, move its text bounds to touch or overlap "
       "the intended path"},
      {"generated", text("_layout-t", 100, 400, "label"), std::nullopt},
      {"numbering id", text("figurenumber", 100, 400, "label"), std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(lines(canvas_of({path, c.label}), LintCode::DetachedPathLabel),
              c.line ? Lines{*c.line} : Lines{})
        << c.name;
  }
  // Touching a widened shape attaches it; without any path nothing is checked.
  EXPECT_TRUE(lines(canvas_of({path, box("b", 100, 402.8, 50, 50), text("t", 100, 400, "label")}),
                    LintCode::DetachedPathLabel)
                  .empty());
  // Text on a canvas with no path is never reported as detached.
  EXPECT_TRUE(
      lines(canvas_of({text("t", 100, 400, "label")}), LintCode::DetachedPathLabel).empty());
}

// k is routed level from a to c through b. p's vertical leg at x=225 crosses b (200..250) from
// y=300 up to 90. Each gets a pass-through finding with advice suited to its kind, p's line first.
TEST(LintRoutes, RouterRecordsBecomeFindings) {
  // a -> c runs level through b: a pass-through on the connect.
  const Canvas through = canvas_of({box("a", 100, 100, 50, 50), box("b", 200, 100, 50, 50),
                                     box("c", 300, 100, 50, 50), connect("k", "a", "c"),
                                     polyline("p", {{125, 300}, {225, 300}, {225, 90}})});
  EXPECT_EQ(lines(through, LintCode::RoutePassThrough),
            (Lines{"slide 1: route_pass_through 'p': route passes through 'b'; move the polyline "
                   "bends into a clear channel or move the blocking shape",
                   "slide 1: route_pass_through 'k': route passes through 'b'; move shapes apart "
                   "or pin different sides"}));
  // A straight connect to an ellipse is the blocking straight_connector code, with route="elbow"
  // as its fix.
  const Canvas straight = canvas_of({box("a", 100, 100, 50, 50), ellipse("e", 300, 100, 50, 50),
                                     connect("k", "a", "e", Route::Straight)});
  EXPECT_EQ(lines(straight, LintCode::StraightConnector),
            Lines{"slide 1: straight_connector 'k': straight connector between boxes 'a' and 'e' "
                  "cannot attach to ellipse geometry; use route=\"elbow\" or replace the ellipse "
                  "with a box | fix: route=\"elbow\""});
}

// Boxes sharing the edge x=150 leave the connect no length at all.
TEST(LintRoutes, ZeroLengthRouteBetweenTouchingBoxes) {
  EXPECT_EQ(lines(canvas_of({box("a", 100, 100, 50, 50), box("b", 150, 100, 50, 50),
                             connect("k", "a", "b")}),
                  LintCode::ZeroLengthRoute),
            Lines{"slide 1: zero_length_route 'k': route has zero length (the shapes touch); leave "
                  "at least 36pt between shapes or pin different sides"});
}

// The expected codes show whole-canvas checks (overlap, then arrows) reported before per-element
// checks (margin, label, glyphs), each group in element order.
TEST(LintCanvas, FindingsComeInCheckOrderThenPerElement) {
  const Canvas c = canvas_of({
      box("a", 60, 100, 100, 14, "\u4e00"),  // margin, label, glyphs
      box("b", 150, 100, 50, 50),            // overlaps a
      polyline("p", {{300, 300}, {310, 300}}, true, true),
  });
  // The 10pt polyline with both arrows gives two degenerate_arrow findings; box a alone gives
  // margin, label and glyph findings.
  EXPECT_EQ(codes(c), (std::vector{LintCode::ElementOverlap, LintCode::DegenerateArrow,
                                   LintCode::DegenerateArrow, LintCode::MarginOverflow,
                                   LintCode::LabelOverflow, LintCode::UnverifiedGlyphs}));
}

TEST(LintPage, MultiLineTextReachesDownToItsLastLine) {
  // One line anchored at y=700 stays inside 720, but three lines reach below it.
  EXPECT_TRUE(lines(canvas_of({text("t", 100, 700, "one")}), LintCode::MarginOverflow).empty());
  // The fix lifts the text bounds top from 688.77 to 678.69, a 10.08pt move, so the last line ends
  // at the margin.
  EXPECT_EQ(lines(canvas_of({text("t", 100, 700, "one\ntwo\nthree")}), LintCode::MarginOverflow),
            Lines{"slide 1: margin_overflow 't': extends outside the 72pt margin (keep content "
                  "inside 72..540 x, 72..720 y) | fix: x=\"100\" y=\"678.69\""});
}

TEST(LintLines, WaivedBlockingFindingsAreWarningsThatSaySo) {
  // a leaves the left margin and b the top margin (y=10); both findings are blocking.
  const Canvas c = canvas_of({box("a", 60, 100, 100, 50), box("b", 300, 10, 100, 50)});
  // Slide numbers come from the second argument, so lines read "slide 7". The third marks 'a' as
  // waived.
  const LintLines lines = lint_lines({c}, {7}, {{"a", "x"}});
  // A waived blocking finding becomes a warning, keeps its fix and is tagged as waived.
  EXPECT_EQ(lines.warnings,
            Lines{"slide 7: margin_overflow 'a': extends outside the 72pt margin (keep content "
                  "inside 72..540 x, 72..720 y) | fix: x=\"72\" y=\"100\" width=\"100\" "
                  "height=\"50\" | waived by lint=\"warn\""});
  // b is not waived and stays an error; its fix moves only y to 72.
  EXPECT_EQ(lines.errors,
            Lines{"slide 7: margin_overflow 'b': extends outside the 72pt margin (keep content "
                  "inside 72..540 x, 72..720 y) | fix: x=\"300\" y=\"72\" width=\"100\" "
                  "height=\"50\""});
  // blocking_ids still lists the waived 'a', in element order.
  EXPECT_EQ(blocking_ids(c), (std::vector<std::string>{"a", "b"}));
}

TEST(LintLines, GeneratedWarningsLeftOutBlockingKept) {
  // Both boxes have the same too-short label; only the non-generated 'b' should surface.
  Canvas first = canvas_of(
      {box("_layout-box", 100, 100, 100, 17, "One"), box("b", 100, 300, 100, 17, "One")});
  // A generated element with a blocking finding is still an error.
  Canvas second = canvas_of({box("_layout-edge", 60, 100, 100, 50)});
  const LintLines both = lint_lines({first, second});
  // The `_layout-box` label warning is dropped from the warnings.
  EXPECT_EQ(both.warnings,
            Lines{"slide 1: label_overflow 'b': label wraps to 1 line(s) needing 14pt but only "
                  "13pt fits; increase height to at least 18 or shorten the label | fix: "
                  "height=\"18\""});
  EXPECT_EQ(both.errors,
            Lines{"slide 2: margin_overflow '_layout-edge': extends outside the 72pt margin (keep "
                  "content inside 72..540 x, 72..720 y) | fix: x=\"72\" y=\"100\" width=\"100\" "
                  "height=\"50\""});
  // The single-list helpers must agree with lint_lines on the same input, and no canvases means no
  // errors.
  EXPECT_EQ(lint_warnings({first, second}), both.warnings);
  EXPECT_EQ(lint_errors({first, second}), both.errors);
  EXPECT_TRUE(lint_errors({}).empty());
}

// The second 'a' (320..370) overlaps b (300..350), and both 'a' entries are judged at those
// bounds, giving two findings although the first 'a' is far from b.
TEST(LintBounds, SharedIdTakesTheLastElementsBounds) {
  // Both 'a' elements are judged at the later rectangle, which overlaps 'b'.
  const Canvas c = canvas_of({box("a", 100, 100, 50, 50), box("b", 300, 300, 50, 50),
                              box("a", 320, 320, 50, 50)});
  EXPECT_EQ(lines(c, LintCode::ElementOverlap).size(), 2u);
}

// 300 boxes, with every 50th 400pt wide so some shapes span many grid cells, and 60 horizontal
// polylines; counts from a brute-force pairwise check must equal the linter's.
TEST(LintBounds, OverlapsAndCrowdingMatchEveryPairOnAScatteredCanvas) {
  // The checks look only at what the grid puts near each shape; on a canvas of shapes of
  // every size, scattered with a fixed generator, they must find exactly the pairs a check of
  // every pair finds.
  std::vector<Element> elements;
  // A fixed seed with a linear congruential step keeps the scatter, and so the expected counts,
  // identical on every run.
  std::uint32_t seed = 12345;
  const auto next = [&](double span) {
    seed = seed * 1103515245u + 12345u;
    // Dropping the low 8 bits and taking 100000 steps gives a value in [0, span).
    return static_cast<double>((seed >> 8) % 100000) / 100000.0 * span;
  };
  for (int i = 0; i < 300; ++i) {
    const double w = i % 50 == 0 ? 400 : 2 + next(60);
    elements.push_back(box(fmt::format("b{}", i), 72 + next(400), 72 + next(560), w, 2 + next(40)));
  }
  for (int i = 0; i < 60; ++i) {
    const double y = 72 + next(600);
    elements.push_back(polyline(fmt::format("p{}", i), {{80 + next(200), y}, {300 + next(200), y}}));
  }
  const Canvas c = canvas_of(elements);
  std::size_t overlaps = 0, crowded = 0;
  // Reference rule for boxes: a pair counts unless one contains the other (1e-6 tolerance), and
  // only when both axis overlaps exceed 0.01pt.
  for (std::size_t a = 0; a < 300; ++a) {
    for (std::size_t b = a + 1; b < 300; ++b) {
      const auto& p = std::get<BoxShape>(elements[a].shape);
      const auto& q = std::get<BoxShape>(elements[b].shape);
      const auto inside = [](const BoxShape& o, const BoxShape& i) {
        return i.x >= o.x - 1e-6 && i.y >= o.y - 1e-6 && i.x + i.w <= o.x + o.w + 1e-6 &&
               i.y + i.h <= o.y + o.h + 1e-6;
      };
      const double ox = std::min(p.x + p.w, q.x + q.w) - std::max(p.x, q.x);
      const double oy = std::min(p.y + p.h, q.y + q.h) - std::max(p.y, q.y);
      if (!inside(p, q) && !inside(q, p) && ox > 0.01 && oy > 0.01) ++overlaps;
    }
  }
  // Reference rule for lines: all polylines are horizontal, and p[1].x (≥300) always lies right of
  // p[0].x (<280). So the common run is min of ends minus max of starts, counted when under
  // 23.99pt apart over at least 24pt.
  for (std::size_t a = 300; a < elements.size(); ++a) {
    for (std::size_t b = a + 1; b < elements.size(); ++b) {
      const auto& p = std::get<ConnectorShape>(elements[a].shape).points;
      const auto& q = std::get<ConnectorShape>(elements[b].shape).points;
      const double extent = std::min(p[1].x, q[1].x) - std::max(p[0].x, q[0].x);
      if (std::fabs(p[0].y - q[0].y) < 23.99 && extent >= 24) ++crowded;
    }
  }
  // These floors ensure the canvas is dense enough for the comparison to test the grid
  // meaningfully.
  ASSERT_GT(overlaps, 100u);
  ASSERT_GT(crowded, 20u);
  EXPECT_EQ(lines(c, LintCode::ElementOverlap).size(), overlaps);
  EXPECT_EQ(lines(c, LintCode::RouteCrowding).size(), crowded);
}

TEST(LintBounds, EachCodeReportsAThousandThenCountsTheRest) {
  // 60 boxes stacked with a small offset all partly overlap: 1,770 pairs.
  std::vector<Element> elements;
  // Boxes shifted 1pt each, all 200x200, partly overlap every other one: 60·59/2 = 1770 pairs.
  for (int i = 0; i < 60; ++i) elements.push_back(box(fmt::format("b{}", i), 100 + i, 100, 200, 200));
  const Lines found = lines(canvas_of(elements), LintCode::ElementOverlap);
  // 1000 findings are reported plus one summary line, 1001 in all.
  ASSERT_EQ(found.size(), 1001u);
  EXPECT_EQ(found[0], "slide 1: element_overlap 'b0': partially overlaps 'b1'; separate shapes or "
                      "nest intentionally");
  // b0..b19 account for 59+58+...+40 = 990 findings, so index 999 is the tenth pair reported on
  // b20.
  EXPECT_EQ(found[999].substr(0, 31), "slide 1: element_overlap 'b20':");
  // The summary counts the rest: 1770 - 1000 = 770.
  EXPECT_EQ(found[1000], "slide 1: element_overlap: 770 more findings not reported (at most 1000 "
                         "per code and 5000 per slide are)");
  // The note names no element, so it is never taken for a generated one.
  const LintLines all = lint_lines({canvas_of(elements)});
  // element_overlap is not blocking, so the summary line ends the warnings list rather than being
  // filtered out.
  EXPECT_EQ(all.warnings.back(), found[1000]);
}

}  // namespace
}  // namespace tolva::canvas
