// Placeholder until the method reader lands.
#include "tolvaml/dialects.hpp"

namespace tolva::tolvaml {

std::vector<MethodItem> read_method(const xml::Tree&, const ContentElements&, TolvamlErrors&) {
  return {};
}

}  // namespace tolva::tolvaml
