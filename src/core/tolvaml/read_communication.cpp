// Placeholder until the communication reader lands.
#include "tolvaml/dialects.hpp"

namespace tolva::tolvaml {

CommunicationContent read_communication(const xml::Tree&, const ContentElements&,
                                        TolvamlErrors&) {
  return {};
}

}  // namespace tolva::tolvaml
