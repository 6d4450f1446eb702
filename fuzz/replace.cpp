// Any bytes as the package to replace into, in both formats: the snapshot guard, the slide
// editor of presentations and the rewrite of drawings. The snapshot is the package's own,
// so that inputs that inspect cleanly go on to the write.
#include <string>

#include "common.hpp"
#include "pipeline/pipeline.hpp"

namespace {

constexpr std::string_view kDocument =
    "<document version=\"2\"><slide size=\"letter\" orientation=\"portrait\">"
    "<rect id=\"a\" x=\"72\" y=\"72\" width=\"144\" height=\"72\"><text>A</text></rect>"
    "<ellipse id=\"b\" x=\"300\" y=\"72\" width=\"144\" height=\"72\"/>"
    "<connector id=\"c\" from=\"a\" to=\"b\" end-arrow=\"triangle\"/>"
    "</slide></document>";

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolva;
  const auto package = fuzz::bytes_of(data, size);
  for (const auto format : {pipeline::Format::Pptx, pipeline::Format::Vsdx}) {
    auto inspected = pipeline::inspect(package, format);
    const std::string snapshot = inspected ? inspected->snapshot : "000000000000";
    (void)pipeline::replace(package, kDocument, snapshot, {}, format);
  }
  return 0;
}
