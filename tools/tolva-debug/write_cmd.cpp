// tolva-debug write FILE: a TolvaML file read and printed again by the writer.
#include <cstdio>
#include <string>

#include "canvas/json.hpp"
#include "debug.hpp"
#include "tolvaml/reader.hpp"
#include "tolvaml/writer.hpp"

namespace tolva::debug {

int run_write(const Args& args) {
  const auto text = read_file(args[0]);
  if (!text) return 2;
  const auto document = tolvaml::read_document(*text);
  if (!document) {
    std::puts(diagnostics_json(document.error()).c_str());
    return 1;
  }
  const auto written = tolvaml::write_document(*document);
  if (!written) {
    std::puts(diagnostics_json(written.error()).c_str());
    return 1;
  }
  std::string out = "{\"tolvaml\":";
  canvas::append_json_string(out, *written);
  out += '}';
  std::puts(out.c_str());
  return 0;
}

}  // namespace tolva::debug
