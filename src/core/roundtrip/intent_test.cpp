#include "roundtrip/intent.hpp"

#include <algorithm>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "canvas/json.hpp"
#include "layout/compile.hpp"
#include "roundtrip/recognize.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"
#include "zip/zip.hpp"

namespace tolva::roundtrip {
namespace {

using canvas::BoxShape;
using canvas::Canvas;
using canvas::Element;
using canvas::TextShape;
using tolvaml::Slide;

const std::string kRestored =
    "semantic_intent_restored: positioning edits preserved; next semantic write re-runs layout";
const std::string kStale =
    "semantic_intent_stale: native structure or style changed; using geometry recognition";

const std::string kMethod = R"(<slide size="letter" orientation="portrait">
  <number>2</number>
  <step id="receive">Receive a reading</step>
  <decision id="check"><prompt>Above?</prompt>
    <branch label="Yes" role="continue"><step id="alarm">Raise an alarm</step></branch>
    <branch label="No" role="alternate"><step id="log">Log it</step></branch>
  </decision></slide>)";

const std::string kSimpleMethod = R"(<slide size="letter" orientation="portrait">
  <number>1</number><sheet-number>1/2</sheet-number>
  <step id="102">Receive data</step>
  <step id="104">Check the data</step>
  <step id="106">Store data</step></slide>)";

const std::string kCommunication = R"(<slide size="letter" orientation="portrait">
  <number>3</number>
  <participant id="p1">Phone</participant>
  <participant id="p2">Gateway</participant>
  <message id="m1" from="p1" to="p2">Upload</message>
  <message id="m2" from="p2" to="p1" kind="reply"/></slide>)";

const std::string kCanvas = R"(<slide size="letter" orientation="portrait">
  <rect id="r" x="72" y="72" width="100" height="50"><text>Box</text></rect></slide>)";

std::vector<Slide> read(const std::string& slides) {
  auto doc = tolvaml::read_document("<document version=\"2\">" + slides + "</document>");
  EXPECT_TRUE(doc.has_value()) << (doc ? "" : tolvaml::display(doc.error()));
  return doc ? doc->slides : std::vector<Slide>{};
}

std::vector<Canvas> compile(const std::vector<Slide>& slides) {
  auto canvases = layout::compile_slides(slides);
  EXPECT_TRUE(canvases.has_value()) << (canvases ? "" : tolvaml::display(canvases.error()));
  return canvases ? *canvases : std::vector<Canvas>{};
}

std::string print(const std::vector<Slide>& slides) {
  auto text = tolvaml::write_document(slides);
  EXPECT_TRUE(text.has_value());
  return text ? *text : std::string{};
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

BoxShape box(double x, double y, double w, double h,
             std::optional<std::string> label = std::nullopt) {
  BoxShape b;
  b.x = x, b.y = y, b.w = w, b.h = h;
  b.label = std::move(label);
  return b;
}

TextShape text_at(double x, double y, std::string text) {
  TextShape t;
  t.x = x, t.y = y;
  t.text = std::move(text);
  return t;
}

void remove(Canvas& c, const std::string& id) {
  std::erase_if(c.elements, [&](const Element& e) { return e.id == id; });
}

const std::string kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
const std::string kRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"/>";

std::string package(const std::vector<std::pair<std::string, std::string>>& members) {
  zip::ZipWriter writer;
  for (const auto& [name, data] : members) writer.add(name, data);
  auto bytes = std::move(writer).finish();
  EXPECT_TRUE(bytes.has_value());
  return bytes ? *bytes : std::string{};
}

std::string bare_package() {
  return package({{"[Content_Types].xml", kContentTypes}, {"_rels/.rels", kRels}});
}

// What the inspect pipeline does after reading the slides: recognise, then restore.
struct Inspected {
  std::string recognized;
  std::string tolvaml;
  std::vector<std::string> warnings;
};

Inspected inspect(std::string_view bytes, const std::vector<Canvas>& canvases,
                  const std::vector<std::uint64_t>& keys, std::vector<bool> eligible = {}) {
  if (eligible.empty()) eligible.assign(canvases.size(), true);
  auto recognized = recognize_document(canvases, eligible);
  EXPECT_TRUE(recognized.has_value());
  Inspected out;
  out.recognized = recognized ? recognized->tolvaml : std::string{};
  out.tolvaml = restore_intent(bytes, out.recognized, canvases, keys, eligible, out.warnings);
  return out;
}

// A package written as create writes it: the slides, their canvases as read back, keys.
struct Written {
  std::vector<Slide> slides;
  std::vector<Canvas> canvases;
  std::vector<std::uint64_t> keys;
  std::string bytes;
};

Written written(const std::string& slides, std::vector<std::uint64_t> keys = {}) {
  Written w;
  w.slides = read(slides);
  w.canvases = compile(w.slides);
  if (keys.empty())
    for (std::size_t i = 0; i < w.slides.size(); ++i) keys.push_back(i + 1);
  w.keys = keys;
  auto bytes = write_intent(bare_package(), w.slides, w.canvases, w.keys);
  EXPECT_TRUE(bytes.has_value()) << (bytes ? "" : tolvaml::display(bytes.error()));
  w.bytes = bytes ? *bytes : std::string{};
  return w;
}

// ---------------------------------------------------------------- member text

TEST(IntentMember, ExactTextWithKeysInNumericOrderAndOnlyThreeCharactersEscaped) {
  Intent intent;
  Canvas small;
  small.figure = "a<b&c";
  small.elements.push_back({"t", text_at(1, 2, "\"q\" 'a' >")});
  intent.slides[10] = {"<document/>", Canvas{}};
  intent.slides[2] = {"a<b&c", small};
  EXPECT_EQ(intent_member(intent),
            "<intent xmlns=\"urn:tolva:intent:1\">{\"version\":1,\"slides\":{"
            "\"2\":{\"markup\":\"a&lt;b&amp;c\",\"baseline\":{\"version\":1,"
            "\"figure\":\"a&lt;b&amp;c\",\"paper\":\"letterportrait\",\"elements\":[{\"id\":"
            "\"t\",\"kind\":\"text\",\"x\":1.0,\"y\":2.0,\"text\":\"\\\"q\\\" 'a' &gt;\","
            "\"anchor\":\"start\"}]}},"
            "\"10\":{\"markup\":\"&lt;document/&gt;\",\"baseline\":{\"version\":1,"
            "\"paper\":\"letterportrait\",\"elements\":[]}}}}</intent>");
  EXPECT_EQ(read_intent_member(intent_member(intent)), intent);
}

TEST(IntentMember, ReadsBackEveryRecordOfAWrittenDocument) {
  const auto slides = read(kMethod + kCanvas + kCommunication);
  const auto canvases = compile(slides);
  const auto intent = build_intent(slides, canvases, {4, 7, 1});
  ASSERT_TRUE(intent.has_value());
  ASSERT_EQ(intent->slides.size(), 3u);
  EXPECT_EQ(intent->slides.at(4).markup, print({slides[0]}));
  EXPECT_EQ(intent->slides.at(4).baseline, canvases[0]);
  EXPECT_EQ(intent->slides.at(7).markup, print({slides[1]}));
  EXPECT_EQ(intent->slides.at(7).baseline, canvases[1]);
  EXPECT_EQ(intent->slides.at(1).markup, print({slides[2]}));
  EXPECT_EQ(read_intent_member(intent_member(*intent)), intent);
}

TEST(IntentMember, AnyDefectMakesTheWholeMemberUnusable) {
  const std::string ns = "<intent xmlns=\"urn:tolva:intent:1\">";
  const std::string baseline = R"({"version":1,"paper":"letterportrait","elements":[]})";
  const auto member = [&](const std::string& json) { return ns + json + "</intent>"; };
  const auto record = [&](const std::string& key, const std::string& body) {
    return member(R"({"version":1,"slides":{")" + key + "\":" + body + "}}");
  };
  const std::string good = R"({"markup":"m","baseline":)" + baseline + "}";
  ASSERT_TRUE(read_intent_member(record("3", good)).has_value());
  ASSERT_TRUE(read_intent_member(member(R"({"version":1,"slides":{}})")).has_value());

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"not UTF-8", record("3", "{\"markup\":\"\xff\",\"baseline\":" + baseline + "}")},
      {"malformed XML", ns + R"({"version":1,"slides":{}})"},
      {"document type", "<!DOCTYPE intent [<!ENTITY e \"x\">]>" +
                            member(R"({"version":1,"slides":{}})")},
      {"no namespace", R"(<intent>{"version":1,"slides":{}}</intent>)"},
      {"other namespace", R"(<intent xmlns="urn:tolva:intent:2">{"version":1,"slides":{}}</intent>)"},
      {"not JSON", member("{version:1}")},
      {"not an object", member("[1]")},
      {"version 2", member(R"({"version":2,"slides":{}})")},
      {"version as text", member(R"({"version":"1","slides":{}})")},
      {"version as float", member(R"({"version":1.0,"slides":{}})")},
      {"no version", member(R"({"slides":{}})")},
      {"no slides", member(R"({"version":1})")},
      {"slides as array", member(R"({"version":1,"slides":[]})")},
      {"key not decimal", record("x", good)},
      {"key with leading zero", record("03", good)},
      {"negative key", record("-3", good)},
      {"no markup", record("3", R"({"baseline":)" + baseline + "}")},
      {"markup not text", record("3", R"({"markup":1,"baseline":)" + baseline + "}")},
      {"no baseline", record("3", R"({"markup":"m"})")},
      {"unreadable baseline", record("3", R"({"markup":"m","baseline":{"paper":"a5"}})")},
      {"too deep", member(std::string(100000, '[') + std::string(100000, ']'))},
  };
  for (const auto& [name, text] : cases)
    EXPECT_FALSE(read_intent_member(text).has_value()) << name;

  // Oversized: refused without being parsed.
  std::string huge = record("3", R"({"markup":")" + std::string(kMaxIntentSize, 'a') +
                                     R"(","baseline":)" + baseline + "}");
  EXPECT_FALSE(read_intent_member(huge).has_value());
}

// ---------------------------------------------------------------- building and writing

TEST(BuildIntent, RecordsEverySlideLetsALaterKeyWinAndStopsAtTheShortestList) {
  const auto slides = read(kMethod + kCanvas + kCommunication + kSimpleMethod);
  const auto canvases = compile(slides);

  const auto same_key = build_intent(slides, canvases, {5, 5, 5, 6});
  ASSERT_TRUE(same_key.has_value());
  ASSERT_EQ(same_key->slides.size(), 2u);
  EXPECT_EQ(same_key->slides.at(5).markup, print({slides[2]}));
  EXPECT_EQ(same_key->slides.at(5).baseline, canvases[2]);

  const auto short_keys = build_intent(slides, canvases, {1, 2});
  ASSERT_TRUE(short_keys.has_value());
  EXPECT_EQ(short_keys->slides.size(), 2u);
  const auto short_canvases =
      build_intent(slides, std::vector<Canvas>(canvases.begin(), canvases.begin() + 3),
                   {1, 2, 3, 4});
  ASSERT_TRUE(short_canvases.has_value());
  EXPECT_EQ(short_canvases->slides.size(), 3u);
  EXPECT_FALSE(short_canvases->slides.contains(4));
}

TEST(WriteIntent, PlacesTheMemberLastAndDeclaresIt) {
  const auto w = written(kMethod + kCanvas, {3, 8});
  const auto entries = zip::read_zip_entries(w.bytes);
  ASSERT_TRUE(entries.has_value());
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ(entries->back().name, "customXml/tolva-intent.xml");
  const auto expected = build_intent(w.slides, w.canvases, w.keys);
  ASSERT_TRUE(expected.has_value());
  EXPECT_EQ(entries->back().data, intent_member(*expected));
  EXPECT_NE(entries->at(0).data.find("/customXml/tolva-intent.xml"), std::string::npos);
  EXPECT_NE(entries->at(1).data.find("urn:tolva:relationships/semantic-intent"),
            std::string::npos);

  // Writing again replaces the record rather than adding a second one.
  const auto again = write_intent(w.bytes, w.slides, w.canvases, {9, 8});
  ASSERT_TRUE(again.has_value());
  const auto reread = zip::read_zip_entries(*again);
  ASSERT_TRUE(reread.has_value());
  EXPECT_EQ(std::ranges::count(*reread, std::string("customXml/tolva-intent.xml"),
                               &zip::ZipEntry::name),
            1);
  const auto intent = read_intent_member(reread->back().data);
  ASSERT_TRUE(intent.has_value());
  EXPECT_TRUE(intent->slides.contains(9));
  EXPECT_FALSE(intent->slides.contains(3));
}

TEST(WriteIntent, CanvasSlidesAreRecordedWithNothingToRestore) {
  const auto slides = read(kCanvas);
  const auto canvases = compile(slides);
  const auto bytes = write_intent(bare_package(), slides, canvases, {1});
  ASSERT_TRUE(bytes.has_value());
  const auto member = zip::read_zip_entry(*bytes, "customXml/tolva-intent.xml");
  ASSERT_TRUE(member.has_value());
  const auto intent = read_intent_member(*member);
  ASSERT_TRUE(intent.has_value());
  EXPECT_EQ(intent->slides.at(1).baseline, canvases[0]);

  // Whatever became of the slide, its record neither restores nor goes stale.
  auto edited = canvases;
  std::ranges::reverse(edited[0].elements);
  edited[0].elements.pop_back();
  const auto result = inspect(*bytes, edited, {1});
  EXPECT_EQ(result.tolvaml, result.recognized);
  EXPECT_TRUE(result.warnings.empty());
}

TEST(WriteIntent, NoSlideLeavesThePackageAsItIs) {
  const auto bytes = bare_package();
  EXPECT_EQ(write_intent(bytes, {}, {}, {}), bytes);
}

TEST(WriteIntent, PackagePartWithoutRootEndFails) {
  const auto slides = read(kMethod);
  const auto broken = package({{"[Content_Types].xml", "<?xml version=\"1.0\"?>"},
                               {"_rels/.rels", kRels}});
  const auto result = write_intent(broken, slides, compile(slides), {1});
  ASSERT_FALSE(result.has_value());
  ASSERT_EQ(result.error().size(), 1u);
  EXPECT_EQ(result.error()[0].code, "validation_error");
  EXPECT_EQ(result.error()[0].message, "missing XML closing tag");
}

// ---------------------------------------------------------------- fingerprint

TEST(StructureFingerprint, KeepsStructureAndStyleOnly) {
  Canvas c;
  c.figure = "7";
  c.paper = canvas::Paper::A4Landscape;
  const auto text = [](std::string s) { return text_at(5, 6, std::move(s)); };
  BoxShape dashed = box(1, 2, 3, 4, "author");
  dashed.dashed = true;
  BoxShape message_box;
  message_box.label = "message";
  canvas::ConnectorShape arrow;
  arrow.points = {{0, 0}, {1, 1}};
  arrow.arrow_end = true;
  c.elements = {
      {"s2", dashed},
      {"_layout-step-number-s2", text("s2")},
      {"_layout-decision-label-d", text("prompt")},
      {"_layout-branch-label-d-0", text("yes")},
      {"_layout-msgbox-m", message_box},
      {"figurenumber", text("Fig. 7")},
      {"methodnumber", text("700")},
      {"sheetnumber", text("1/2")},
      {"arrow", arrow},
      {"", text("anonymous")},
  };
  EXPECT_EQ(
      structure_fingerprint(c).dump(),
      R"({"elements":[{"anchor":"start","id":"","kind":"text"},)"
      R"({"anchor":"start","id":"_layout-branch-label-d-0","kind":"text"},)"
      R"({"anchor":"start","id":"_layout-decision-label-d","kind":"text"},)"
      R"({"id":"_layout-msgbox-m","kind":"box","label_align":"start","label_valign":"top"},)"
      R"({"anchor":"start","id":"_layout-step-number-s2","kind":"text","text":"s2"},)"
      R"({"arrow_end":true,"id":"arrow","kind":"connector"},)"
      R"({"anchor":"start","id":"figurenumber","kind":"text","text":"Fig. 7"},)"
      R"({"anchor":"start","id":"methodnumber","kind":"text","text":"700"},)"
      R"({"dashed":true,"id":"s2","kind":"box","label_align":"start","label_valign":"top"},)"
      R"({"anchor":"start","id":"sheetnumber","kind":"text","text":"1/2"}],)"
      R"("paper":"a4landscape","version":1})");

  // Positions and markup texts do not count; order does not either.
  Canvas moved = c;
  std::ranges::reverse(moved.elements);
  moved.figure.reset();
  std::get<BoxShape>(moved.elements.back().shape).x = 99;
  std::get<BoxShape>(moved.elements.back().shape).label = "edited";
  EXPECT_EQ(structure_fingerprint(moved), structure_fingerprint(c));
}

// ---------------------------------------------------------------- restoring

TEST(RestoreIntent, PackageWithoutRecordInspectsAsBefore) {
  const auto slides = read(kMethod);
  auto canvases = compile(slides);
  shape<BoxShape>(canvases[0], "alarm").x += 40;
  const auto plain = inspect(bare_package(), canvases, {1});
  EXPECT_EQ(plain.tolvaml, plain.recognized);
  EXPECT_TRUE(plain.warnings.empty());

  // An unusable record is ignored just the same.
  const auto damaged = package({{"customXml/tolva-intent.xml",
                                 "<intent xmlns=\"urn:tolva:intent:1\">{}</intent>"}});
  const auto with_damaged = inspect(damaged, canvases, {1});
  EXPECT_EQ(with_damaged.tolvaml, with_damaged.recognized);
  EXPECT_TRUE(with_damaged.warnings.empty());
}

TEST(RestoreIntent, UnchangedSlideGivesNoWarning) {
  for (const auto& slide : {kMethod, kCommunication, kSimpleMethod}) {
    const auto w = written(slide);
    const auto result = inspect(w.bytes, w.canvases, w.keys);
    EXPECT_EQ(result.tolvaml, print(w.slides)) << slide;
    EXPECT_TRUE(result.warnings.empty()) << slide;
  }
}

TEST(RestoreIntent, MovedBoxRestoresTheMarkupAndSaysSo) {
  const auto w = written(kMethod);
  auto canvases = w.canvases;
  shape<BoxShape>(canvases[0], "alarm").x += 40;
  shape<BoxShape>(canvases[0], "alarm").y += 13;
  const auto result = inspect(w.bytes, canvases, w.keys);
  ASSERT_NE(result.recognized, print(w.slides));
  EXPECT_EQ(result.tolvaml, print(w.slides));
  EXPECT_EQ(result.warnings, std::vector<std::string>{"slide 1: " + kRestored});
}

TEST(RestoreIntent, EditedTextsAreTakenIntoTheMarkup) {
  const auto w = written(kMethod);
  auto canvases = w.canvases;
  shape<BoxShape>(canvases[0], "receive").label = "Receive a new reading";
  shape<BoxShape>(canvases[0], "log").label = "Log & keep it";
  shape<TextShape>(canvases[0], "_layout-decision-label-check").text = "Too high?";
  shape<TextShape>(canvases[0], "_layout-branch-label-check-0").text = "Y";
  shape<TextShape>(canvases[0], "_layout-branch-label-check-1").text = "N";
  shape<BoxShape>(canvases[0], "alarm").x += 40;  // keeps recognition from matching

  auto expected = w.slides;
  auto& method = std::get<tolvaml::MethodSlide>(expected[0]);
  std::get<tolvaml::Step>(method.items[0]).text = "Receive a new reading";
  auto& decision = std::get<tolvaml::Decision>(method.items[1]);
  decision.prompt = "Too high?";
  decision.continue_branch.label = "Y";
  decision.alternate_branch.label = "N";
  std::get<tolvaml::Step>(decision.alternate_branch.items[0]).text = "Log & keep it";

  const auto result = inspect(w.bytes, canvases, w.keys);
  EXPECT_EQ(result.tolvaml, print(expected));
  EXPECT_EQ(result.warnings, std::vector<std::string>{"slide 1: " + kRestored});
}

TEST(RestoreIntent, CommunicationTextsAreTakenIntoTheMarkup) {
  const auto w = written(kCommunication);
  auto canvases = w.canvases;
  shape<BoxShape>(canvases[0], "p2").label = "Hub";
  shape<TextShape>(canvases[0], "_layout-comm-label-m1-1").text = "Send";
  shape<BoxShape>(canvases[0], "p1").y += 20;

  auto expected = w.slides;
  auto& comm = std::get<tolvaml::CommunicationSlide>(expected[0]);
  comm.participants[1].label = "Hub";
  comm.messages[0].label = "Send";

  const auto result = inspect(w.bytes, canvases, w.keys);
  EXPECT_EQ(result.tolvaml, print(expected));
  EXPECT_EQ(result.warnings, std::vector<std::string>{"slide 1: " + kRestored});
}

TEST(RestoreIntent, StructureOrStyleEditsMakeTheSlideStale) {
  struct Case {
    std::string name;
    std::string slide;
    std::function<void(Canvas&)> edit;
  };
  const std::vector<Case> cases = {
      {"numeral text", kSimpleMethod,
       [](Canvas& c) { shape<TextShape>(c, "_layout-step-number-102").text = "103"; }},
      {"dashed box", kMethod, [](Canvas& c) { shape<BoxShape>(c, "alarm").dashed = true; }},
      {"deleted flow arrow", kMethod,
       [](Canvas& c) { remove(c, "_layout-step-flow-step-box-receive-decision"); }},
      {"added shape", kMethod,
       [](Canvas& c) { c.elements.push_back({"extra", box(1, 1, 5, 5)}); }},
      {"slide size", kMethod, [](Canvas& c) { c.paper = canvas::Paper::A4Portrait; }},
      {"figure number text", kMethod,
       [](Canvas& c) { shape<TextShape>(c, "figurenumber").text = "Fig. 9"; }},
      {"participant box deleted", kCommunication, [](Canvas& c) { remove(c, "p2"); }},
      {"step label removed", kMethod,
       [](Canvas& c) { shape<BoxShape>(c, "log").label.reset(); }},
      // Semantic texts are single-line: a line break makes the figure a canvas drawing.
      {"line break in a step", kMethod,
       [](Canvas& c) { shape<BoxShape>(c, "log").label = "Log\nthe reading"; }},
      {"line break in a prompt", kMethod,
       [](Canvas& c) {
         shape<TextShape>(c, "_layout-decision-label-check").text = "Too\nhigh?";
       }},
      {"line break in a message", kCommunication,
       [](Canvas& c) { shape<TextShape>(c, "_layout-comm-label-m1-1").text = "Send\nit"; }},
      {"reply drawn solid", kCommunication,
       [](Canvas& c) { shape<canvas::ConnectorShape>(c, "m2").dashed = false; }},
  };
  for (const auto& c : cases) {
    const auto w = written(c.slide);
    auto canvases = w.canvases;
    c.edit(canvases[0]);
    const auto result = inspect(w.bytes, canvases, w.keys);
    EXPECT_EQ(result.tolvaml, result.recognized) << c.name;
    EXPECT_EQ(result.warnings, std::vector<std::string>{"slide 1: " + kStale}) << c.name;
  }
}

TEST(RestoreIntent, RecordWithAnotherPaperIsStale) {
  // The baseline matches, but the markup was written for another sheet size.
  auto slides = read(kMethod);
  auto canvases = compile(slides);
  Intent intent;
  std::get<tolvaml::MethodSlide>(slides[0]).paper = canvas::Paper::A4Portrait;
  intent.slides[1] = {print(slides), canvases[0]};
  const auto bytes = package({{"customXml/tolva-intent.xml", intent_member(intent)}});
  const auto result = inspect(bytes, canvases, {1});
  EXPECT_EQ(result.tolvaml, result.recognized);
  EXPECT_EQ(result.warnings, std::vector<std::string>{"slide 1: " + kStale});

  // So is one whose markup does not read at all; one of a canvas slide has nothing to
  // restore and says nothing.
  for (const auto& [markup, warnings] : std::vector<std::pair<std::string, std::vector<std::string>>>{
           {"<document>", {"slide 1: " + kStale}}, {print(read(kCanvas)), {}}}) {
    intent.slides[1].markup = markup;
    const auto other =
        inspect(package({{"customXml/tolva-intent.xml", intent_member(intent)}}), canvases, {1});
    EXPECT_EQ(other.warnings, warnings) << markup;
    EXPECT_EQ(other.tolvaml, other.recognized) << markup;
  }
}

TEST(RestoreIntent, SlidesAreMatchedAndNamedByKey) {
  // Slides keyed 5, 2 and 9; the package now lists 9 first and has lost slide 2.
  const auto w = written(kMethod + kCanvas + kCommunication, {5, 2, 9});
  std::vector<Canvas> canvases = {w.canvases[2], w.canvases[0]};
  shape<BoxShape>(canvases[0], "p1").label = "Handset";
  shape<BoxShape>(canvases[1], "alarm").dashed = true;

  auto comm = std::get<tolvaml::CommunicationSlide>(w.slides[2]);
  comm.participants[0].label = "Handset";
  const auto result = inspect(w.bytes, canvases, {9, 5});
  auto recognized = tolvaml::read_document(result.recognized);
  ASSERT_TRUE(recognized.has_value());
  recognized->slides[0] = comm;
  EXPECT_EQ(result.tolvaml, print(recognized->slides));
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"slide 9: " + kRestored, "slide 5: " + kStale}));
}

TEST(RestoreIntent, RecordsAreFoundAfterTheSlidePartsAreRenumbered) {
  // A writer renamed the parts in presentation order and swapped the two slides: the
  // communication slide (recorded as 7) is now slide 1, the method slide (recorded as 1)
  // slide 2; neither key leads to the right record, the structure does.
  const auto w = written(kMethod + kCommunication, {1, 7});
  std::vector<Canvas> canvases = {w.canvases[1], w.canvases[0]};
  shape<BoxShape>(canvases[0], "p1").label = "Handset";
  shape<BoxShape>(canvases[1], "alarm").x += 40;
  const auto result = inspect(w.bytes, canvases, {1, 2});
  auto comm = std::get<tolvaml::CommunicationSlide>(w.slides[1]);
  comm.participants[0].label = "Handset";
  EXPECT_EQ(result.tolvaml, print({comm, w.slides[0]}));
  EXPECT_EQ(result.warnings,
            (std::vector<std::string>{"slide 1: " + kRestored, "slide 2: " + kRestored}));

  // Two records of one structure name no slide: neither is applied to a renamed slide.
  const auto twice = written(kMethod + kMethod, {4, 5});
  auto moved = twice.canvases[0];
  shape<BoxShape>(moved, "alarm").x += 40;
  const auto ambiguous = inspect(twice.bytes, {moved}, {1});
  EXPECT_EQ(ambiguous.tolvaml, ambiguous.recognized);
  EXPECT_TRUE(ambiguous.warnings.empty());
}

TEST(RestoreIntent, NoRestoredWarningForASlideExactlyAsWritten) {
  // Participants without messages are recognised differently from the markup; the record
  // still restores it, but nothing was edited, so nothing is said.
  const auto w = written(R"(<slide size="letter" orientation="portrait"><number>3</number>)"
                         R"(<participant id="p1">Phone</participant>)"
                         R"(<participant id="p2">Server</participant></slide>)");
  const auto result = inspect(w.bytes, w.canvases, w.keys);
  EXPECT_EQ(result.tolvaml, print(w.slides));
  EXPECT_TRUE(result.warnings.empty());
}

TEST(RestoreIntent, IneligibleOrUnrecordedSlidesAreLeftAlone) {
  const auto w = written(kMethod);
  auto canvases = w.canvases;
  shape<BoxShape>(canvases[0], "alarm").x += 40;
  for (const auto& [keys, eligible] :
       std::vector<std::pair<std::vector<std::uint64_t>, std::vector<bool>>>{
           {{1}, {false}}, {{}, {true}}}) {
    std::vector<std::string> warnings;
    auto recognized = recognize_document(canvases, std::vector<bool>{true});
    ASSERT_TRUE(recognized.has_value());
    EXPECT_EQ(restore_intent(w.bytes, recognized->tolvaml, canvases, keys, eligible, warnings),
              recognized->tolvaml);
    EXPECT_TRUE(warnings.empty());
  }
}

TEST(RestoreIntent, WarningsAreAppendedAfterExistingOnes) {
  const auto w = written(kMethod);
  auto canvases = w.canvases;
  shape<BoxShape>(canvases[0], "alarm").x += 40;
  auto recognized = recognize_document(canvases);
  ASSERT_TRUE(recognized.has_value());
  std::vector<std::string> warnings = {"slide 1: earlier"};
  restore_intent(w.bytes, recognized->tolvaml, canvases, w.keys, {true}, warnings);
  EXPECT_EQ(warnings, (std::vector<std::string>{"slide 1: earlier", "slide 1: " + kRestored}));
}

}  // namespace
}  // namespace tolva::roundtrip
