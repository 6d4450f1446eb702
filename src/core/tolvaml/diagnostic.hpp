#pragma once
// The one failure currency of reading, compiling, packaging and inspecting.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tolva::tolvaml {

struct TolvamlError {
  std::string message;
  std::string code;
  std::optional<std::uint64_t> slide;
  std::optional<std::uint32_t> line;
  std::optional<std::uint32_t> column;
  std::optional<std::string> element_id;
  std::optional<std::string> field;
  std::optional<std::string> value;
  std::optional<std::string> hint;

  static TolvamlError make(std::string code, std::string message);
  TolvamlError& with_element_id(std::string id) &;
  TolvamlError&& with_element_id(std::string id) &&;
  TolvamlError& with_field_value(std::string field, std::string value) &;
  TolvamlError&& with_field_value(std::string field, std::string value) &&;
  TolvamlError& with_hint(std::string hint) &;
  TolvamlError&& with_hint(std::string hint) &&;

  bool operator==(const TolvamlError&) const = default;
};

// The diagnostics of one failing operation, in the order found; never empty on failure.
using TolvamlErrors = std::vector<TolvamlError>;

// At most this many diagnostics are reported; the rest are counted in one closing
// diagnostic "and {M} more diagnostics", so that a document of a million bad elements
// fails with a short message instead of one that grows with the document.
inline constexpr std::size_t max_diagnostics = 100;

// Keeps the first max_diagnostics diagnostics of the list and folds every later one,
// together with any count folded before, into one closing diagnostic. Cheap when there is
// nothing to fold, so readers call it as they go.
void cap_diagnostics(TolvamlErrors& errors);
// Whether this is the closing "and {M} more diagnostics" of a capped list.
bool is_folded_tail(const TolvamlError& e);

// While it lives, the diagnostics added to a list are about one element: when it ends,
// those that no inner scope placed take that element's position. A reader opens one per
// element it reads, so every rule's diagnostic lands on the element it is about without
// each rule passing positions along.
class PlaceScope {
 public:
  PlaceScope(TolvamlErrors& errors, std::uint32_t line, std::uint32_t column)
      : errors_(errors), from_(errors.size()), line_(line), column_(column) {}
  PlaceScope(const PlaceScope&) = delete;
  PlaceScope& operator=(const PlaceScope&) = delete;
  ~PlaceScope();

 private:
  TolvamlErrors& errors_;
  std::size_t from_;
  std::uint32_t line_;
  std::uint32_t column_;
};

// A diagnostic with code "validation_error", the default of every rule.
TolvamlError validation_error(std::string message);

// message, then " | fix: " and the hint when there is one.
std::string display(const TolvamlError& e);
// Display texts joined by "; ".
std::string display(const TolvamlErrors& errors);

}  // namespace tolva::tolvaml
