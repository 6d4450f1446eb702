#include "roundtrip/recognize.hpp"
#include "lint/lint.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "base/text.hpp"
#include "canvas/numbering.hpp"
#include "layout/compile.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"

namespace tolva::roundtrip {
namespace {

using canvas::BoxShape;
using canvas::Canvas;
using canvas::ConnectorShape;
using canvas::Element;
using canvas::Paper;
using canvas::TextShape;
using tolvaml::CanvasSlide;
using tolvaml::MethodSlide;
using tolvaml::Slide;
using tolvaml::Step;

const std::string kNudge =
    "geometry off canonical layout; next semantic write re-runs canonical layout";

std::string example(const std::string& name) {
  const auto path = std::filesystem::path(__FILE__).parent_path() / "../../../examples" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string document(const std::string& slides) {
  return "<document version=\"2\">" + slides + "</document>";
}

std::vector<Slide> read(const std::string& text) {
  auto doc = tolvaml::read_document(text);
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : tolvaml::display(doc.error()));
  return doc ? doc->slides : std::vector<Slide>{};
}

std::vector<Canvas> compile(const std::vector<Slide>& slides) {
  auto canvases = layout::compile_slides(slides);
  EXPECT_TRUE(canvases.has_value()) << (canvases ? "" : tolvaml::display(canvases.error()));
  return canvases ? *canvases : std::vector<Canvas>{};
}

Canvas compile_one(const std::string& slide) {
  auto canvases = compile(read(document(slide)));
  return canvases.empty() ? Canvas{} : canvases.front();
}

Element& at(Canvas& c, const std::string& id) {
  auto it = std::ranges::find(c.elements, id, &Element::id);
  if (it == c.elements.end()) {
    ADD_FAILURE() << "no element " << id;
    static Element none;
    return none;
  }
  return *it;
}

template <class T>
T& shape(Canvas& c, const std::string& id) {
  return std::get<T>(at(c, id).shape);
}

void shift(Element& e, double dx, double dy) {
  std::visit(
      [&](auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, ConnectorShape>) {
          for (auto& p : s.points) p.x += dx, p.y += dy;
        } else if constexpr (!std::is_same_v<T, canvas::ConnectShape>) {
          s.x += dx;
          s.y += dy;
        }
      },
      e.shape);
}

// A step box together with its leader and numeral.
void shift_step(Canvas& c, const std::string& id, double dx, double dy) {
  shift(at(c, id), dx, dy);
  shift(at(c, "_layout-step-leader-" + id), dx, dy);
  shift(at(c, "_layout-step-number-" + id), dx, dy);
}

bool is_canvas_slide_of(const CanvasRecognition& r, const Canvas& c) {
  const auto* slide = std::get_if<CanvasSlide>(&r.slide);
  return slide && slide->canvas == c && !r.nudge;
}

const std::string kThreeSteps = R"(<slide size="letter" orientation="portrait">
  <number>1</number><sheet-number>1/2</sheet-number>
  <step id="102">Receive data</step>
  <step id="104">Check the data against the stored limits</step>
  <step id="106">Store data</step></slide>)";

const std::string kOneStep = R"(<slide size="a4" orientation="landscape">
  <number>5</number><step id="s1">Only step</step></slide>)";

const std::string kBranchingWithJoin = R"(<slide size="letter" orientation="portrait">
  <number>7</number><sheet-number>2/3</sheet-number>
  <step id="702">Start the engine</step>
  <decision id="704"><prompt>Engine warm?</prompt>
    <branch label="Warm" role="continue">
      <step id="706">Drive off</step><step id="707">Accelerate</step></branch>
    <branch label="Cold" role="alternate"><step id="708">Wait a minute</step></branch>
  </decision>
  <step id="710">Log the trip</step>
  <step id="712">Park</step></slide>)";

const std::string kDecisionFirst = R"(<slide size="a4" orientation="portrait">
  <number>8</number>
  <decision id="d"><prompt>Ready?</prompt>
    <branch label="Go" role="continue"><step id="a">Go ahead</step></branch>
    <branch label="Stop" role="alternate">
      <step id="b">Stop here</step><step id="c">Report</step></branch>
  </decision>
  <step id="e">Finish</step></slide>)";

// The prompt is too wide for one line beside two full branch columns: it wraps.
const std::string kWrappedPrompt = R"(<slide size="letter" orientation="landscape">
  <number>9</number>
  <step id="902">Receive a reading from the sensor</step>
  <decision id="904">
    <prompt>Is the measured temperature within the calibrated range now?</prompt>
    <branch label="Yes" role="continue"><step id="906">Store the measurement</step></branch>
    <branch label="No" role="alternate"><step id="908">Recalibrate the probe</step></branch>
  </decision>
  <step id="910">Close the cycle</step></slide>)";

const std::string kThreeParties = R"(<slide size="a4" orientation="portrait">
  <number>4A</number>
  <participant id="p1">Phone</participant>
  <participant id="p2">Gateway</participant>
  <participant id="p3">Store</participant>
  <message id="m1" from="p1" to="p3">Upload</message>
  <message id="m2" from="p3" to="p2"/>
  <message id="m3" from="p2" to="p1">Done</message></slide>)";

const std::string kLoopsAndReplies = R"(<slide size="letter" orientation="portrait">
  <number>5</number>
  <participant id="502">Phone</participant>
  <participant id="504">Server</participant>
  <participant id="506">Database</participant>
  <message id="508" from="502" to="504">Send the credentials of the user and the device</message>
  <message id="510" from="504" to="504">Validate the password</message>
  <message id="512" from="504" to="506"/>
  <message id="514" from="506" to="504" kind="reply">Record</message>
  <message id="516" from="506" to="506">Log</message>
  <message id="518" from="504" to="502" kind="reply">Token</message></slide>)";

// Every figure the compile produces is given back as exactly the slide it came from.
TEST(RecognizeRoundTrip, CompiledFiguresComeBackAsTheirSlides) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"simple", document(kThreeSteps)},
      {"single step", document(kOneStep)},
      {"alarm-method example", example("alarm-method.tolvaml")},
      {"branching with join", document(kBranchingWithJoin)},
      {"decision first", document(kDecisionFirst)},
      {"token-exchange example", example("token-exchange.tolvaml")},
      {"three parties", document(kThreeParties)},
      {"loops, replies and wrapped labels", document(kLoopsAndReplies)},
      {"wrapped prompt on landscape", document(kWrappedPrompt)},
  };
  for (const auto& [name, text] : cases) {
    SCOPED_TRACE(name);
    const auto slides = read(text);
    const auto canvases = compile(slides);
    ASSERT_EQ(canvases.size(), 1u);
    const auto r = recognize_canvas(canvases[0], 0, true);
    EXPECT_EQ(r.slide, slides[0]);
    EXPECT_FALSE(r.nudge);
    EXPECT_NE(r.slide.index(), 0u);

    const auto doc = recognize_document(canvases);
    ASSERT_TRUE(doc.has_value());
    EXPECT_EQ(doc->tolvaml, *tolvaml::write_document(slides));
    EXPECT_TRUE(doc->nudges.empty());
    EXPECT_EQ(read(doc->tolvaml), slides);
  }
}

TEST(RecognizeRoundTrip, EachRecogniserTakesOnlyItsOwnKind) {
  const Canvas simple = compile_one(kThreeSteps);
  const Canvas branching = compile_one(kBranchingWithJoin);
  const Canvas comm = compile_one(kThreeParties);

  const auto s = recognize_simple_method(simple);
  ASSERT_TRUE(s);
  EXPECT_FALSE(s->nudge);
  EXPECT_EQ(s->slide.number, "1");
  EXPECT_EQ(s->slide.sheet_number, "1/2");
  const std::vector<tolvaml::MethodItem> items = {
      Step{"102", "Receive data"}, Step{"104", "Check the data against the stored limits"},
      Step{"106", "Store data"}};
  EXPECT_EQ(s->slide.items, items);
  EXPECT_FALSE(recognize_communication(simple));

  EXPECT_FALSE(recognize_simple_method(branching));
  EXPECT_TRUE(recognize_branching_method(branching));
  EXPECT_FALSE(recognize_communication(branching));

  EXPECT_FALSE(recognize_simple_method(comm));
  EXPECT_FALSE(recognize_branching_method(comm));
  ASSERT_TRUE(recognize_communication(comm));
  EXPECT_EQ(recognize_communication(comm)->messages[1].label, std::nullopt);
}

// Packages of earlier releases drew each message label in a box on its arrow; their
// figures still read back as the slides they came from.
TEST(RecognizeCommunication, BoxedFiguresOfEarlierReleasesAreRecognised) {
  const std::string four_messages = R"(<slide size="letter" orientation="portrait">
  <number>4</number>
  <sheet-number>1/1</sheet-number>
  <participant id="402">Client device</participant>
  <participant id="404">Authorisation server</participant>
  <participant id="406">Resource server</participant>
  <message id="408" from="402" to="404">Request an access token</message>
  <message id="410" from="404" to="402">Access token</message>
  <message id="412" from="402" to="406">Call with the token</message>
  <message id="414" from="406" to="404">Check the token</message></slide>)";
  for (const auto& text : {document(kThreeParties), document(four_messages)}) {
    const auto slides = read(text);
    const auto& slide = std::get<tolvaml::CommunicationSlide>(slides[0]);
    const auto boxed = layout::compile_boxed_communication(slide);
    ASSERT_TRUE(boxed);
    ASSERT_TRUE(std::ranges::any_of(boxed->elements, [](const Element& e) {
      return e.id.starts_with("_layout-msgbox-");
    }));
    EXPECT_EQ(recognize_communication(*boxed), slide);
    EXPECT_EQ(recognize_canvas(*boxed, 0, true).slide, slides[0]);
  }
}

struct NudgeCase {
  std::string name;
  std::string slide;
  std::function<void(Canvas&)> edit;
  std::string named;
};

TEST(RecognizeSimpleMethod, OffLayoutFiguresAreRebuiltWithANudge) {
  const std::vector<NudgeCase> cases = {
      {"one box 3 pt right", kThreeSteps, [](Canvas& c) { shift(at(c, "104"), 3, 0); }, "104"},
      {"whole figure 10 pt down", kThreeSteps,
       [](Canvas& c) {
         for (auto& e : c.elements) {
           if (e.id != "figurenumber" && e.id != "methodnumber" && e.id != "sheetnumber") {
             shift(e, 0, 10);
           }
         }
       },
       "102"},
      {"step moved with its leader and numeral", kThreeSteps,
       [](Canvas& c) { shift_step(c, "106", 0, 5); }, "106"},
      {"flow bent", kThreeSteps,
       [](Canvas& c) {
         shape<ConnectorShape>(c, "_layout-step-flow-step-box-102-step-box-104").points[1].x += 2;
       },
       "104"},
      {"box resized", kThreeSteps, [](Canvas& c) { shape<BoxShape>(c, "102").w += 1; }, "102"},
      {"leader moved", kThreeSteps,
       [](Canvas& c) { shift(at(c, "_layout-step-leader-104"), 0, -1); }, "104"},
      {"single box off centre", kOneStep, [](Canvas& c) { shift_step(c, "s1", 5, 0); }, "s1"},
      {"single numeral misplaced", kOneStep,
       [](Canvas& c) { shift(at(c, "_layout-step-number-s1"), -0.6, 0); }, "s1"},
      {"single figure moved up", kOneStep, [](Canvas& c) { shift_step(c, "s1", 0, -30); }, "s1"},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const auto expected = read(document(k.slide));
    Canvas c = compile_one(k.slide);
    k.edit(c);
    const auto r = recognize_canvas(c, 4, true);
    EXPECT_EQ(r.slide, expected[0]);
    ASSERT_TRUE(r.nudge);
    EXPECT_EQ(*r.nudge, (LayoutNudge{4, k.named, kNudge}));
  }
}

TEST(RecognizeSimpleMethod, EditedTextNudgesItsBoxAndKeepsTheNewText) {
  Canvas c = compile_one(kThreeSteps);
  const std::string text =
      "Store the data in the archive together with the time of arrival and its checksum";
  shape<BoxShape>(c, "106").label = text;
  const auto r = recognize_simple_method(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->nudge, "106");
  EXPECT_EQ(std::get<Step>(r->slide.items[2]), (Step{"106", text}));
}

TEST(RecognizeSimpleMethod, SameHeightStepsAreOrderedById) {
  const std::string slide = R"(<slide size="letter" orientation="portrait"><number>3</number>
    <step id="a">First</step><step id="b">Second</step></slide>)";
  Canvas c = compile_one(slide);
  shape<BoxShape>(c, "b").y = shape<BoxShape>(c, "a").y;
  const auto r = recognize_simple_method(c);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->slide.items,
            (std::vector<tolvaml::MethodItem>{Step{"a", "First"}, Step{"b", "Second"}}));
  EXPECT_EQ(r->nudge, "b");

  // Sorted by id the pair is b, a, and no flow runs from b to a.
  const std::string swapped = R"(<slide size="letter" orientation="portrait"><number>3</number>
    <step id="b">First</step><step id="a">Second</step></slide>)";
  Canvas d = compile_one(swapped);
  shape<BoxShape>(d, "a").y = shape<BoxShape>(d, "b").y;
  EXPECT_FALSE(recognize_simple_method(d));
}

TEST(RecognizeSimpleMethod, StepWidthBoundIsWidenedByTheTolerance) {
  for (const double w : {219.6, 219.4}) {
    SCOPED_TRACE(w);
    Canvas c = compile_one(kOneStep);
    ASSERT_EQ(shape<BoxShape>(c, "s1").w, 220);
    shape<BoxShape>(c, "s1").w = w;
    const auto simple = recognize_simple_method(c);
    const auto r = recognize_canvas(c, 0, true);
    if (w > 219.5) {
      ASSERT_TRUE(simple);
      EXPECT_FALSE(simple->nudge);
      EXPECT_EQ(r.slide, read(document(kOneStep))[0]);
    } else {
      EXPECT_FALSE(simple);
      EXPECT_TRUE(is_canvas_slide_of(r, c));
    }
  }
}

struct CanvasCase {
  std::string name;
  std::string slide;
  std::function<void(Canvas&)> edit;
};

// Each of these keeps the canvas as drawn: not a figure any recogniser rebuilds.
TEST(RecognizeCanvas, BrokenFiguresStayCanvasSlides) {
  const std::vector<CanvasCase> cases = {
      {"reversed flow", kThreeSteps,
       [](Canvas& c) {
         auto& p = shape<ConnectorShape>(c, "_layout-step-flow-step-box-104-step-box-106").points;
         std::ranges::reverse(p);
       }},
      {"sheet number moved", kThreeSteps,
       [](Canvas& c) { shift(at(c, "sheetnumber"), 0, 5); }},
      {"added free text", kThreeSteps,
       [](Canvas& c) { c.elements.push_back({"note", TextShape{100, 100, "note"}}); }},
      {"added ellipse", kThreeSteps,
       [](Canvas& c) {
         c.elements.push_back({"e", canvas::EllipseShape{10, 10, 20, 20, std::nullopt}});
       }},
      {"added image", kThreeSteps,
       [](Canvas& c) { c.elements.push_back({"i", canvas::ImageShape{10, 10, 20, 20, "a.png"}}); }},
      {"duplicated id", kThreeSteps, [](Canvas& c) { c.elements.push_back(at(c, "104")); }},
      {"duplicated numeral id", kThreeSteps,
       [](Canvas& c) { at(c, "_layout-step-number-106").id = "_layout-step-number-104"; }},
      {"figure differs", kThreeSteps, [](Canvas& c) { c.figure = "9"; }},
      {"arrowhead on a leader", kThreeSteps,
       [](Canvas& c) { shape<ConnectorShape>(c, "_layout-step-leader-102").arrow_end = true; }},
      {"dashed step", kThreeSteps, [](Canvas& c) { shape<BoxShape>(c, "104").dashed = true; }},
      // Steps are single-line in the markup.
      {"step with a line break", kThreeSteps,
       [](Canvas& c) { shape<BoxShape>(c, "104").label = "Check the data\nagainst the limits"; }},
      {"branch step moved 0.6", kBranchingWithJoin,
       [](Canvas& c) { shift(at(c, "708"), 0, 0.6); }},
      {"branching figure differs", kBranchingWithJoin, [](Canvas& c) { c.figure = "70"; }},
      {"decision label missing", kBranchingWithJoin,
       [](Canvas& c) { at(c, "_layout-branch-label-704-1").id = "_layout-other"; }},
      {"communication figure differs", kThreeParties, [](Canvas& c) { c.figure = "4"; }},
      {"message end between lifelines", kThreeParties,
       [](Canvas& c) { shape<ConnectorShape>(c, "m1").points.back().x -= 30; }},
      {"two participants on one lifeline", kThreeParties,
       [](Canvas& c) {
         auto& p = shape<ConnectorShape>(c, "_layout-lifeline-p2").points;
         const double x = shape<ConnectorShape>(c, "_layout-lifeline-p1").points[0].x;
         for (auto& pt : p) pt.x = x;
       }},
      {"participants without messages", kThreeParties,
       [](Canvas& c) {
         std::erase_if(c.elements, [](const Element& e) {
           return e.id.starts_with("m") || e.id.starts_with("_layout-msg") ||
                  e.id.starts_with("_layout-comm");
         });
       }},
      {"participant box moved", kThreeParties, [](Canvas& c) { shift(at(c, "p2"), 1, 0); }},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c = compile_one(k.slide);
    k.edit(c);
    EXPECT_TRUE(is_canvas_slide_of(recognize_canvas(c, 0, true), c));
  }
}

TEST(RecognizeDocument, ElementsThatLintWouldRefuseInTheMarkupAreWaived) {
  const auto box = [](double x, double y) {
    BoxShape b;
    b.x = x;
    b.y = y;
    b.w = 50;
    b.h = 20;
    return b;
  };
  Canvas c;
  c.elements = {{"inside", box(100, 100)},
                {"off-page", box(-10, 100)},
                {"margin", TextShape{.x = 80, .y = 40, .text = "Title"}},
                {"in-margin", box(10, 200)}};
  const auto r = recognize_document({c});
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->tolvaml, R"(<document version="2">
  <slide size="letter" orientation="portrait">
    <rect id="inside" x="100" y="100" width="50" height="20"/>
    <rect id="off-page" x="-10" y="100" width="50" height="20" lint="warn"/>
    <text id="margin" x="80" y="40" lint="warn">Title</text>
    <rect id="in-margin" x="10" y="200" width="50" height="20" lint="warn"/>
  </slide>
</document>
)");
  // Lint sees the text as the markup sets it (12 pt): at 30 pt it would reach the margin.
  c.elements = {{"t", TextShape{.x = 80, .y = 715, .text = "Title", .font_size_pt = 30}}};
  EXPECT_EQ(canvas::blocking_ids(c), std::vector<std::string>{"t"});
  EXPECT_EQ(recognize_document({c})->tolvaml, R"(<document version="2">
  <slide size="letter" orientation="portrait">
    <text id="t" x="80" y="715">Title</text>
  </slide>
</document>
)");
}

TEST(RecognizeCommunication, NonFiniteParticipantIsNotADiagram) {
  Canvas c = compile_one(kThreeParties);
  shape<BoxShape>(c, "p2").x = std::nan("");
  EXPECT_FALSE(recognize_communication(c));
  EXPECT_TRUE(std::holds_alternative<CanvasSlide>(recognize_canvas(c, 0, true).slide));
}

TEST(RecognizeBranchingMethod, SmallShiftsWithinTheToleranceAreAccepted) {
  Canvas c = compile_one(kBranchingWithJoin);
  shift(at(c, "708"), 0.4, -0.4);
  shift(at(c, "_layout-decision-label-704"), -0.5, 0);
  EXPECT_EQ(recognize_canvas(c, 0, true).slide, read(document(kBranchingWithJoin))[0]);
}

TEST(RecognizeBranchingMethod, StoredFiguresWithHalfwayJoinsAreRecognised) {
  // Figures written before joins turned above the first post step bent the join from the
  // shorter branch halfway between its ends, through the longer branch.
  Canvas c = compile_one(kBranchingWithJoin);
  auto& join = shape<ConnectorShape>(c, "_layout-step-flow-step-box-708-step-box-710").points;
  ASSERT_EQ(join.size(), 4u);
  const double halfway = (join[0].y + join[3].y) / 2;
  ASSERT_GT(std::abs(join[1].y - halfway), 1);
  join[1].y = join[2].y = halfway;
  EXPECT_EQ(recognize_canvas(c, 0, true).slide, read(document(kBranchingWithJoin))[0]);
  // Any other bend is not this layout's.
  join[1].y = join[2].y = halfway + 3;
  EXPECT_TRUE(is_canvas_slide_of(recognize_canvas(c, 0, true), c));
}

TEST(RecognizeBranchingMethod, YesBranchIsTheContinueBranch) {
  const auto slide = recognize_branching_method(compile_one(kDecisionFirst));
  ASSERT_TRUE(slide);
  ASSERT_EQ(slide->items.size(), 2u);
  const auto& d = std::get<tolvaml::Decision>(slide->items[0]);
  EXPECT_EQ(d.continue_branch.label, "Go");
  EXPECT_EQ(d.continue_branch.items, (std::vector<tolvaml::MethodItem>{Step{"a", "Go ahead"}}));
  EXPECT_EQ(d.alternate_branch.items,
            (std::vector<tolvaml::MethodItem>{Step{"b", "Stop here"}, Step{"c", "Report"}}));
  EXPECT_EQ(std::get<Step>(slide->items[1]), (Step{"e", "Finish"}));
}

TEST(RecognizeBranchingMethod, CyclicFlowsAreRejected) {
  // A forged flow from the last continue step back to its first one.
  Canvas c = compile_one(kBranchingWithJoin);
  Element loop = at(c, "_layout-step-flow-step-box-706-step-box-707");
  loop.id = "_layout-step-flow-step-box-707-step-box-706";
  c.elements.push_back(loop);
  EXPECT_FALSE(recognize_branching_method(c));
  EXPECT_TRUE(is_canvas_slide_of(recognize_canvas(c, 0, true), c));
}

TEST(RecognizeDocument, EligibilityFlagsGateRecognition) {
  const std::vector<Slide> slides = {read(document(kThreeSteps))[0],
                                     read(document(kThreeParties))[0]};
  const std::vector<Canvas> canvases = {compile_one(kThreeSteps), compile_one(kThreeParties)};
  struct Case {
    std::string name;
    std::optional<std::vector<bool>> flags;
    bool first;
    bool second;
  };
  const std::vector<Case> cases = {
      {"no flags", std::nullopt, true, true},
      {"both true", std::vector<bool>{true, true}, true, true},
      {"first false", std::vector<bool>{false, true}, false, true},
      {"second flag missing", std::vector<bool>{true}, true, false},
      {"empty flags", std::vector<bool>{}, false, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const std::vector<Slide> expected = {
        k.first ? slides[0] : Slide{CanvasSlide{canvases[0]}},
        k.second ? slides[1] : Slide{CanvasSlide{canvases[1]}},
    };
    const auto r = recognize_document(canvases, k.flags);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->tolvaml, *tolvaml::write_document(expected));
  }
}

TEST(RecognizeDocument, NudgesNameTheirCanvasAndWriterErrorsPassThrough) {
  std::vector<Canvas> canvases = {compile_one(kThreeParties), compile_one(kOneStep),
                                  compile_one(kThreeSteps)};
  shift(at(canvases[2], "106"), -2, 0);
  const auto r = recognize_document(canvases);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->nudges, (std::vector<LayoutNudge>{{2, "106", kNudge}}));

  const auto empty = recognize_document({});
  ASSERT_FALSE(empty.has_value());
  ASSERT_EQ(empty.error().size(), 1u);
  EXPECT_EQ(empty.error()[0].message, "document must contain at least one slide");
  EXPECT_EQ(empty.error()[0].code, "validation_error");
}

TEST(RecognizeShared, AuthorIds) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"102", true},          {"step-a", true},        {"Ä1", true},
      {"", false},            {"_layout-x", false},    {"figurenumber", false},
      {"methodnumber", false}, {"sheetnumber", false}, {"a-step-box-b", false},
      {"a b", false},         {"a\u00a0b", false},     {"a#b", false},
      {"a:b", false},         {"a@b", false},
  };
  for (const auto& [id, ok] : cases) EXPECT_EQ(is_author_id(id), ok) << id;
}

TEST(RecognizeShared, FiguresAndSheetFromNumbering) {
  const Canvas method = compile_one(kThreeSteps);
  EXPECT_EQ(method_figure(method), "1");
  EXPECT_EQ(communication_figure(method), "1");
  EXPECT_EQ(canonical_sheet(method), "1/2");

  const Canvas comm = compile_one(kThreeParties);
  EXPECT_EQ(method_figure(comm), std::nullopt);
  EXPECT_EQ(communication_figure(comm), "4A");
  EXPECT_EQ(canonical_sheet(comm), std::nullopt);

  Canvas unset = method;
  unset.figure.reset();  // an unset figure is no constraint
  EXPECT_EQ(method_figure(unset), "1");
  Canvas moved = method;
  shift(at(moved, "methodnumber"), 0, 1);
  EXPECT_EQ(method_figure(moved), std::nullopt);
}

TEST(RecognizeShared, LifelinesAndParticipants) {
  Canvas c = compile_one(kThreeParties);
  const auto lifelines = lifeline_positions(c);
  ASSERT_TRUE(lifelines);
  ASSERT_EQ(lifelines->size(), 3u);
  const double x1 = lifelines->at("p1");
  const double x2 = lifelines->at("p2");
  const std::vector<ParticipantBox> ps = {{"p1", "Phone", 0, 0}, {"p2", "Gateway", 0, 0}};
  EXPECT_EQ(participant_at(x1 + 0.5, ps, *lifelines), "p1");
  EXPECT_EQ(participant_at(x2 - 0.5, ps, *lifelines), "p2");
  EXPECT_EQ(participant_at(x1 + 0.6, ps, *lifelines), std::nullopt);
  EXPECT_EQ(participant_at(lifelines->at("p3"), ps, *lifelines), std::nullopt);  // not listed
  const LifelineMap shared = {{"p1", x1}, {"p2", x1}};
  EXPECT_EQ(participant_at(x1, ps, shared), std::nullopt);

  shape<ConnectorShape>(c, "_layout-lifeline-p2").points.back().x += 0.6;
  EXPECT_EQ(lifeline_positions(c), std::nullopt);
  std::erase_if(c.elements, [](const Element& e) { return e.id.starts_with("_layout-lifeline-"); });
  EXPECT_EQ(lifeline_positions(c), std::nullopt);
}

TEST(RecognizeShared, CanvasesMatchWithinTolerance) {
  const Canvas base = compile_one(kThreeSteps);
  struct Case {
    std::string name;
    std::function<void(Canvas&)> edit;
    bool match;
  };
  const std::vector<Case> cases = {
      {"identical", [](Canvas&) {}, true},
      {"figure, version and alignment flags ignored",
       [](Canvas& c) {
         c.figure = "other";
         c.version = 2;
         shape<BoxShape>(c, "102").label_align = canvas::Align::Start;
       },
       true},
      {"box 0.5 off", [](Canvas& c) { shape<BoxShape>(c, "102").h += 0.5; }, true},
      {"box 0.51 off", [](Canvas& c) { shape<BoxShape>(c, "102").h += 0.51; }, false},
      {"label differs", [](Canvas& c) { shape<BoxShape>(c, "102").label = "x"; }, false},
      {"font size 0 counts as 12",
       [](Canvas& c) { shape<TextShape>(c, "_layout-step-number-102").font_size_pt = 0; }, true},
      {"underline differs",
       [](Canvas& c) { shape<TextShape>(c, "_layout-step-number-102").underline = true; }, false},
      {"point added",
       [](Canvas& c) {
         auto& p = shape<ConnectorShape>(c, "_layout-step-leader-102").points;
         p.push_back(p.back());
       },
       false},
      {"arrow differs",
       [](Canvas& c) { shape<ConnectorShape>(c, "_layout-step-leader-102").arrow_start = true; },
       false},
      {"paper differs", [](Canvas& c) { c.paper = Paper::A4Portrait; }, false},
      {"kind differs",
       [](Canvas& c) {
         auto& e = at(c, "_layout-step-number-102");
         e.shape = ConnectorShape{};
       },
       false},
      {"id renamed", [](Canvas& c) { at(c, "_layout-step-number-102").id = "z"; }, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    Canvas c = base;
    k.edit(c);
    EXPECT_EQ(canvases_match(c, base), k.match);
  }

  // Ellipses never match, not even themselves.
  Canvas with_ellipse;
  with_ellipse.elements.push_back({"e", canvas::EllipseShape{1, 1, 2, 2, std::nullopt}});
  EXPECT_FALSE(canvases_match(with_ellipse, with_ellipse));
  Canvas duplicated = base;
  duplicated.elements.back() = duplicated.elements.front();
  EXPECT_FALSE(canvases_match(duplicated, duplicated));
}

}  // namespace
}  // namespace tolva::roundtrip

namespace tolva::roundtrip {
namespace {

// Reading printed markup slide by slide gives what reading it whole gives, refusals too.
TEST(ReadPrinted, EqualsReadingTheWholeMarkup) {
  const auto dir = std::filesystem::path(__FILE__).parent_path() / "../../..";
  std::vector<std::vector<tolvaml::Slide>> cases;
  for (const auto* folder : {"examples", "tests/fixtures"}) {
    for (const auto& entry : std::filesystem::directory_iterator(dir / folder)) {
      if (entry.path().extension() != ".tolvaml") continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::stringstream text;
      text << in.rdbuf();
      const auto read = tolvaml::read_document(text.str());
      ASSERT_TRUE(read) << entry.path();
      cases.push_back(read->slides);
    }
  }
  ASSERT_GE(cases.size(), 10u);
  // Two papers in one document: whole, it does not read.
  std::vector<tolvaml::Slide> mixed = cases.front();
  for (const auto& slides : cases) {
    if (tolvaml::paper_of(slides.front()) != tolvaml::paper_of(mixed.front())) {
      mixed.push_back(slides.front());
      break;
    }
  }
  cases.push_back(mixed);
  for (const auto& slides : cases) {
    const auto text = tolvaml::write_document(slides);
    ASSERT_TRUE(text);
    const auto whole = tolvaml::read_document(*text);
    const auto printed = read_printed(slides, *text);
    ASSERT_EQ(printed.has_value(), whole.has_value()) << *text;
    if (whole) EXPECT_EQ(*printed, *whole) << *text;
  }
}

}  // namespace
}  // namespace tolva::roundtrip
