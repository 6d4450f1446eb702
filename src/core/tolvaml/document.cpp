#include "tolvaml/document.hpp"

namespace tolva::tolvaml {

bool Branch::operator==(const Branch& other) const {
  return label == other.label && items == other.items && goto_target == other.goto_target &&
         ends == other.ends;
}

bool Decision::operator==(const Decision& other) const {
  return id == other.id && prompt == other.prompt && continue_branch == other.continue_branch &&
         alternate_branch == other.alternate_branch;
}

bool MethodItem::operator==(const MethodItem& other) const {
  using Base = std::variant<Step, Decision>;
  return static_cast<const Base&>(*this) == static_cast<const Base&>(other);
}

bool Block::operator==(const Block& other) const {
  return id == other.id && label == other.label && shape == other.shape && flow == other.flow &&
         children == other.children;
}

}  // namespace tolva::tolvaml
