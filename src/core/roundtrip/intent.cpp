#include "roundtrip/intent.hpp"

#include "base/xml_escape.hpp"

#include <algorithm>
#include <charconv>
#include <limits>
#include <memory>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/lru_memo.hpp"
#include "base/text.hpp"
#include "canvas/json.hpp"
#include "layout/compile.hpp"
#include "office/pptx_package.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

namespace tolva::roundtrip {

namespace {

using canvas::Canvas;
using canvas::JsonValue;
using tolvaml::Slide;

constexpr std::string_view kRestored =
    "semantic_intent_restored: positioning edits preserved; next semantic write re-runs layout";
constexpr std::string_view kStale =
    "semantic_intent_stale: native structure or style changed; using geometry recognition";

// The member's bytes are a stored format: only "&", "<" and ">" are replaced, so the JSON
// inside stays readable as it stands.
std::string member_text(std::string_view json) {
  return base::xml_escape(json, {.gt = true, .quot = false, .apos = false});
}

// Nesting depth of the JSON text, counted outside strings; stops early once too deep, so
// neither the parser nor the later walks over the tree can be driven into deep recursion.
bool nesting_within(std::string_view text, std::size_t limit) {
  std::size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (const char c : text) {
    if (in_string) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > limit) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

// A slide key as stored: plain decimal without leading zeros, so one key has one name.
std::optional<std::uint64_t> read_key(std::string_view name) {
  std::uint64_t key = 0;
  const auto* end = name.data() + name.size();
  const auto [ptr, ec] = std::from_chars(name.data(), end, key);
  if (ec != std::errc{} || ptr != end || name.empty()) return std::nullopt;
  if (name.size() > 1 && name.front() == '0') return std::nullopt;
  return key;
}

std::optional<Intent> read_intent_json(std::string_view text) {
  if (!nesting_within(text, kMaxIntentDepth)) return std::nullopt;
  const JsonValue root = JsonValue::parse(text, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded() || !root.is_object()) return std::nullopt;
  const auto version = root.find("version");
  if (version == root.end() || !version->is_number_unsigned() ||
      version->get<std::uint64_t>() != kIntentVersion)
    return std::nullopt;
  const auto slides = root.find("slides");
  if (slides == root.end() || !slides->is_object()) return std::nullopt;

  Intent intent;
  for (const auto& [name, value] : slides->items()) {
    const auto key = read_key(name);
    if (!key || !value.is_object()) return std::nullopt;
    const auto markup = value.find("markup");
    const auto baseline = value.find("baseline");
    if (markup == value.end() || !markup->is_string() || baseline == value.end() ||
        !baseline->is_object())
      return std::nullopt;
    // The parsed tree is read as it stands: printing it and parsing the text again gives
    // the same tree, since the record passed as UTF-8 and parsed without loss.
    auto canvas = canvas::from_json_value(*baseline);
    if (!canvas) return std::nullopt;
    intent.slides.insert_or_assign(*key,
                                   IntentRecord{markup->get<std::string>(), std::move(*canvas)});
  }
  return intent;
}

// ---------------------------------------------------------------- fingerprint

bool starts_with_any(std::string_view id, std::initializer_list<std::string_view> prefixes) {
  return std::ranges::any_of(prefixes, [&](std::string_view p) { return id.starts_with(p); });
}

// Texts that the markup supplies: the author-named elements, and the generated prompt,
// branch and message texts. Numerals and numbering texts stay part of the structure.
bool text_comes_from_markup(std::string_view id) {
  if (!id.starts_with("_layout-"))
    return id != "figurenumber" && id != "methodnumber" && id != "sheetnumber";
  return starts_with_any(
      id, {"_layout-decision-label-", "_layout-branch-label-", "_layout-msgbox-",
           "_layout-comm-label-"});
}

std::string_view id_of(const JsonValue& element) {
  const auto it = element.find("id");
  if (it == element.end() || !it->is_string()) return {};
  return it->get_ref<const std::string&>();
}

// ---------------------------------------------------------------- text refresh

// The text an element shows: a text's text, or a labelled box's label.
std::optional<std::string> text_of(const Canvas& canvas, std::string_view id) {
  const auto it = std::ranges::find(canvas.elements, id, &canvas::Element::id);
  if (it == canvas.elements.end()) return std::nullopt;
  if (const auto* text = std::get_if<canvas::TextShape>(&it->shape)) return text->text;
  if (const auto* box = std::get_if<canvas::BoxShape>(&it->shape)) return box->label;
  if (const auto* ellipse = std::get_if<canvas::EllipseShape>(&it->shape)) return ellipse->label;
  return std::nullopt;
}

// Semantic texts are single-line in the markup.
bool single_line(std::string_view text) { return text.find('\n') == std::string_view::npos; }

bool single_line(const std::vector<tolvaml::MethodItem>& items) {
  for (const auto& item : items) {
    if (const auto* step = std::get_if<tolvaml::Step>(&item)) {
      if (!single_line(step->text)) return false;
      continue;
    }
    const auto& d = std::get<tolvaml::Decision>(item);
    if (!single_line(d.prompt) || !single_line(d.continue_branch.label) ||
        !single_line(d.alternate_branch.label) || !single_line(d.continue_branch.items) ||
        !single_line(d.alternate_branch.items))
      return false;
  }
  return true;
}

bool single_line(const Slide& slide) {
  if (const auto* method = std::get_if<tolvaml::MethodSlide>(&slide)) {
    return single_line(method->items);
  } else if (const auto* comm = std::get_if<tolvaml::CommunicationSlide>(&slide)) {
    for (const auto& p : comm->participants) {
      if (!single_line(p.label)) return false;
    }
    for (const auto& m : comm->messages) {
      if (m.label && !single_line(*m.label)) return false;
    }
  }
  return true;
}

bool refresh(std::vector<tolvaml::MethodItem>& items, const Canvas& canvas) {
  for (auto& item : items) {
    if (auto* step = std::get_if<tolvaml::Step>(&item)) {
      auto text = text_of(canvas, step->id);
      if (!text) return false;
      step->text = std::move(*text);
      continue;
    }
    auto& decision = std::get<tolvaml::Decision>(item);
    auto prompt = layout::decision_prompt(canvas, decision.id);
    auto yes = text_of(canvas, "_layout-branch-label-" + decision.id + "-0");
    auto no = text_of(canvas, "_layout-branch-label-" + decision.id + "-1");
    if (!prompt || !yes || !no) return false;
    decision.prompt = std::move(*prompt);
    decision.continue_branch.label = std::move(*yes);
    decision.alternate_branch.label = std::move(*no);
    if (!refresh(decision.continue_branch.items, canvas) ||
        !refresh(decision.alternate_branch.items, canvas))
      return false;
  }
  return true;
}

bool refresh(tolvaml::MethodSlide& slide, const Canvas& canvas) { return refresh(slide.items, canvas); }

bool refresh(tolvaml::CommunicationSlide& slide, const Canvas& canvas) {
  if (!slide.participants.empty() && canvas.elements.empty()) return false;
  for (auto& participant : slide.participants) {
    auto text = text_of(canvas, participant.id);
    if (!text) return false;
    participant.label = std::move(*text);
  }
  // Deleted label lines (or, in figures of earlier releases, a deleted label box) mean the
  // author removed the label; lines read back joined by a space, as the wrap split them.
  for (auto& message : slide.messages) {
    if (auto boxed = text_of(canvas, "_layout-msgbox-" + message.id)) {
      message.label = std::move(boxed);
      continue;
    }
    std::optional<std::string> label;
    for (std::size_t k = 1;; ++k) {
      auto line = text_of(canvas, fmt::format("_layout-comm-label-{}-{}", message.id, k));
      if (!line) break;
      label = label ? *label + " " + *line : std::move(*line);
    }
    message.label = std::move(label);
  }
  return true;
}

bool refresh(tolvaml::Block& block, const Canvas& canvas) {
  auto text = text_of(canvas, block.id);
  if (block.children.empty()) {
    if (!text || !single_line(*text)) return false;
    block.label = std::move(text);
    return true;
  }
  block.label = std::move(text);
  if (block.label && !single_line(*block.label)) return false;
  return std::ranges::all_of(block.children,
                             [&](tolvaml::Block& c) { return refresh(c, canvas); });
}

bool refresh(tolvaml::BlockSlide& slide, const Canvas& canvas) {
  return std::ranges::all_of(slide.blocks, [&](tolvaml::Block& b) { return refresh(b, canvas); });
}

}  // namespace

// ---------------------------------------------------------------- record

std::expected<Intent, tolvaml::TolvamlErrors> build_intent(
    const std::vector<Slide>& slides, const std::vector<Canvas>& canvases,
    const std::vector<std::uint64_t>& slide_keys) {
  Intent intent;
  const auto count = std::min({slides.size(), canvases.size(), slide_keys.size()});
  // Canvas slides are recorded too: their stored canvas is what a re-saved slide is read
  // against, though there is no markup to restore.
  for (std::size_t i = 0; i < count; ++i) {
    auto markup = tolvaml::write_document(std::vector<Slide>{slides[i]});
    if (!markup) return std::unexpected(std::move(markup.error()));
    intent.slides.insert_or_assign(slide_keys[i], IntentRecord{std::move(*markup), canvases[i]});
  }
  return intent;
}

namespace {

// One record's member of the "slides" object.
void append_record_json(std::string& out, std::uint64_t key, const IntentRecord& record) {
  canvas::append_json_string(out, fmt::format("{}", key));
  out += ":{\"markup\":";
  canvas::append_json_string(out, record.markup);
  out += ",\"baseline\":";
  canvas::append_json(out, record.baseline);
  out += '}';
}

// Escaped record members by key, markup and canvas: an edit leaves most records as they
// were, and escaping is character by character, so the member is the escaped pieces joined.
base::LruMemo<std::string>& escaped_records() {
  static base::LruMemo<std::string> instance(64, 16u << 20);
  return instance;
}

std::shared_ptr<const std::string> escaped_record(std::uint64_t key, const IntentRecord& record) {
  const base::Sha256Digest baseline = canvas::exact_digest(record.baseline);
  base::Sha256Stream stream;
  const std::string head = fmt::format("{}|{}|", key, record.markup.size());
  stream.update(head);
  stream.update(record.markup);
  stream.update({reinterpret_cast<const char*>(baseline.data()), baseline.size()});
  const base::Sha256Digest digest = stream.finish();
  if (auto found = escaped_records().find(digest)) return found;
  std::string json;
  append_record_json(json, key, record);
  auto escaped = std::make_shared<const std::string>(member_text(json));
  escaped_records().store(digest, escaped, escaped->size() + 64);
  return escaped;
}

}  // namespace

std::string intent_json(const Intent& intent) {
  std::string out = fmt::format("{{\"version\":{},\"slides\":{{", intent.version);
  bool first = true;
  for (const auto& [key, record] : intent.slides) {
    if (!first) out += ',';
    first = false;
    append_record_json(out, key, record);
  }
  out += "}}";
  return out;
}

std::string intent_member(const Intent& intent) {
  // The text around the records holds nothing to escape.
  std::string out = fmt::format("<intent xmlns=\"{}\">{{\"version\":{},\"slides\":{{",
                                kIntentNamespace, intent.version);
  bool first = true;
  for (const auto& [key, record] : intent.slides) {
    if (!first) out += ',';
    first = false;
    out += *escaped_record(key, record);
  }
  out += "}}</intent>";
  return out;
}

bool set_record_text_memo_enabled(bool enabled) { return escaped_records().enable(enabled); }

namespace {

// A package's record is read by every call handed the package, and a replace leaves the
// record it found in place until the read-back is done.
base::LruMemo<std::optional<Intent>>& records() {
  static base::LruMemo<std::optional<Intent>> instance(32, 16u << 20);
  return instance;
}

}  // namespace

std::optional<Intent> read_intent_member(std::string_view member) {
  if (member.size() > kMaxIntentSize || !base::is_valid_utf8(member)) return std::nullopt;
  const base::Sha256Digest key = base::sha256(member);
  if (auto found = records().find(key)) return *found;
  std::optional<Intent> out;
  const auto tree = xml::parse(member);
  if (tree && tree->root().uri == kIntentNamespace) {
    out = read_intent_json(tree->text_content(tree->root()));
  }
  // About what the records hold: their markup and canvases, near the member's own size.
  records().store(key, std::make_shared<const std::optional<Intent>>(out), 2 * member.size());
  return out;
}

bool set_record_memo_enabled(bool enabled) { return records().enable(enabled); }

std::expected<WrittenIntent, tolvaml::TolvamlErrors> write_intent_record(
    std::string_view package, const std::vector<Slide>& slides,
    const std::vector<Canvas>& canvases, const std::vector<std::uint64_t>& slide_keys) {
  auto intent = build_intent(slides, canvases, slide_keys);
  if (!intent) return std::unexpected(std::move(intent.error()));
  std::optional<std::string> member;
  if (!intent->slides.empty()) member = intent_member(*intent);
  auto placed = office::place_intent_member(package, member);
  if (!placed)
    return std::unexpected(tolvaml::TolvamlErrors{tolvaml::validation_error(placed.error())});
  // The checks of read_intent_member that a member written here can fail; the JSON it
  // holds reads back to the same records.
  const bool readable = member && member->size() <= kMaxIntentSize &&
                        base::is_valid_utf8(*member);
  WrittenIntent out{std::move(*placed), std::nullopt};
  if (readable) out.readable = std::move(*intent);
  return out;
}

std::expected<std::string, tolvaml::TolvamlErrors> write_intent(
    std::string_view package, const std::vector<Slide>& slides,
    const std::vector<Canvas>& canvases, const std::vector<std::uint64_t>& slide_keys) {
  auto written = write_intent_record(package, slides, canvases, slide_keys);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::move(written->package);
}

// ---------------------------------------------------------------- restoring

canvas::JsonValue structure_fingerprint(const Canvas& canvas) {
  JsonValue value = canvas::to_json_value(canvas);
  value.erase("figure");
  const auto elements = value.find("elements");
  if (elements == value.end() || !elements->is_array()) return value;
  auto& list = elements->get_ref<JsonValue::array_t&>();
  std::ranges::stable_sort(list, {}, [](const JsonValue& e) { return id_of(e); });
  for (auto& element : list) {
    if (!element.is_object()) continue;
    for (const char* key : {"x", "y", "w", "h", "points"}) element.erase(key);
    if (text_comes_from_markup(id_of(element))) {
      element.erase("text");
      element.erase("label");
    }
  }
  return value;
}

SlideRestore restore_slide(const IntentRecord& record, const Canvas& canvas) {
  const SlideRestore stale;
  auto document = tolvaml::read_document(record.markup);
  if (document && !document->slides.empty() &&
      std::holds_alternative<tolvaml::CanvasSlide>(document->slides.front()))
    return SlideRestore{SlideRestore::Outcome::Canvas, std::nullopt};
  // Equal canvases have equal fingerprints; an unedited slide skips building them.
  if (canvas != record.baseline &&
      structure_fingerprint(canvas) != structure_fingerprint(record.baseline))
    return stale;
  if (!document || document->slides.empty()) return stale;
  const Slide& stored = document->slides.front();

  Slide refreshed = stored;
  const bool ok = std::visit(
      [&](auto& slide) {
        using T = std::decay_t<decltype(slide)>;
        if constexpr (std::is_same_v<T, tolvaml::CanvasSlide>) {
          return false;
        } else {
          return slide.paper == canvas.paper && refresh(slide, canvas);
        }
      },
      refreshed);
  // A line break an author added in an office application has no place in a step, prompt,
  // participant or message: the slide is no longer the figure the record describes.
  if (!ok || !single_line(refreshed)) return stale;

  // Edited texts may no longer lay out (an empty step, say), or lay out differently enough
  // to change the figure's structure; either way the record no longer describes the slide.
  // Unedited texts compile to the same canvas, so the stored slide is compiled only once.
  const auto from_record = layout::compile_slide(stored);
  if (!from_record) return stale;
  if (refreshed != stored) {
    const auto from_refreshed = layout::compile_slide(refreshed);
    if (!from_refreshed ||
        structure_fingerprint(*from_refreshed) != structure_fingerprint(*from_record))
      return stale;
  }
  return SlideRestore{SlideRestore::Outcome::Restored, std::move(refreshed)};
}

std::string restore_intent(std::string_view package, std::string_view recognized,
                           const std::vector<Canvas>& canvases,
                           const std::vector<std::uint64_t>& slide_keys,
                           const std::vector<bool>& eligible,
                           std::vector<std::string>& warnings) {
  // A package without a usable record inspects exactly as if it had none.
  const auto member = zip::read_zip_entry(package, office::kIntentMember);
  if (!member) return std::string(recognized);
  return restore_intent(read_intent_member(*member), recognized, canvases, slide_keys, eligible,
                        warnings);
}

std::string restore_intent(const std::optional<Intent>& intent, std::string_view recognized,
                           const std::vector<Canvas>& canvases,
                           const std::vector<std::uint64_t>& slide_keys,
                           const std::vector<bool>& eligible,
                           std::vector<std::string>& warnings) {
  if (!intent) return std::string(recognized);
  std::optional<tolvaml::Document> read;
  if (auto document = tolvaml::read_document(recognized)) read = std::move(*document);
  return restore_intent(intent, recognized, read, canvases, slide_keys, eligible, warnings);
}

std::string restore_intent(const std::optional<Intent>& intent, std::string_view recognized,
                           const std::optional<tolvaml::Document>& recognized_read,
                           const std::vector<Canvas>& canvases,
                           const std::vector<std::uint64_t>& slide_keys,
                           const std::vector<bool>& eligible,
                           std::vector<std::string>& warnings) {
  const std::string unchanged(recognized);
  if (!intent || !recognized_read) return unchanged;
  std::optional<tolvaml::Document> document = recognized_read;

  // A record is found by its slide's key, or, when a writer renumbered or reordered the
  // slide parts, by the one record whose structure the slide still has; a structure that
  // several records share names no slide, so none of them is applied.
  // Fingerprints are built only when a slide is not exactly its keyed record's canvas
  // (equal canvases have equal fingerprints, so the search would find that record).
  std::vector<JsonValue> fingerprints;
  const auto find_record = [&](std::uint64_t key, const Canvas& canvas) -> const IntentRecord* {
    if (const auto it = intent->slides.find(key);
        it != intent->slides.end() && it->second.baseline == canvas) {
      return &it->second;
    }
    if (fingerprints.empty()) {
      for (const auto& [record_key, record] : intent->slides) {
        fingerprints.push_back(structure_fingerprint(record.baseline));
      }
    }
    const JsonValue fingerprint = structure_fingerprint(canvas);
    const IntentRecord* keyed = nullptr;
    const IntentRecord* moved = nullptr;
    std::size_t matches = 0;
    std::size_t j = 0;
    for (const auto& [record_key, record] : intent->slides) {
      const bool same = fingerprints[j++] == fingerprint;
      if (record_key == key) {
        if (same) return &record;
        keyed = &record;
      }
      if (same) {
        ++matches;
        moved = &record;
      }
    }
    return matches == 1 ? moved : keyed;
  };

  bool replaced = false;
  const auto count = std::min(canvases.size(), document->slides.size());
  for (std::size_t i = 0; i < count; ++i) {
    if (i >= slide_keys.size() || i >= eligible.size() || !eligible[i]) continue;
    const std::uint64_t key = slide_keys[i];
    const IntentRecord* record = find_record(key, canvases[i]);
    if (!record) continue;
    auto restored = restore_slide(*record, canvases[i]);
    if (restored.outcome == SlideRestore::Outcome::Canvas) continue;
    if (restored.outcome == SlideRestore::Outcome::Stale) {
      warnings.push_back(fmt::format("slide {}: {}", key, kStale));
      continue;
    }
    if (*restored.slide == document->slides[i]) continue;
    document->slides[i] = std::move(*restored.slide);
    replaced = true;
    // A slide exactly as written had no positioning edits to preserve.
    if (canvases[i] != record->baseline) {
      warnings.push_back(fmt::format("slide {}: {}", key, kRestored));
    }
  }
  if (!replaced) return unchanged;
  auto text = tolvaml::write_document(*document);
  return text ? std::move(*text) : unchanged;
}

}  // namespace tolva::roundtrip
