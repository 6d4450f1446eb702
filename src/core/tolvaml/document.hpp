#pragma once
// A read TolvaML document.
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

struct Branch {
  std::string label;
  std::vector<Step> steps;
  bool operator==(const Branch&) const = default;
};

struct Decision {
  std::string id;
  std::string prompt;
  Branch continue_branch;
  Branch alternate_branch;
  bool operator==(const Decision&) const = default;
};

using MethodItem = std::variant<Step, Decision>;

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

struct Message {
  std::string id;
  std::string from;
  std::string to;
  std::optional<std::string> label;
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

using Slide = std::variant<CanvasSlide, MethodSlide, CommunicationSlide>;

struct Document {
  std::vector<Slide> slides;  // never empty
  // The view labels of the laid-out figures; each method and communication slide carries
  // it too, since a slide is compiled on its own.
  canvas::FigureLabel figure_label = canvas::FigureLabel::Upper;
  bool operator==(const Document&) const = default;
};

}  // namespace tolva::tolvaml
