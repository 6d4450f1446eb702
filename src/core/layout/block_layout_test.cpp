// Block figures as a formalities examiner checks them: nothing overlaps, no link runs
// through a block, every lead line touches its block, all inside the content area.
#include "layout/block_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "canvas/numbering.hpp"
#include "canvas/text_metrics.hpp"
#include "layout/compile.hpp"
#include "layout/method_layout.hpp"
#include "route/route.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::layout {
namespace {

using canvas::Canvas;

const char* kExample = R"(<document version="2"><slide size="letter" orientation="portrait">
<number>1</number>
<block id="100" label="System">
  <block id="110" label="User device">
    <block id="112">Processor</block><block id="114">Memory</block>
    <block id="116">Transceiver</block>
  </block>
  <block id="130" shape="cloud">Network</block>
  <block id="120">Server</block>
  <block id="122" shape="cylinder">Database</block>
</block>
<link from="112" to="114"/><link from="116" to="130" arrow="both"/>
<link from="130" to="120" arrow="both"/><link from="120" to="122"/>
</slide></document>)";

const char* kApparatus = R"(<document version="2"><slide size="letter" orientation="portrait">
<number>2</number>
<block id="200" label="Imaging apparatus">
  <block id="210" label="Sensor head" flow="right">
    <block id="212">Lens</block><block id="214">Image sensor</block>
    <block id="216">Analog front end</block>
  </block>
  <block id="220" label="Controller" flow="right">
    <block id="222">Processor</block><block id="224" shape="cylinder">Frame memory</block>
    <block id="226">Timing generator</block>
  </block>
  <block id="230" label="Output stage" flow="right">
    <block id="232">Encoder</block><block id="234">Display driver</block>
  </block>
</block>
<link from="212" to="214" arrow="end"/><link from="214" to="216" arrow="end"/>
<link from="216" to="222" arrow="end"/><link from="222" to="224" arrow="both"/>
<link from="226" to="214"/><link from="222" to="232" arrow="end"/>
<link from="232" to="234" arrow="end"/>
</slide></document>)";

const char* kPipeline = R"(<document version="2">
<slide size="letter" orientation="landscape" flow="right"><number>3</number>
<block id="300">Acquisition</block><block id="310">Filtering</block>
<block id="320">Feature extraction</block><block id="330">Classification</block>
<block id="340" shape="ellipse">Result store</block><block id="350">Report generator</block>
<link from="300" to="310" arrow="end"/><link from="310" to="320" arrow="end"/>
<link from="320" to="330" arrow="end"/><link from="330" to="340" arrow="end"/>
<link from="340" to="350" arrow="end"/>
</slide></document>)";

struct Box {
  double x, y, w, h;
  bool ellipse;
};

bool overlap(const Box& a, const Box& b) {
  return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}
bool inside(const Box& inner, const Box& outer) {
  return inner.x >= outer.x && inner.y >= outer.y && inner.x + inner.w <= outer.x + outer.w &&
         inner.y + inner.h <= outer.y + outer.h;
}

// The distance of a point from the outline, in points.
double off_outline(const Box& b, canvas::Point p) {
  if (b.ellipse) {
    const double u = (p.x - (b.x + b.w / 2)) / (b.w / 2);
    const double v = (p.y - (b.y + b.h / 2)) / (b.h / 2);
    return std::abs(std::sqrt(u * u + v * v) - 1) * std::min(b.w, b.h) / 2;
  }
  const bool on_x = p.y >= b.y && p.y <= b.y + b.h &&
                    (std::abs(p.x - b.x) < 0.01 || std::abs(p.x - b.x - b.w) < 0.01);
  const bool on_y = p.x >= b.x && p.x <= b.x + b.w &&
                    (std::abs(p.y - b.y) < 0.01 || std::abs(p.y - b.y - b.h) < 0.01);
  return on_x || on_y ? 0 : 1e9;
}

Canvas compiled(const char* text) {
  auto doc = tolvaml::read_document(text);
  EXPECT_TRUE(doc) << tolvaml::display(doc.error());
  auto canvas = compile_slide(doc->slides.front());
  EXPECT_TRUE(canvas) << tolvaml::display(canvas.error());
  return *canvas;
}

TEST(BlockLayout, FiguresAsAnExaminerChecksThem) {
  for (const char* text : {kExample, kApparatus, kPipeline}) {
    const Canvas c = compiled(text);
    std::map<std::string, Box> blocks;
    std::map<std::string, Box> numerals;
    std::vector<std::pair<std::string, std::vector<canvas::Point>>> leads;
    for (const auto& e : c.elements) {
      if (const auto* b = std::get_if<canvas::BoxShape>(&e.shape)) {
        blocks[e.id] = {b->x, b->y, b->w, b->h, false};
      } else if (const auto* el = std::get_if<canvas::EllipseShape>(&e.shape)) {
        blocks[e.id] = {el->x, el->y, el->w, el->h, true};
      } else if (const auto* t = std::get_if<canvas::TextShape>(&e.shape)) {
        if (!e.id.starts_with("_layout-ref-")) continue;
        const auto m = canvas::text_metrics(true, t->font_size_pt);
        numerals[e.id.substr(12)] = {t->x, t->y - m.line_height + m.descent,
                                     canvas::measure_text(m, t->text), m.line_height, false};
      } else if (const auto* l = std::get_if<canvas::ConnectorShape>(&e.shape)) {
        ASSERT_TRUE(e.id.starts_with("_layout-lead-")) << e.id;
        leads.emplace_back(e.id.substr(13), l->points);
      }
    }
    ASSERT_EQ(numerals.size(), blocks.size());
    ASSERT_EQ(leads.size(), blocks.size());

    // Inside the content area and above the figure label.
    const Rect area = content_area(c.paper);
    const double page_h = canvas::page_size(c.paper).height;
    const Box content{area.x, page_h - area.y - area.h, area.w,
                      area.h - (canvas::figure_number_top(c.paper) - area.y)};
    for (const auto& [id, b] : blocks) EXPECT_TRUE(inside(b, content)) << id;
    for (const auto& [id, n] : numerals) EXPECT_TRUE(inside(n, content)) << id;

    // Blocks either nest or stand apart; numerals cross no outline and no other numeral.
    for (const auto& [a, p] : blocks) {
      for (const auto& [b, q] : blocks) {
        if (a < b) EXPECT_TRUE(!overlap(p, q) || inside(p, q) || inside(q, p)) << a << " " << b;
      }
      // A numeral inside a container stays clear of its outline.
      for (const auto& [n, r] : numerals) {
        EXPECT_TRUE(!overlap(p, r) || (inside(r, p) && a != n)) << a << " numeral " << n;
      }
    }
    for (const auto& [a, p] : numerals) {
      for (const auto& [b, q] : numerals) {
        if (a < b) EXPECT_FALSE(overlap(p, q)) << a << " " << b;
      }
    }

    // Each lead line runs from its block's outline to its numeral.
    for (const auto& [id, points] : leads) {
      ASSERT_EQ(points.size(), 2u);
      EXPECT_LT(off_outline(blocks.at(id), points[0]), 0.05) << id;
      const Box& n = numerals.at(id);
      EXPECT_NEAR(points[1].x + 2, n.x, 0.01) << id;
      EXPECT_NEAR(points[1].y, n.y + n.h / 2, 0.6) << id;
    }

    // Links run through no block but the containers holding their ends.
    const auto routes = canvas::route_canvas(c);
    EXPECT_EQ(routes.routes.size(), std::count_if(c.elements.begin(), c.elements.end(),
                                                  [](const canvas::Element& e) {
                                                    return e.id.starts_with("_layout-link-");
                                                  }));
    for (const auto& p : routes.pass_throughs) {
      const auto& points = p.path_id.starts_with("_layout-link-")
                               ? routes.routes.at(p.path_id)
                               : std::vector<canvas::Point>{};
      ASSERT_FALSE(points.empty()) << p.path_id << " through " << p.element_id;
      const Box& b = blocks.at(p.element_id);
      const auto holds = [&](canvas::Point q) {
        return q.x >= b.x && q.x <= b.x + b.w && q.y >= b.y && q.y <= b.y + b.h;
      };
      EXPECT_TRUE(holds(points.front()) || holds(points.back()))
          << p.path_id << " through " << p.element_id;
    }
  }
}

TEST(BlockLayout, CentredInTheContentArea) {
  const Canvas c = compiled(kPipeline);
  double x0 = 1e9, x1 = -1e9;
  for (const auto& e : c.elements) {
    if (const auto* b = std::get_if<canvas::BoxShape>(&e.shape)) x0 = std::min(x0, b->x);
    if (const auto* t = std::get_if<canvas::TextShape>(&e.shape); t && e.id == "_layout-ref-350") {
      x1 = t->x + canvas::measure_text(canvas::text_metrics(true, 12), t->text);
    }
  }
  const Rect area = content_area(c.paper);
  EXPECT_LE(std::abs((x0 - area.x) - (area.x + area.w - x1)), 1.0);
}

TEST(BlockLayout, RefusesWhatDoesNotFitAndNestedLinks) {
  struct Case {
    std::string body;
    std::string message;
  };
  const std::vector<Case> cases = {
      {R"(<slide size="letter" orientation="portrait" flow="right"><number>4</number>
<block id="1">Alpha unit</block><block id="2">Beta unit</block><block id="3">Gamma unit</block>
<block id="4">Delta unit</block><block id="5">Epsilon unit</block><block id="6">Zeta unit</block>
<block id="7">Eta unit</block></slide>)",
       "slide 1: block layout: block diagram needs 602 x 59 pt but the content area holds 468 x "
       "611 pt; use fewer blocks, flow=\"down\", orientation=\"landscape\", split the figure "
       "across two slides"},
      {R"(<slide size="letter" orientation="landscape"><number>4</number>
<block id="1">A</block><block id="2">B</block><block id="3">C</block><block id="4">D</block>
<block id="5">E</block><block id="6">F</block><block id="7">G</block></slide>)",
       "slide 1: block layout: block diagram needs 131 x 525 pt but the content area holds 648 x "
       "431 pt; use fewer blocks, flow=\"right\", orientation=\"portrait\", split the figure "
       "across two slides"},
      {R"(<slide size="letter" orientation="portrait"><number>4</number>
<block id="1" label="Hub"><block id="2">A</block></block><link from="2" to="1"/></slide>)",
       "slide 1: link from '2' to '1' joins a block to a container holding it; link blocks "
       "side by side instead"},
  };
  for (const auto& c : cases) {
    auto doc = tolvaml::read_document("<document version=\"2\">" + c.body + "</document>");
    ASSERT_TRUE(doc) << tolvaml::display(doc.error());
    auto canvases = compile_slides(doc->slides);
    ASSERT_FALSE(canvases);
    ASSERT_EQ(canvases.error().size(), 1u);
    EXPECT_EQ(canvases.error().front().message, c.message);
  }
}

}  // namespace
}  // namespace tolva::layout
