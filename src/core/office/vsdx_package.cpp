#include "office/vsdx_package.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <iterator>
#include <limits>
#include <map>
#include <numbers>
#include <string_view>
#include <utility>
#include <variant>

#include "base/number.hpp"
#include "base/text.hpp"
#include "base/xml_escape.hpp"
#include "render/png.hpp"
#include "route/route.hpp"
#include "canvas/text_metrics.hpp"
#include "zip/zip.hpp"

namespace tolva::office {

namespace {

using canvas::Align;
using canvas::BoxShape;
using canvas::Canvas;
using canvas::ConnectorShape;
using canvas::ConnectShape;
using canvas::Element;
using canvas::EllipseShape;
using canvas::ImageKind;
using canvas::ImageShape;
using canvas::Point;
using canvas::TextShape;
using canvas::VAlign;

// Visio parts are written on one line: no line feed after the declaration either.
constexpr std::string_view kDeclaration =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>";
constexpr std::string_view kVisioNs = "http://schemas.microsoft.com/office/visio/2012/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
constexpr std::string_view kRelationshipsOpen =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";

constexpr std::string_view kContentTypesHead =
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" "
    "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Default Extension=\"gif\" ContentType=\"image/gif\"/>"
    "<Override PartName=\"/visio/document.xml\" "
    "ContentType=\"application/vnd.ms-visio.drawing.main+xml\"/>"
    "<Override PartName=\"/visio/pages/pages.xml\" "
    "ContentType=\"application/vnd.ms-visio.pages+xml\"/>"
    "<Override PartName=\"/visio/windows.xml\" "
    "ContentType=\"application/vnd.ms-visio.windows+xml\"/>"
    "<Override PartName=\"/docProps/core.xml\" "
    "ContentType=\"application/vnd.openxmlformats-package.core-properties+xml\"/>"
    "<Override PartName=\"/docProps/app.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.extended-properties+xml\"/>"
    "<Override PartName=\"/docProps/custom.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>";

constexpr std::string_view kPackageRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.microsoft.com/visio/2010/relationships/document\" "
    "Target=\"visio/document.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.openxmlformats.org/package/2006/relationships/metadata/"
    "core-properties\" Target=\"docProps/core.xml\"/>"
    "<Relationship Id=\"rId3\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "extended-properties\" Target=\"docProps/app.xml\"/>"
    "<Relationship Id=\"rId4\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    "custom-properties\" Target=\"docProps/custom.xml\"/>"
    "</Relationships>";

constexpr std::string_view kCoreProps =
    "<cp:coreProperties "
    "xmlns:cp=\"http://schemas.openxmlformats.org/package/2006/metadata/core-properties\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:dcterms=\"http://purl.org/dc/terms/\" "
    "xmlns:dcmitype=\"http://purl.org/dc/dcmitype/\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<dc:creator>tolva</dc:creator></cp:coreProperties>";

constexpr std::string_view kAppProps =
    "<Properties "
    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/extended-properties\">"
    "<Application>tolva</Application></Properties>";

// Asks Visio to recalculate the cells on open, since the package carries values only.
constexpr std::string_view kCustomProps =
    "<Properties "
    "xmlns=\"http://schemas.openxmlformats.org/officeDocument/2006/custom-properties\" "
    "xmlns:vt=\"http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes\">"
    "<property fmtid=\"{D5CDD505-2E9C-101B-9397-08002B2CF9AE}\" pid=\"2\" name=\"RecalcXML\">"
    "<vt:i4>1</vt:i4></property></Properties>";

constexpr std::string_view kDocument =
    "<VisioDocument xmlns=\"http://schemas.microsoft.com/office/visio/2012/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xml:space=\"preserve\"><DocumentSettings TopPage=\"0\" DefaultTextStyle=\"0\" "
    "DefaultLineStyle=\"0\" DefaultFillStyle=\"0\" DefaultGuideStyle=\"0\">"
    "<GlueSettings>9</GlueSettings><SnapSettings>295</SnapSettings>"
    "<SnapExtensions>34</SnapExtensions><SnapAngles/><DynamicGridEnabled>1</DynamicGridEnabled>"
    "</DocumentSettings><Colors/><FaceNames><FaceName NameU=\"Arial Narrow\" "
    "UnicodeRanges=\"-1610612049 1342208251 0 0\" CharSets=\"1610612895 -539557888\" "
    "Panos=\"2 11 6 6 2 2 2 3 2 4\" Flags=\"325\"/></FaceNames><StyleSheets>"
    "<StyleSheet ID=\"0\" Name=\"No Style\" NameU=\"No Style\">"
    "<Cell N=\"EnableLineProps\" V=\"1\"/><Cell N=\"EnableFillProps\" V=\"1\"/>"
    "<Cell N=\"EnableTextProps\" V=\"1\"/><Cell N=\"LineWeight\" V=\"0.00694444444444444\"/>"
    "<Cell N=\"LineColor\" V=\"#000000\"/><Cell N=\"LinePattern\" V=\"1\"/>"
    "<Cell N=\"FillForegnd\" V=\"#FFFFFF\"/><Cell N=\"FillPattern\" V=\"0\"/></StyleSheet>"
    "<StyleSheet ID=\"1\" Name=\"Normal\" NameU=\"Normal\" BasedOn=\"0\" LineStyle=\"0\" "
    "FillStyle=\"0\" TextStyle=\"0\"><Cell N=\"LinePattern\" V=\"1\"/>"
    "<Cell N=\"LineColor\" V=\"#000000\"/><Cell N=\"FillPattern\" V=\"0\"/>"
    "<Cell N=\"FillForegnd\" V=\"#FFFFFF\"/></StyleSheet></StyleSheets></VisioDocument>";

constexpr std::string_view kDocumentRels =
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.microsoft.com/visio/2010/relationships/pages\" "
    "Target=\"pages/pages.xml\"/>"
    "<Relationship Id=\"rId2\" "
    "Type=\"http://schemas.microsoft.com/visio/2010/relationships/windows\" "
    "Target=\"windows.xml\"/></Relationships>";

constexpr double kPointsPerInch = 72;
constexpr double kMargin = 2.0 / kPointsPerInch;  // label inset, 2 pt
// The face the layout measures with (Liberation Sans Narrow shares its metrics); a client
// setting text in a wider face wraps what the layout placed on one line.
constexpr std::string_view kFace = "Arial Narrow";
// Room a text block keeps beyond its widest line, so that a client whose metrics run a
// little wider than the layout's never wraps a line: a quarter of the line, at least 12 pt.
constexpr double kBlockSlackFraction = 0.25;
constexpr double kMinBlockSlack = 12;
// A soft line break: Visio and LibreOffice break the line there without starting a new
// paragraph, and the importer reads it back as the space it replaced.
constexpr std::string_view kLineSeparator = "\u2028";
constexpr double kMinExtent = 1.0 / 144;          // a path is never thinner than 0.5 pt
constexpr std::uint32_t kImageDpi = 96;

template <typename... T>
void put(std::string& out, fmt::format_string<T...> f, T&&... args) {
  fmt::format_to(std::back_inserter(out), f, std::forward<T>(args)...);
}

std::string part(std::string_view body) {
  std::string out(kDeclaration);
  out += body;
  return out;
}

void cell(std::string& out, std::string_view name, std::string_view value) {
  put(out, "<Cell N=\"{}\" V=\"{}\"/>", name, value);
}

void cell(std::string& out, std::string_view name, double value) {
  cell(out, name, format_visio_number(value));
}

void formula_cell(std::string& out, std::string_view name, double value,
                  std::string_view formula) {
  put(out, "<Cell N=\"{}\" V=\"{}\" F=\"{}\"/>", name, format_visio_number(value), formula);
}

void row(std::string& out, std::string_view type, int ix, double x, double y) {
  put(out, "<Row T=\"{}\" IX=\"{}\">", type, ix);
  cell(out, "X", x);
  cell(out, "Y", y);
  out += "</Row>";
}

const char* flag(bool b) { return b ? "1" : "0"; }

// User cells as (name, value); names are fixed, values escaped on output.
using UserCells = std::vector<std::pair<std::string_view, std::string>>;

void user_section(std::string& out, const UserCells& cells) {
  if (cells.empty()) return;
  out += "<Section N=\"User\">";
  for (const auto& [name, value] : cells) {
    put(out, "<Row N=\"{}\"><Cell N=\"Value\" V=\"", name);
    base::append_xml_escaped(out, value);
    out += "\" U=\"STR\"/><Cell N=\"Prompt\" V=\"\" F=\"No Formula\"/></Row>";
  }
  out += "</Section>";
}

// An inch frame: pin at the centre, Visio's y upwards.
struct Frame {
  double pin_x = 0, pin_y = 0, width = 0, height = 0;
};

// A canvas rectangle (points, y down) on a page of height H points.
Frame rect_frame(double x, double y, double w, double h, double page_height) {
  return {(x + w / 2) / kPointsPerInch, (page_height - y - h / 2) / kPointsPerInch,
          w / kPointsPerInch, h / kPointsPerInch};
}

void transform(std::string& out, const Frame& f) {
  cell(out, "PinX", f.pin_x);
  cell(out, "PinY", f.pin_y);
  cell(out, "Width", f.width);
  cell(out, "Height", f.height);
  formula_cell(out, "LocPinX", f.width / 2, "Width*0.5");
  formula_cell(out, "LocPinY", f.height / 2, "Height*0.5");
  cell(out, "Angle", "0");
}

void line_and_fill(std::string& out, int line_pattern, int fill_pattern, bool begin_arrow,
                   bool end_arrow, bool open_arrows = false) {
  const std::string_view head = open_arrows ? "1" : "4";
  cell(out, "LineWeight", "0.006944444444");
  put(out, "<Cell N=\"LinePattern\" V=\"{}\"/>", line_pattern);
  cell(out, "LineColor", "#000000");
  put(out, "<Cell N=\"FillPattern\" V=\"{}\"/>", fill_pattern);
  cell(out, "FillForegnd", "#FFFFFF");
  cell(out, "BeginArrow", begin_arrow ? head : "0");
  cell(out, "EndArrow", end_arrow ? head : "0");
}

void shape_open(std::string& out, std::size_t id, std::string_view element_id, bool foreign) {
  std::string name = "tolva:";
  base::append_xml_escaped(name, element_id);
  put(out,
      "<Shape ID=\"{}\" NameU=\"{}\" Name=\"{}\" Type=\"{}\" LineStyle=\"0\" FillStyle=\"0\" "
      "TextStyle=\"0\">",
      id, name, name, foreign ? "Foreign" : "Shape");
}

void margins(std::string& out, double top_bottom) {
  cell(out, "LeftMargin", kMargin);
  cell(out, "RightMargin", kMargin);
  cell(out, "TopMargin", top_bottom);
  cell(out, "BottomMargin", top_bottom);
}

void character_section(std::string& out, int style, double size_inches) {
  out += "<Section N=\"Character\"><Row IX=\"0\">";
  cell(out, "Font", kFace);
  cell(out, "Color", "#000000");
  put(out, "<Cell N=\"Style\" V=\"{}\"/>", style);
  cell(out, "Size", size_inches);
  out += "<Cell N=\"FontScale\" V=\"1\"/></Row></Section>";
}

// A text with a line break has its lines a fixed line height apart, as the preview sets
// them: left to its default of 120 %, Draw sets them about a fifth of a line further apart
// than the preview and Visio further than the layout measured.
void paragraph_section(std::string& out, bool centred, std::string_view text, double size) {
  out += "<Section N=\"Paragraph\"><Row IX=\"0\">";
  cell(out, "HorzAlign", centred ? "1" : "0");
  if (text.find('\n') != std::string_view::npos) {
    cell(out, "SpLine", canvas::text_metrics(false, size).line_height / kPointsPerInch);
  }
  out += "</Row></Section>";
}

// Only the white backings under message labels are filled; the fill pattern alone does not
// paint a geometry that says NoFill.
void geometry_open(std::string& out, bool no_line, bool filled = false) {
  out += "<Section N=\"Geometry\" IX=\"0\">";
  cell(out, "NoFill", filled ? "0" : "1");
  cell(out, "NoLine", no_line ? "1" : "0");
}

void rectangle_geometry(std::string& out, bool no_line, bool filled = false) {
  geometry_open(out, no_line, filled);
  row(out, "RelMoveTo", 1, 0, 0);
  row(out, "RelLineTo", 2, 1, 0);
  row(out, "RelLineTo", 3, 1, 1);
  row(out, "RelLineTo", 4, 0, 1);
  row(out, "RelLineTo", 5, 0, 0);
  out += "</Section>";
}

// A 24-sided polygon inscribed in the frame, starting and ending at the right middle.
void ellipse_geometry(std::string& out, bool filled) {
  geometry_open(out, false, filled);
  row(out, "RelMoveTo", 1, 1, 0.5);
  for (int b = 1; b <= 24; ++b) {
    const double a = 2 * std::numbers::pi * b / 24;
    row(out, "RelLineTo", b + 1, 0.5 + 0.5 * std::cos(a), 0.5 + 0.5 * std::sin(a));
  }
  out += "</Section>";
}

// A line feed, Visio's paragraph break, is written as a character reference, so that the
// part stays one line.
void text_body(std::string& out, std::string_view text) {
  out += "<Text>";
  const std::vector<std::string_view> lines = base::split_lines(text);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += "&#10;";
    base::append_xml_escaped(out, lines[i]);
  }
  out += "</Text>";
}

// The label with a soft break wherever the preview starts a new line at a single space,
// so a client sets the lines the layout measured instead of wrapping on its own. Breaks
// at other white space (a line feed already breaks) and inside over-long words are left
// to the client, so that the text always reads back unchanged.
std::string soft_broken(std::string_view label, const std::vector<canvas::LabelLine>& lines) {
  std::string out(label);
  std::vector<std::size_t> breaks;
  std::size_t pos = 0;
  const auto skip_space = [&] {
    while (pos < label.size()) {
      const auto d = base::decode_utf8(label, pos);
      if (!base::is_white_space(d.cp)) break;
      pos += d.len;
    }
  };
  for (std::size_t k = 0; k < lines.size(); ++k) {
    const std::string_view line = lines[k].text;
    for (std::size_t i = 0; i < line.size();) {
      const auto d = base::decode_utf8(line, i);
      i += d.len;
      if (base::is_white_space(d.cp)) continue;
      skip_space();
      if (pos >= label.size() || base::decode_utf8(label, pos).cp != d.cp) return out;
      pos += d.len;
    }
    if (k + 1 < lines.size() && pos < label.size() && label[pos] == ' ') {
      std::size_t end = pos;
      while (end < label.size() && (label[end] == ' ' || label[end] == '\t')) ++end;
      if (end >= label.size() || (label[end] != '\n' && label[end] != '\r')) {
        breaks.push_back(pos);
      }
    }
  }
  // From the back, so earlier positions stay valid.
  for (auto it = breaks.rbegin(); it != breaks.rend(); ++it) out.replace(*it, 1, kLineSeparator);
  return out;
}

// The text block: as high as the shape, anchored at its left edge or its centre, and wider
// than the widest line by the slack.
void text_block(std::string& out, double width, double height, double widest, bool centred) {
  const double slack = std::max(kBlockSlackFraction * widest, kMinBlockSlack) / kPointsPerInch;
  const double block = std::max(width, (widest + 4) / kPointsPerInch) + slack;
  if (centred) {
    formula_cell(out, "TxtPinX", width / 2, "Width*0.5");
  } else {
    cell(out, "TxtPinX", "0");
  }
  formula_cell(out, "TxtPinY", height / 2, "Height*0.5");
  cell(out, "TxtWidth", block);
  formula_cell(out, "TxtHeight", height, "Height*1");
  if (centred) {
    formula_cell(out, "TxtLocPinX", block / 2, "TxtWidth*0.5");
  } else {
    cell(out, "TxtLocPinX", "0");
  }
  formula_cell(out, "TxtLocPinY", height / 2, "TxtHeight*0.5");
  cell(out, "TxtAngle", "0");
}

// "12" rather than "12.0": the importer and Visio read either, people read this one.
std::string size_text(double size) {
  std::string s = base::format_shortest(size);
  if (s.ends_with(".0")) s.resize(s.size() - 2);
  return s;
}

bool filled_backing(std::string_view id) {
  if (id.starts_with("tolva:")) id.remove_prefix(6);
  return id.starts_with("_layout-msgbox-") || id.starts_with("_layout-msg-backing-");
}

// Metrics per face and size, built once per page.
class MetricsCache {
 public:
  const canvas::TextMetrics& get(bool bold, double size) {
    auto it = cache_.find({bold, size});
    if (it == cache_.end()) {
      it = cache_.emplace(std::pair{bold, size}, canvas::text_metrics(bold, size)).first;
    }
    return it->second;
  }

 private:
  std::map<std::pair<bool, double>, canvas::TextMetrics> cache_;
};

// A glue point of a box or an ellipse as fractions of its width and height (y upwards), so
// that it stays on its side when the shape is resized.
struct GluePoint {
  double fx = 0, fy = 0;
};

void connection_section(std::string& out, const Frame& f, const std::vector<GluePoint>& points) {
  if (points.empty()) return;
  out += "<Section N=\"Connection\">";
  for (std::size_t k = 0; k < points.size(); ++k) {
    put(out, "<Row IX=\"{}\">", k);
    formula_cell(out, "X", points[k].fx * f.width,
                 fmt::format("Width*{}", format_visio_number(points[k].fx)));
    formula_cell(out, "Y", points[k].fy * f.height,
                 fmt::format("Height*{}", format_visio_number(points[k].fy)));
    out += "</Row>";
  }
  out += "</Section>";
}

// Label fields shared by boxes and ellipses.
struct Labelled {
  Frame frame;
  const std::optional<std::string>& label;
  VAlign valign;
  Align align;
  bool dashed;
  bool bold;
};

void write_labelled(std::string& out, std::size_t id, const Element& e, const Labelled& l,
                    const UserCells& user, bool ellipse, const std::vector<GluePoint>& glue,
                    MetricsCache& metrics) {
  // The lines as the preview sets them, measured in the face they are drawn in.
  const canvas::LabelLayout layout = canvas::label_lines(e);
  const canvas::TextMetrics& m = metrics.get(l.bold, 12);
  double widest = 0;
  for (const auto& line : layout.lines) widest = std::max(widest, canvas::measure_text(m, line.text));

  shape_open(out, id, e.id, false);
  transform(out, l.frame);
  line_and_fill(out, l.dashed ? 2 : 1, filled_backing(e.id) ? 1 : 0, false, false);
  cell(out, "ObjType", "1");
  margins(out, kMargin);
  cell(out, "VerticalAlign",
       l.valign == VAlign::Top ? "0" : (l.valign == VAlign::Middle ? "1" : "2"));
  text_block(out, l.frame.width, l.frame.height, widest, l.align == Align::Middle);
  user_section(out, user);
  character_section(out, l.bold ? 1 : 0, 12 / kPointsPerInch);
  paragraph_section(out, l.align == Align::Middle, l.label.value_or(""), 12);
  connection_section(out, l.frame, glue);
  if (ellipse) {
    ellipse_geometry(out, filled_backing(e.id));
  } else {
    rectangle_geometry(out, false, filled_backing(e.id));
  }
  if (l.label) text_body(out, soft_broken(*l.label, layout.lines));
  out += "</Shape>";
}

void write_path(std::string& out, std::size_t id, const Element& e,
                const std::vector<Point>& points, bool arrow_start, bool arrow_end,
                const UserCells& user, double page_height, bool dashed = false,
                bool open_arrows = false) {
  std::vector<Point> inches;
  inches.reserve(points.size());
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x;
  double max_x = -min_x, max_y = -min_x;
  for (const auto& p : points) {
    const Point q{p.x / kPointsPerInch, (page_height - p.y) / kPointsPerInch};
    inches.push_back(q);
    min_x = std::min(min_x, q.x), max_x = std::max(max_x, q.x);
    min_y = std::min(min_y, q.y), max_y = std::max(max_y, q.y);
  }
  // With no points the extents are -inf: the pin is written "0" and the size is minimal.
  Frame f;
  f.width = std::max(max_x - min_x, kMinExtent);
  f.height = std::max(max_y - min_y, kMinExtent);
  if (std::isnan(f.width)) f.width = kMinExtent;
  if (std::isnan(f.height)) f.height = kMinExtent;
  f.pin_x = (min_x + max_x) / 2;
  f.pin_y = (min_y + max_y) / 2;
  const double left = f.pin_x - f.width / 2, bottom = f.pin_y - f.height / 2;

  shape_open(out, id, e.id, false);
  transform(out, f);
  line_and_fill(out, dashed ? 2 : 1, 0, arrow_start, arrow_end, open_arrows);
  cell(out, "ObjType", "1");
  user_section(out, user);
  geometry_open(out, false);
  for (std::size_t i = 0; i < inches.size(); ++i) {
    row(out, i == 0 ? "MoveTo" : "LineTo", static_cast<int>(i + 1), inches[i].x - left,
        inches[i].y - bottom);
  }
  out += "</Section></Shape>";
}

void write_text(std::string& out, std::size_t id, const Element& e, const TextShape& t,
                double page_height, MetricsCache& metrics) {
  const double s = t.font_size_pt > 0 ? t.font_size_pt : 12;
  const auto& m = metrics.get(t.bold, s);
  // A line feed in the text is a paragraph break in the shape's text; the block holds
  // every line.
  const canvas::TextExtent extent = canvas::measure_lines(m, t.text);
  const double w = extent.width;
  const bool middle = t.anchor == Align::Middle;
  const double left = middle ? t.x - w / 2 - 2 : t.x - 2;
  const double height = extent.height;
  const double top = t.y - (m.line_height - m.descent);
  const Frame f{(left + (w + 4) / 2) / kPointsPerInch,
                (page_height - top - height / 2) / kPointsPerInch, (w + 4) / kPointsPerInch,
                height / kPointsPerInch};

  shape_open(out, id, e.id, false);
  transform(out, f);
  line_and_fill(out, 0, 0, false, false);
  cell(out, "ObjType", "1");
  margins(out, 0);
  cell(out, "VerticalAlign", "0");
  text_block(out, f.width, f.height, w, middle);
  user_section(out, {{"tolvaKind", "text"},
                     {"tolvaAnchor", middle ? "middle" : "start"},
                     {"tolvaBold", flag(t.bold)},
                     {"tolvaUnderline", flag(t.underline)},
                     {"tolvaFontSize", size_text(s)}});
  character_section(out, (t.bold ? 1 : 0) + (t.underline ? 4 : 0), s / kPointsPerInch);
  paragraph_section(out, middle, t.text, s);
  rectangle_geometry(out, true);
  text_body(out, t.text);
  out += "</Shape>";
}

std::expected<void, std::string> write_image(std::string& out, std::size_t id,
                                             const Element& e, const ImageShape& image,
                                             double page_height, const canvas::Assets& assets,
                                             std::vector<VsdxMedium>& media) {
  auto asset = canvas::load_image_asset(image.path, assets);
  if (!asset) return std::unexpected(std::move(asset.error()));
  VsdxMedium medium;
  std::string_view compression;
  // The picture keeps its proportions, centred in its frame, as the preview shows it; the
  // shape keeps the frame, so it reads back unchanged.
  const auto fit = canvas::fit_picture(*asset, image.w, image.h);
  const canvas::PictureFit shown = fit.value_or(canvas::PictureFit{0, 0, image.w, image.h});
  switch (asset->kind) {
    case ImageKind::Svg: {
      if (!base::is_valid_utf8(asset->bytes)) return std::unexpected("SVG image is not UTF-8");
      auto png = canvas::rasterize_svg_image(asset->bytes, kImageDpi, shown.w, shown.h);
      if (!png) return std::unexpected("VSDX SVG rasterization: " + png.error());
      medium.bytes.assign(png->begin(), png->end());
      medium.extension = "png";
      compression = "PNG";
      break;
    }
    case ImageKind::Png: compression = "PNG"; break;
    case ImageKind::Jpeg: compression = "JPEG"; break;
    case ImageKind::Gif: compression = "GIF"; break;
  }
  if (asset->kind != ImageKind::Svg) {
    medium.bytes = std::move(asset->bytes);
    medium.extension = canvas::image_extension(asset->kind);
  }
  medium.rid = fmt::format("rIdTolvaImg{}", media.size() + 1);

  const Frame f = rect_frame(image.x, image.y, image.w, image.h, page_height);
  shape_open(out, id, e.id, true);
  transform(out, f);
  cell(out, "LinePattern", "0");
  cell(out, "FillPattern", "0");
  cell(out, "ObjType", "1");
  // Offsets from the frame's lower-left corner, written only for a picture that leaves
  // bands in its frame.
  if (shown.x != 0) cell(out, "ImgOffsetX", shown.x / kPointsPerInch);
  if (shown.y != 0) cell(out, "ImgOffsetY", (image.h - shown.y - shown.h) / kPointsPerInch);
  cell(out, "ImgWidth", shown.w / kPointsPerInch);
  cell(out, "ImgHeight", shown.h / kPointsPerInch);
  user_section(out, {{"tolvaKind", "image"}});
  put(out, "<ForeignData ForeignType=\"Bitmap\" CompressionType=\"{}\"><Rel r:id=\"{}\"/>"
           "</ForeignData></Shape>",
      compression, medium.rid);
  media.push_back(std::move(medium));
  return {};
}

std::string windows_part(double cx, double cy) {
  std::string out(kDeclaration);
  put(out,
      "<Windows xmlns=\"{}\" ClientWidth=\"1920\" ClientHeight=\"1080\"><Window ID=\"0\" "
      "WindowType=\"1\" WindowState=\"0\" WindowLeft=\"0\" WindowTop=\"0\" "
      "WindowWidth=\"1920\" WindowHeight=\"1080\" ContainerType=\"Page\" Container=\"0\" "
      "Page=\"0\" Sheet=\"0\" ViewScale=\"1\" ViewCenterX=\"{}\" ViewCenterY=\"{}\"/>"
      "</Windows>",
      kVisioNs, format_visio_number(cx), format_visio_number(cy));
  return out;
}

std::string pages_part(std::size_t pages, double w, double h) {
  std::string out(kDeclaration);
  put(out, "<Pages xmlns=\"{}\" xmlns:r=\"{}\" xml:space=\"preserve\">", kVisioNs, kRelNs);
  const std::string cx = format_visio_number(w / 2), cy = format_visio_number(h / 2);
  for (std::size_t n = 1; n <= pages; ++n) {
    put(out,
        "<Page ID=\"{}\" Name=\"Page-{}\" NameU=\"Page-{}\" ViewScale=\"1\" ViewCenterX=\"{}\" "
        "ViewCenterY=\"{}\"><PageSheet LineStyle=\"0\" FillStyle=\"0\" TextStyle=\"0\">",
        n - 1, n, n, cx, cy);
    cell(out, "PageWidth", w);
    cell(out, "PageHeight", h);
    cell(out, "PageScale", "1");
    cell(out, "DrawingScale", "1");
    put(out,
        "<Cell N=\"PrintPageOrientation\" V=\"{}\"/><Cell N=\"DrawingResizeType\" V=\"0\"/>"
        "</PageSheet><Rel r:id=\"rId{}\"/></Page>",
        w > h ? 2 : 1, n);
  }
  out += "</Pages>";
  return out;
}

std::string pages_rels_part(std::size_t pages) {
  std::string out(kDeclaration);
  out += kRelationshipsOpen;
  for (std::size_t n = 1; n <= pages; ++n) {
    put(out,
        "<Relationship Id=\"rId{}\" "
        "Type=\"http://schemas.microsoft.com/visio/2010/relationships/page\" "
        "Target=\"page{}.xml\"/>",
        n, n);
  }
  out += "</Relationships>";
  return out;
}

std::string content_types_part(std::size_t pages) {
  std::string out(kDeclaration);
  out += kContentTypesHead;
  for (std::size_t n = 1; n <= pages; ++n) {
    put(out,
        "<Override PartName=\"/visio/pages/page{}.xml\" "
        "ContentType=\"application/vnd.ms-visio.page+xml\"/>",
        n);
  }
  out += "</Types>";
  return out;
}

// One glued end of a connect: the shape it meets and the 1-based row of that shape's
// connection section.
struct GlueEnd {
  std::size_t shape_id = 0;
  std::size_t row = 0;
};

struct Glue {
  GlueEnd begin, end;
};

// Where every routed connect meets its boxes and ellipses. Each of them offers the midpoints
// of its four sides (left, right, top, bottom) to glue to; an end the router placed elsewhere
// along a side gets a point of its own.
struct GluePlan {
  std::map<std::size_t, std::vector<GluePoint>> points;  // element index to its points
  std::map<std::size_t, Glue> glue;                      // connect index to its two ends
};

// Two glue points closer than a hundredth of a point in both directions are one.
constexpr double kGlueTolerance = 0.01;

GluePlan plan_glue(const Canvas& canvas, const canvas::RouteResult& routes) {
  GluePlan plan;
  std::map<std::string_view, std::size_t, std::less<>> targets;
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& e = canvas.elements[i];
    if (!std::holds_alternative<BoxShape>(e.shape) &&
        !std::holds_alternative<EllipseShape>(e.shape)) {
      continue;
    }
    // As the router does: the first box or ellipse of an id is the one connects meet.
    targets.try_emplace(e.id, i);
    plan.points[i] = {{0, 0.5}, {1, 0.5}, {0.5, 1}, {0.5, 0}};
  }
  const auto frame_of = [&](std::size_t i) {
    return std::visit(
        [](const auto& s) -> canvas::RouteRect {
          if constexpr (requires { s.w; }) {
            return {s.x, s.y, s.w, s.h};
          } else {
            return {};
          }
        },
        canvas.elements[i].shape);
  };
  const auto row_for = [&](std::size_t target, Point p) {
    const canvas::RouteRect r = frame_of(target);
    const double fx = r.w > 0 ? (p.x - r.x) / r.w : 0.5;
    const double fy = r.h > 0 ? (r.y + r.h - p.y) / r.h : 0.5;
    std::vector<GluePoint>& points = plan.points[target];
    for (std::size_t k = 0; k < points.size(); ++k) {
      if (std::fabs((points[k].fx - fx) * r.w) < kGlueTolerance &&
          std::fabs((points[k].fy - fy) * r.h) < kGlueTolerance) {
        return k + 1;
      }
    }
    points.push_back({fx, fy});
    return points.size();
  };
  const auto resolved = canvas::resolve_connections(canvas);
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& e = canvas.elements[i];
    if (!std::holds_alternative<ConnectShape>(e.shape)) continue;
    const auto route = routes.routes.find(e.id);
    const auto ends = resolved.find(e.id);
    if (route == routes.routes.end() || route->second.size() < 2 || ends == resolved.end()) {
      continue;
    }
    const auto from = targets.find(ends->second.from);
    const auto to = targets.find(ends->second.to);
    if (from == targets.end() || to == targets.end()) continue;
    plan.glue[i] = {{from->second + 1, row_for(from->second, route->second.front())},
                    {to->second + 1, row_for(to->second, route->second.back())}};
  }
  return plan;
}

std::string glue_formula(const GlueEnd& end) {
  return fmt::format("PAR(PNT(Sheet.{0}!Connections.X{1},Sheet.{0}!Connections.Y{1}))",
                     end.shape_id, end.row);
}

// A routed connect as Visio's own connectors are kept: a one-dimensional shape whose begin
// and end cells follow the glue points, whose frame spans from its begin to its end, and
// whose triggers have Visio route it again when a glued shape moves.
void write_connect(std::string& out, std::size_t id, const Element& e, const ConnectShape& c,
                   const std::vector<Point>& points, const Glue& glue, double page_height) {
  std::vector<Point> inches;
  inches.reserve(points.size());
  for (const auto& p : points) {
    inches.push_back({p.x / kPointsPerInch, (page_height - p.y) / kPointsPerInch});
  }
  const Point begin = inches.front(), end = inches.back();
  const double width = end.x - begin.x, height = end.y - begin.y;

  shape_open(out, id, e.id, false);
  formula_cell(out, "PinX", (begin.x + end.x) / 2, "GUARD((BeginX+EndX)/2)");
  formula_cell(out, "PinY", (begin.y + end.y) / 2, "GUARD((BeginY+EndY)/2)");
  formula_cell(out, "Width", width, "GUARD(EndX-BeginX)");
  formula_cell(out, "Height", height, "GUARD(EndY-BeginY)");
  formula_cell(out, "LocPinX", width / 2, "GUARD(Width*0.5)");
  formula_cell(out, "LocPinY", height / 2, "GUARD(Height*0.5)");
  cell(out, "Angle", "0");
  const std::string begin_glue = glue_formula(glue.begin), end_glue = glue_formula(glue.end);
  formula_cell(out, "BeginX", begin.x, begin_glue);
  formula_cell(out, "BeginY", begin.y, begin_glue);
  formula_cell(out, "EndX", end.x, end_glue);
  formula_cell(out, "EndY", end.y, end_glue);
  line_and_fill(out, 1, 0, c.arrow_start, c.arrow_end);
  cell(out, "ObjType", "2");
  put(out, "<Cell N=\"BegTrigger\" V=\"2\" F=\"_XFTRIGGER(Sheet.{}!EventXFMod)\"/>",
      glue.begin.shape_id);
  put(out, "<Cell N=\"EndTrigger\" V=\"2\" F=\"_XFTRIGGER(Sheet.{}!EventXFMod)\"/>",
      glue.end.shape_id);
  // Right-angle routing for elbow connects, a straight line for straight ones; the route
  // stays as drawn until a glued shape moves ("reroute as needed").
  cell(out, "ShapeRouteStyle", c.route == canvas::Route::Straight ? "2" : "1");
  cell(out, "ConFixedCode", "1");
  user_section(out, {{"tolvaKind", "connect"},
                     {"tolvaFrom", c.from},
                     {"tolvaTo", c.to},
                     {"tolvaRoute", canvas::route_name(c.route)},
                     {"tolvaArrowStart", flag(c.arrow_start)},
                     {"tolvaArrowEnd", flag(c.arrow_end)}});
  geometry_open(out, false);
  for (std::size_t i = 0; i < inches.size(); ++i) {
    row(out, i == 0 ? "MoveTo" : "LineTo", static_cast<int>(i + 1), inches[i].x - begin.x,
        inches[i].y - begin.y);
  }
  out += "</Section></Shape>";
}

// The page's glue records: each connect's begin, then its end, in element order.
void connects_part(std::string& out, const GluePlan& plan) {
  if (plan.glue.empty()) return;
  out += "<Connects>";
  for (const auto& [index, glue] : plan.glue) {
    const std::size_t id = index + 1;
    put(out,
        "<Connect FromSheet=\"{}\" FromCell=\"BeginX\" FromPart=\"9\" ToSheet=\"{}\" "
        "ToCell=\"Connections.X{}\" ToPart=\"{}\"/>",
        id, glue.begin.shape_id, glue.begin.row, 99 + glue.begin.row);
    put(out,
        "<Connect FromSheet=\"{}\" FromCell=\"EndX\" FromPart=\"12\" ToSheet=\"{}\" "
        "ToCell=\"Connections.X{}\" ToPart=\"{}\"/>",
        id, glue.end.shape_id, glue.end.row, 99 + glue.end.row);
  }
  out += "</Connects>";
}

std::string media_file(std::size_t page, std::size_t k, std::string_view extension) {
  return page == 1 ? fmt::format("tolva-img-{}.{}", k, extension)
                   : fmt::format("tolva-s{}-img-{}.{}", page, k, extension);
}

}  // namespace

std::string format_visio_number(double value) {
  if (!std::isfinite(value)) return "0";
  const double nearest = std::round(value);  // halves away from zero
  if (std::fabs(value - nearest) <= 1e-12) {
    // Adding zero turns -0 into 0; fixed notation stays exact beyond the 64-bit range.
    return base::format_fixed(nearest + 0.0, 0);
  }
  std::string s = base::format_fixed(value, 12);
  while (s.ends_with('0')) s.pop_back();
  if (s.ends_with('.')) s.pop_back();
  if (s == "-0") s = "0";
  return s;
}

std::expected<VsdxPage, std::string> write_vsdx_page(const Canvas& canvas,
                                                     const canvas::Assets& assets) {
  const double page_height = canvas::page_size(canvas.paper).height;
  const canvas::RouteResult routes = canvas::route_canvas(canvas);
  const GluePlan glue = plan_glue(canvas, routes);
  const auto glue_points = [&](std::size_t i) -> const std::vector<GluePoint>& {
    static const std::vector<GluePoint> none;
    const auto it = glue.points.find(i);
    return it == glue.points.end() ? none : it->second;
  };
  MetricsCache metrics;
  VsdxPage page;
  std::string& out = page.contents;
  out = kDeclaration;
  put(out, "<PageContents xmlns=\"{}\" xmlns:r=\"{}\" xml:space=\"preserve\"><Shapes>",
      kVisioNs, kRelNs);
  for (std::size_t i = 0; i < canvas.elements.size(); ++i) {
    const Element& e = canvas.elements[i];
    const std::size_t id = i + 1;
    if (const auto* b = std::get_if<BoxShape>(&e.shape)) {
      write_labelled(out, id, e,
                     {rect_frame(b->x, b->y, b->w, b->h, page_height), b->label, b->label_valign,
                      b->label_align, b->dashed, b->bold},
                     {{"tolvaKind", "box"},
                      {"tolvaDashed", flag(b->dashed)},
                      {"tolvaBold", flag(b->bold)},
                      {"tolvaLabelAlign", canvas::align_name(b->label_align)},
                      {"tolvaLabelValign", canvas::valign_name(b->label_valign)},
                      {"tolvaLabelAlignExplicit", flag(b->label_align_explicit)},
                      {"tolvaLabelValignExplicit", flag(b->label_valign_explicit)}},
                     false, glue_points(i), metrics);
    } else if (const auto* el = std::get_if<EllipseShape>(&e.shape)) {
      write_labelled(out, id, e,
                     {rect_frame(el->x, el->y, el->w, el->h, page_height), el->label,
                      VAlign::Middle, Align::Middle, false, false},
                     {{"tolvaKind", "ellipse"}}, true, glue_points(i), metrics);
    } else if (const auto* c = std::get_if<ConnectShape>(&e.shape)) {
      const auto route = routes.routes.find(e.id);
      if (route == routes.routes.end()) continue;  // unresolved: no shape, id left unused
      if (const auto g = glue.glue.find(i); g != glue.glue.end()) {
        write_connect(out, id, e, *c, route->second, g->second, page_height);
        continue;
      }
      write_path(out, id, e, route->second, c->arrow_start, c->arrow_end,
                 {{"tolvaKind", "connect"},
                  {"tolvaFrom", c->from},
                  {"tolvaTo", c->to},
                  {"tolvaRoute", canvas::route_name(c->route)},
                  {"tolvaArrowStart", flag(c->arrow_start)},
                  {"tolvaArrowEnd", flag(c->arrow_end)}},
                 page_height);
    } else if (const auto* p = std::get_if<ConnectorShape>(&e.shape)) {
      UserCells user{{"tolvaKind", "connector"},
                     {"tolvaArrowStart", flag(p->arrow_start)},
                     {"tolvaArrowEnd", flag(p->arrow_end)}};
      // Only a return line names its style, so other lines stay as they were written.
      if (p->dashed) user.push_back({"tolvaDashed", flag(true)});
      if (p->open_arrows) user.push_back({"tolvaOpenArrows", flag(true)});
      write_path(out, id, e, p->points, p->arrow_start, p->arrow_end, user, page_height,
                 p->dashed, p->open_arrows);
    } else if (const auto* t = std::get_if<TextShape>(&e.shape)) {
      write_text(out, id, e, *t, page_height, metrics);
    } else if (const auto* im = std::get_if<ImageShape>(&e.shape)) {
      auto written = write_image(out, id, e, *im, page_height, assets, page.media);
      if (!written) return std::unexpected(std::move(written.error()));
    }
  }
  out += "</Shapes>";
  connects_part(out, glue);
  out += "</PageContents>";
  return page;
}

std::expected<std::string, std::string> write_vsdx(const std::vector<Canvas>& canvases,
                                                   const canvas::Assets& assets) {
  if (canvases.empty()) return std::unexpected("VSDX export requires at least one page");
  const canvas::Paper paper = canvases.front().paper;
  for (const auto& c : canvases) {
    if (c.paper != paper) {
      return std::unexpected("all pages in a VSDX must use the same size and orientation");
    }
  }
  std::vector<VsdxPage> pages;
  pages.reserve(canvases.size());
  for (const auto& c : canvases) {
    auto page = write_vsdx_page(c, assets);
    if (!page) return std::unexpected(std::move(page.error()));
    pages.push_back(std::move(*page));
  }

  const auto size = canvas::page_size(paper);
  const double w = size.width / kPointsPerInch, h = size.height / kPointsPerInch;
  zip::ZipWriter zip;
  zip.add("[Content_Types].xml", content_types_part(pages.size()));
  zip.add("_rels/.rels", part(kPackageRels));
  zip.add("docProps/core.xml", part(kCoreProps));
  zip.add("docProps/app.xml", part(kAppProps));
  zip.add("docProps/custom.xml", part(kCustomProps));
  zip.add("visio/document.xml", part(kDocument));
  zip.add("visio/_rels/document.xml.rels", part(kDocumentRels));
  zip.add("visio/windows.xml", windows_part(w / 2, h / 2));
  zip.add("visio/pages/pages.xml", pages_part(pages.size(), w, h));
  zip.add("visio/pages/_rels/pages.xml.rels", pages_rels_part(pages.size()));
  for (std::size_t n = 1; n <= pages.size(); ++n) {
    const VsdxPage& page = pages[n - 1];
    zip.add(fmt::format("visio/pages/page{}.xml", n), page.contents);
    std::string rels(kDeclaration);
    rels += kRelationshipsOpen;
    for (std::size_t k = 1; k <= page.media.size(); ++k) {
      const VsdxMedium& m = page.media[k - 1];
      const std::string file = media_file(n, k, m.extension);
      zip.add("visio/media/" + file, m.bytes);
      // The package-wide image relationship: readers look pictures up by this type.
      put(rels,
          "<Relationship Id=\"{}\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
          "Target=\"../media/{}\"/>",
          m.rid, file);
    }
    rels += "</Relationships>";
    zip.add(fmt::format("visio/pages/_rels/page{}.xml.rels", n), rels);
  }
  return std::move(zip).finish();
}

}  // namespace tolva::office
