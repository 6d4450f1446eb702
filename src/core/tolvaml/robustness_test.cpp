// Mutation fuzzing of the reader: whatever the text, reading ends with a document or with
// well-formed diagnostics, never with a crash, a hang or an empty failure.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/text.hpp"
#include "tolvaml/reader.hpp"

namespace tolva::tolvaml {
namespace {

// One valid document per dialect, as a new user would write them.
constexpr std::string_view kSeeds[] = {
    R"(<?xml version="1.0" encoding="UTF-8"?>
<document version="2">
  <slide size="letter" orientation="portrait">
    <number>1</number>
    <figure-number>Fig. 1</figure-number>
    <sheet-number>1/2</sheet-number>
    <rect id="housing" x="72" y="144" width="200" height="100" bold="true">
      <text align="center" valign="middle">Sensor housing</text>
    </rect>
    <rect id="board" x="340" y="144" width="200" height="100"><text>Control board</text></rect>
    <ellipse id="battery" x="206" y="360" width="200" height="80">
      <text align="center" valign="middle">Battery</text>
    </ellipse>
    <connector id="link" from="housing" to="board" end-arrow="triangle"/>
    <connector id="supply" from="#battery:top" to="board" route="elbow" end-arrow="triangle"/>
    <polyline id="lead" points="72,600 120,620 160,600" start-arrow="none"/>
    <image id="photo" x="72" y="480" width="160" height="120" path="images/sensor.png"/>
    <text id="caption" x="306" y="640" align="center">Sensor assembly, top view</text>
  </slide>
</document>
)",
    R"(<document version="2" xmlns="urn:tolva:tolvaml">
  <slide size="a4" orientation="landscape">
    <number>2</number>
    <sheet-number>2/2</sheet-number>
    <step id="receive">Receive a reading from the sensor</step>
    <step id="compare">Compare the reading with the alarm threshold</step>
    <decision id="check">
      <prompt>Reading above threshold?</prompt>
      <branch label="Yes" role="continue"><step id="alarm">Raise an alarm</step></branch>
      <branch label="No" role="alternate"><step id="log">Log the reading</step></branch>
    </decision>
  </slide>
</document>
)",
    R"(<document version="2">
  <slide size="letter" orientation="portrait">
    <number>3</number>
    <participant id="client">Client device</participant>
    <participant id="server">Authorisation server &amp; store</participant>
    <message id="request" from="client" to="server">Request an access token</message>
    <message id="grant" from="#server" to="client">Access token</message>
    <message id="use" from="client" to="server"/>
  </slide>
</document>
)",
};

const std::set<std::string, std::less<>> kCodes = {
    "validation_error",    "invalid_xml",          "unsupported_version", "unsupported_namespace",
    "invalid_number",      "unknown_attribute",    "unsupported_element", "duplicate_id",
    "missing_required",    "mixed_dialects",       "invalid_prompt",      "ambiguous_prompt",
    "invalid_branch_role", "invalid_branch_roles", "unknown_reference",   "line_break",
};

// Pieces worth splicing in: markup the reader treats specially and values at the edges
// of what it accepts.
constexpr std::string_view kDoctypes[] = {
    "<!DOCTYPE document>",
    "<!DOCTYPE document [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;\">]>",
    "<!DOCTYPE document SYSTEM \"file:///etc/passwd\">",
    "<!DOCTYPE document [<!ENTITY e SYSTEM \"http://example.invalid/\">]>",
};
constexpr std::string_view kElements[] = {
    "<![CDATA[<rect id=\"x\"/>]]>",
    "<?pi data?>",
    "<!-- comment -->",
    "stray text",
    "<rect id=\"r9\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"/>",
    "<rect id=\"r8\" x=\"1\" y=\"2\" width=\"3\" height=\"4\"><text/><text>a</text></rect>",
    "<ellipse id=\"e9\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" bold=\"true\"/>",
    "<connector id=\"c9\" from=\"housing\" to=\"nowhere\"/>",
    "<connector id=\"c8\" from=\"#caption:left\" to=\"#board:bottom\"><text>x</text></connector>",
    "<polyline id=\"p9\" points=\"1,2 3,4\"/>",
    "<image id=\"i9\" x=\"1\" y=\"2\" width=\"3\" height=\"4\" path=\" \"/>",
    "<text id=\"t9\" x=\"1\" y=\"2\">two\nlines</text>",
    "<text>unlabelled</text>",
    "<step id=\"s9\">late</step>",
    "<step id=\"s8\"><b/>nested</step>",
    "<step id=\"_layout-s\">reserved</step>",
    "<participant id=\"p9\">P</participant>",
    "<participant id=\"p8\"/>",
    "<message id=\"m9\" from=\"client\" to=\"server\">M</message>",
    "<message id=\"m8\" from=\"#client:left\" to=\"\"/>",
    "<decision id=\"d9\">x<prompt>?</prompt><prompt/></decision>",
    "<decision id=\"d8\"><prompt>?</prompt><branch label=\"a\" role=\"continue\"><step id=\"q1\">"
    "q</step></branch><branch label=\"a\" role=\"continue\"><step id=\"q2\">q</step></branch>"
    "</decision>",
    "<branch label=\"Yes\" role=\"continue\"><step id=\"z\">z</step></branch>",
    "<branch role=\"x\"/>",
    "<prompt>again</prompt>",
    "<number>9</number>",
    "<number><b/></number>",
    "<figure-number>Fig. 7</figure-number>",
    "<figure-number>7</figure-number>",
    "<method-number>700</method-number>",
    "<sheet-number>3/2</sheet-number>",
    "<sheet-number>1/99999999999999999999999</sheet-number>",
    "<slide size=\"a4\" orientation=\"portrait\"><text id=\"t\" x=\"1\" y=\"2\">t</text></slide>",
    "<slide/>",
    "<box id=\"b\"/>",
    "<t:rect xmlns:t=\"urn:other\" id=\"ns\"/>",
};
constexpr std::string_view kAttributes[] = {
    " xmlns=\"urn:other\"",
    " xmlns:t=\"urn:tolva:tolvaml\" t:id=\"q\"",
    " version=\"3\"",
    " id=\"housing\"",
    " id=\"receive\"",
    " id=\"\"",
    " id=\"a b#:@\"",
    " id=\"x-step-box-1\"",
    " x=\"NaN\"",
    " y=\"1e400\"",
    " width=\"-inf\"",
    " height=\"-0\"",
    " role=\"sideways\"",
    " label=\"\"",
    " from=\"#nowhere:left\"",
    " to=\"#board:middle\"",
    " points=\"1,2\"",
    " bold=\"maybe\"",
    " dashed=\"true\"",
    " align=\"right\"",
    " valign=\"bottom\"",
    " route=\"curved\"",
    " end-arrow=\"open\"",
    " fill=\"red\"",
    " size=\"legal\"",
    " unknown=\"1\"",
};
constexpr std::string_view kValues[] = {
    "",          " ",         "0",        "-1",        "1e-400",    "1e400",    "nan(1)",
    "+-1",       "0x10",      "inf",      "#",         "#:left",    "a:top",    "#a:b:c",
    "a@b",       "true",      "false",    "triangle",  "none",      "elbow",    "straight",
    "continue",  "alternate", "letter",   "a4",        "landscape", "portrait", "2",
    "1,2 3",     "1,2 3,x",   "1,2 3,inf", "&amp;",    "&#0;",      "&#xD800;", "&#x10FFFF;",
    "\xC2\xA0",  "\xE2\x80\xA8", "'q'",   "client",    "server",    "housing",  "board",
};

// splitmix64: tiny, fast and the same sequence on every platform.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
  bool chance(std::size_t one_in) { return below(one_in) == 0; }
  template <typename T, std::size_t N>
  const T& pick(const T (&items)[N]) {
    return items[below(N)];
  }

 private:
  std::uint64_t state_;
};

std::string repeat(std::string_view s, std::size_t n) {
  std::string out;
  out.reserve(s.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += s;
  return out;
}

// Position just past a random '>' (between markup), or the end.
std::size_t after_tag(const std::string& text, Rng& rng) {
  const auto p = text.find('>', rng.below(text.size() + 1));
  return p == std::string::npos ? text.size() : p + 1;
}

// Start and length of a random line.
std::pair<std::size_t, std::size_t> some_line(const std::string& text, Rng& rng) {
  auto begin = text.rfind('\n', rng.below(text.size() + 1));
  begin = begin == std::string::npos ? 0 : begin + 1;
  auto end = text.find('\n', begin);
  end = end == std::string::npos ? text.size() : end + 1;
  return {begin, end - begin};
}

// Applies one random mutation in place. Most keep the text well-formed, so that the
// dialect readers behind the XML parser get their share of strange input.
void mutate(std::string& text, Rng& rng) {
  const std::size_t at = rng.below(text.size() + 1);
  // Growth stops at a size that still shows quadratic behaviour but keeps the test fast;
  // the read benchmark covers large inputs.
  constexpr std::size_t kGrowthLimit = 256 * 1024;
  const std::size_t kind = rng.below(14);
  if (text.size() > kGrowthLimit && (kind == 2 || kind == 5 || kind == 6 || kind == 11)) {
    text.resize(at);
    return;
  }
  switch (kind) {
    case 0:  // byte flip
      if (!text.empty()) text[rng.below(text.size())] = static_cast<char>(rng.below(256));
      break;
    case 1:  // truncation
      text.resize(at);
      break;
    case 2: {  // duplication of a slice
      const std::size_t len = rng.below(std::min<std::size_t>(text.size() - at, 200) + 1);
      text.insert(at, text.substr(at, len));
      break;
    }
    case 3: {  // control characters and bytes that are never valid UTF-8
      static constexpr std::string_view kBad[] = {
          std::string_view("\0", 1), "\x01", "\x08", "\x0B", "\x1F", "\x7F", "\r", "\x80",
          "\xC3",  "\xC0\xAF",  "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xFE", "\xFF"};
      text.insert(at, rng.pick(kBad));
      break;
    }
    case 4:  // a document type declaration at the front, where it is legal XML
      text.insert(text.starts_with("<?xml") ? text.find('>') + 1 : 0, rng.pick(kDoctypes));
      break;
    case 5: {  // a huge attribute value, on an existing tag
      const std::string value(std::size_t{1} << (10 + rng.below(8)), "a1 #:"[rng.below(5)]);
      const auto tag = text.find('<', at);
      const auto name_end = tag == std::string::npos ? tag : text.find_first_of(" />", tag + 1);
      static constexpr std::string_view kNames[] = {" id=\"", " points=\"", " x=\"", " label=\""};
      text.insert(name_end == std::string::npos ? at : name_end,
                  std::string(rng.pick(kNames)) + value + "\"");
      break;
    }
    case 6: {  // deep nesting, on both sides of the depth limit
      const std::size_t depth = 1 + rng.below(2 * xml::max_depth);
      static constexpr std::string_view kNames[] = {"rect", "branch", "text", "decision"};
      const std::string_view name = rng.pick(kNames);
      std::string open = "<", close = "</";
      open.append(name).append(" id=\"n\">");
      close.append(name).append(">");
      text.insert(after_tag(text, rng), repeat(open, depth) + repeat(close, depth));
      break;
    }
    case 7:
    case 8:  // an element between existing markup
      text.insert(after_tag(text, rng), rng.pick(kElements));
      break;
    case 9: {  // an attribute on an existing start tag
      const auto tag = text.find('<', at);
      if (tag == std::string::npos || tag + 1 >= text.size() || text[tag + 1] == '/') break;
      const auto name_end = text.find_first_of(" />", tag + 1);
      if (name_end != std::string::npos) text.insert(name_end, rng.pick(kAttributes));
      break;
    }
    case 10: {  // a new value for an existing attribute
      const auto eq = text.find("=\"", at);
      if (eq == std::string::npos) break;
      const auto close = text.find('"', eq + 2);
      if (close == std::string::npos) break;
      text.replace(eq + 2, close - eq - 2, rng.pick(kValues));
      break;
    }
    case 11: {  // many copies of one line: many elements, ids and diagnostics
      const auto [begin, len] = some_line(text, rng);
      const std::size_t copies = std::min(1 + rng.below(300), kGrowthLimit / (len + 1) + 1);
      text.insert(begin, repeat(std::string_view(text).substr(begin, len), copies));
      break;
    }
    case 12: {  // a line dropped
      const auto [begin, len] = some_line(text, rng);
      text.erase(begin, len);
      break;
    }
    default: {  // new text content
      const auto gt = text.find('>', at);
      if (gt == std::string::npos) break;
      const auto lt = text.find('<', gt);
      if (lt == std::string::npos) break;
      std::string content(rng.pick(kValues));
      if (rng.chance(4)) content = std::string(std::size_t{1} << (8 + rng.below(10)), 'w');
      text.replace(gt + 1, lt - gt - 1, content);
      break;
    }
  }
}

// Lines and their lengths in characters, counted the way positions are reported: a line
// ends at LF, CR LF or a lone CR.
std::vector<std::size_t> line_lengths(std::string_view text) {
  std::vector<std::size_t> lines{0};
  for (std::size_t i = 0; i < text.size();) {
    if (text[i] == '\n' || text[i] == '\r') {
      i += text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n' ? 2 : 1;
      lines.push_back(0);
    } else {
      i += base::decode_utf8(text, i).len;
      ++lines.back();
    }
  }
  return lines;
}

bool is_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    const auto d = base::decode_utf8(s, i);
    if (d.cp == 0xFFFD && d.len == 1) return false;
    i += d.len;
  }
  return true;
}

// Checks one outcome; returns a description of the first problem, or "".
std::string problem(std::string_view text) {
  const auto read = read_document(text);
  if (read) return read->slides.empty() ? "a document without slides" : "";
  const auto& errors = read.error();
  if (errors.empty()) return "failure without diagnostics";
  std::vector<std::size_t> lines;
  for (const auto& e : errors) {
    if (e.message.empty()) return "empty message";
    if (!kCodes.contains(e.code)) return "unknown code " + e.code;
    for (const auto* text : {&e.element_id, &e.field, &e.value, &e.hint}) {
      if (*text && !is_utf8(**text)) return "broken UTF-8 beside: " + e.message;
    }
    if (!is_utf8(e.message)) return "broken UTF-8 in a message";
    if (e.line.has_value() != e.column.has_value()) return "line without column: " + e.message;
    if (!e.line) continue;
    if (lines.empty()) lines = line_lengths(text);
    if (*e.line < 1 || *e.line > lines.size()) {
      return "line " + std::to_string(*e.line) + " outside the text: " + e.message;
    }
    if (*e.column < 1 || *e.column > lines[*e.line - 1] + 1) {
      return "column " + std::to_string(*e.column) + " outside line " + std::to_string(*e.line) +
             ": " + e.message;
    }
  }
  return "";
}

TEST(ReaderRobustness, SeedsAreValidDocuments) {
  for (const auto seed : kSeeds) {
    const auto read = read_document(seed);
    EXPECT_TRUE(read) << (read ? "" : display(read.error()));
  }
}

TEST(ReaderRobustness, MutatedDocumentsGiveADocumentOrWellFormedDiagnostics) {
  constexpr std::uint64_t kIterations = 1200;
  for (std::size_t s = 0; s < std::size(kSeeds); ++s) {
    Rng rng(0x70C0A + s);
    for (std::uint64_t i = 0; i < kIterations; ++i) {
      std::string text(kSeeds[s]);
      const std::size_t rounds = 1 + rng.below(4);
      for (std::size_t r = 0; r < rounds; ++r) mutate(text, rng);
      const auto found = problem(text);
      ASSERT_EQ(found, "") << "seed " << s << ", iteration " << i << ", text:\n"
                           << text.substr(0, 2000);
    }
  }
}

TEST(ReaderRobustness, HostileShapesFailWithPositions) {
  struct Case {
    const char* what;
    std::string text;
    std::string code;
  };
  const std::string slide_open =
      "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">";
  const Case cases[] = {
      {"entity expansion",
       "<!DOCTYPE d [<!ENTITY a \"" + repeat("x", 100) + "\"><!ENTITY b \"" + repeat("&a;", 100) +
           "\">]><document version=\"2\">&b;</document>",
       "invalid_xml"},
      {"parameter entity", "<!DOCTYPE d [<!ENTITY % p SYSTEM \"x\"> %p;]><document/>",
       "invalid_xml"},
      {"nesting past the limit",
       slide_open + repeat("<rect>", xml::max_depth) + repeat("</rect>", xml::max_depth) +
           "</slide></document>",
       "invalid_xml"},
      {"nesting inside the limit",
       slide_open + repeat("<text>", xml::max_depth - 2) + repeat("</text>", xml::max_depth - 2) +
           "</slide></document>",
       "missing_required"},
      {"NUL byte", std::string("<document version=\"2\">\0</document>", 33), "invalid_xml"},
      {"lone surrogate", "<document version=\"2\">\xED\xA0\x80</document>", "invalid_xml"},
      {"control character in an attribute", "<document version=\"\x02\"/>", "invalid_xml"},
  };
  for (const auto& k : cases) {
    const auto read = read_document(k.text);
    ASSERT_FALSE(read) << k.what;
    EXPECT_EQ(problem(k.text), "") << k.what;
    EXPECT_EQ(read.error().front().code, k.code) << k.what;
    EXPECT_TRUE(read.error().front().line) << k.what;
  }
}

}  // namespace
}  // namespace tolva::tolvaml
