// TolvaML in: the reader, the semantic compile, lint and the writer, the stages a document
// passes before any package is written.
#include "common.hpp"
#include "layout/compile.hpp"
#include "lint/lint.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace tolva;
  auto document = tolvaml::read_document(fuzz::text_of(data, size));
  if (!document) return 0;
  (void)tolvaml::write_document(document->slides);
  auto canvases = layout::compile_slides(document->slides);
  if (!canvases) return 0;
  (void)canvas::lint_lines(*canvases);
  return 0;
}
