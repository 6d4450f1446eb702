#pragma once
// A bounded, thread-safe memo of values by SHA-256 digest, least recently used dropped
// first. Values are immutable once stored and shared by whoever finds them.
#include <cstddef>
#include <iterator>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

#include "base/digest.hpp"

namespace tolva::base {

template <class Value>
class LruMemo {
 public:
  LruMemo(std::size_t most_entries, std::size_t most_bytes)
      : most_entries_(most_entries), most_bytes_(most_bytes) {}

  std::shared_ptr<const Value> find(const Sha256Digest& key) {
    std::lock_guard lock(mutex_);
    const auto it = index_.find(key);
    if (it == index_.end()) return nullptr;
    order_.splice(order_.begin(), order_, it->second);  // now the most recently used
    return it->second->value;
  }

  // `bytes` is about what the value holds; a value above a quarter of the bound is not kept.
  void store(const Sha256Digest& key, std::shared_ptr<const Value> value, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || bytes > most_bytes_ / 4) return;
    if (const auto it = index_.find(key); it != index_.end()) erase(it->second);
    order_.push_front(Entry{key, std::move(value), bytes});
    index_.emplace(key, order_.begin());
    bytes_ += bytes;
    while (order_.size() > most_entries_ || bytes_ > most_bytes_) erase(std::prev(order_.end()));
  }

  bool enabled() {
    std::lock_guard lock(mutex_);
    return enabled_;
  }

  // Off also empties it; gives the previous state.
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
  struct Entry {
    Sha256Digest key;
    std::shared_ptr<const Value> value;
    std::size_t bytes;
  };
  using Iterator = typename std::list<Entry>::iterator;

  void erase(Iterator it) {
    bytes_ -= it->bytes;
    index_.erase(it->key);
    order_.erase(it);
  }

  const std::size_t most_entries_, most_bytes_;
  std::mutex mutex_;
  bool enabled_ = true;
  std::list<Entry> order_;  // most recently used first
  std::map<Sha256Digest, Iterator> index_;
  std::size_t bytes_ = 0;
};

}  // namespace tolva::base
