/*
 * Reads TolvaML and picture files from disk, compiles documents into canvases, and turns the
 * reader's records and diagnostics into compact JSON for the tolva-debug subcommands. Each append
 * helper writes exactly one JSON value or key onto the end of a caller's string, so larger objects
 * are built by chaining calls with commas placed between them. compile_file chains read_file,
 * tolvaml::read_document and layout::compile_slides. It stops at the first stage that fails and
 * turns that failure into an exit status. append_slide picks the record writer from the slide
 * variant's alternative.
 */
#include "debug.hpp"

#include <fmt/format.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <type_traits>
#include <variant>

#include "canvas/json.hpp"
#include "tolvaml/reader.hpp"
#include "layout/compile.hpp"
#include "canvas/model.hpp"

namespace tolva::debug {
namespace {

using canvas::append_json_string;

// Leaves the output ready for the value that follows, such as "id": before the id string. Commas
// between pairs stay with the caller.
void append_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out += ':';
}

// An absent string becomes null rather than dropping the key, so every record keeps the same set
// of keys.
void append_opt_string(std::string& out, const std::optional<std::string>& s) {
  if (s) {
    append_json_string(out, *s);
  } else {
    out += "null";
  }
}

// fmt::to_string gives the plain decimal form, so a line of 12 prints 12 and an absent one prints
// null.
template <typename T>
void append_opt_integer(std::string& out, const std::optional<T>& v) {
  if (v) {
    out += fmt::to_string(*v);
  } else {
    out += "null";
  }
}

// A comma goes before every item but the first, and an empty vector prints []. append_item is
// called once per element, in vector order.
template <typename T, typename F>
void append_array(std::string& out, const std::vector<T>& items, F&& append_item) {
  out += '[';
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i) out += ',';
    append_item(out, items[i]);
  }
  out += ']';
}

// with_kind puts "kind":"step" first so a step can be told from a decision inside one items array.
// The one call in this file passes true.
void append_step(std::string& out, const tolvaml::Step& s, bool with_kind) {
  out += '{';
  if (with_kind) out += "\"kind\":\"step\",";
  append_key(out, "id");
  append_json_string(out, s.id);
  out += ',';
  append_key(out, "text");
  append_json_string(out, s.text);
  out += '}';
}

// Declared ahead because branches hold items and decision items hold branches, so the two writers
// call each other.
void append_item(std::string& out, const tolvaml::MethodItem& item);

void append_branch(std::string& out, const tolvaml::Branch& b) {
  out += '{';
  append_key(out, "label");
  append_json_string(out, b.label);
  out += ',';
  append_key(out, "items");
  // Recursion through append_item follows the document's nesting of decisions inside branches to
  // any depth.
  append_array(out, b.items, append_item);
  // Unlike the null-filled optionals elsewhere, goto is left out when unset, and end is written
  // only as true.
  if (b.goto_target) {
    out += ',';
    append_key(out, "goto");
    append_json_string(out, *b.goto_target);
  }
  if (b.ends) out += ",\"end\":true";
  out += '}';
}

// Anything that is not a Step is read as a Decision with std::get.
void append_item(std::string& out, const tolvaml::MethodItem& item) {
  if (const auto* step = std::get_if<tolvaml::Step>(&item)) {
    append_step(out, *step, true);
    return;
  }
  const auto& d = std::get<tolvaml::Decision>(item);
  out += "{\"kind\":\"decision\",";
  append_key(out, "id");
  append_json_string(out, d.id);
  out += ',';
  append_key(out, "prompt");
  append_json_string(out, d.prompt);
  out += ',';
  append_key(out, "continue_branch");
  append_branch(out, d.continue_branch);
  out += ',';
  append_key(out, "alternate_branch");
  append_branch(out, d.alternate_branch);
  out += '}';
}

// Keys come in a fixed order, number, sheet_number, paper, items, matching append_blocks.
void append_method(std::string& out, const tolvaml::MethodSlide& m) {
  out += "{\"kind\":\"method\",";
  append_key(out, "number");
  append_json_string(out, m.number);
  out += ',';
  append_key(out, "sheet_number");
  append_opt_string(out, m.sheet_number);
  out += ',';
  append_key(out, "paper");
  append_json_string(out, canvas::paper_name(m.paper));
  out += ',';
  append_key(out, "items");
  append_array(out, m.items, append_item);
  out += '}';
}

void append_block(std::string& out, const tolvaml::Block& b) {
  out += '{';
  append_key(out, "id");
  append_json_string(out, b.id);
  out += ',';
  append_key(out, "label");
  append_opt_string(out, b.label);
  out += ',';
  append_key(out, "shape");
  append_json_string(out, tolvaml::block_shape_name(b.shape));
  // A block without its own flow has no flow key at all, while the slide-level flow below is
  // always written.
  if (b.flow) {
    out += ',';
    append_key(out, "flow");
    append_json_string(out, tolvaml::flow_name(*b.flow));
  }
  out += ',';
  append_key(out, "children");
  append_array(out, b.children, append_block);
  out += '}';
}

void append_blocks(std::string& out, const tolvaml::BlockSlide& s) {
  out += "{\"kind\":\"block\",";
  append_key(out, "number");
  append_json_string(out, s.number);
  out += ',';
  append_key(out, "sheet_number");
  append_opt_string(out, s.sheet_number);
  out += ',';
  append_key(out, "paper");
  append_json_string(out, canvas::paper_name(s.paper));
  out += ',';
  append_key(out, "flow");
  // A slide with no flow set prints the name of Flow::Down, so readers of the JSON always find a
  // direction.
  append_json_string(out, tolvaml::flow_name(s.flow.value_or(tolvaml::Flow::Down)));
  out += ',';
  append_key(out, "blocks");
  append_array(out, s.blocks, append_block);
  out += ',';
  append_key(out, "links");
  // Every link object carries all four keys. An unlabeled link shows "label":null.
  append_array(out, s.links, [](std::string& o, const tolvaml::Link& l) {
    o += '{';
    append_key(o, "from");
    append_json_string(o, l.from);
    o += ',';
    append_key(o, "to");
    append_json_string(o, l.to);
    o += ',';
    append_key(o, "arrow");
    append_json_string(o, tolvaml::link_arrow_name(l.arrow));
    o += ',';
    append_key(o, "label");
    append_opt_string(o, l.label);
    o += '}';
  });
  out += '}';
}

// In this record sheet_number and paper come after participants and messages, unlike the method
// and block records.
void append_communication(std::string& out, const tolvaml::CommunicationSlide& c) {
  out += "{\"kind\":\"communication\",";
  append_key(out, "number");
  append_json_string(out, c.number);
  out += ',';
  append_key(out, "participants");
  append_array(out, c.participants, [](std::string& o, const tolvaml::Participant& p) {
    o += '{';
    append_key(o, "id");
    append_json_string(o, p.id);
    o += ',';
    append_key(o, "label");
    append_json_string(o, p.label);
    o += '}';
  });
  out += ',';
  append_key(out, "messages");
  append_array(out, c.messages, [](std::string& o, const tolvaml::Message& m) {
    o += '{';
    append_key(o, "id");
    append_json_string(o, m.id);
    o += ',';
    append_key(o, "from");
    append_json_string(o, m.from);
    o += ',';
    append_key(o, "to");
    append_json_string(o, m.to);
    o += ',';
    append_key(o, "label");
    append_opt_string(o, m.label);
    o += '}';
  });
  out += ',';
  append_key(out, "sheet_number");
  append_opt_string(out, c.sheet_number);
  out += ',';
  append_key(out, "paper");
  append_json_string(out, canvas::paper_name(c.paper));
  out += '}';
}

}  // namespace

std::optional<std::string> read_file(const std::string& path) {
  // A directory opens as a stream on Linux but fails on the first read, by throwing.
  std::error_code ec;
  // The error_code overload reports failure through ec instead of throwing. A missing path, a
  // directory or a status error all land in this message.
  if (!std::filesystem::is_regular_file(path, ec)) {
    std::fprintf(stderr, "tolva-debug: %s is not a readable file\n", path.c_str());
    return std::nullopt;
  }
  // Binary mode keeps the bytes as they are, with no newline translation.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "tolva-debug: cannot open %s\n", path.c_str());
    return std::nullopt;
  }
  std::string data{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // Only bad() is tested, since reading to the end of the file is the normal way this read stops.
  if (in.bad()) {
    std::fprintf(stderr, "tolva-debug: cannot read %s\n", path.c_str());
    return std::nullopt;
  }
  return data;
}

// Status 2 means the file could not be read and the reason is on stderr. Status 1 means reader or
// compiler diagnostics were printed on stdout as {"diagnostics":[...]}.
std::expected<std::vector<canvas::Canvas>, int> compile_file(const std::string& path) {
  const auto text = read_file(path);
  if (!text) return std::unexpected(2);
  const auto document = tolvaml::read_document(*text);
  if (!document) {
    std::puts(diagnostics_json(document.error()).c_str());
    return std::unexpected(1);
  }
  auto canvases = layout::compile_slides(document->slides);
  if (!canvases) {
    std::puts(diagnostics_json(canvases.error()).c_str());
    return std::unexpected(1);
  }
  // The vector is moved out of the expected, so the canvases are not copied into the result.
  return std::move(*canvases);
}

// Image paths resolve against the document's folder. For document deck/a.tml and image pic.png the
// file is deck/pic.png, and it is stored under the key pic.png.
canvas::Assets pictures_beside(const std::string& document_path,
                               const std::vector<canvas::Canvas>& canvases) {
  canvas::Assets assets;
  const auto folder = std::filesystem::path(document_path).parent_path();
  for (const auto& c : canvases) {
    for (const auto& e : c.elements) {
      const auto* image = std::get_if<canvas::ImageShape>(&e.shape);
      // A path named by several images is read once. Later sightings are skipped by the contains
      // check.
      if (!image || assets.contains(image->path)) continue;
      std::error_code ec;
      const auto file = folder / image->path;
      // A missing picture is skipped without any message. A file that exists but fails to read is
      // also skipped, with read_file's message on stderr.
      if (!std::filesystem::is_regular_file(file, ec)) continue;
      if (auto bytes = read_file(file.string())) assets.emplace(image->path, std::move(*bytes));
    }
  }
  return assets;
}

// Keys keep this fixed order in every diagnostic so outputs can be compared line by line.
void append_diagnostic(std::string& out, const tolvaml::TolvamlError& e) {
  out += '{';
  append_key(out, "message");
  append_json_string(out, e.message);
  out += ',';
  append_key(out, "code");
  append_json_string(out, e.code);
  out += ',';
  append_key(out, "slide");
  append_opt_integer(out, e.slide);
  out += ',';
  append_key(out, "line");
  append_opt_integer(out, e.line);
  out += ',';
  append_key(out, "column");
  append_opt_integer(out, e.column);
  out += ',';
  append_key(out, "element_id");
  append_opt_string(out, e.element_id);
  out += ',';
  append_key(out, "field");
  append_opt_string(out, e.field);
  out += ',';
  append_key(out, "value");
  append_opt_string(out, e.value);
  out += ',';
  append_key(out, "hint");
  append_opt_string(out, e.hint);
  out += '}';
}

// An empty error list still prints {"diagnostics":[]}.
std::string diagnostics_json(const tolvaml::TolvamlErrors& errors) {
  std::string out = "{\"diagnostics\":";
  append_array(out, errors, append_diagnostic);
  out += '}';
  return out;
}

// The last branch takes whatever alternative the three checks above did not match and writes it as
// a communication slide.
void append_slide(std::string& out, const tolvaml::Slide& slide) {
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, tolvaml::CanvasSlide>) {
          canvas::append_json(out, s.canvas);
        } else if constexpr (std::is_same_v<T, tolvaml::MethodSlide>) {
          append_method(out, s);
        } else if constexpr (std::is_same_v<T, tolvaml::BlockSlide>) {
          append_blocks(out, s);
        } else {
          append_communication(out, s);
        }
      },
      slide);
}

}  // namespace tolva::debug
