#include "tolvaml/reader.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <memory>
#include <type_traits>
#include <variant>

#include "base/digest.hpp"
#include "base/limits.hpp"
#include "base/lru_memo.hpp"
#include "base/text.hpp"
#include "tolvaml/dialects.hpp"
#include "tolvaml/enrich.hpp"

namespace tolva::tolvaml {
namespace {

constexpr std::string_view kNamespace = "urn:tolva:tolvaml";
constexpr std::string_view kAnyContent =
    "rect, ellipse, connector, polyline, text, image, step, decision, participant, message, "
    "block, or link";
constexpr std::size_t kMaxFound = 6;

enum class Category { positioned, method, communication, block, numbering, unknown };

Category category_of(std::string_view name) {
  if (name == "rect" || name == "ellipse" || name == "connector" || name == "polyline" ||
      name == "text" || name == "image") {
    return Category::positioned;
  }
  if (name == "step" || name == "decision") return Category::method;
  if (name == "participant" || name == "message") return Category::communication;
  if (name == "block" || name == "link") return Category::block;
  if (name == "sheet-number" || name == "figure-number" || name == "method-number") {
    return Category::numbering;
  }
  return Category::unknown;
}

// "; found <rect id="a">, <step>" for the elements of the given categories, or "".
std::string found_part(const ContentElements& content, bool with_positioned) {
  std::vector<std::string> found;
  for (const auto* e : content) {
    if (found.size() == kMaxFound) break;
    const auto c = category_of(e->local);
    const bool involved = c == Category::method || c == Category::communication ||
                          c == Category::block ||
                          (with_positioned && c == Category::positioned);
    if (!involved) continue;
    if (const auto* id = xml::Tree::attribute(*e, "id")) {
      found.push_back(fmt::format("<{} id=\"{}\">", e->local, id->value));
    } else {
      found.push_back(fmt::format("<{}>", e->local));
    }
  }
  if (found.empty()) return {};
  return fmt::format("; found {}", fmt::join(found, ", "));
}

std::size_t count_steps(const std::vector<MethodItem>& items) {
  std::size_t n = 0;
  for (const auto& item : items) {
    if (std::holds_alternative<Step>(item)) {
      ++n;
    } else {
      const auto& d = std::get<Decision>(item);
      n += count_steps(d.continue_branch.items) + count_steps(d.alternate_branch.items);
    }
  }
  return n;
}

canvas::Paper paper_of(bool letter, bool portrait) {
  if (letter) return portrait ? canvas::Paper::LetterPortrait : canvas::Paper::LetterLandscape;
  return portrait ? canvas::Paper::A4Portrait : canvas::Paper::A4Landscape;
}


bool ascii_digits(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::optional<std::uint64_t> parse_u64(std::string_view s) {
  std::uint64_t v = 0;
  const auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || ptr != s.data() + s.size()) return std::nullopt;
  return v;
}

// The slide's numbering children as read so far.
struct Numbering {
  NumberingTexts texts;  // valid texts only
  bool sheet = false;    // written at all, valid or not
  bool figure = false;
  bool method = false;
  bool any() const { return sheet || figure || method; }
};

void read_numbering_child(const xml::Tree& tree, const xml::Element& e, Numbering& numbering,
                          TolvamlErrors& out) {
  const std::string_view name = e.local;
  bool* seen = nullptr;
  std::optional<std::string>* text = nullptr;
  bool (*ok)(std::string_view) = nullptr;
  std::string_view rule;
  if (name == "sheet-number") {
    seen = &numbering.sheet, text = &numbering.texts.sheet_number, ok = &sheet_number_ok;
    rule = "sheet-number must be a PCT sheet fraction N/M with positive integers and N <= M";
  } else if (name == "figure-number") {
    seen = &numbering.figure, text = &numbering.texts.figure_number, ok = &figure_number_ok;
    rule = "figure-number must start with \"Fig. \" and include a number";
  } else {
    seen = &numbering.method, text = &numbering.texts.method_number, ok = &method_number_ok;
    rule = "method-number must contain a figure number followed by 00";
  }
  if (*seen) {
    out.push_back(validation_error(fmt::format("slide allows at most one <{}> child", name)));
  }
  *seen = true;
  // A later occurrence replaces the earlier one, even when it turns out unusable.
  text->reset();
  auto read = read_text_only(tree, e, name, out);
  if (!read) return;
  if (!ok(*read)) {
    out.push_back(validation_error(fmt::format("{}, found \"{}\"", rule, *read)));
    return;
  }
  *text = std::move(read);
}

}  // namespace

canvas::Paper paper_of(const Slide& slide) {
  return std::visit(
      [](const auto& s) {
        if constexpr (std::is_same_v<std::decay_t<decltype(s)>, CanvasSlide>) {
          return s.canvas.paper;
        } else {
          return s.paper;
        }
      },
      slide);
}

bool figure_number_ok(std::string_view text) {
  return base::starts_with(text, "Fig. ") && !base::is_blank(text.substr(5));
}

bool method_number_ok(std::string_view text) {
  return base::ends_with(text, "00") && !base::is_blank(text.substr(0, text.size() - 2));
}

bool sheet_number_ok(std::string_view text) {
  const auto slash = text.find('/');
  if (slash == std::string_view::npos) return false;
  const auto n_text = text.substr(0, slash);
  const auto m_text = text.substr(slash + 1);
  if (!ascii_digits(n_text) || !ascii_digits(m_text)) return false;
  const auto n = parse_u64(n_text);
  const auto m = parse_u64(m_text);
  return n && m && *n >= 1 && *n <= *m;
}

std::string unsupported_element_message(std::string_view name, std::string_view expected_list) {
  static constexpr std::pair<std::string_view, std::string_view> renames[] = {
      {"box", "rect"},         {"img", "image"},      {"msg", "message"},
      {"line", "connector"},   {"arrow", "connector"}, {"label", "text"},
      {"circle", "ellipse"},   {"callout", "text"},   {"picture", "image"},
      {"diamond", "decision"}, {"linearmethodstep", "step"},
  };
  auto message = fmt::format("unsupported element <{}>; expected {}", name, expected_list);
  for (const auto& [written, suggestion] : renames) {
    if (name == written) {
      message += fmt::format(" | fix: rename to <{}>", suggestion);
      break;
    }
  }
  return message;
}

std::expected<std::string, TolvamlError> read_id(const xml::Element& element) {
  const auto* attr = xml::Tree::attribute(element, "id");
  if (!attr) {
    return std::unexpected(validation_error(fmt::format(
        "<{}> requires id (line {}, column {}); add a stable id unique within this slide; "
        "nested <text> labels do not need ids",
        element.local, element.line, element.column)));
  }
  const auto id = base::trim(attr->value);
  if (id.empty()) {
    return std::unexpected(
        validation_error(fmt::format("<{}> id must be non-empty", element.local)));
  }
  if (base::contains_white_space(id) || id.find_first_of("#:@") != std::string_view::npos) {
    return std::unexpected(validation_error(fmt::format(
        "id '{}' must not contain whitespace or connector delimiters (#, :, @)", id)));
  }
  if (id.find("-step-box-") != std::string_view::npos && !base::starts_with(id, "_layout-")) {
    return std::unexpected(
        validation_error(fmt::format("id '{}' must not contain '-step-box-'", id)));
  }
  return std::string(id);
}

std::optional<std::string> read_text_only(const xml::Tree& tree, const xml::Element& element,
                                          std::string_view name, TolvamlErrors& out) {
  if (!element.attributes.empty()) {
    out.push_back(
        validation_error(fmt::format("<{}> accepts text only and has no attributes", name)));
  }
  if (tree.has_child_elements(element)) {
    out.push_back(validation_error(fmt::format("<{}> must not contain nested elements", name)));
  }
  const auto content = tree.text_content(element);
  const auto text = base::trim(content);
  if (text.empty()) {
    out.push_back(validation_error(fmt::format("<{}> must be non-empty", name)));
    return std::nullopt;
  }
  if (text.find('\n') != std::string_view::npos) {
    out.push_back(validation_error(fmt::format("<{}> must be single-line", name)));
    return std::nullopt;
  }
  return std::string(text);
}

std::expected<Slide, TolvamlErrors> read_slide(const xml::Tree& tree, const xml::Element& slide,
                                               std::uint64_t slide_number) {
  TolvamlErrors diags;

  // 1. Size and orientation.
  bool size_ok = false, letter = true;
  bool orientation_ok = false, portrait = true;
  std::optional<Flow> flow;
  bool flow_written = false;
  for (const auto& a : slide.attributes) {
    if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
    if (a.local == "size") {
      size_ok = a.value == "letter" || a.value == "a4";
      if (size_ok) {
        letter = a.value == "letter";
      } else {
        diags.push_back(validation_error(fmt::format(
            "slide size must be \"letter\" or \"a4\", found \"{}\"", a.value)));
      }
    } else if (a.local == "orientation") {
      orientation_ok = a.value == "portrait" || a.value == "landscape";
      if (orientation_ok) {
        portrait = a.value == "portrait";
      } else {
        diags.push_back(validation_error(fmt::format(
            "slide orientation must be \"portrait\" or \"landscape\", found \"{}\"", a.value)));
      }
    } else if (a.local == "flow") {
      flow_written = true;
      flow = parse_flow(a.value);
      if (!flow) {
        diags.push_back(validation_error(fmt::format(
            "slide flow must be \"down\" or \"right\", found \"{}\"", a.value)));
      }
    } else {
      diags.push_back(validation_error(fmt::format("unknown attribute slide@{}", a.local)));
    }
  }
  if (!size_ok) diags.push_back(validation_error("slide requires size=\"letter\" or size=\"a4\""));
  if (!orientation_ok) {
    diags.push_back(
        validation_error("slide requires orientation=\"portrait\" or orientation=\"landscape\""));
  }
  const auto paper = paper_of(letter, portrait);

  // 2. Stray text, once per text run.
  for (const auto& n : slide.children) {
    if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
    if (n.kind == xml::NodeKind::text && !base::is_blank(tree.texts[n.index])) {
      diags.push_back(validation_error("stray text directly inside <slide> is not supported"));
    }
  }

  const auto children = tree.child_elements(slide);

  // 3. The figure identifier.
  const xml::Element* number_element = nullptr;
  std::optional<std::string> number;
  bool second_number = false;
  for (const auto* e : children) {
    if (e->local != "number") continue;
    if (number_element) {
      second_number = true;
      break;
    }
    number_element = e;
  }
  if (second_number) diags.push_back(validation_error("slide allows at most one <number> child"));
  if (number_element) {
    bool ok = true;
    if (!number_element->attributes.empty() || tree.has_child_elements(*number_element)) {
      diags.push_back(validation_error("<number> accepts text only and has no attributes"));
      ok = false;
    }
    const auto content = tree.text_content(*number_element);
    const auto text = base::trim(content);
    if (text.empty()) {
      diags.push_back(validation_error("<number> must be non-empty"));
      ok = false;
    }
    if (ok) number = std::string(text);
  }

  // 4. Numbering children and content.
  Numbering numbering;
  ContentElements content;
  for (const auto* e : children) {
    if (e->local == "number") continue;
    if (category_of(e->local) == Category::numbering) {
      read_numbering_child(tree, *e, numbering, diags);
    } else {
      content.push_back(e);
    }
  }

  // Beyond the limit nothing of the content is read: its diagnostics would only restate it.
  const bool too_many = content.size() > base::max_elements_per_slide;
  if (too_many) {
    diags.push_back(validation_error(
        fmt::format("slide has {} elements; the limit is {} elements per slide", content.size(),
                    base::max_elements_per_slide)));
  }

  // 5. The dialect.
  bool positioned = false, method = false, communication = false, block = false;
  for (const auto* e : content) {
    switch (category_of(e->local)) {
      case Category::positioned: positioned = true; break;
      case Category::method: method = true; break;
      case Category::communication: communication = true; break;
      case Category::block: block = true; break;
      default: break;
    }
  }

  std::optional<Slide> result;
  const auto generated_numbering = [&] {
    if (numbering.figure) {
      diags.push_back(validation_error(
          "<figure-number> is generated by semantic compilation; omit it from method, "
          "communication and block slides"));
    }
    if (numbering.method) {
      diags.push_back(validation_error(
          "<method-number> is generated by semantic compilation; omit it from method, "
          "communication and block slides"));
    }
  };

  if (flow_written && !block && !too_many) {
    diags.push_back(validation_error(
        "slide@flow arranges block diagrams only; remove it from this slide"));
  }
  const int dialects = int(method) + int(communication) + int(block);
  if (too_many) {
    // Reported above.
  } else if (block && (positioned || dialects > 1)) {
    diags.push_back(validation_error(fmt::format(
        "cannot mix <block>/<link> with other elements on the same slide{}; keep one dialect "
        "per slide",
        found_part(content, true))));
  } else if (block) {
    generated_numbering();
    if (!number_element) {
      diags.push_back(
          validation_error("block slide requires a <number> child with the figure identifier"));
    }
    auto read = read_blocks(tree, content, diags);
    BlockSlide s;
    s.number = number.value_or(std::string());
    s.sheet_number = numbering.texts.sheet_number;
    s.paper = paper;
    s.flow = flow;
    s.blocks = std::move(read.blocks);
    s.links = std::move(read.links);
    result = std::move(s);
  } else if (positioned && (method || communication)) {
    diags.push_back(validation_error(fmt::format(
        "cannot mix positioned elements (rect, ellipse, connector, polyline, text, image) with "
        "semantic elements (step, decision, participant, message){}; keep one dialect per slide",
        found_part(content, true))));
  } else if (method && communication) {
    diags.push_back(validation_error(fmt::format(
        "cannot mix method elements (step, decision) with <participant>/<message> on the same "
        "slide{}; keep one dialect per slide",
        found_part(content, false))));
  } else if (method) {
    generated_numbering();
    if (!number_element) {
      diags.push_back(
          validation_error("method slide requires a <number> child with the figure identifier"));
    }
    auto items = read_method(tree, content, diags);
    if (count_steps(items) == 0) {
      diags.push_back(validation_error("method slide requires at least one <step>"));
    }
    MethodSlide s;
    s.number = number.value_or(std::string());
    s.sheet_number = numbering.texts.sheet_number;
    s.paper = paper;
    s.items = std::move(items);
    result = std::move(s);
  } else if (communication) {
    generated_numbering();
    if (!number_element) {
      diags.push_back(validation_error(
          "communication slide requires a <number> child with the figure identifier"));
    }
    auto read = read_communication(tree, content, diags);
    CommunicationSlide s;
    s.number = number.value_or(std::string());
    s.participants = std::move(read.participants);
    s.messages = std::move(read.messages);
    s.sheet_number = numbering.texts.sheet_number;
    s.paper = paper;
    result = std::move(s);
  } else if (positioned || numbering.any()) {
    // Unknown elements beside a numbering child are the canvas reader's to report.
    if (auto s = read_canvas(tree, paper, number, numbering.texts, content, diags)) {
      result = std::move(*s);
    }
  } else if (!content.empty()) {
    for (const auto* e : content) {
      diags.push_back(validation_error(unsupported_element_message(e->local, kAnyContent)));
      if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
    }
  } else {
    diags.push_back(validation_error(
        "slide has no content elements; expected positioned, method, or communication content"));
  }

  if (!diags.empty()) {
    cap_diagnostics(diags);
    std::size_t longest = 0;
    for (const auto& d : diags) longest = std::max(longest, d.message.size());
    SlideEnricher enricher(tree, slide, longest);
    for (auto& d : diags) {
      if (!is_folded_tail(d)) d = enricher.enrich(std::move(d), slide_number);
    }
    return std::unexpected(std::move(diags));
  }
  if (!result) {
    // A dialect reader that declines without saying why must still fail loudly.
    return std::unexpected(TolvamlErrors{enrich(validation_error("slide could not be read"), tree,
                                                slide, slide_number)});
  }
  return std::move(*result);
}

namespace {

using Read = std::expected<Document, TolvamlErrors>;

// A pipeline call reads the same markup several times (the caller's text, each slide's
// record, the recognised document), and most of it again after an edit.
base::LruMemo<Read>& documents() {
  static base::LruMemo<Read> instance(64, 16u << 20);
  return instance;
}

Read read_uncached(std::string_view text);

// Slides read well, by their text, the text before them that can change what it means
// (declaration, root and namespaces) and their number: an edit leaves most slides of a
// document as they were. Slides with diagnostics are read again, for their positions.
base::LruMemo<Slide>& slides() {
  static base::LruMemo<Slide> instance(128, 16u << 20);
  return instance;
}

std::expected<Slide, TolvamlErrors> read_slide_kept(std::string_view text, const xml::Tree& tree,
                                                    const xml::Element& slide,
                                                    std::uint64_t slide_number) {
  const xml::Element& root = tree.root();
  std::size_t context = slide.begin;
  for (const xml::Node& node : root.children) {
    if (node.kind == xml::NodeKind::element) {
      context = std::min(context, tree.at(node.index).begin);
      break;
    }
  }
  const std::string_view own = text.substr(slide.begin, slide.end - slide.begin);
  base::Sha256Stream stream;
  const std::string lengths = fmt::format("{}|{}|{}|", slide_number, context, own.size());
  stream.update(lengths);
  stream.update(text.substr(0, context));
  stream.update(own);
  const base::Sha256Digest key = stream.finish();
  if (auto found = slides().find(key)) return *found;
  auto out = read_slide(tree, slide, slide_number);
  // About what a read slide holds: a few times its text.
  if (out) slides().store(key, std::make_shared<const Slide>(*out), 4 * own.size() + 256);
  return out;
}

}  // namespace

std::expected<Document, TolvamlErrors> read_document(std::string_view text) {
  const base::Sha256Digest key = base::sha256(text);
  if (auto found = documents().find(key)) return *found;
  Read out = read_uncached(text);
  // About what the read document holds: a few times its text.
  documents().store(key, std::make_shared<const Read>(out), 4 * text.size() + 256);
  return out;
}

bool set_document_memo_enabled(bool enabled) {
  slides().enable(enabled);
  return documents().enable(enabled);
}

namespace {

Read read_uncached(std::string_view text) {
  const auto [first, last] = base::trim_range(text);
  auto parsed = xml::parse(text, first, last);
  if (!parsed) {
    auto e =
        TolvamlError::make("invalid_xml", fmt::format("invalid XML: {}", parsed.error().message))
            .with_hint(
                "Check closing tags, quoted attributes, and escaped text (use &amp; for &).");
    e.line = parsed.error().line;
    e.column = parsed.error().column;
    return std::unexpected(TolvamlErrors{std::move(e)});
  }
  const auto& tree = *parsed;
  const auto& root = tree.root();
  if (root.local != "document") {
    return std::unexpected(TolvamlErrors{validation_error(
        fmt::format("root element must be <document>, found <{}>", root.local))});
  }

  TolvamlErrors diags;
  for (const auto& a : root.attributes) {
    if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
    const bool qualified = !a.uri.empty() || !a.prefix.empty();
    if (!qualified && a.local == "version") {
      if (a.value != "2") {
        diags.push_back(TolvamlError::make("unsupported_version", "version must be 2")
                            .with_field_value("version", a.value)
                            .with_hint("Use version=\"2\" for the current authoring vocabulary."));
      }
    } else {
      diags.push_back(validation_error("<document> only accepts version"));
    }
  }

  for (const auto& e : tree.elements) {
    const bool foreign = !e.uri.empty() && e.uri != kNamespace;
    const bool qualified_attribute =
        std::any_of(e.attributes.begin(), e.attributes.end(),
                    [](const xml::Attribute& a) { return !a.uri.empty() || !a.prefix.empty(); });
    if (foreign || qualified_attribute) {
      if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
      diags.push_back(
          TolvamlError::make("unsupported_namespace", "unsupported XML namespace")
              .with_hint("Use no namespace or xmlns=\"urn:tolva:tolvaml\"; attributes must be "
                         "unqualified."));
    }
  }

  std::size_t slide_count = 0;
  for (const auto& node : root.children) {
    if (node.kind == xml::NodeKind::element && tree.at(node.index).local == "slide") ++slide_count;
  }
  if (slide_count > base::max_slides) {
    diags.push_back(validation_error(fmt::format(
        "document has {} slides; the limit is {} slides per document", slide_count,
        base::max_slides)));
    return std::unexpected(std::move(diags));
  }

  Document document;
  std::uint64_t slide_number = 0;
  for (const auto& node : root.children) {
    if (node.kind == xml::NodeKind::text) {
      if (!base::is_blank(tree.texts[node.index])) {
        diags.push_back(validation_error(
            fmt::format("stray text directly inside <{}> is not supported", root.local)));
      }
      continue;
    }
    if (node.kind != xml::NodeKind::element) continue;
    const auto& child = tree.at(node.index);
    if (child.local != "slide") {
      diags.push_back(validation_error(fmt::format(
          "unsupported element <{}> inside <document>; expected <slide>", child.local)));
      if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
      continue;
    }
    auto slide = read_slide_kept(text, tree, child, ++slide_number);
    if (slide) {
      document.slides.push_back(std::move(*slide));
    } else {
      for (auto& d : slide.error()) diags.push_back(std::move(d));
      if (diags.size() > 2 * max_diagnostics) cap_diagnostics(diags);
    }
  }

  if (document.slides.empty() && diags.empty()) {
    diags.push_back(
        validation_error("document has no slides; expected one or more <slide> elements"));
  }
  if (!document.slides.empty()) {
    const auto paper = paper_of(document.slides.front());
    const bool same = std::all_of(document.slides.begin(), document.slides.end(),
                                  [&](const Slide& s) { return paper_of(s) == paper; });
    if (!same) {
      diags.push_back(
          validation_error("all slides in a document must use the same size and orientation"));
    }
  }
  if (!diags.empty()) {
    cap_diagnostics(diags);
    return std::unexpected(std::move(diags));
  }
  return document;
}

}  // namespace

}  // namespace tolva::tolvaml
