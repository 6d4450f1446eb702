// Any bytes as a Visio drawing: the archive reader, the page list and the page importer.
#include "common.hpp"
#include "pipeline/pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolva;
  (void)pipeline::inspect(fuzz::bytes_of(data, size), pipeline::Format::Vsdx);
  return 0;
}
