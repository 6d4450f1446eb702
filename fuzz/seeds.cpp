// Writes the fuzz targets' starting corpora: every TolvaML file named on the command line as
// itself, and as the PowerPoint and Visio packages it creates (pictures named
// "images/{file}" come from the "images" folders beside the documents).
//   fuzz-seeds OUT_DIR FILE.tolvaml...
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "pipeline/pipeline.hpp"

namespace fs = std::filesystem;

namespace {

std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void put(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tolva;
  if (argc < 3) {
    std::fprintf(stderr, "usage: fuzz-seeds OUT_DIR FILE.tolvaml...\n");
    return 2;
  }
  const fs::path out = argv[1];
  // The pictures of every folder named, so that seed documents may use the examples' ones.
  pipeline::Assets assets;
  for (int i = 2; i < argc; ++i) {
    const fs::path images = fs::path(argv[i]).parent_path() / "images";
    if (!fs::is_directory(images)) continue;
    for (const auto& entry : fs::directory_iterator(images)) {
      const std::string bytes = slurp(entry.path());
      assets.emplace("images/" + entry.path().filename().string(),
                     std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    }
  }
  for (int i = 2; i < argc; ++i) {
    const fs::path source = argv[i];
    const std::string text = slurp(source);
    const std::string stem = source.stem().string();
    put(out / "tolvaml" / (stem + ".tolvaml"), text);
    for (const auto& [format, ext] : {std::pair{pipeline::Format::Pptx, "pptx"},
                                      std::pair{pipeline::Format::Vsdx, "vsdx"}}) {
      auto created = pipeline::create(text, assets, format);
      if (!created) continue;  // documents that fail are seeds of the reader only
      const std::string bytes(created->package.begin(), created->package.end());
      const std::string name = stem + "." + ext;
      put(out / (std::string("inspect_") + ext) / name, bytes);
      put(out / "replace" / name, bytes);
    }
  }
  return 0;
}
