#include "tolvaml/diagnostic.hpp"

#include <charconv>

#include <fmt/format.h>

namespace tolva::tolvaml {

PlaceScope::~PlaceScope() {
  for (std::size_t i = from_; i < errors_.size(); ++i) {
    TolvamlError& e = errors_[i];
    if (e.line || is_folded_tail(e)) continue;
    e.line = line_;
    e.column = column_;
  }
}

TolvamlError TolvamlError::make(std::string code, std::string message) {
  TolvamlError e;
  e.code = std::move(code);
  e.message = std::move(message);
  return e;
}

TolvamlError& TolvamlError::with_element_id(std::string id) & {
  element_id = std::move(id);
  return *this;
}
TolvamlError&& TolvamlError::with_element_id(std::string id) && {
  element_id = std::move(id);
  return std::move(*this);
}
TolvamlError& TolvamlError::with_field_value(std::string f, std::string v) & {
  field = std::move(f);
  value = std::move(v);
  return *this;
}
TolvamlError&& TolvamlError::with_field_value(std::string f, std::string v) && {
  field = std::move(f);
  value = std::move(v);
  return std::move(*this);
}
TolvamlError& TolvamlError::with_hint(std::string h) & {
  hint = std::move(h);
  return *this;
}
TolvamlError&& TolvamlError::with_hint(std::string h) && {
  hint = std::move(h);
  return std::move(*this);
}

TolvamlError validation_error(std::string message) {
  return TolvamlError::make("validation_error", std::move(message));
}

namespace {

// The closing diagnostic carries its count in `value`, marked by this field name.
constexpr std::string_view kMoreField = "more diagnostics";

std::uint64_t folded_count(const TolvamlError& e) {
  if (e.field != kMoreField || !e.value) return 0;
  std::uint64_t n = 0;
  std::from_chars(e.value->data(), e.value->data() + e.value->size(), n);
  return n;
}

}  // namespace

bool is_folded_tail(const TolvamlError& e) { return folded_count(e) > 0; }

void cap_diagnostics(TolvamlErrors& errors) {
  if (errors.size() <= max_diagnostics) return;
  if (errors.size() == max_diagnostics + 1 && is_folded_tail(errors.back())) return;
  std::uint64_t more = 0;
  bool folded = false;
  std::size_t kept = 0;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (const std::uint64_t n = folded_count(errors[i]); n > 0) {
      more += n;
      folded = true;
    } else if (kept < max_diagnostics) {
      if (kept != i) errors[kept] = std::move(errors[i]);
      ++kept;
    } else {
      ++more;
      folded = true;
    }
  }
  if (!folded) return;
  errors.resize(kept);
  TolvamlError tail = validation_error(fmt::format(
      "and {} more diagnostics (only the first {} are reported)", more, max_diagnostics));
  tail.field = std::string(kMoreField);
  tail.value = std::to_string(more);
  errors.push_back(std::move(tail));
}

std::string display(const TolvamlError& e) {
  if (!e.hint) return e.message;
  return e.message + " | fix: " + *e.hint;
}

std::string display(const TolvamlErrors& errors) {
  std::string out;
  for (std::size_t i = 0; i < errors.size(); ++i) {
    if (i) out += "; ";
    out += display(errors[i]);
  }
  return out;
}

}  // namespace tolva::tolvaml
