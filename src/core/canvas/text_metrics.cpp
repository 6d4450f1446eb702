#include "canvas/text_metrics.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cmath>
#include <unordered_map>
#include <variant>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include "base/text.hpp"

namespace tolva::canvas {
namespace {

// Advance widths at 12 pt of U+0020..U+007E: font units / 2048 × 12, rounded to four
// decimals, kept as constants so that ASCII measures never depend on a font library.
// Every width decision in the engine uses these so that all stages agree.
constexpr std::array<double, 95> kRegular12 = {
    2.7363, 2.7363, 3.4922, 5.4727, 5.4727, 8.7480, 6.5625, 1.8867,  //  !"#$%&'
    3.2754, 3.2754, 3.8262, 5.7480, 2.7363, 3.2754, 2.7363, 2.7363,  // ()*+,-./
    5.4727, 5.4727, 5.4727, 5.4727, 5.4727, 5.4727, 5.4727, 5.4727,  // 01234567
    5.4727, 5.4727, 2.7363, 2.7363, 5.7480, 5.7480, 5.7480, 5.4727,  // 89:;<=>?
    9.9844, 6.5625, 6.5625, 7.1016, 7.1016, 6.5625, 6.0117, 7.6582,  // @ABCDEFG
    7.1016, 2.7363, 4.9219, 6.5625, 5.4727, 8.1973, 7.1016, 7.6582,  // HIJKLMNO
    6.5625, 7.6582, 7.1016, 6.5625, 6.0117, 7.1016, 6.5625, 9.2871,  // PQRSTUVW
    6.5625, 6.5625, 6.0117, 2.7363, 2.7363, 2.7363, 4.6172, 5.4727,  // XYZ[\]^_
    3.2754, 5.4727, 5.4727, 4.9219, 5.4727, 5.4727, 2.7363, 5.4727,  // `abcdefg
    5.4727, 2.1855, 2.1855, 4.9219, 2.1855, 8.1973, 5.4727, 5.4727,  // hijklmno
    5.4727, 5.4727, 3.2754, 4.9219, 2.7363, 5.4727, 4.9219, 7.1016,  // pqrstuvw
    4.9219, 4.9219, 4.9219, 3.2871, 2.5547, 3.2871, 5.7480,          // xyz{|}~
};

constexpr std::array<double, 95> kBold12 = {
    2.7363, 3.2754, 4.6699, 5.4727, 5.4727, 8.7480, 7.1016, 2.3379,  //  !"#$%&'
    3.2754, 3.2754, 3.8262, 5.7480, 2.7363, 3.2754, 2.7363, 2.7363,  // ()*+,-./
    5.4727, 5.4727, 5.4727, 5.4727, 5.4727, 5.4727, 5.4727, 5.4727,  // 01234567
    5.4727, 5.4727, 3.2754, 3.2754, 5.7480, 5.7480, 5.7480, 6.0117,  // 89:;<=>?
    9.5977, 7.1016, 7.1016, 7.1016, 7.1016, 6.5625, 6.0117, 7.6582,  // @ABCDEFG
    7.1016, 2.7363, 5.4727, 7.1016, 6.0117, 8.1973, 7.1016, 7.6582,  // HIJKLMNO
    6.5625, 7.6582, 7.1016, 6.5625, 6.0117, 7.1016, 6.5625, 9.2871,  // PQRSTUVW
    6.5625, 6.5625, 6.0117, 3.2754, 2.7363, 3.2754, 5.7480, 5.4727,  // XYZ[\]^_
    3.2754, 5.4727, 6.0117, 5.4727, 6.0117, 5.4727, 3.2754, 6.0117,  // `abcdefg
    6.0117, 2.7363, 2.7363, 5.4727, 2.7363, 8.7480, 6.0117, 6.0117,  // hijklmno
    6.0117, 6.0117, 3.8262, 5.4727, 3.2754, 6.0117, 5.4727, 7.6582,  // pqrstuvw
    5.4727, 5.4727, 4.9219, 3.8262, 2.7598, 3.8262, 5.7480,          // xyz{|}~
};

// (1916 + 434) / 2048 and 434 / 2048, rounded to four decimals; both faces share them.
constexpr double kLineHeightFactor = 1.1475;
constexpr double kDescentFactor = 0.2119;
// Means of the two tables at 12 pt: the advance of a character a face lacks.
constexpr double kRegularMean = 5.1855;
constexpr double kBoldMean = 5.4242;
// Characters the faces hold outside printable ASCII start after the C1 controls.
constexpr char32_t kFirstFaceChar = 0xA0;

constexpr double kBoxInset = 2;
// Half of 1 − 1/√2 per side leaves the inscribed rectangle's width.
constexpr double kEllipseInsetFactor = 0.2928932188134524 * 0.5;
constexpr double kEllipseHeightFactor = 0.7071067811865476;

// Advances at 12 pt of the characters beyond ASCII that a face holds, by the rule of the
// ASCII tables, read once from the embedded face.
using FaceAdvances = std::unordered_map<char32_t, double>;

struct FreeTypeLibrary {
  FT_Library library = nullptr;
  FreeTypeLibrary() {
    if (FT_Init_FreeType(&library) != 0) library = nullptr;
  }
  ~FreeTypeLibrary() {
    if (library != nullptr) FT_Done_FreeType(library);
  }
  FreeTypeLibrary(const FreeTypeLibrary&) = delete;
  FreeTypeLibrary& operator=(const FreeTypeLibrary&) = delete;
};

// An unreadable face leaves the table empty: its characters then take the mean advance.
FaceAdvances read_face_advances(FT_Library library, std::string_view data) {
  FaceAdvances out;
  FT_Face face = nullptr;
  if (library == nullptr ||
      FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                         static_cast<FT_Long>(data.size()), 0, &face) != 0) {
    return out;
  }
  const double em = face->units_per_EM > 0 ? face->units_per_EM : 2048;
  if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    FT_UInt glyph = 0;
    for (FT_ULong cp = FT_Get_First_Char(face, &glyph); glyph != 0;
         cp = FT_Get_Next_Char(face, cp, &glyph)) {
      if (cp < kFirstFaceChar) continue;
      FT_Fixed units = 0;
      if (FT_Get_Advance(face, glyph, FT_LOAD_NO_SCALE, &units) != 0) continue;
      out.emplace(static_cast<char32_t>(cp),
                  std::round(static_cast<double>(units) / em * 12 * 1e4) / 1e4);
    }
  }
  FT_Done_Face(face);
  return out;
}

struct FaceTables {
  FaceAdvances regular;
  FaceAdvances bold;
};

const FaceTables& face_tables() {
  // Function-local static: read once, thread-safe, read-only afterwards.
  static const FaceTables tables = [] {
    const FreeTypeLibrary ft;
    return FaceTables{read_face_advances(ft.library, regular_face_data()),
                      read_face_advances(ft.library, bold_face_data())};
  }();
  return tables;
}

}  // namespace

TextMetrics text_metrics(bool bold, double size) {
  TextMetrics m;
  m.bold = bold;
  m.size = size;
  m.line_height = kLineHeightFactor * size;
  m.descent = kDescentFactor * size;
  m.fallback = (bold ? kBoldMean : kRegularMean) * (size / 12);
  return m;
}

const TextMetrics& label_metrics() {
  // Function-local static: initialised once, thread-safe, read-only afterwards.
  static const TextMetrics metrics = text_metrics(false, 12);
  return metrics;
}

double char_advance(const TextMetrics& metrics, char32_t cp) {
  const double scale = metrics.size / 12;
  if (cp >= 0x20 && cp <= 0x7E) {
    return (metrics.bold ? kBold12 : kRegular12)[cp - 0x20] * scale;
  }
  if (cp < kFirstFaceChar) {
    // Control characters (line breaks and tabs of free texts) keep the wide measure they
    // have always had, so that the frames of stored ASCII texts do not change.
    return (metrics.bold ? kBoldMean : kRegularMean) * metrics.size;
  }
  const FaceAdvances& face = metrics.bold ? face_tables().bold : face_tables().regular;
  const auto it = face.find(cp);
  return it == face.end() ? metrics.fallback : it->second * scale;
}

double measure_text(const TextMetrics& metrics, std::string_view text) {
  double width = 0;
  for (std::size_t i = 0; i < text.size();) {
    const auto d = base::decode_utf8(text, i);
    width += char_advance(metrics, d.cp);
    i += d.len;
  }
  return width;
}

double ascent(bool /*bold*/, double size) {
  // Both faces share the vertical metrics.
  return kLineHeightFactor * size - kDescentFactor * size;
}

bool is_verified_char(char32_t cp) {
  if (cp >= 0x20 && cp <= 0x7E) return true;
  if (cp < kFirstFaceChar) return false;
  const FaceTables& t = face_tables();
  return t.regular.contains(cp) && t.bold.contains(cp);
}


namespace {

// Breaks a word too wide for a line between characters; every piece holds at least one
// character, even one wider than the limit.
void break_word(const TextMetrics& metrics, std::string_view word, double max_width,
                std::vector<std::string>& lines) {
  std::string piece;
  double width = 0;
  for (std::size_t i = 0; i < word.size();) {
    const auto d = base::decode_utf8(word, i);
    const double adv = char_advance(metrics, d.cp);
    if (!piece.empty() && !(width + adv <= max_width)) {
      lines.push_back(std::move(piece));
      piece.clear();
      width = 0;
    }
    piece.append(word.substr(i, d.len));
    width += adv;
    i += d.len;
  }
  if (!piece.empty()) lines.push_back(std::move(piece));
}

}  // namespace

namespace {

void wrap_line(std::string_view text, double max_width, std::vector<std::string>& lines) {
  const TextMetrics& metrics = label_metrics();
  const double space = char_advance(metrics, U' ');
  const std::size_t before = lines.size();
  std::string current;
  double current_width = 0;
  bool has_current = false;

  const auto start_line = [&](std::string_view word, double width) {
    if (width <= max_width) {
      current.assign(word);
      current_width = width;
      has_current = true;
    } else {
      break_word(metrics, word, max_width, lines);
    }
  };

  for (const std::string_view word : base::split_white_space(text)) {
    const double width = measure_text(metrics, word);
    if (!has_current) {
      start_line(word, width);
    } else if (space + current_width + width <= max_width) {
      current += ' ';
      current.append(word);
      current_width += space + width;
    } else {
      lines.push_back(std::move(current));
      current.clear();
      current_width = 0;
      has_current = false;
      start_line(word, width);
    }
  }
  if (has_current) lines.push_back(std::move(current));
  // An empty hard line is a line of its own.
  if (lines.size() == before) lines.emplace_back();
}

}  // namespace

std::vector<std::string> wrap_text(std::string_view text, double max_width) {
  std::vector<std::string> lines;
  if (text.find('\n') == std::string_view::npos) {
    wrap_line(text, max_width, lines);
    return lines;
  }
  for (const std::string_view hard : base::split_lines(text)) wrap_line(hard, max_width, lines);
  return lines;
}

TextExtent measure_lines(const TextMetrics& metrics, std::string_view text) {
  TextExtent extent;
  extent.lines = 0;
  for (const std::string_view line : base::split_lines(text)) {
    extent.width = std::max(extent.width, measure_text(metrics, line));
    ++extent.lines;
  }
  extent.height = static_cast<double>(extent.lines) * metrics.line_height;
  return extent;
}

namespace {

struct TextArea {
  double anchor_x;
  double wrap_width;
  double available_height;
  bool centred;
  VAlign valign;
  double top_inset;  // gap above the first line when set at the top
  bool bold;
};

LabelLayout place(const TextArea& area, double y, double h, std::string_view label) {
  const TextMetrics& metrics = label_metrics();
  LabelLayout layout;
  layout.centred = area.centred;
  layout.bold = area.bold;
  layout.wrap_width = area.wrap_width;
  layout.available_height = area.available_height;
  std::vector<std::string> lines = wrap_text(label, area.wrap_width);
  const double needed = static_cast<double>(lines.size()) * metrics.line_height;
  layout.needed_height = needed;
  double d = 0;
  switch (area.valign) {
    case VAlign::Top:
      d = area.top_inset;
      break;
    case VAlign::Middle:
      d = std::max((h - needed) / 2, 0.0);
      break;
    case VAlign::Bottom:
      d = std::max(h - needed - kBoxInset, 0.0);
      break;
  }
  const double first_baseline = y + d + (metrics.line_height - metrics.descent);
  layout.lines.reserve(lines.size());
  for (std::size_t k = 0; k < lines.size(); ++k) {
    layout.lines.push_back(LabelLine{std::move(lines[k]), area.anchor_x,
                                     first_baseline + static_cast<double>(k) * metrics.line_height});
  }
  return layout;
}

}  // namespace

LabelLayout label_lines(const Element& element) {
  if (const auto* box = std::get_if<BoxShape>(&element.shape)) {
    if (!box->label) return {};
    const bool centred = box->label_align == Align::Middle;
    const TextArea area{centred ? box->x + box->w / 2 : box->x + kBoxInset,
                        std::max(box->w - 2 * kBoxInset, 1.0),
                        box->h - 2 * kBoxInset,
                        centred,
                        box->label_valign,
                        kBoxInset,
                        box->bold};
    return place(area, box->y, box->h, *box->label);
  }
  if (const auto* ellipse = std::get_if<EllipseShape>(&element.shape)) {
    if (!ellipse->label) return {};
    const double inset = ellipse->w * kEllipseInsetFactor;
    const TextArea area{ellipse->x + ellipse->w / 2,
                        std::max(ellipse->w - 2 * inset - 2 * kBoxInset, 1.0),
                        kEllipseHeightFactor * ellipse->h,
                        true,
                        VAlign::Middle,
                        kBoxInset,
                        false};
    return place(area, ellipse->y, ellipse->h, *ellipse->label);
  }
  return {};
}

}  // namespace tolva::canvas
