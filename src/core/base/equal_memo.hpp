#pragma once
// A small bounded, thread-safe memo of values by key equality, least recently used dropped
// first: for pure functions of keys that are cheaper to compare than to hash, where a
// document repeats a few keys within a call and from call to call.
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace tolva::base {

template <class Key, class Value>
class EqualMemo {
 public:
  EqualMemo(std::size_t most_entries, std::size_t most_bytes)
      : most_entries_(most_entries), most_bytes_(most_bytes) {}

  std::shared_ptr<const Value> find(const Key& key) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key != key) continue;
      // Most recently used last: the scan is short and moving one entry is cheap.
      Entry found = std::move(entries_[i]);
      entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
      entries_.push_back(std::move(found));
      return entries_.back().value;
    }
    return nullptr;
  }

  // `bytes` is about what the key and value hold; a pair above a quarter of the bound is
  // not kept.
  void store(Key key, std::shared_ptr<const Value> value, std::size_t bytes) {
    std::lock_guard lock(mutex_);
    if (!enabled_ || most_entries_ == 0 || bytes > most_bytes_ / 4) return;
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].key == key) {
        erase(i);
        break;
      }
    }
    entries_.push_back(Entry{std::move(key), std::move(value), bytes});
    bytes_ += bytes;
    while (entries_.size() > most_entries_ || bytes_ > most_bytes_) erase(0);
  }

  // Off also empties it; gives the previous state.
  bool enable(bool enabled) {
    std::lock_guard lock(mutex_);
    const bool was = enabled_;
    enabled_ = enabled;
    if (!enabled) {
      entries_.clear();
      bytes_ = 0;
    }
    return was;
  }

 private:
  struct Entry {
    Key key;
    std::shared_ptr<const Value> value;
    std::size_t bytes;
  };

  void erase(std::size_t i) {
    bytes_ -= entries_[i].bytes;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
  }

  const std::size_t most_entries_, most_bytes_;
  std::mutex mutex_;
  bool enabled_ = true;
  std::vector<Entry> entries_;  // least recently used first
  std::size_t bytes_ = 0;
};

}  // namespace tolva::base
