#pragma once
// Results of recent calls by the digest of everything the call read. The calls are pure
// functions of their inputs, so a repeated call (a drafting tool refreshing the preview of
// unchanged markup, replace checking the very package the previous call returned) is
// answered with a copy of the earlier result instead of the whole pipeline.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/digest.hpp"
#include "pipeline/result.hpp"

namespace tolva::pipeline {

// The digest of a call: its name, then each input preceded by its length, so that no two
// different lists of inputs hash alike.
class CallKey {
 public:
  explicit CallKey(std::string_view call);
  CallKey& add(std::string_view input);
  CallKey& add(std::span<const std::uint8_t> input);
  CallKey& add(const Assets& assets);
  base::Sha256Digest finish();

 private:
  base::Sha256Stream stream_;
};

// Bounds, for results and for previews apart: this many, and about this many bytes.
inline constexpr std::size_t memo_entries = 128;
inline constexpr std::size_t memo_bytes = 64u << 20;

// A copy of the result stored under the key, when there is one.
std::optional<Result> memo_find(const base::Sha256Digest& key);
// Keeps a copy of the result, dropping the least recently used results beyond the bounds.
void memo_store(const base::Sha256Digest& key, const Result& result);
void memo_store(const base::Sha256Digest& key, std::shared_ptr<const Result> result);

// The packages recent creates and replaces returned, kept with their results: inspecting
// such a package gives the result with only the warnings of its read-back. Found by
// comparing bytes, which costs less than hashing a package that is then not found. As many
// as results, least recently used dropped first, and about as many bytes of packages.
inline constexpr std::size_t memo_outputs = memo_entries;
// `key`: the key of the call that returned the package.
void memo_store_output(std::string_view format, const base::Sha256Digest& key,
                       std::shared_ptr<const Result> result);
// What inspecting the package gives, when it is one of those.
std::optional<Result> memo_find_output(std::string_view format, std::string_view package);
// The key of the call that returned the package, when it is one of those: the call is a
// pure function, so the key names those bytes as well as their digest would, without
// hashing them again.
std::optional<base::Sha256Digest> memo_output_key(std::string_view format,
                                                  std::string_view package);
// The same for preview pictures, under the digest of what was drawn and how.
std::optional<std::vector<std::uint8_t>> memo_find_preview(const base::Sha256Digest& key);
void memo_store_preview(const base::Sha256Digest& key, const std::vector<std::uint8_t>& png);

// Turns the memo on or off (off also empties it); gives the previous state. On by default.
bool set_memo_enabled(bool enabled);
// Whether it is on: when off, callers skip building keys.
bool memo_enabled();

}  // namespace tolva::pipeline
