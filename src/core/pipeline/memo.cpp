#include "pipeline/memo.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <memory>
#include <utility>
#include <vector>

#include "base/lru_memo.hpp"
#include "canvas/json.hpp"
#include "layout/compile.hpp"
#include "lint/lint.hpp"
#include "office/pptx_import.hpp"
#include "office/pptx_shapes.hpp"
#include "roundtrip/intent.hpp"
#include "roundtrip/recognize.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"
#include "xml/tree.hpp"

namespace tolva::pipeline {
namespace {

// What a result holds, roughly: its bytes and texts, and a fixed share per element.
std::size_t approximate_size(const Result& result) {
  std::size_t bytes = sizeof(Result) + result.package.size() + result.tolvaml.size();
  for (const std::string& w : result.warnings) bytes += w.size() + sizeof(std::string);
  for (const canvas::Canvas& c : result.canvases) bytes += 256 * (c.elements.size() + 1);
  for (const auto& [path, data] : result.assets) bytes += path.size() + data.size();
  return bytes;
}

template <class Value>
using Memo = base::LruMemo<Value>;

Memo<Result>& results() {
  static Memo<Result> instance(memo_entries, memo_bytes);
  return instance;
}

Memo<std::vector<std::uint8_t>>& previews() {
  static Memo<std::vector<std::uint8_t>> instance(memo_entries, memo_bytes);
  return instance;
}

void add_length(base::Sha256Stream& stream, std::size_t n) {
  std::uint8_t bytes[8];
  for (int i = 0; i < 8; ++i) bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
  stream.update({reinterpret_cast<const char*>(bytes), sizeof bytes});
}

}  // namespace

CallKey::CallKey(std::string_view call) { add(call); }

CallKey& CallKey::add(std::string_view input) {
  add_length(stream_, input.size());
  stream_.update(input);
  return *this;
}

CallKey& CallKey::add(std::span<const std::uint8_t> input) {
  return add(std::string_view(reinterpret_cast<const char*>(input.data()), input.size()));
}

CallKey& CallKey::add(const Assets& assets) {
  add_length(stream_, assets.size());
  for (const auto& [path, bytes] : assets) add(path).add(bytes);
  return *this;
}

base::Sha256Digest CallKey::finish() { return stream_.finish(); }

std::optional<Result> memo_find(const base::Sha256Digest& key) {
  // The copy is made outside the lock, so threads finding results do not wait on each other.
  if (auto found = results().find(key)) return *found;
  return std::nullopt;
}

void memo_store(const base::Sha256Digest& key, const Result& result) {
  memo_store(key, std::make_shared<const Result>(result));
}

void memo_store(const base::Sha256Digest& key, std::shared_ptr<const Result> result) {
  const std::size_t bytes = approximate_size(*result);
  results().store(key, std::move(result), bytes);
}

namespace {

struct Output {
  std::string_view format;  // a literal
  base::Sha256Digest key;
  std::shared_ptr<const Result> result;
};

// Most recently used last.
struct Outputs {
  std::mutex mutex;
  bool enabled = true;
  std::vector<Output> list;
  std::size_t bytes = 0;  // of the packages, which the results may no longer hold
};

Outputs& outputs() {
  static Outputs instance;
  return instance;
}

bool same_bytes(const std::vector<std::uint8_t>& bytes, std::string_view package) {
  if (bytes.size() != package.size()) return false;
  // A ZIP archive ends with its directory, which holds the checksum of every member, the
  // last members' entries last: packages of one length that differ almost always differ
  // within its last few hundred bytes, so those are compared first.
  const std::size_t tail = std::min<std::size_t>(bytes.size(), 256);
  const std::size_t head = bytes.size() - tail;
  return std::memcmp(bytes.data() + head, package.data() + head, tail) == 0 &&
         std::memcmp(bytes.data(), package.data(), head) == 0;
}

// The output of that format with those bytes, made the most recently used; under the lock.
const Output* find_output(Outputs& o, std::string_view format, std::string_view package) {
  for (std::size_t i = o.list.size(); i-- > 0;) {
    if (o.list[i].format != format || !same_bytes(o.list[i].result->package, package)) continue;
    Output found = std::move(o.list[i]);
    o.list.erase(o.list.begin() + static_cast<std::ptrdiff_t>(i));
    o.list.push_back(std::move(found));
    return &o.list.back();
  }
  return nullptr;
}

}  // namespace

void memo_store_output(std::string_view format, const base::Sha256Digest& key,
                       std::shared_ptr<const Result> result) {
  Outputs& o = outputs();
  std::lock_guard lock(o.mutex);
  const std::size_t bytes = result->package.size();
  if (!o.enabled || bytes > memo_bytes / 4) return;
  // Calls that return the same bytes (a replace by the markup the package already holds)
  // keep the first call's key: a replace of those bytes is then keyed alike every time.
  const std::string_view package(reinterpret_cast<const char*>(result->package.data()), bytes);
  if (find_output(o, format, package)) return;
  o.bytes += bytes;
  o.list.push_back(Output{format, key, std::move(result)});
  while (o.list.size() > memo_outputs || o.bytes > memo_bytes) {
    o.bytes -= o.list.front().result->package.size();
    o.list.erase(o.list.begin());
  }
}

std::optional<Result> memo_find_output(std::string_view format, std::string_view package) {
  std::shared_ptr<const Result> found;
  {
    Outputs& o = outputs();
    std::lock_guard lock(o.mutex);
    if (const Output* output = find_output(o, format, package)) found = output->result;
  }
  if (!found) return std::nullopt;
  // The copy is made outside the lock, as for results.
  Result inspected = *found;
  inspected.warnings.resize(std::min(inspected.read_back_warnings, inspected.warnings.size()));
  return inspected;
}

std::optional<base::Sha256Digest> memo_output_key(std::string_view format,
                                                  std::string_view package) {
  Outputs& o = outputs();
  std::lock_guard lock(o.mutex);
  if (const Output* output = find_output(o, format, package)) return output->key;
  return std::nullopt;
}

std::optional<std::vector<std::uint8_t>> memo_find_preview(const base::Sha256Digest& key) {
  if (auto found = previews().find(key)) return *found;
  return std::nullopt;
}

void memo_store_preview(const base::Sha256Digest& key, const std::vector<std::uint8_t>& png) {
  previews().store(key, std::make_shared<const std::vector<std::uint8_t>>(png), png.size());
}

bool memo_enabled() { return results().enabled(); }

bool set_memo_enabled(bool enabled) {
  previews().enable(enabled);
  {
    Outputs& o = outputs();
    std::lock_guard lock(o.mutex);
    o.enabled = enabled;
    if (!enabled) o.list.clear(), o.bytes = 0;
  }
  xml::set_tree_memo_enabled(enabled);
  tolvaml::set_document_memo_enabled(enabled);
  tolvaml::set_writer_memo_enabled(enabled);
  layout::set_compile_memo_enabled(enabled);
  canvas::set_lint_memo_enabled(enabled);
  roundtrip::set_recognition_memo_enabled(enabled);
  roundtrip::set_record_memo_enabled(enabled);
  roundtrip::set_record_text_memo_enabled(enabled);
  canvas::set_shape_memo_enabled(enabled);
  canvas::set_json_memo_enabled(enabled);
  office::set_import_memo_enabled(enabled);
  return results().enable(enabled);
}

}  // namespace tolva::pipeline
