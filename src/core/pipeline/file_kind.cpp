/*
 * Decides whether bytes given as a package are plainly some other kind of file, and if so builds a
 * message naming what they are and what was expected. Data starting with PK is classed by archive
 * member names, and other data by a short table of leading signatures. The rest is judged by
 * whether its first 4096 bytes look like UTF-8 text. A null result means no foreign kind was
 * recognised.
 */
#include "pipeline/file_kind.hpp"

#include <algorithm>

#include "base/text.hpp"
#include "pipeline/pipeline.hpp"

namespace tolva::pipeline {
namespace {

bool contains(std::string_view data, std::string_view needle) {
  return data.find(needle) != std::string_view::npos;
}

std::string_view format_title(Format f) {
  // Any format other than Pptx is described as a Visio drawing.
  return f == Format::Pptx ? "a PowerPoint presentation" : "a Visio drawing";
}

// Archive member names sit uncompressed in the local headers and the central directory,
// so a package's kind shows without inflating anything.
std::optional<std::string_view> archive_kind(std::string_view data, Format expected) {
  if (contains(data, "word/document.xml")) return "a Word document";
  if (contains(data, "xl/workbook.xml")) return "an Excel workbook";
  // The expected format's own marker is skipped, so a real package of that kind is not called
  // foreign.
  if (expected != Format::Pptx && contains(data, "ppt/presentation.xml")) {
    return "a PowerPoint presentation";
  }
  if (expected != Format::Vsdx && contains(data, "visio/document.xml")) return "a Visio drawing";
  // Both names are required, so a content.xml on its own does not mark an OpenDocument file.
  if (contains(data, "content.xml") && contains(data, "mimetype")) {
    return "an OpenDocument file";
  }
  return std::nullopt;
}

std::optional<std::string_view> magic_kind(std::string_view data) {
  struct Magic {
    std::string_view prefix;
    std::string_view kind;
  };
  static constexpr Magic magics[] = {
      {"\x89PNG", "a PNG image"},
      {"\xFF\xD8\xFF", "a JPEG image"},
      {"GIF8", "a GIF image"},
      {"%PDF", "a PDF document"},
      {"\xD0\xCF\x11\xE0", "an older binary Office file (.ppt, .vsd, .doc)"},
  };
  for (const Magic& m : magics) {
    // Only prefixes are compared, and the first matching entry wins.
    if (data.starts_with(m.prefix)) return m.kind;
  }
  return std::nullopt;
}

bool is_text(std::string_view data) {
  std::string_view head = data.substr(0, 4096);
  // A character cut at the end of the sample is no sign of binary data.
  if (data.size() > head.size()) {
    // Trailing high-bit bytes are dropped only when the data runs past the sample. A sample ending
    // in the first byte of a two-byte é would otherwise fail the UTF-8 check.
    while (!head.empty() && (static_cast<unsigned char>(head.back()) & 0x80) != 0) {
      head.remove_suffix(1);
    }
  }
  // A single NUL byte or any invalid UTF-8 in the sample counts as binary.
  return std::none_of(head.begin(), head.end(), [](char c) { return c == '\0'; }) &&
         base::is_valid_utf8(head);
}

}  // namespace

std::optional<std::string> foreign_file(std::string_view data, Format expected) {
  const std::string_view want = format_title(expected);
  // Empty input is refused before any check, with its own message.
  if (data.empty()) return "the file is empty, not " + std::string(want);
  std::optional<std::string_view> kind;
  // The PK prefix alone routes to the archive checks; an archive with no recognised member yields
  // no message.
  if (data.starts_with("PK")) {
    kind = archive_kind(data, expected);
  } else if (auto magic = magic_kind(data)) {
    kind = magic;
  } else if (is_text(data)) {
    const std::string_view head = data.substr(0, 4096);
    if (contains(head, "<document")) {
      return "this is TolvaML markup, not " + std::string(want) +
             "; make a package from it with create";
    }
    kind = contains(head, "<svg") ? "an SVG image" : "a text file";
  }
  if (!kind) return std::nullopt;
  std::string message = "this is " + std::string(*kind) + ", not " + std::string(want);
  // When a package of the other supported format was given, the message says which format to ask
  // for.
  if (*kind == "a PowerPoint presentation") message += "; give the format pptx";
  if (*kind == "a Visio drawing") message += "; give the format vsdx";
  return message;
}

}  // namespace tolva::pipeline
