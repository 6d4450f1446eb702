// Times read_document on documents of 1x, 4x and 16x size in four shapes, to show that
// reading stays linear in the size of the text: the time per MB should not grow with the
// scale.
#include <fmt/format.h>

#include <chrono>
#include <cstddef>
#include <string>

#include "tolvaml/reader.hpp"

using namespace tolva::tolvaml;

namespace {

std::string document(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<document version=\"2\">\n"
         "<slide size=\"letter\" orientation=\"portrait\">\n<number>1</number>\n" +
         body + "</slide>\n</document>\n";
}

// A valid canvas slide: labelled rects, each joined to the previous one.
std::string many_rects(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) {
    body += fmt::format(
        "<rect id=\"r{}\" x=\"{}\" y=\"{}\" width=\"60\" height=\"30\">"
        "<text>Part {}</text></rect>\n",
        i, 72 + (i % 7) * 64, 72 + (i / 7 % 20) * 32, i);
    if (i > 0) {
      body += fmt::format(
          "<connector id=\"c{}\" from=\"r{}\" to=\"#r{}:left\" end-arrow=\"triangle\"/>\n", i,
          i - 1, i);
    }
  }
  return document(body);
}

// One polyline whose points attribute holds n points.
std::string huge_attribute(int n) {
  std::string points;
  for (int i = 0; i < n; ++i) points += fmt::format("{}.5,{}.25 ", 72 + i % 400, 72 + i % 600);
  return document("<polyline id=\"p\" points=\"" + points + "\" end-arrow=\"triangle\"/>\n");
}

// Every rect raises four diagnostics: an unknown attribute, a bad number, a repeated id and
// a stray text.
std::string many_diagnostics(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) {
    body += fmt::format(
        "<rect id=\"r{}\" x=\"{}\" y=\"ten\" width=\"60\" height=\"30\" colour=\"red\">"
        "stray</rect>\n"
        "<rect id=\"r{}\" x=\"1\" y=\"1\" width=\"1\" height=\"1\"/>\n",
        i, i, i);
  }
  return document(body);
}

// Connectors naming missing targets: each diagnostic's hint lists every rect of the slide,
// so the output, and with it the time, grows with the square of the size.
std::string unknown_references(int n) {
  std::string body;
  for (int i = 0; i < n; ++i) {
    body += fmt::format("<rect id=\"r{}\" x=\"72\" y=\"72\" width=\"60\" height=\"30\"/>\n", i);
    body += fmt::format("<connector id=\"c{}\" from=\"r{}\" to=\"missing{}\"/>\n", i, i, i);
  }
  return document(body);
}

struct Outcome {
  double ms_per_call;
  std::size_t diagnostics;
};

Outcome time_reads(const std::string& text) {
  std::size_t diagnostics = 0;
  int runs = 0;
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = std::chrono::steady_clock::duration{};
  // At least three calls and about half a second per figure.
  while (runs < 3 || elapsed < std::chrono::milliseconds(500)) {
    const auto read = read_document(text);
    diagnostics = read ? 0 : read.error().size();
    ++runs;
    elapsed = std::chrono::steady_clock::now() - start;
  }
  return {std::chrono::duration<double, std::milli>(elapsed).count() / runs, diagnostics};
}

}  // namespace

int main() {
  // Every run reads the same text: the memos would answer all but the first.
  set_document_memo_enabled(false);
  struct Shape {
    const char* name;
    std::string (*make)(int);
    int base;
  };
  const Shape shapes[] = {
      {"many rects", &many_rects, 500},
      {"one huge attribute", &huge_attribute, 20000},
      {"many diagnostics", &many_diagnostics, 500},
      {"unknown references", &unknown_references, 250},
  };
  fmt::print("read_document, time per call and per MB of text\n");
  for (const auto& shape : shapes) {
    for (const int scale : {1, 4, 16}) {
      const std::string text = shape.make(shape.base * scale);
      const auto outcome = time_reads(text);
      const double mb = static_cast<double>(text.size()) / (1024.0 * 1024.0);
      fmt::print("  {:<19} {:>2}x {:>8.1f} KiB {:>9.3f} ms/call {:>6.1f} ms/MB {:>6} diagnostics\n",
                 shape.name, scale, static_cast<double>(text.size()) / 1024.0,
                 outcome.ms_per_call, outcome.ms_per_call / mb, outcome.diagnostics);
    }
  }
  return 0;
}
