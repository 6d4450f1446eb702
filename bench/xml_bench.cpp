// Times xml::parse on the parts a create of the reference document writes (the slide parts
// above all: namespace-heavy DrawingML with many attributes) and on the reference document
// itself: the median of many parses per part, and their sum over the slides.
// `bench_xml_bench N dump` prints every field of every tree instead, to compare two builds.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pipeline/memo.hpp"
#include "pipeline/pipeline.hpp"
#include "xml/tree.hpp"
#include "zip/zip.hpp"

using namespace tolva;

namespace {

template <class F>
double median_us(int runs, F&& call) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const auto start = std::chrono::steady_clock::now();
    call();
    times.push_back(
        std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
            .count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void dump(const std::string& name, const xml::Tree& tree) {
  fmt::print("== {} {} elements {} texts\n", name, tree.elements.size(), tree.texts.size());
  for (const auto& e : tree.elements) {
    fmt::print("<{}|{}|{} parent={} at {}:{} [{},{})\n", e.uri, e.prefix, e.local,
               e.parent, e.line, e.column, e.begin, e.end);
    for (const auto& a : e.attributes) {
      fmt::print("  @{}|{}|{}={:?}\n", a.uri, a.prefix, a.local, a.value);
    }
    for (const auto& c : e.children) fmt::print("  {}:{}", static_cast<int>(c.kind), c.index);
    fmt::print("\n");
  }
  for (const auto& t : tree.texts) fmt::print("{:?}\n", t);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 2000;
  const bool dumping = argc > 2 && std::string_view(argv[2]) == "dump";
  std::ifstream file(std::string(TOLVA_SOURCE_DIR) + "/bench/reference.tolvaml");
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  pipeline::set_memo_enabled(false);
  const auto created = pipeline::create(text, {}, pipeline::Format::Pptx);
  if (!created) {
    std::fputs("the reference document did not compile\n", stderr);
    return 1;
  }
  const std::string_view bytes(reinterpret_cast<const char*>(created->package.data()),
                               created->package.size());
  auto entries = zip::read_zip_entries(bytes);
  if (!entries) {
    std::fputs("the package did not read back\n", stderr);
    return 1;
  }
  std::vector<std::pair<std::string, std::string>> parts;
  for (auto& entry : *entries) {
    if (entry.name.ends_with(".xml") || entry.name.ends_with(".rels")) {
      parts.emplace_back(std::move(entry.name), std::move(entry.data));
    }
  }
  // Slide parts first, in slide order; then the rest in package order.
  std::stable_sort(parts.begin(), parts.end(), [](const auto& a, const auto& b) {
    const bool sa = a.first.starts_with("ppt/slides/slide");
    const bool sb = b.first.starts_with("ppt/slides/slide");
    if (sa != sb) return sa;
    if (sa) return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    return false;
  });
  parts.emplace_back("reference.tolvaml", text);

  if (dumping) {
    for (const auto& [name, data] : parts) {
      auto tree = xml::parse(data);
      if (!tree) {
        fmt::print("== {} error {}:{} {}\n", name, tree.error().line, tree.error().column,
                   tree.error().message);
        continue;
      }
      dump(name, *tree);
    }
    return 0;
  }

  xml::set_tree_memo_enabled(false);
  fmt::print("xml::parse, median of {} runs per part\n", runs);
  double slides = 0, all = 0;
  std::size_t slide_bytes = 0;
  for (const auto& [name, data] : parts) {
    const bool slide = name.starts_with("ppt/slides/slide");
    // Small parts are timed in batches, so that the clock's granularity does not dominate.
    const int batch = data.size() < 4096 ? 20 : 1;
    const double us = median_us(runs, [&] {
                        for (int i = 0; i < batch; ++i) {
                          auto tree = xml::parse(data);
                          if (!tree) std::abort();
                        }
                      }) /
                      batch;
    all += us;
    if (slide) {
      slides += us, slide_bytes += data.size();
      fmt::print("  {:<36} {:>7.1f} KiB {:>9.2f} us {:>7.1f} MB/s\n", name,
                 static_cast<double>(data.size()) / 1024.0, us,
                 static_cast<double>(data.size()) / us);
    } else if (name == "reference.tolvaml") {
      fmt::print("  {:<36} {:>7.1f} KiB {:>9.2f} us\n", name,
                 static_cast<double>(data.size()) / 1024.0, us);
    }
  }
  fmt::print("  slide parts: {:.1f} KiB in {:.2f} us ({:.1f} MB/s); all {} parts: {:.2f} us\n",
             static_cast<double>(slide_bytes) / 1024.0, slides,
             static_cast<double>(slide_bytes) / slides, parts.size(), all);
  return 0;
}
