#pragma once
// A read TolvaML document.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "canvas/model.hpp"

namespace tolva::tolvaml {

struct CanvasSlide {
  canvas::Canvas canvas;
  // Ids of the elements written with lint="warn", in element order: their blocking lint
  // findings are reported as warnings instead of refusing the drawing.
  std::vector<std::string> lint_warn = {};
  bool operator==(const CanvasSlide&) const = default;
};

struct Step {
  std::string id;
  std::string text;
  bool operator==(const Step&) const = default;
};

struct Decision;
struct MethodItem;

struct Branch {
  std::string label;
  // Steps and nested decisions in order; may be empty (the branch flows straight on).
  std::vector<MethodItem> items;
  // Where the branch's path goes instead of on to the join: the id of a step or decision
  // (goto), or nowhere (end). At most one of the two.
  std::optional<std::string> goto_target = {};
  bool ends = false;
  // Written out in document.cpp: comparisons defaulted here, on types that hold each other,
  // send clang 16 into unbounded template instantiation.
  bool operator==(const Branch&) const;
};

struct Decision {
  std::string id;
  std::string prompt;
  Branch continue_branch;
  Branch alternate_branch;
  bool operator==(const Decision&) const;
};

struct MethodItem : std::variant<Step, Decision> {
  using std::variant<Step, Decision>::variant;
  using std::variant<Step, Decision>::operator=;
  bool operator==(const MethodItem&) const;
};

// A branch drawn as methods were before loops and nested decisions: steps only, at least
// one, flowing on to the join.
inline bool is_plain_branch(const Branch& b) {
  return !b.items.empty() && !b.goto_target && !b.ends &&
         std::ranges::all_of(b.items, [](const MethodItem& i) {
           return std::holds_alternative<Step>(i);
         });
}

struct MethodSlide {
  std::string number;
  std::optional<std::string> sheet_number;
  canvas::Paper paper = canvas::Paper::LetterPortrait;
  std::vector<MethodItem> items;
  canvas::FigureLabel figure_label = canvas::FigureLabel::Upper;
  bool operator==(const MethodSlide&) const = default;
};

struct Participant {
  std::string id;
  std::string label;
  bool operator==(const Participant&) const = default;
};

// A call asks; a reply returns to the caller and is drawn dashed.
enum class MessageKind : std::uint8_t { Call, Reply };

struct Message {
  std::string id;
  std::string from;
  std::string to;
  std::optional<std::string> label;
  MessageKind kind = MessageKind::Call;
  bool operator==(const Message&) const = default;
};

struct CommunicationSlide {
  std::string number;
  std::vector<Participant> participants;
  std::vector<Message> messages;
  std::optional<std::string> sheet_number;
  canvas::Paper paper = canvas::Paper::LetterPortrait;
  canvas::FigureLabel figure_label = canvas::FigureLabel::Upper;
  bool operator==(const CommunicationSlide&) const = default;
};

enum class BlockShape : std::uint8_t { Box, Ellipse, Cylinder, Cloud };
enum class Flow : std::uint8_t { Down, Right };
enum class LinkArrow : std::uint8_t { None, End, Start, Both };

// A block of a block diagram: a leaf when it has no children, else a container.
struct Block {
  std::string id;
  std::optional<std::string> label;  // a leaf always has one
  BlockShape shape = BlockShape::Box;
  std::optional<Flow> flow;  // containers only
  std::vector<Block> children;
  bool operator==(const Block&) const;
};

struct Link {
  std::string from;
  std::string to;
  LinkArrow arrow = LinkArrow::None;
  std::optional<std::string> label;
  bool operator==(const Link&) const = default;
};

struct BlockSlide {
  std::string number;
  std::optional<std::string> sheet_number;
  canvas::Paper paper = canvas::Paper::LetterPortrait;
  std::optional<Flow> flow;
  std::vector<Block> blocks;
  std::vector<Link> links;
  canvas::FigureLabel figure_label = canvas::FigureLabel::Upper;
  bool operator==(const BlockSlide&) const = default;
};

const char* block_shape_name(BlockShape shape);  // "box", "ellipse", "cylinder", "cloud"
const char* flow_name(Flow flow);                // "down", "right"
const char* link_arrow_name(LinkArrow arrow);    // "none", "end", "start", "both"

using Slide = std::variant<CanvasSlide, MethodSlide, CommunicationSlide, BlockSlide>;

struct Document {
  std::vector<Slide> slides;  // never empty
  // The view labels of the laid-out figures; each method and communication slide carries
  // it too, since a slide is compiled on its own.
  canvas::FigureLabel figure_label = canvas::FigureLabel::Upper;
  bool operator==(const Document&) const = default;
};

}  // namespace tolva::tolvaml
