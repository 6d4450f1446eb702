/*
 * Checks choose_sides, resolve_connections and route_canvas against hand-worked geometry. The
 * helpers in the anonymous namespace build single elements, and canvas_of wraps them into a canvas
 * that holds nothing else. Each test routes that canvas and compares exact polylines, the
 * pass-through list in its order, and the full diagnostic and fix strings, so any change to
 * spacing, channel choice or wording shows up here.
 */
#include "route/route.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace tolva::canvas;

namespace {

// Fields are set one at a time on a default BoxShape, so every other box field keeps its default.
Element box(std::string id, double x, double y, double w, double h) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  return {std::move(id), b};
}

Element ellipse(std::string id, double x, double y, double w, double h) {
  return {std::move(id), EllipseShape{x, y, w, h, std::nullopt}};
}

// The image is used only as a shape that a connector can cross; its file name is never read by
// routing.
Element image(std::string id, double x, double y, double w, double h) {
  return {std::move(id), ImageShape{x, y, w, h, "a.png"}};
}

// Endpoint strings may carry a side pin after '@', as in "a@right"; without one the side is chosen
// automatically. The default route is elbow.
Element connect(std::string id, std::string from, std::string to, Route route = Route::Elbow) {
  return {std::move(id), ConnectShape{std::move(from), std::move(to), route, false, true}};
}

Element straight(std::string id, std::string from, std::string to) {
  return connect(std::move(id), std::move(from), std::move(to), Route::Straight);
}

// Connectors take their points as given, including the empty and one-point lists used below.
Element connector(std::string id, std::vector<Point> points) {
  return {std::move(id), ConnectorShape{std::move(points), false, false}};
}

// A text element has a position but no size, and a connect ending on it does not resolve.
Element text(std::string id) {
  TextShape t;
  t.x = 300, t.y = 300, t.text = "note";
  return {std::move(id), t};
}

Canvas canvas_of(std::vector<Element> elements) {
  Canvas c;
  c.elements = std::move(elements);
  return c;
}

using Path = std::vector<Point>;

}  // namespace

// f spans x 100..200 and y 100..150, centre (150,125). For {250,200} both gaps are 50, so the
// horizontal pair wins. For {210,300} the gaps are 10 and 150, so the vertical pair wins. For
// overlaps, {101,80} has centre offsets dx=1, dy=-20, giving Top/Bottom, while {110,110} and f
// itself tie and go horizontal.
TEST(ChooseSides, PicksTheWiderSeparationThenCentres) {
  const RouteRect f{100, 100, 100, 50};
  struct Case {
    RouteRect to;
    SidePair want;
  } cases[] = {
      {{300, 100, 100, 50}, {Side::Right, Side::Left}},
      {{-100, 100, 100, 50}, {Side::Left, Side::Right}},
      {{100, 300, 100, 50}, {Side::Bottom, Side::Top}},
      {{100, -100, 100, 50}, {Side::Top, Side::Bottom}},
      // Equal separations prefer the horizontal pair.
      {{250, 200, 100, 50}, {Side::Right, Side::Left}},
      {{210, 300, 100, 50}, {Side::Bottom, Side::Top}},
      // Overlapping rectangles fall back to the centres; a tie goes horizontal.
      {{120, 110, 100, 50}, {Side::Right, Side::Left}},
      {{80, 90, 100, 50}, {Side::Left, Side::Right}},
      {{100, 120, 100, 50}, {Side::Bottom, Side::Top}},
      {{101, 80, 100, 50}, {Side::Top, Side::Bottom}},
      {{110, 110, 100, 50}, {Side::Right, Side::Left}},
      {f, {Side::Right, Side::Left}},
  };
  for (const auto& c : cases) {
    // Streaming the target's corner names the failing case.
    EXPECT_EQ(choose_sides(f, c.to), c.want) << c.to.x << "," << c.to.y;
  }
}

// In the first case dx is NaN and dy is +5, giving Bottom/Top. In the second dy itself is NaN, and
// the expected Top/Bottom shows that a NaN dy lands on the non-positive branch.
TEST(ChooseSides, UndefinedCentreDistanceFallsToTheVerticalPair) {
  // With a NaN coordinate no comparison holds, so the last branch decides by dy alone.
  const double nan = std::nan("");
  struct Case {
    RouteRect from;
    RouteRect to;
    SidePair want;
  } cases[] = {
      {{nan, 0, 10, 10}, {0, 5, 10, 10}, {Side::Bottom, Side::Top}},
      {{0, nan, 10, 10}, {5, 0, 10, 10}, {Side::Top, Side::Bottom}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_sides(c.from, c.to), c.want) << c.from.x << "," << c.from.y;
  }
}

// Both centres sit at y 125, so the elbow needs no bend: right midpoint (200,125) to left midpoint
// (300,125).
TEST(RouteCanvas, LevelNeighboursGetOneSegment) {
  const auto canvas = canvas_of(
      {box("a", 100, 100, 100, 50), box("b", 300, 100, 100, 50), connect("c", "a", "b")});
  const auto result = route_canvas(canvas);
  EXPECT_EQ(result.routes.at("c"), (Path{{200, 125}, {300, 125}}));
  EXPECT_TRUE(result.pass_throughs.empty());
  EXPECT_TRUE(result.diagnostics.empty());
  EXPECT_EQ(resolve_connections(canvas).at("c"),
            (ResolvedConnection{"a", "b", Side::Right, Side::Left}));
}

// a's right side runs over y 100..220. Three attachments split its height of 120 into quarters, at
// 130, 160 and 190.
TEST(RouteCanvas, AttachmentsShareASideInOrderOfTheirFarEnds) {
  // Written out of order: the slots follow the far ends' centres, not element order.
  const auto spread = route_canvas(canvas_of({
      box("a", 100, 100, 100, 120),
      box("t1", 300, 80, 60, 40),
      box("t2", 300, 200, 60, 40),
      box("t3", 300, 320, 60, 40),
      connect("c1", "a@right", "t3"),
      connect("c2", "a@right", "t1"),
      connect("c3", "a@right", "t2"),
  }));
  // t1's centre y is 100, t2's is 220 and t3's is 340, so c2, c3 and c1 take the slots top to
  // bottom.
  EXPECT_EQ(spread.routes.at("c2").front(), (Point{200, 130}));
  EXPECT_EQ(spread.routes.at("c3").front(), (Point{200, 160}));
  EXPECT_EQ(spread.routes.at("c1").front(), (Point{200, 190}));

  // Equal keys go by connect id in byte order ("c10" before "c2"), on both ends.
  const auto tied = route_canvas(canvas_of({
      box("a", 100, 100, 100, 90),
      box("b", 300, 100, 60, 90),
      connect("c2", "a", "b"),
      connect("c10", "a", "b"),
  }));
  // Height 90 with two attachments puts slots at 130 and 160 on both a and b, and c10 sorts first.
  EXPECT_EQ(tied.routes.at("c10"), (Path{{200, 130}, {300, 130}}));
  EXPECT_EQ(tied.routes.at("c2"), (Path{{200, 160}, {300, 160}}));

  // A straight connect takes a slot (then attaches at the midpoint itself).
  const auto mixed = route_canvas(canvas_of({
      box("a", 100, 100, 100, 120),
      box("t1", 300, 80, 60, 40),
      box("t2", 300, 200, 60, 40),
      straight("s", "a@right", "t2"),
      connect("e", "a@right", "t1"),
  }));
  // Two slots on a height of 120 sit at 140 and 180. e takes 140 because t1 lies above t2, and s
  // still runs from the midpoint 160 to t2's left midpoint (300,220).
  EXPECT_EQ(mixed.routes.at("e").front(), (Point{200, 140}));
  EXPECT_EQ(mixed.routes.at("s"), (Path{{200, 160}, {300, 220}}));
}

// frame encloses inner, so the route crosses frame's right edge at x 450 without a pass-through.
TEST(RouteCanvas, ShapeHoldingAnEndpointIsNoObstacle) {
  const auto result = route_canvas(canvas_of({
      box("frame", 50, 50, 400, 300),
      box("inner", 80, 80, 100, 50),
      box("outer", 500, 80, 60, 50),
      connect("c", "inner", "outer"),
  }));
  // inner and outer share centre y 105, so a single segment suffices.
  EXPECT_EQ(result.routes.at("c"), (Path{{180, 105}, {500, 105}}));
  EXPECT_TRUE(result.pass_throughs.empty());
}

// The vertical channel of the elbow sits midway between the ends, x = (200+400)/2 = 300.
TEST(RouteCanvas, ChannelAvoidsObstaclesAndEarlierRoutes) {
  const Element a = box("a", 100, 100, 100, 50);
  const Element b = box("b", 400, 300, 100, 50);
  const Path midway{{200, 125}, {300, 125}, {300, 325}, {400, 325}};
  EXPECT_EQ(route_canvas(canvas_of({a, b, connect("c", "a", "b")})).routes.at("c"), midway);

  // The midway channel crosses x; the next candidate (f = 0.42) is clear.
  const auto blocked =
      route_canvas(canvas_of({a, b, box("x", 292, 200, 20, 50), connect("c", "a", "b")}));
  // The candidate 200 + 0.42*(400-200) = 284 lies left of x's edge at 292, so it is clear of x,
  // which spans 292..312 over the vertical run.
  EXPECT_EQ(blocked.routes.at("c"), (Path{{200, 125}, {284, 125}, {284, 325}, {400, 325}}));
  EXPECT_TRUE(blocked.pass_throughs.empty());

  // A second connect would run along the first one's channel, so it moves over.
  const auto crowded = route_canvas(canvas_of({a, b, box("p", 100, 160, 100, 50),
                                               box("q", 400, 360, 100, 50), connect("c", "a", "b"),
                                               connect("d", "p", "q")}));
  // d's ends are (200,185) and (400,385). A channel at 300 would overlap c's vertical at y
  // 185..325, so d takes the 284 candidate instead.
  EXPECT_EQ(crowded.routes.at("c"), midway);
  EXPECT_EQ(crowded.routes.at("d"), (Path{{200, 185}, {284, 185}, {284, 385}, {400, 385}}));
}

// h runs level from a's right midpoint to x 350, then down to b's top midpoint. v drops from a's
// bottom midpoint to y 325, then runs right to b's left midpoint.
TEST(RouteCanvas, MixedSidesBendOnce) {
  const auto result = route_canvas(canvas_of({
      box("a", 100, 100, 100, 50),
      box("b", 300, 300, 100, 50),
      connect("h", "a@right", "b@top"),
      connect("v", "a@bottom", "b@left"),
  }));
  EXPECT_EQ(result.routes.at("h"), (Path{{200, 125}, {350, 125}, {350, 300}}));
  EXPECT_EQ(result.routes.at("v"), (Path{{150, 150}, {150, 325}, {300, 325}}));
}

// c is drawn as one segment at y 625 straight through z (x 200..250, y 610..640); the crossing is
// recorded, not avoided.
TEST(RouteCanvas, PassThroughsListConnectorsFirst) {
  const auto result = route_canvas(canvas_of({
      box("a", 50, 600, 50, 50),
      box("b", 400, 600, 50, 50),
      box("z", 200, 610, 50, 30),
      connect("c", "a", "b"),
      box("x", 200, 200, 100, 100),
      box("tolva:_layout-msgbox-1", 200, 400, 100, 100),
      image("i", 400, 200, 50, 50),
      // Through x; runs along the bottom edge of i, which is no crossing.
      connector("p1", {{100, 250}, {500, 250}}),
      // Starts inside x, so x is its own endpoint; later crosses i.
      connector("p2", {{250, 250}, {250, 150}, {425, 150}, {425, 300}}),
      // Message boxes are never in a connector's way.
      connector("p3", {{100, 450}, {350, 450}}),
      // Diagonal segments are sampled.
      connector("p4", {{150, 150}, {350, 350}}),
      connector("p5", {}),
      connector("p6", {{250, 250}}),
  }));
  // Expected order: connectors in element order, then the connect. p3, p5 and p6 add nothing, and
  // p2 is not listed against x.
  EXPECT_EQ(result.pass_throughs,
            (std::vector<PassThrough>{{"p1", "x"}, {"p2", "i"}, {"p4", "x"}, {"c", "z"}}));
  EXPECT_EQ(result.routes.at("c"), (Path{{100, 625}, {400, 625}}));
}

// Both boxes named x span y 200..250 and both are crossed at y 225. q crosses y on its outgoing
// leg at 410 and again on its return leg at 440.
TEST(RouteCanvas, ConnectorPassThroughIsListedOncePerPair) {
  // Two shapes sharing an id, both crossed, and a connector crossing one shape twice.
  const auto result = route_canvas(canvas_of({
      box("x", 200, 200, 50, 50),
      box("x", 300, 200, 50, 50),
      box("y", 200, 400, 50, 50),
      connector("p", {{100, 225}, {500, 225}}),
      connector("q", {{100, 410}, {400, 410}, {400, 440}, {100, 440}}),
  }));
  // Each path and element-id pair appears once, however many shapes or crossings produce it.
  EXPECT_EQ(result.pass_throughs, (std::vector<PassThrough>{{"p", "x"}, {"q", "y"}}));
}

// k1 ends on text, k2 names side "middle", k3 names a missing id, and k5 has an empty id. The id d
// is used by a text and a box, and k4 resolves to the box.
TEST(RouteCanvas, UnresolvedConnectsAreLeftOut) {
  const auto canvas = canvas_of({
      text("t"),
      box("b", 100, 100, 100, 50),
      text("d"),
      box("d", 300, 100, 100, 50),
      connect("k1", "b", "t"),
      connect("k2", "b", "d@middle"),
      connect("k3", "b", "zz"),
      connect("k4", "b", "d"),
      straight("k5", "@left", "d"),
  });
  const auto result = route_canvas(canvas);
  // Dropped connects produce neither routes nor diagnostics, even the straight k5.
  ASSERT_EQ(result.routes.size(), 1u);
  EXPECT_EQ(result.routes.at("k4"), (Path{{200, 125}, {300, 125}}));
  EXPECT_TRUE(result.pass_throughs.empty());
  EXPECT_TRUE(result.diagnostics.empty());
  const auto resolved = resolve_connections(canvas);
  ASSERT_EQ(resolved.size(), 1u);
  EXPECT_EQ(resolved.at("k4"), (ResolvedConnection{"b", "d", Side::Right, Side::Left}));
}

// The free end gets the same side that the unpinned pair would get (Right/Left here), whatever
// side the other end is pinned to.
TEST(RouteCanvas, PinnedAndAutomaticSidesMix) {
  const auto resolved = resolve_connections(canvas_of({
      box("a", 100, 100, 100, 50),
      box("b", 300, 100, 100, 50),
      connect("c", "a@bottom", "b"),
      connect("d", "a", "b@top"),
  }));
  EXPECT_EQ(resolved.at("c"), (ResolvedConnection{"a", "b", Side::Bottom, Side::Left}));
  EXPECT_EQ(resolved.at("d"), (ResolvedConnection{"a", "b", Side::Right, Side::Top}));
}

// Each case holds one straight connect s. message is nullopt when no diagnostic is expected, and
// fix is nullopt when no single move is offered.
TEST(StraightConnect, DiagnosticsAndSuggestedMoves) {
  struct Case {
    const char* name;
    std::vector<Element> elements;
    std::optional<std::string> message;
    std::optional<std::string> fix;
  };
  const std::string cannot = "straight connector between boxes 'a' and 'b' cannot satisfy sides ";
  // Worked values: in the overlap case a's right edge 200 passes b's left edge 190 by 10, so dx is
  // 10.5 and sqrt(10.5² + 30²) = 31.78. The fix gives the moved box's new x and y in short form,
  // while the message uses signed two-decimal deltas. When moving a, to x 49.5 or onto c, is ruled
  // out, the fix moves b instead.
  const Case cases[] = {
      {"aligned within tolerance",
       {box("a", 100, 100, 100, 50), box("b", 300, 100.005, 100, 50), straight("s", "a", "b")},
       std::nullopt,
       std::nullopt},
      {"misaligned by 0.02",
       {box("a", 100, 100, 100, 50), box("b", 300, 100.02, 100, 50), straight("s", "a", "b")},
       cannot + "right and left; minimum displacement is 0.02pt: move box 'a' by dx=+0.00pt, "
                "dy=+0.02pt or box 'b' by dx=+0.00pt, dy=-0.02pt",
       "move 'a' x=\"100\" y=\"100.02\""},
      {"overlap and misalignment",
       {box("a", 100, 100, 100, 50), box("b", 190, 130, 100, 50),
        straight("s", "a@right", "b@left")},
       cannot + "right and left; minimum displacement is 31.78pt: move box 'a' by dx=-10.50pt, "
                "dy=+30.00pt or box 'b' by dx=+10.50pt, dy=-30.00pt",
       "move 'a' x=\"89.5\" y=\"130\""},
      {"vertical gap",
       {box("a", 100, 100, 100, 50), box("b", 100, 140, 100, 50),
        straight("s", "a@bottom", "b@top")},
       cannot + "bottom and top; minimum displacement is 10.50pt: move box 'a' by dx=+0.00pt, "
                "dy=-10.50pt or box 'b' by dx=+0.00pt, dy=+10.50pt",
       "move 'a' x=\"100\" y=\"89.5\""},
      {"vertical misalignment",
       {box("a", 100, 300, 100, 50), box("b", 130, 100, 100, 50),
        straight("s", "a@top", "b@bottom")},
       cannot + "top and bottom; minimum displacement is 30.00pt: move box 'a' by dx=+30.00pt, "
                "dy=+0.00pt or box 'b' by dx=-30.00pt, dy=+0.00pt",
       "move 'a' x=\"130\" y=\"300\""},
      {"margin rules out the from box",
       {box("a", 72, 100, 100, 50), box("b", 150, 100, 100, 50), straight("s", "a", "b")},
       cannot + "right and left; minimum displacement is 22.50pt: move box 'a' by dx=-22.50pt, "
                "dy=+0.00pt or box 'b' by dx=+22.50pt, dy=+0.00pt",
       "move 'b' x=\"172.5\" y=\"100\""},
      {"neither box can move",
       {box("a", 72, 100, 100, 50), box("b", 150, 100, 100, 50), box("c", 180, 90, 100, 80),
        straight("s", "a", "b")},
       cannot + "right and left; minimum displacement is 22.50pt: move box 'a' by dx=-22.50pt, "
                "dy=+0.00pt or box 'b' by dx=+22.50pt, dy=+0.00pt",
       std::nullopt},
      {"from box would overlap a third box",
       {box("a", 100, 100, 100, 50), box("b", 300, 130, 100, 50), box("c", 100, 175, 100, 40),
        straight("s", "a", "b")},
       cannot + "right and left; minimum displacement is 30.00pt: move box 'a' by dx=+0.00pt, "
                "dy=+30.00pt or box 'b' by dx=+0.00pt, dy=-30.00pt",
       "move 'b' x=\"300\" y=\"100\""},
      {"an overlap within tolerance and an enclosing frame are fine",
       {box("f", 80, 80, 400, 200), box("a", 100, 100, 100, 50), box("b", 300, 130, 100, 50),
        box("c", 100, 179.995, 100, 40), straight("s", "a", "b")},
       cannot + "right and left; minimum displacement is 30.00pt: move box 'a' by dx=+0.00pt, "
                "dy=+30.00pt or box 'b' by dx=+0.00pt, dy=-30.00pt",
       "move 'a' x=\"100\" y=\"130\""},
      {"sides that do not face",
       {box("a", 100, 100, 100, 50), box("b", 300, 200, 100, 50),
        straight("s", "a@right", "b@top")},
       "straight connector between boxes 'a' and 'b' has incompatible sides right and top; box "
       "displacement alone cannot satisfy the current side pins; pin facing opposite sides (or "
       "unpin endpoints)",
       "from=\"#a:right\" to=\"#b:left\""},
      {"ellipse end",
       {box("a", 100, 100, 100, 50), ellipse("b", 300, 100, 100, 50), straight("s", "a", "b")},
       "straight connector between boxes 'a' and 'b' cannot attach to ellipse geometry; use "
       "route=\"elbow\" or replace the ellipse with a box",
       "route=\"elbow\""},
  };
  // Whether or not a diagnostic is expected, s must still have a route.
  for (const auto& c : cases) {
    const auto result = route_canvas(canvas_of(c.elements));
    EXPECT_EQ(result.routes.count("s"), 1u) << c.name;
    if (!c.message) {
      EXPECT_TRUE(result.diagnostics.empty()) << c.name;
      continue;
    }
    // ASSERT stops the case before diagnostics[0] is read when the count is wrong.
    ASSERT_EQ(result.diagnostics.size(), 1u) << c.name;
    EXPECT_EQ(result.diagnostics[0], (RouteDiagnostic{"s", *c.message, c.fix})) << c.name;
  }
}

// s pins sides that do not face, and "other" also attaches to a's right side. t joins a's bottom
// to e's top with both centred at x 150, so only s gets a diagnostic.
TEST(StraightConnect, RoutesBetweenSideMidpointsWhateverTheDiagnostic) {
  const auto result = route_canvas(canvas_of({
      box("a", 100, 100, 100, 50),
      box("b", 300, 200, 100, 50),
      box("e", 100, 300, 100, 50),
      straight("s", "a@right", "b@top"),
      connect("other", "a@right", "e"),
      straight("t", "a", "e"),
  }));
  // s starts at a's right midpoint (200,125) and ends at b's top midpoint (350,200), not at a
  // shared slot.
  EXPECT_EQ(result.routes.at("s"), (Path{{200, 125}, {350, 200}}));
  EXPECT_EQ(result.routes.at("t"), (Path{{150, 150}, {150, 300}}));
  ASSERT_EQ(result.diagnostics.size(), 1u);
  EXPECT_EQ(result.diagnostics[0].id, "s");
}
