#include "pipeline/memo.hpp"

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tolva::pipeline {
namespace {

template <class Value>
struct Entry {
  base::Sha256Digest key;
  std::shared_ptr<const Value> value;
  std::size_t bytes;
};

// What a result holds, roughly: its bytes and texts, and a fixed share per element.
std::size_t approximate_size(const Result& result) {
  std::size_t bytes = sizeof(Result) + result.package.size() + result.tolvaml.size();
  for (const std::string& w : result.warnings) bytes += w.size() + sizeof(std::string);
  for (const canvas::Canvas& c : result.canvases) bytes += 256 * (c.elements.size() + 1);
  for (const auto& [path, data] : result.assets) bytes += path.size() + data.size();
  return bytes;
}

template <class Value>
class Memo {
 public:
  std::shared_ptr<const Value> find(const base::Sha256Digest& key) {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);  // now the most recently used
    return it->second->value;
  }

  void store(const base::Sha256Digest& key, std::shared_ptr<const Value> value,
             std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || bytes > memo_bytes / 4) return;
    if (const auto it = index_.find(key); it != index_.end()) erase(it->second);
    order_.push_front(Entry<Value>{key, std::move(value), bytes});
    index_.emplace(key, order_.begin());
    bytes_ += bytes;
    while (order_.size() > memo_entries || bytes_ > memo_bytes) erase(std::prev(order_.end()));
  }

  bool enable(bool enabled) {
    std::lock_guard lock(mutex_);
    const bool was = enabled_;
    enabled_ = enabled;
    if (!enabled) {
      order_.clear();
      index_.clear();
      bytes_ = 0;
    }
    return was;
  }

 private:
  using Iterator = typename std::list<Entry<Value>>::iterator;

  void erase(Iterator it) {
    bytes_ -= it->bytes;
    index_.erase(it->key);
    order_.erase(it);
  }

  std::mutex mutex_;
  bool enabled_ = true;
  std::list<Entry<Value>> order_;  // most recently used first
  std::map<base::Sha256Digest, Iterator> index_;
  std::size_t bytes_ = 0;
};

Memo<Result>& results() {
  static Memo<Result> instance;
  return instance;
}

Memo<std::vector<std::uint8_t>>& previews() {
  static Memo<std::vector<std::uint8_t>> instance;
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
  results().store(key, std::make_shared<const Result>(result), approximate_size(result));
}

std::optional<std::vector<std::uint8_t>> memo_find_preview(const base::Sha256Digest& key) {
  if (auto found = previews().find(key)) return *found;
  return std::nullopt;
}

void memo_store_preview(const base::Sha256Digest& key, const std::vector<std::uint8_t>& png) {
  previews().store(key, std::make_shared<const std::vector<std::uint8_t>>(png), png.size());
}

bool set_memo_enabled(bool enabled) {
  previews().enable(enabled);
  return results().enable(enabled);
}

}  // namespace tolva::pipeline
