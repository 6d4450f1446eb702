#pragma once
// Recognition of semantic figures in canvases read back from packages: method flowcharts
// (simple or with one decision) and communication diagrams are rebuilt from their
// generated element ids and exact geometry; anything else stays a canvas slide.
#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/model.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::roundtrip {

// Two coordinates agree when they differ by at most this much.
inline constexpr double kTolerance = 0.5;

inline constexpr std::string_view kLayoutNudgeMessage =
    "geometry off canonical layout; next semantic write re-runs canonical layout";

// A step box found on a canvas.
struct StepCandidate {
  std::string id;
  std::string text;
  double x = 0, y = 0, w = 0, h = 0;
  bool operator==(const StepCandidate&) const = default;
};

// A recognised method figure whose geometry is off its canonical layout.
struct LayoutNudge {
  std::size_t canvas = 0;  // zero-based position in the input list
  std::string element_id;
  std::string message;
  bool operator==(const LayoutNudge&) const = default;
};

// A participant box of a communication diagram.
struct ParticipantBox {
  std::string id;
  std::string label;
  double x = 0;
  double w = 0;
  bool operator==(const ParticipantBox&) const = default;
};

// The simple method recogniser's success: the slide, and the id of the first element off
// the canonical layout when there is one.
struct SimpleMethod {
  tolvaml::MethodSlide slide;
  std::optional<std::string> nudge;
  bool operator==(const SimpleMethod&) const = default;
};

struct CanvasRecognition {
  tolvaml::Slide slide;
  std::optional<LayoutNudge> nudge;
  bool operator==(const CanvasRecognition&) const = default;
};

struct DocumentRecognition {
  std::string tolvaml;
  std::vector<LayoutNudge> nudges;
  // `tolvaml` read back, or nothing when it does not read.
  std::optional<tolvaml::Document> read;
  bool operator==(const DocumentRecognition&) const = default;
};

// What reading the markup `text` printed from `slides` gives: the slides are read one by one
// as documents of their own, which an edit leaves as they were, and the document-level
// check (one paper) is made over them. Texts of a megabyte and more are read whole.
std::optional<tolvaml::Document> read_printed(const std::vector<tolvaml::Slide>& slides,
                                             std::string_view text);

// Recognises every canvas in order and prints the slides as one document. Without flags
// every canvas is eligible; with flags, canvas i only when flag i exists and is true. The
// only failure is the writer's.
std::expected<DocumentRecognition, tolvaml::TolvamlErrors> recognize_document(
    const std::vector<canvas::Canvas>& canvases,
    const std::optional<std::vector<bool>>& eligible = std::nullopt);

CanvasRecognition recognize_canvas(const canvas::Canvas& canvas, std::size_t position,
                                   bool eligible);
// Turns the memo of recognised sheets on or off (off also empties it); gives the previous
// state.
bool set_recognition_memo_enabled(bool enabled);

std::optional<SimpleMethod> recognize_simple_method(const canvas::Canvas& canvas);
std::optional<tolvaml::MethodSlide> recognize_branching_method(const canvas::Canvas& canvas);
std::optional<tolvaml::CommunicationSlide> recognize_communication(const canvas::Canvas& canvas);
// A block diagram from its blocks' nesting and arrangement and its links, when it lays out
// again to the same canvas.
std::optional<tolvaml::BlockSlide> recognize_blocks(const canvas::Canvas& canvas);

bool is_author_id(std::string_view id);
// The step box an element is, if any; min_width is the lower bound on its width.
std::optional<StepCandidate> step_candidate(const canvas::Element& element, double min_width);
std::optional<std::string> method_figure(const canvas::Canvas& canvas);
std::optional<std::string> communication_figure(const canvas::Canvas& canvas);
// The spelling of the canvas's view label, "FIG." when it has none.
canvas::FigureLabel figure_label_in(const canvas::Canvas& canvas);
std::optional<std::string> canonical_sheet(const canvas::Canvas& canvas);
bool canvases_match(const canvas::Canvas& input, const canvas::Canvas& compiled);

using LifelineMap = std::map<std::string, double, std::less<>>;
// Participant id -> lifeline x; nothing for a malformed lifeline or none at all.
std::optional<LifelineMap> lifeline_positions(const canvas::Canvas& canvas);
// The one participant (sorted by x, then id) whose lifeline agrees with x.
std::optional<std::string> participant_at(double x, const std::vector<ParticipantBox>& participants,
                                          const LifelineMap& lifelines);

}  // namespace tolva::roundtrip
