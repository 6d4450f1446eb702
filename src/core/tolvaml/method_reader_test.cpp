/*
 * Exercises read_method, read_communication and parse_participant_ref by wrapping markup fragments
 * in a <slide> root, parsing them, and handing the root's child elements to the readers as a slide
 * reader would. Most tests flatten the collected diagnostics to code and message pairs and compare
 * them, in order, with an expected list, so both the wording and the order in which a reader
 * reports problems are pinned down. Other tests compare the built items with hand-built steps,
 * decisions, participants and messages, or inspect the hint, field, value, line and column of
 * single diagnostics. Table-driven tests give every case a fresh diagnostics list.
 */
#include "tolvaml/method_reader.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tolvaml/dialects.hpp"
#include "xml/tree.hpp"

using namespace tolva;
using namespace tolva::tolvaml;

namespace {

// The children of a <slide> wrapper, as the slide reader hands them over.
class Slide {
 public:
  // A parse failure is reported together with the body that caused it and leaves tree_
  // default-constructed rather than half-filled.
  explicit Slide(const std::string& body) {
    auto parsed = xml::parse("<slide>" + body + "</slide>");
    EXPECT_TRUE(parsed) << body;
    if (parsed) tree_ = std::move(*parsed);
  }
  const xml::Tree& tree() const { return tree_; }
  // After a failed parse the tree holds no elements, so root() is never asked for and the readers
  // get an empty slide instead.
  ContentElements content() const {
    return tree_.elements.empty() ? ContentElements{} : tree_.child_elements(tree_.root());
  }

 private:
  xml::Tree tree_;
};

using Found = std::vector<std::pair<std::string, std::string>>;  // code, message

// Keeps only code and message, so the tables can ignore line, column, hint, field and value; tests
// that care about those read the diagnostics directly.
Found found(const TolvamlErrors& diagnostics) {
  Found out;
  for (const auto& d : diagnostics) out.emplace_back(d.code, d.message);
  return out;
}

// Shorthand for the generic code most reader problems carry; cases that expect a specific code
// such as invalid_prompt spell out the pair instead.
std::pair<std::string, std::string> v(std::string message) {
  return {"validation_error", std::move(message)};
}

// Each call parses its own Slide, so every test body stands alone; problems are appended to the
// caller's list, which is not cleared first.
std::vector<MethodItem> method(const std::string& body, TolvamlErrors& diagnostics) {
  Slide slide(body);
  return read_method(slide.tree(), slide.content(), diagnostics);
}

CommunicationContent communication(const std::string& body, TolvamlErrors& diagnostics) {
  Slide slide(body);
  return read_communication(slide.tree(), slide.content(), diagnostics);
}

}  // namespace

// Ids and labels are trimmed (' s1 ' gives "s1", ' No ' gives "No"). Step text loses only its
// outer white space, so the inner line break and indentation of "Receive\n  request" survive.
TEST(MethodReader, ReadsStepsAndDecisionInDocumentOrder) {
  TolvamlErrors diagnostics;
  const auto items = method(
      "<step id=' s1 '>\n  Receive\n  request \n</step>"
      "<decision id='d'>\n  <prompt> Valid? </prompt>\n"
      "  <branch label=' No ' role='alternate'><step id='s3'>Reject</step></branch>\n"
      "  <branch label='Yes' role='continue'><step id='s2'>Accept</step>"
      "<step id='s4'>Store</step></branch>\n"
      "</decision>"
      "<step id='s5'>Reply</step>",
      diagnostics);
  EXPECT_TRUE(diagnostics.empty()) << display(diagnostics);
  // The decision holds the continue branch ("Yes") before the alternate one ("No") even though
  // "No" is written first, so branch order follows role, not document order.
  const std::vector<MethodItem> expected{
      Step{"s1", "Receive\n  request"},
      Decision{"d", "Valid?", Branch{"Yes", {Step{"s2", "Accept"}, Step{"s4", "Store"}}},
               Branch{"No", {Step{"s3", "Reject"}}}},
      Step{"s5", "Reply"},
  };
  EXPECT_EQ(items, expected);
}

// Each case is a whole slide body and the exact list of problems it must raise, in reporting
// order.
TEST(MethodReader, ReportsStepAndSlideProblems) {
  const struct {
    const char* body;
    Found expected;
  } cases[] = {
      {"<step id='methodnumber'>x</step><step id='_layout-a'>y</step>",
       {v("step id 'methodnumber' is reserved for generated layout or numbering objects"),
        v("step id '_layout-a' is reserved for generated layout or numbering objects")}},
      // A reserved step is dropped, but its text is still checked.
      {"<step id='sheetnumber'> </step>",
       {v("step id 'sheetnumber' is reserved for generated layout or numbering objects"),
        v("step 'sheetnumber' requires non-empty text content")}},
      {"<step id='a' kind='k'>t<b>u</b></step>",
       {v("unknown attribute step@kind on 'a'"), v("<step id=\"a\"> does not allow nested <b>")}},
      {"<step id='a'> \n </step>", {v("step 'a' requires non-empty text content")}},
      {"<step>t</step>",
       {v("<step> requires id (line 1, column 8); add a stable id unique within this slide; "
          "nested <text> labels do not need ids")}},
      {"<step id='a'>x</step><step id='a'>y</step>", {v("duplicate id 'a'")}},
      {"<diamond id='d'/><rect id='r'/>",
       {v("unsupported element <diamond>; expected step or decision | fix: rename to <decision>"),
        v("unsupported element <rect>; expected step or decision")}},
      {"<decision id='_layout-x'><bogus/></decision>",
       {v("decision id '_layout-x' is reserved for generated layout or numbering objects")}},
      {"<step id='d'>x</step><decision id='d'><bogus/></decision>", {v("duplicate id 'd'")}},
      // A branch step may not reuse a top-level id.
      {"<step id='a'>x</step><decision id='d'><prompt>p</prompt>"
       "<branch label='Yes' role='continue'><step id='a'>y</step></branch>"
       "<branch label='No' role='alternate'><step id='b'>z</step></branch></decision>",
       {v("duplicate id 'a'")}},
  };
  // A fresh list per case keeps one case's reports out of the next case's comparison.
  for (const auto& c : cases) {
    TolvamlErrors diagnostics;
    method(c.body, diagnostics);
    EXPECT_EQ(found(diagnostics), c.expected) << c.body;
  }
}

// Two decisions in a row, each with a stray <bogus/> child. Both are reported and both still come
// back, so a nested-element problem does not drop the decision. Deriving branch step ids from the
// decision id ("d1", "e1") keeps them unique across the slide.
TEST(MethodReader, DecisionsFollowEachOther) {
  const auto decision = [](const std::string& id) {
    return "<decision id='" + id + "'><prompt>p</prompt><bogus/>" +
           "<branch label='Y' role='continue'><step id='" + id + "1'>a</step></branch>" +
           "<branch label='N' role='alternate'><step id='" + id + "2'>b</step></branch>" +
           "</decision>";
  };
  TolvamlErrors diagnostics;
  const auto items = method(decision("d") + decision("e"), diagnostics);
  EXPECT_EQ(found(diagnostics), (Found{v("<decision id=\"d\"> does not allow nested <bogus>"),
                                       v("<decision id=\"e\"> does not allow nested <bogus>")}));
  EXPECT_EQ(items.size(), 2u);
}

// The cases wrap each body in <decision id='d'>. Observable rules: exactly two branches, counted
// only among branches that have a label; unique labels; one continue and one alternate role; a
// single text-only <prompt> that is not mixed with direct text.
TEST(MethodReader, ReportsDecisionProblemsWithTheirCodes) {
  const std::string yes = "<branch label='Yes' role='continue'><step id='y'>a</step></branch>";
  const std::string no = "<branch label='No' role='alternate'><step id='n'>b</step></branch>";
  const std::string roles = "decision 'd' requires one continue and one alternate branch";
  const struct {
    std::string body;
    Found expected;
  } cases[] = {
      {"<prompt>p</prompt>" + yes,
       {v("decision 'd' requires exactly two <branch> children, found 1")}},
      {"<prompt>p</prompt>" + yes + no +
           "<branch label='Maybe' role='continue'><step id='m'>c</step></branch>",
       {v("decision 'd' requires exactly two <branch> children, found 3")}},
      {"<prompt>p</prompt><branch label='Yes' role='continue'><step id='y'>a</step></branch>"
       "<branch label='Yes' role='alternate'><step id='n'>b</step></branch>",
       {v("decision 'd' branch labels must be unique within the decision")}},
      {"Valid?" + yes + no,
       {{"ambiguous_prompt", "decision 'd' mixes <prompt> with direct text"},
        v("decision 'd' requires non-empty prompt text")}},
      {"<prompt>p</prompt>" + yes + "<branch label='No'><step id='n'>b</step></branch>",
       {{"invalid_branch_roles", roles}}},
      {"<prompt>p</prompt>" + yes +
           "<branch label='No' role='continue'><step id='n'>b</step></branch>",
       {{"invalid_branch_roles", roles}}},
      {"<prompt>p</prompt>" + yes +
           "<branch label='No' role='down'><step id='n'>b</step></branch>",
       {{"invalid_branch_role", "branch on decision 'd' has invalid role"},
        {"invalid_branch_roles", roles}}},
      {"<prompt>p</prompt><prompt>q</prompt><prompt x='1'>r</prompt>" + yes + no,
       {{"invalid_prompt", "decision 'd' allows one text-only <prompt>"}}},
      {"<prompt lang='en'>p</prompt>" + yes + no,
       {{"invalid_prompt", "decision 'd' allows one text-only <prompt>"}}},
      {"<prompt><b>p</b></prompt>" + yes + no,
       {{"invalid_prompt", "decision 'd' allows one text-only <prompt>"}}},
      {"<prompt> </prompt>" + yes + no, {v("decision 'd' requires non-empty prompt text")}},
      // Without a label the branch's children are not looked at.
      {"<prompt>p</prompt>" + yes + "<branch role='alternate'><bogus/></branch>",
       {v("branch on decision 'd' requires label attribute"),
        v("decision 'd' requires exactly two <branch> children, found 1")}},
      {"<prompt>p</prompt>" + yes +
           "<branch label=' ' role='alternate' side='r'>x<note/><step id='n'>b</step></branch>",
       {v("branch on decision 'd' requires a non-empty label attribute"),
        v("unknown attribute branch@side on decision 'd'"),
        v("branch label=\"\" on decision 'd' does not allow stray text content"),
        v("branch label=\"\" on decision 'd' does not allow nested <note>")}},
      // An empty branch flows straight on to the join.
      {"<prompt>p</prompt>" + yes + "<branch label='No' role='alternate'> </branch>", {}},
      {"<prompt>p</prompt><text>t</text>" + yes + no,
       {v("<decision id=\"d\"> does not allow nested <text>")}},
  };
  // Only the outer decision element differs between cases; its id 'd' appears in every expected
  // message.
  for (const auto& c : cases) {
    TolvamlErrors diagnostics;
    method("<decision id='d'>" + c.body + "</decision>", diagnostics);
    EXPECT_EQ(found(diagnostics), c.expected) << c.body;
  }
  // An unknown attribute on an otherwise valid decision is the only problem reported.
  TolvamlErrors diagnostics;
  method("<decision id='d' kind='k'><prompt>p</prompt>" + yes + no + "</decision>", diagnostics);
  EXPECT_EQ(found(diagnostics), Found{v("unknown attribute decision@kind on 'd'")});
}

// A decision with problems yields no item. The order shows the branch role being judged before the
// prompt, even though the direct text comes first in the markup. The role diagnostic keeps the raw
// value " down", untrimmed, and the final empty-prompt diagnostic carries no hint.
TEST(MethodReader, DecisionDiagnosticsCarryHintsAndValues) {
  TolvamlErrors diagnostics;
  const auto items = method(
      "<decision id='d'>Valid?<branch label='Yes' role=' down'><step id='y'>a</step></branch>"
      "<branch label='No' role='alternate'><step id='n'>b</step></branch></decision>",
      diagnostics);
  EXPECT_TRUE(items.empty());
  ASSERT_EQ(diagnostics.size(), 4u);
  EXPECT_EQ(diagnostics[0].code, "invalid_branch_role");
  EXPECT_EQ(diagnostics[0].field, "role");
  EXPECT_EQ(diagnostics[0].value, " down");
  EXPECT_EQ(diagnostics[0].hint, "Use continue or alternate.");
  EXPECT_EQ(diagnostics[1].code, "ambiguous_prompt");
  EXPECT_EQ(diagnostics[1].hint, "Put the entire decision label in <prompt>.");
  EXPECT_EQ(diagnostics[2].code, "invalid_branch_roles");
  EXPECT_EQ(diagnostics[2].hint,
            "Set role=\"continue\" on the downward branch and role=\"alternate\" on the right "
            "branch.");
  EXPECT_EQ(diagnostics[3].message, "decision 'd' requires non-empty prompt text");
  EXPECT_FALSE(diagnostics[3].hint);
}

// Surrounding white space and one leading '#' are stripped, so "##a" is refused as '#a'. A ':'
// gets its own endpoint-form message that quotes the text as passed, leading space included. Text
// left empty after stripping is refused as empty.
TEST(ParticipantRef, AcceptsBareIdsAndExplainsRefusals) {
  const struct {
    const char* text;
    bool ok;
    const char* result;
  } cases[] = {
      {"a", true, "a"},
      {"  #client ", true, "client"},
      {"", false, "must be a non-empty participant id"},
      {" # ", false, "must be a non-empty participant id"},
      {"##a", false, "id '#a' must not contain whitespace or connector delimiters (#, :, @)"},
      {" #a:right", false, "must be a bare participant id, not an endpoint form like \" #a:right\""},
      {"a b", false, "id 'a b' must not contain whitespace or connector delimiters (#, :, @)"},
      {"a@b", false, "id 'a@b' must not contain whitespace or connector delimiters (#, :, @)"},
  };
  // ASSERT ends the case before the wrong alternative of the expected value could be read.
  for (const auto& c : cases) {
    const auto r = parse_participant_ref(c.text);
    ASSERT_EQ(r.has_value(), c.ok) << c.text;
    EXPECT_EQ(c.ok ? *r : r.error(), c.result) << c.text;
  }
}

// Participants and messages may interleave, but each lands in its own list in document order. '#s'
// and ' s ' are both normalised to bare ids, message text is trimmed, and a self-closing message
// has no text (nullopt).
TEST(CommunicationReader, ReadsParticipantsAndMessagesInOrder) {
  TolvamlErrors diagnostics;
  const auto content = communication(
      "<participant id='c'> Client </participant>"
      "<message id='m1' from='c' to='#s'>\n request an access token \n</message>"
      "<participant id='s'>Server</participant>"
      "<message id='m2' from=' s ' to='c'/>",
      diagnostics);
  EXPECT_TRUE(diagnostics.empty()) << display(diagnostics);
  EXPECT_EQ(content.participants,
            (std::vector<Participant>{{"c", "Client"}, {"s", "Server"}}));
  EXPECT_EQ(content.messages, (std::vector<Message>{{"m1", "c", "s", "request an access token"},
                                                    {"m2", "s", "c", std::nullopt}}));
}

// A refused from or to also produces "requires from and to", because a refused reference counts as
// absent. Participants and messages share one id set, so a message may not reuse a participant's
// id.
TEST(CommunicationReader, ReportsProblems) {
  const struct {
    const char* body;
    Found expected;
  } cases[] = {
      {"<message id='m' from='#a:right' to='b'/>",
       {v("message 'm' from: must be a bare participant id, not an endpoint form like "
          "\"#a:right\" | fix: from=\"a\""),
        v("message 'm' requires from and to")}},
      {"<message id='m' from='a' to='b c'/>",
       {v("message 'm' to: id 'b c' must not contain whitespace or connector delimiters (#, :, "
          "@)"),
        v("message 'm' requires from and to")}},
      {"<message id='m' from='#a b' to=':x'/>",
       {v("message 'm' from: id 'a b' must not contain whitespace or connector delimiters (#, :, "
          "@) | fix: from=\"a b\""),
        v("message 'm' to: must be a bare participant id, not an endpoint form like \":x\""),
        v("message 'm' requires from and to")}},
      {"<message id='m' from='a'>hi</message>", {v("message 'm' requires from and to")}},
      {"<message id='m' from='a' to='b' label='x'>hi<b/></message>",
       {v("unknown attribute message@label on 'm'"),
        v("<message id=\"m\"> does not allow nested <b>")}},
      {"<participant id='p' role='x'>P<i>q</i></participant>",
       {v("unknown attribute participant@role on 'p'"),
        v("<participant id=\"p\"> does not allow nested <i>")}},
      {"<participant id='p'/>", {v("participant 'p' requires a non-empty label as text content")}},
      {"<participant id='p'>P</participant><message id='p' from='p' to='p'/>",
       {v("duplicate id 'p'")}},
      {"<msg id='m'/><step id='s'>x</step>",
       {v("unsupported element <msg>; expected participant or message | fix: rename to "
          "<message>"),
        v("unsupported element <step>; expected participant or message")}},
      {"<participant id='a b'>P</participant>",
       {v("id 'a b' must not contain whitespace or connector delimiters (#, :, @)")}},
  };
  // Fresh diagnostics per case, as in the method tables.
  for (const auto& c : cases) {
    TolvamlErrors diagnostics;
    communication(c.body, diagnostics);
    EXPECT_EQ(found(diagnostics), c.expected) << c.body;
  }
}

// A <goto> becomes the branch's target id, held as the third Branch field, and <end/> sets the
// branch's ends flag. Neither becomes an item. A self-closing branch is an empty branch that flows
// on.
TEST(MethodReader, ReadsNestedDecisionsLoopsAndEnds) {
  TolvamlErrors diagnostics;
  const auto items = method(
      "<step id='1'>a</step>"
      "<decision id='2'><prompt>p</prompt>"
      "<branch label='Y' role='continue'>"
      "<decision id='3'><prompt>q</prompt>"
      "<branch label='Y' role='continue'><step id='4'>b</step><goto target='1'/></branch>"
      "<branch label='N' role='alternate'><end/></branch></decision>"
      "</branch>"
      "<branch label='N' role='alternate'/></decision>"
      "<step id='5'>c</step>",
      diagnostics);
  EXPECT_TRUE(diagnostics.empty()) << display(diagnostics);
  // The target "1" names the first top-level step, so this branch loops back above the decision.
  Branch loop{"Y", {Step{"4", "b"}}, "1"};
  Branch ended{"N", {}};
  ended.ends = true;
  const std::vector<MethodItem> expected{
      Step{"1", "a"},
      Decision{"2", "p", Branch{"Y", {Decision{"3", "q", loop, ended}}}, Branch{"N", {}}},
      Step{"5", "c"}};
  EXPECT_EQ(items, expected);
}

TEST(MethodReader, RefusesLoopsAndEndsThatCannotBeDrawnAtTheirPosition) {
  struct Case {
    std::string body;
    std::string code, message, hint;
    std::uint32_t line, column;
  };
  const std::string head = "<step id='1'>a</step>\n<decision id='2'><prompt>p</prompt>\n";
  const std::string no = "<branch label='N' role='alternate'><step id='9'>z</step></branch>";
  for (const auto& c : std::vector<Case>{
           {head + "<branch label='Y' role='continue'><step id='3'>b</step>\n  <goto target='7'/>"
                   "</branch>" + no + "</decision>",
            "unknown_reference",
            "<goto> in branch label=\"Y\" on decision '2' targets unknown id '7'",
            "Use the id of a step or decision on this slide: 1, 2, 3, 9", 4, 3},
           {head + "<branch label='Y' role='continue'><goto target='2'/></branch>" + no +
                "</decision>",
            "goto_to_itself",
            "<goto> in branch label=\"Y\" on decision '2' leads back into its own decision with "
            "no step between",
            "Put the step that changes the outcome before the <goto>, or target an earlier step.",
            3, 35},
           {head + "<branch label='Y' role='continue'><end/><step id='3'>b</step></branch>" + no +
                "</decision>",
            "misplaced_flow_end",
            "<end> in branch label=\"Y\" on decision '2' must be the last child of its branch",
            "Move <end> after the last step of the branch, or move the elements after it out of "
            "the branch.",
            3, 35},
           {head + "<branch label='Y' role='continue'><goto target='1'/></branch>"
                   "<branch label='N' role='alternate'><end/></branch></decision>\n"
                   "<step id='5'>c</step>",
            "unreachable_step",
            "'5' cannot be reached: every branch of decision '2' ends or goes elsewhere",
            "Let one branch of decision '2' flow on (remove its <end/> or <goto>), target '5' "
            "from a <goto>, or remove '5'.",
            4, 1},
       }) {
    // A fresh list per case; display() prints the whole list whenever the count differs from one.
    TolvamlErrors diagnostics;
    method(c.body, diagnostics);
    ASSERT_EQ(diagnostics.size(), 1u) << c.body << display(diagnostics);
    const auto& d = diagnostics.front();
    EXPECT_EQ(d.code, c.code);
    EXPECT_EQ(d.message, c.message);
    EXPECT_EQ(d.hint, c.hint);
    EXPECT_EQ(d.line, c.line) << c.body;
    EXPECT_EQ(d.column, c.column) << c.body;
  }
  // A later step that a goto leads to is reachable.
  TolvamlErrors diagnostics;
  method(head + "<branch label='Y' role='continue'><goto target='5'/></branch>"
                "<branch label='N' role='alternate'><end/></branch></decision>"
                "<step id='5'>c</step>",
         diagnostics);
  EXPECT_TRUE(diagnostics.empty()) << display(diagnostics);
}
