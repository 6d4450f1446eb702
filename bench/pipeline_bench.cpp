// The three calls on the reference document with the memos off, so that every call runs
// the whole pipeline, then create and replace with the memos on after an edit of one
// figure and of every figure: medians of many runs in CPU time, and the place to point a profiler at
// (`valgrind --tool=callgrind build/dev/bench_pipeline_bench 20`).
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "pipeline/memo.hpp"
#include "pipeline/pipeline.hpp"

using namespace tolva::pipeline;

namespace {

// This thread's CPU time: steadier than the clock on a machine shared with other work.
double cpu_ms() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

template <class F>
double median_ms(int runs, F&& call) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    const double start = cpu_ms();
    call();
    times.push_back(cpu_ms() - start);
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
  std::ifstream file(std::string(TOLVA_SOURCE_DIR) + "/bench/reference.tolvaml");
  std::stringstream buffer;
  buffer << file.rdbuf();
  const std::string text = buffer.str();
  set_memo_enabled(false);
  const auto created = create(text, {}, Format::Pptx);
  if (!created) {
    std::fputs("the reference document did not compile\n", stderr);
    return 1;
  }
  const std::vector<std::uint8_t>& package = created->package;
  const std::string& snapshot = created->snapshot;
  // A second argument "edits" times only the edits of one figure, "create" or "replace"
  // mostly one of the two, "new" only creating documents with every figure edited: for a
  // profile of them.
  const std::string_view mode = argc > 2 ? std::string_view(argv[2]) : std::string_view();
  if (mode.empty()) {
    fmt::print("reference document, memo off, median of {} runs\n", runs);
    fmt::print("  create   {:8.3f} ms\n",
               median_ms(runs, [&] { (void)create(text, {}, Format::Pptx); }));
    fmt::print("  inspect  {:8.3f} ms\n",
               median_ms(runs, [&] { (void)inspect(package, Format::Pptx); }));
    fmt::print("  replace  {:8.3f} ms\n", median_ms(runs, [&] {
                 (void)replace(package, text, snapshot, {}, Format::Pptx);
               }));
  }

  // A step of the first figure reworded each time, as a drafter typing would; or a word
  // added to one text of every figure, a document no earlier call had.
  set_memo_enabled(true);
  int edits = 0;
  const auto edited = [&](bool every_figure) {
    std::string t = text;
    for (const std::string_view old : {"Log the reading", "Gateway", "Antenna"}) {
      const auto at = t.find(old);
      t.insert(at + old.size(), fmt::format(" {}", edits));
      if (!every_figure) break;
    }
    ++edits;
    return t;
  };
  (void)create(text, {}, Format::Pptx);  // the package the edits start from
  fmt::print("memo on, median of {} runs\n", runs);
  if (mode == "new") {
    fmt::print("  create, every figure edited  {:8.3f} ms\n",
               median_ms(runs, [&] { (void)create(edited(true), {}, Format::Pptx); }));
    return 0;
  }
  if (mode != "replace") {
    fmt::print("  create, one figure edited    {:8.3f} ms\n",
               median_ms(runs, [&] { (void)create(edited(false), {}, Format::Pptx); }));
  }
  if (mode == "create") return 0;
  fmt::print("  replace, one figure edited   {:8.3f} ms\n", median_ms(runs, [&] {
               (void)replace(package, edited(false), snapshot, {}, Format::Pptx);
             }));
  if (mode == "edits" || mode == "replace") return 0;
  fmt::print("  create, every figure edited  {:8.3f} ms\n",
             median_ms(runs, [&] { (void)create(edited(true), {}, Format::Pptx); }));
  fmt::print("  replace, every figure edited {:8.3f} ms\n", median_ms(runs, [&] {
               (void)replace(package, edited(true), snapshot, {}, Format::Pptx);
             }));
  return 0;
}
