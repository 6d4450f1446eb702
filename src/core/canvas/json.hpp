#pragma once
// The canvas JSON form: a stored file format with fixed members, order and numbers.
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/digest.hpp"
#include "canvas/model.hpp"

namespace tolva::canvas {

// Key-ordered value tree (nlohmann::json keeps objects in a std::map).
using JsonValue = nlohmann::json;

// Compact text: members in declaration order, omissions, shortest round-trip numbers.
std::string to_json(const Canvas& canvas);
void append_json(std::string& out, const Canvas& canvas);
// Turns the memo of printed canvases on or off (off also empties it); gives the previous
// state.
bool set_json_memo_enabled(bool enabled);
// A SHA-256 of every member, numbers bit for bit (0 and -0 differ, as they print
// differently), to key memos of what is worked out from a canvas.
base::Sha256Digest exact_digest(const Canvas& canvas);
// The same members as a value tree.
JsonValue to_json_value(const Canvas& canvas);
// Reads the text form back with its defaults; fails with one message naming the problem.
std::expected<Canvas, std::string> from_json(std::string_view text);
// The same from a value tree already parsed (inside a larger record, say); a tree has no
// duplicate members left to refuse.
std::expected<Canvas, std::string> from_json_value(const JsonValue& value);

// Shared by other JSON writers (tolva-debug and stored records).
void append_json_string(std::string& out, std::string_view s);
void append_json_number(std::string& out, double v);

}  // namespace tolva::canvas
