// Any bytes as a PowerPoint package: the archive reader, the slide list, the importer,
// recognition, the intent record and the snapshot.
#include "common.hpp"
#include "pipeline/pipeline.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolva;
  (void)pipeline::inspect(fuzz::bytes_of(data, size), pipeline::Format::Pptx);
  return 0;
}
