#pragma once
// The intent record: the markup of every slide, kept inside the
// package beside the canvas the slide had when the package was first read back. Inspect
// uses it to give the author's markup back when only positions and texts were edited.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "canvas/json.hpp"
#include "canvas/model.hpp"
#include "tolvaml/diagnostic.hpp"
#include "tolvaml/document.hpp"

namespace tolva::roundtrip {

inline constexpr std::string_view kIntentNamespace = "urn:tolva:intent:1";
inline constexpr std::uint32_t kIntentVersion = 1;

// A stored member larger than this is not read: real records stay far below it, and the
// bound keeps a hostile package from costing more than one quick refusal.
inline constexpr std::size_t kMaxIntentSize = 64u << 20;

// Deeper JSON nesting than this is refused before parsing; a record needs eight levels.
inline constexpr std::size_t kMaxIntentDepth = 32;

struct IntentRecord {
  std::string markup;        // a TolvaML document holding only this slide, as printed
  canvas::Canvas baseline;   // the slide's canvas as read back right after writing
  bool operator==(const IntentRecord&) const = default;
};

struct Intent {
  std::uint32_t version = kIntentVersion;
  std::map<std::uint64_t, IntentRecord> slides;  // by slide key, ascending
  bool operator==(const Intent&) const = default;
};

// One record per slide, under the key at its position; a later equal key replaces an
// earlier record, and positions beyond the shortest list are ignored. Fails only when
// printing a slide fails.
std::expected<Intent, tolvaml::TolvamlErrors> build_intent(
    const std::vector<tolvaml::Slide>& slides, const std::vector<canvas::Canvas>& canvases,
    const std::vector<std::uint64_t>& slide_keys);

// Compact JSON: {"version":1,"slides":{"{key}":{"markup":...,"baseline":{canvas}}}}.
std::string intent_json(const Intent& intent);

// The member text: <intent xmlns="urn:tolva:intent:1">{json}</intent>, with only "&",
// "<" and ">" escaped in the JSON.
std::string intent_member(const Intent& intent);
// Turns the memo of written records on or off (off also empties it); gives the previous
// state.
bool set_record_text_memo_enabled(bool enabled);

// Reads a stored member back; nothing when any part of it is unusable (not UTF-8, too
// large, not well-formed, wrong root namespace, unreadable JSON, version other than 1).
std::optional<Intent> read_intent_member(std::string_view member);
// Turns the memo of read records on or off (off also empties it); gives the previous state.
bool set_record_memo_enabled(bool enabled);

// Adds the record built from the source slides and the canvases read back from `package`
// to the package (an existing record is replaced; without any slide the member is
// removed). Fails with one "validation_error" when printing a slide fails or a part
// of the package cannot be edited.
std::expected<std::string, tolvaml::TolvamlErrors> write_intent(
    std::string_view package, const std::vector<tolvaml::Slide>& slides,
    const std::vector<canvas::Canvas>& canvases, const std::vector<std::uint64_t>& slide_keys);

// write_intent, also handing back the record as a later read of the package finds it:
// the record itself, or nothing when the member written could not be read back (too
// large), so that a caller holding the package need not read its own record again.
struct WrittenIntent {
  std::string package;
  std::optional<Intent> readable;
};
std::expected<WrittenIntent, tolvaml::TolvamlErrors> write_intent_record(
    std::string_view package, const std::vector<tolvaml::Slide>& slides,
    const std::vector<canvas::Canvas>& canvases, const std::vector<std::uint64_t>& slide_keys);

// The TolvaML to report for an inspected package: `recognized` with every eligible slide
// whose structure and style still match its record replaced by the record's markup, texts
// taken over from the canvas. A slide's record is the one under its key, or after its
// parts were renumbered the only record of the same structure. Appends "slide {N}:
// layout_edited 'ID', ...: ..." naming the author's elements moved or resized away from the
// record's layout, and "slide {N}: semantic_intent_stale: ..." warnings, N the slide key. A package
// without a usable record gives `recognized` unchanged and no warning.
std::string restore_intent(std::string_view package, std::string_view recognized,
                           const std::vector<canvas::Canvas>& canvases,
                           const std::vector<std::uint64_t>& slide_keys,
                           const std::vector<bool>& eligible,
                           std::vector<std::string>& warnings);
// The same with the record already read (nothing when the package has no usable one).
std::string restore_intent(const std::optional<Intent>& intent, std::string_view recognized,
                           const std::vector<canvas::Canvas>& canvases,
                           const std::vector<std::uint64_t>& slide_keys,
                           const std::vector<bool>& eligible,
                           std::vector<std::string>& warnings);
// The same with `recognized` already read as well (nothing when it does not read).
std::string restore_intent(const std::optional<Intent>& intent, std::string_view recognized,
                           const std::optional<tolvaml::Document>& recognized_read,
                           const std::vector<canvas::Canvas>& canvases,
                           const std::vector<std::uint64_t>& slide_keys,
                           const std::vector<bool>& eligible,
                           std::vector<std::string>& warnings);

// What one slide's record gives when checked against the canvas read now. A canvas slide's
// record holds nothing to restore.
struct SlideRestore {
  enum class Outcome : std::uint8_t { Stale, Restored, Canvas };
  Outcome outcome = Outcome::Stale;
  std::optional<tolvaml::Slide> slide;  // the refreshed markup slide when restored
};
SlideRestore restore_slide(const IntentRecord& record, const canvas::Canvas& canvas);

// The canvas as a JSON value without positions, the figure, and the texts that come from
// the markup; elements sorted by id. Equal fingerprints mean equal structure and style.
canvas::JsonValue structure_fingerprint(const canvas::Canvas& canvas);

}  // namespace tolva::roundtrip
