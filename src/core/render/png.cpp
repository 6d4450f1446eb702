#include "render/png.hpp"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <librsvg/rsvg.h>
#include <libdeflate.h>
#include <png.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <fmt/format.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <tuple>

#include "canvas/text_metrics.hpp"
#include "render/paint.hpp"

namespace tolva::canvas {

namespace {

// cairo image surfaces are limited to this many pixels per side.
constexpr std::uint32_t kMaxSide = 32767;
// Pixels of any rendered image: a page at 600 dpi is below 35 million; an SVG picture
// rendered for a package is smaller than its page.
constexpr double kMaxTargetPixels = 40e6;

// ---------------------------------------------------------------------------------------
// Font set-up: the two embedded faces, loaded once and never released.

struct Face {
  cairo_font_face_t* cairo = nullptr;
  std::string family;
  double underline_position = 0;   // centre of the stroke, in em, positive above baseline
  double underline_thickness = 0;  // in em
};

struct FontSetup {
  Face regular;
  Face bold;
  cairo_font_options_t* options = nullptr;
};

std::optional<Face> load_face(FT_Library library, std::string_view data) {
  FT_Face ft = nullptr;
  if (FT_New_Memory_Face(library, reinterpret_cast<const FT_Byte*>(data.data()),
                         static_cast<FT_Long>(data.size()), 0, &ft) != 0) {
    return std::nullopt;
  }
  Face face;
  if (ft->family_name) face.family = ft->family_name;
  const double em = ft->units_per_EM > 0 ? ft->units_per_EM : 2048;
  face.underline_position = ft->underline_position / em;
  face.underline_thickness = ft->underline_thickness / em;
  face.cairo = cairo_ft_font_face_create_for_ft_face(ft, FT_LOAD_NO_HINTING);
  if (cairo_font_face_status(face.cairo) != CAIRO_STATUS_SUCCESS) return std::nullopt;
  return face;
}

// Null when the faces cannot be loaded; text is then left out rather than taken from
// system fonts.
const FontSetup* font_setup() {
  static const FontSetup* const setup = []() -> const FontSetup* {
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return nullptr;
    auto regular = load_face(library, regular_face_data());
    auto bold = load_face(library, bold_face_data());
    if (!regular || !bold) return nullptr;
    auto* s = new FontSetup{*regular, *bold, cairo_font_options_create()};
    // Unhinted outlines and linear advances, so that widths follow the metric tables.
    cairo_font_options_set_hint_style(s->options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(s->options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(s->options, CAIRO_ANTIALIAS_GRAY);
    return s;
  }();
  return setup;
}

// ---------------------------------------------------------------------------------------
// Small RAII holders for the C libraries.

struct CairoDeleter {
  void operator()(cairo_t* cr) const { cairo_destroy(cr); }
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using CairoPtr = std::unique_ptr<cairo_t, CairoDeleter>;
using SurfacePtr = std::unique_ptr<cairo_surface_t, CairoDeleter>;

struct GObjectDeleter {
  void operator()(gpointer p) const { g_object_unref(p); }
};
template <typename T>
using GPtr = std::unique_ptr<T, GObjectDeleter>;

struct GErrorHolder {
  GError* error = nullptr;
  ~GErrorHolder() {
    if (error) g_error_free(error);
  }
  std::string message() const { return error && error->message ? error->message : "unknown error"; }
};

bool finite(std::initializer_list<double> values) {
  return std::ranges::all_of(values, [](double v) { return std::isfinite(v); });
}

void set_colour(cairo_t* cr, Colour c) {
  cairo_set_source_rgb(cr, c.r / 255.0, c.g / 255.0, c.b / 255.0);
}

std::string pixmap_message(std::uint32_t w, std::uint32_t h) {
  return fmt::format("could not allocate a {}x{} pixmap", w, h);
}

// A transparent pixmap with a cairo context drawing into it, user space in points.
struct Canvas2D {
  Pixmap pixmap;
  SurfacePtr surface;
  CairoPtr cr;
};

std::expected<Canvas2D, std::string> make_target(PixelSize size, float scale) {
  if (size.width > kMaxSide || size.height > kMaxSide) {
    return std::unexpected(pixmap_message(size.width, size.height));
  }
  if (static_cast<double>(size.width) * size.height > kMaxTargetPixels) {
    return std::unexpected(fmt::format(
        "could not allocate a {}x{} pixmap; the limit is {} pixels per rendered image",
        size.width, size.height, static_cast<std::uint64_t>(kMaxTargetPixels)));
  }
  Canvas2D t;
  t.pixmap.width = size.width;
  t.pixmap.height = size.height;
  try {
    t.pixmap.argb.assign(static_cast<std::size_t>(size.width) * size.height, 0u);
  } catch (const std::bad_alloc&) {
    return std::unexpected(pixmap_message(size.width, size.height));
  }
  t.surface.reset(cairo_image_surface_create_for_data(
      reinterpret_cast<unsigned char*>(t.pixmap.argb.data()), CAIRO_FORMAT_ARGB32,
      static_cast<int>(size.width), static_cast<int>(size.height),
      static_cast<int>(size.width) * 4));
  if (cairo_surface_status(t.surface.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(pixmap_message(size.width, size.height));
  }
  t.cr.reset(cairo_create(t.surface.get()));
  if (cairo_status(t.cr.get()) != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(pixmap_message(size.width, size.height));
  }
  cairo_scale(t.cr.get(), scale, scale);
  return t;
}

Pixmap finish_target(Canvas2D&& t) {
  t.cr.reset();
  cairo_surface_flush(t.surface.get());
  t.surface.reset();
  return std::move(t.pixmap);
}

std::optional<std::string> check_dpi(std::uint32_t dpi) {
  if (dpi == 0) return "PNG render requires a non-zero DPI";
  if (dpi > kMaxDpi) return "PNG render DPI must not exceed 600";
  return std::nullopt;
}

float dpi_scale(std::uint32_t dpi) { return static_cast<float>(dpi) / 72.0f; }

// ---------------------------------------------------------------------------------------
// Pictures.

struct Frame {
  double x, y, w, h;
};

// The rectangle of an iw by ih picture fitted into the frame, centred, aspect kept.
Frame meet(const Frame& frame, double iw, double ih) {
  const double s = std::min(frame.w / iw, frame.h / ih);
  const double w = iw * s, h = ih * s;
  return {frame.x + (frame.w - w) / 2, frame.y + (frame.h - h) / 2, w, h};
}

SurfacePtr pixbuf_surface(GdkPixbuf* pixbuf) {
  const int w = gdk_pixbuf_get_width(pixbuf);
  const int h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf);
  const int stride = gdk_pixbuf_get_rowstride(pixbuf);
  if (gdk_pixbuf_get_bits_per_sample(pixbuf) != 8 || (channels != 3 && channels != 4)) return {};
  SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h));
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {};
  cairo_surface_flush(surface.get());
  const guint8* src = gdk_pixbuf_read_pixels(pixbuf);
  unsigned char* dst = cairo_image_surface_get_data(surface.get());
  const int dst_stride = cairo_image_surface_get_stride(surface.get());
  for (int y = 0; y < h; ++y) {
    const guint8* s = src + static_cast<std::ptrdiff_t>(y) * stride;
    auto* d = reinterpret_cast<std::uint32_t*>(dst + static_cast<std::ptrdiff_t>(y) * dst_stride);
    for (int x = 0; x < w; ++x, s += channels) {
      const std::uint32_t a = channels == 4 ? s[3] : 255;
      auto pm = [a](std::uint32_t c) { return (c * a + 127) / 255; };
      d[x] = (a << 24) | (pm(s[0]) << 16) | (pm(s[1]) << 8) | pm(s[2]);
    }
  }
  cairo_surface_mark_dirty(surface.get());
  return surface;
}

const char* pixbuf_type(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "png";
    case ImageKind::Jpeg: return "jpeg";
    case ImageKind::Gif: return "gif";
    case ImageKind::Svg: break;
  }
  return nullptr;
}

// Pixels an SVG picture is drawn at, at most (2,000 by 2,000).
constexpr double kMaxSvgPicturePixels = 4e6;

// What a picture's header may claim before it is decoded at all: a 467-byte PNG can claim
// 25,000 by 25,000 pixels, and decoding it would take gigabytes. Real drawings' scans stay
// well below (a letter page at 600 dpi is 34 megapixels).
constexpr double kMaxPicturePixels = 50e6;
// Up to this many pixels a picture is decoded at its own size (2,000 by 2,000).
constexpr double kDecodeWholePixels = 4e6;

struct SizeRequest {
  double need_w, need_h;  // device pixels the frame covers
  bool refused = false;
  int width = 0, height = 0;  // as the header gives them
};

// Called once the header is read and before any pixel is decoded: refuses a picture over the
// limit (a zero size makes the loader stop), and asks for one no larger than the frame needs,
// which the loaders that can (JPEG) decode scaled down directly.
void on_size_prepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
  auto* request = static_cast<SizeRequest*>(data);
  request->width = width;
  request->height = height;
  if (static_cast<double>(width) * height > kMaxPicturePixels) {
    request->refused = true;
    gdk_pixbuf_loader_set_size(loader, 0, 0);
    return;
  }
  // Pictures of a few megapixels decode whole, as they always have; only larger ones are
  // brought down to what the frame shows.
  if (static_cast<double>(width) * height <= kDecodeWholePixels) return;
  const double s = std::min({1.0, request->need_w / width, request->need_h / height});
  if (s < 1.0) {
    gdk_pixbuf_loader_set_size(loader, std::max(1, static_cast<int>(std::ceil(width * s))),
                               std::max(1, static_cast<int>(std::ceil(height * s))));
  }
}

// Decodes with the one loader of the sniffed kind, from memory, at no more than the need_w
// by need_h device pixels the picture is shown at; `header` receives the size the picture
// says it has.
SurfacePtr decode_bitmap(const ImageAsset& asset, double need_w, double need_h,
                         std::pair<int, int>* header = nullptr) {
  const char* type = pixbuf_type(asset.kind);
  if (!type) return {};
  GErrorHolder err;
  GPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new_with_type(type, &err.error));
  if (!loader) return {};
  SizeRequest request{std::max(need_w, 1.0), std::max(need_h, 1.0)};
  const struct Report {
    std::pair<int, int>* to;
    const SizeRequest& request;
    ~Report() {
      if (to) *to = {request.width, request.height};
    }
  } report{header, request};
  g_signal_connect(loader.get(), "size-prepared", G_CALLBACK(on_size_prepared), &request);
  const bool written = gdk_pixbuf_loader_write(
      loader.get(), reinterpret_cast<const guchar*>(asset.bytes.data()), asset.bytes.size(),
      &err.error);
  GErrorHolder close_err;
  const bool closed = gdk_pixbuf_loader_close(loader.get(), &close_err.error);
  if (!written || !closed || request.refused) return {};
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get());  // owned by the loader
  if (!pixbuf) return {};
  return pixbuf_surface(pixbuf);
}

// A caller's SVG from memory with no base file: librsvg then refuses every reference that
// is not a data: URL, so the picture cannot read a file or reach a network.
GPtr<RsvgHandle> parse_svg(std::string_view bytes, std::string* error) {
  GErrorHolder err;
  GPtr<RsvgHandle> handle(rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(bytes.data()),
                                                    bytes.size(), &err.error));
  if (!handle && error) *error = err.message();
  // Text that names no family is set in the embedded face, as in the canvas drawing,
  // rather than in librsvg's serif default. librsvg ranks this user rule above a
  // font-family attribute, so a root that has one is left out by the selector; the
  // document's own style rules and style attributes win over it anyway.
  const FontSetup* fonts = font_setup();
  if (handle && fonts && !fonts->regular.family.empty()) {
    const std::string css =
        fmt::format(":root:not([font-family]) {{ font-family: \"{}\"; }}", fonts->regular.family);
    GErrorHolder css_err;
    rsvg_handle_set_stylesheet(handle.get(), reinterpret_cast<const guint8*>(css.data()),
                               css.size(), &css_err.error);
  }
  return handle;
}

// The size an SVG document asks for, in its user units: width and height, else the
// viewBox.
std::optional<std::pair<double, double>> svg_size(RsvgHandle* handle) {
  double w = 0, h = 0;
  if (rsvg_handle_get_intrinsic_size_in_pixels(handle, &w, &h) && w > 0 && h > 0) {
    return std::pair{w, h};
  }
  gboolean has_w = FALSE, has_h = FALSE, has_vb = FALSE;
  RsvgLength lw, lh;
  RsvgRectangle vb;
  rsvg_handle_get_intrinsic_dimensions(handle, &has_w, &lw, &has_h, &lh, &has_vb, &vb);
  if (has_vb && vb.width > 0 && vb.height > 0) return std::pair{vb.width, vb.height};
  return std::nullopt;
}

// An SVG picture fitted into its frame (centred, aspect kept) and clipped to it. The time
// a picture takes grows with the pixels it covers (a filter is worked out for every one), so
// a picture covering more than kMaxSvgPicturePixels is drawn at that many into a bitmap of
// its own and scaled up onto the target.
void paint_svg_picture(cairo_t* cr, RsvgHandle* handle, const Frame& frame) {
  Frame fit = frame;
  if (auto size = svg_size(handle)) fit = meet(frame, size->first, size->second);
  cairo_save(cr);
  cairo_rectangle(cr, frame.x, frame.y, frame.w, frame.h);
  cairo_clip(cr);
  double dw = fit.w, dh = fit.h;
  cairo_user_to_device_distance(cr, &dw, &dh);
  const double area = std::fabs(dw * dh);
  GErrorHolder err;
  if (std::isfinite(area) && area > kMaxSvgPicturePixels && fit.w > 0 && fit.h > 0) {
    const double k = std::sqrt(kMaxSvgPicturePixels / area);
    const int pw = std::max(1, static_cast<int>(std::ceil(std::fabs(dw) * k)));
    const int ph = std::max(1, static_cast<int>(std::ceil(std::fabs(dh) * k)));
    SurfacePtr picture(cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pw, ph));
    if (cairo_surface_status(picture.get()) == CAIRO_STATUS_SUCCESS) {
      {
        CairoPtr pcr(cairo_create(picture.get()));
        const RsvgRectangle viewport{0, 0, static_cast<double>(pw), static_cast<double>(ph)};
        rsvg_handle_render_document(handle, pcr.get(), &viewport, &err.error);
      }
      cairo_surface_flush(picture.get());
      cairo_translate(cr, fit.x, fit.y);
      cairo_scale(cr, fit.w / pw, fit.h / ph);
      cairo_set_source_surface(cr, picture.get(), 0, 0);
      cairo_paint(cr);
    }
  } else {
    const RsvgRectangle viewport{fit.x, fit.y, fit.w, fit.h};
    // A picture that fails part-way keeps what was drawn, as an SVG renderer does.
    rsvg_handle_render_document(handle, cr, &viewport, &err.error);
  }
  cairo_restore(cr);
}

// The picture's own width and height in its units: pixels, or SVG user units.
std::optional<std::pair<double, double>> picture_size(const ImageAsset& asset) {
  if (asset.kind == ImageKind::Svg) {
    auto handle = parse_svg(asset.bytes, nullptr);
    if (!handle) return std::nullopt;
    return svg_size(handle.get());
  }
  // Only the proportions matter: the picture is decoded at a thumbnail's size (JPEG while
  // decoding) and its size taken from its header.
  std::pair<int, int> header;
  SurfacePtr bitmap = decode_bitmap(asset, 16, 16, &header);
  if (!bitmap) return std::nullopt;
  const double w = header.first, h = header.second;
  if (!(w > 0 && h > 0)) return std::nullopt;
  return std::pair{w, h};
}

// Returns false when the picture cannot be shown, so that a placeholder is drawn.
bool paint_image(cairo_t* cr, const ImageOp& op) {
  const Frame frame{op.x, op.y, op.w, op.h};
  if (op.asset.kind == ImageKind::Svg) {
    auto handle = parse_svg(op.asset.bytes, nullptr);
    if (!handle) return false;
    paint_svg_picture(cr, handle.get(), frame);
    return true;
  }
  // The frame's size on the target, rounded up: decoding more pixels than that shows nothing.
  double need_w = op.w, need_h = op.h;
  cairo_user_to_device_distance(cr, &need_w, &need_h);
  need_w = std::ceil(std::fabs(need_w)) + 1;
  need_h = std::ceil(std::fabs(need_h)) + 1;
  if (!std::isfinite(need_w) || !std::isfinite(need_h)) return false;
  SurfacePtr bitmap = decode_bitmap(op.asset, need_w, need_h);
  if (!bitmap) return false;
  const double iw = cairo_image_surface_get_width(bitmap.get());
  const double ih = cairo_image_surface_get_height(bitmap.get());
  if (iw <= 0 || ih <= 0) return false;
  const Frame fit = meet(frame, iw, ih);
  cairo_save(cr);
  cairo_rectangle(cr, fit.x, fit.y, fit.w, fit.h);
  cairo_clip(cr);
  cairo_translate(cr, fit.x, fit.y);
  cairo_scale(cr, fit.w / iw, fit.h / ih);
  cairo_set_source_surface(cr, bitmap.get(), 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  // Edge pixels are stretched, not blended with the transparency around the bitmap, so
  // that a small picture scaled up keeps crisp, full-strength edges.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  cairo_paint(cr);
  cairo_restore(cr);
  return true;
}

// ---------------------------------------------------------------------------------------
// Painting the drawing.

void stroke_path(cairo_t* cr, Colour colour, double width, bool dashed) {
  set_colour(cr, colour);
  cairo_set_line_width(cr, width);
  if (dashed) {
    static const double dashes[] = {4, 3};
    cairo_set_dash(cr, dashes, 2, 0);
  } else {
    cairo_set_dash(cr, nullptr, 0, 0);
  }
  cairo_stroke(cr);
}

void paint_rect(cairo_t* cr, const RectOp& o) {
  // A rectangle without area is not rendered.
  if (!finite({o.x, o.y, o.w, o.h, o.stroke_width}) || !(o.w > 0 && o.h > 0)) return;
  cairo_rectangle(cr, o.x, o.y, o.w, o.h);
  if (o.filled) {
    set_colour(cr, o.fill);
    cairo_fill_preserve(cr);
  }
  stroke_path(cr, o.stroke, o.stroke_width, o.dashed);
}

void paint_text(cairo_t* cr, const FontSetup* fonts, const TextOp& o) {
  if (!fonts || !finite({o.x, o.y, o.size}) || !(o.size > 0)) return;
  const std::string text = displayed_text(o.text);
  if (text.empty()) return;
  const Face& face = o.bold ? fonts->bold : fonts->regular;
  cairo_set_font_face(cr, face.cairo);
  cairo_set_font_size(cr, o.size);
  cairo_set_font_options(cr, fonts->options);
  // Anchored and underlined by the width layout, lint and the package writers measure, so
  // that the preview places the text where they expect it.
  const double advance = measure_text(text_metrics(o.bold, o.size), text);
  double x = o.x;
  if (o.anchor == TextAnchor::Middle) x -= advance / 2;
  if (o.anchor == TextAnchor::End) x -= advance;
  set_colour(cr, o.colour);
  cairo_move_to(cr, x, o.y);
  cairo_show_text(cr, text.c_str());
  cairo_new_path(cr);
  if (o.underline) {
    const double thickness = face.underline_thickness * o.size;
    const double centre = o.y - face.underline_position * o.size;
    cairo_rectangle(cr, x, centre - thickness / 2, advance, thickness);
    cairo_fill(cr);
  }
}

void paint_op(cairo_t* cr, const FontSetup* fonts, const DrawOp& op) {
  std::visit(
      [&](const auto& o) {
        using T = std::decay_t<decltype(o)>;
        if constexpr (std::is_same_v<T, PageOp>) {
          cairo_rectangle(cr, 0, 0, o.width, o.height);
          set_colour(cr, kWhite);
          cairo_fill(cr);
        } else if constexpr (std::is_same_v<T, GridLineOp>) {
          if (!finite({o.pos, o.length})) return;
          if (o.vertical) {
            cairo_move_to(cr, o.pos, 0);
            cairo_line_to(cr, o.pos, o.length);
          } else {
            cairo_move_to(cr, 0, o.pos);
            cairo_line_to(cr, o.length, o.pos);
          }
          stroke_path(cr, o.colour, 0.5, false);
        } else if constexpr (std::is_same_v<T, RectOp>) {
          paint_rect(cr, o);
        } else if constexpr (std::is_same_v<T, EllipseOp>) {
          if (!finite({o.cx, o.cy, o.rx, o.ry}) || !(o.rx > 0 && o.ry > 0)) return;
          cairo_save(cr);
          cairo_translate(cr, o.cx, o.cy);
          cairo_scale(cr, o.rx, o.ry);
          cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
          cairo_restore(cr);
          stroke_path(cr, kBlack, 1, false);
        } else if constexpr (std::is_same_v<T, PolylineOp>) {
          for (const Point& p : o.points) {
            if (!finite({p.x, p.y})) return;
          }
          for (const Point& p : o.points) cairo_line_to(cr, p.x, p.y);
          stroke_path(cr, kBlack, 1, o.dashed);
        } else if constexpr (std::is_same_v<T, ArrowheadOp>) {
          for (const Point& p : o.points) {
            if (!finite({p.x, p.y})) return;
          }
          if (o.open) {
            cairo_move_to(cr, o.points[1].x, o.points[1].y);
            cairo_line_to(cr, o.points[0].x, o.points[0].y);
            cairo_line_to(cr, o.points[2].x, o.points[2].y);
            stroke_path(cr, kBlack, 1, false);
            return;
          }
          for (const Point& p : o.points) cairo_line_to(cr, p.x, p.y);
          cairo_close_path(cr);
          set_colour(cr, kBlack);
          cairo_fill(cr);
        } else if constexpr (std::is_same_v<T, TextOp>) {
          paint_text(cr, fonts, o);
        } else if constexpr (std::is_same_v<T, ImageOp>) {
          if (!finite({o.x, o.y, o.w, o.h}) || !(o.w > 0 && o.h > 0)) return;
          // A picture that sniffs right but does not decode gets the missing-image
          // placeholder rather than a blank frame.
          if (!paint_image(cr, o)) paint_rect(cr, RectOp{o.x, o.y, o.w, o.h, false, kWhite,
                                                        kBlack, 1, true});
        }
      },
      op);
}

// ---------------------------------------------------------------------------------------
// PNG encoding.

struct PngWriter {
  PngBytes* out = nullptr;
  std::string error;
};

void png_write_cb(png_structp png, png_bytep data, png_size_t length) {
  auto* w = static_cast<PngWriter*>(png_get_io_ptr(png));
  bool failed = false;
  try {
    w->out->insert(w->out->end(), data, data + length);
  } catch (...) {
    failed = true;
  }
  if (failed) png_error(png, "out of memory");
}

void png_flush_cb(png_structp) {}

[[noreturn]] void png_error_cb(png_structp png, png_const_charp message) {
  auto* w = static_cast<PngWriter*>(png_get_error_ptr(png));
  w->error = message ? message : "unknown error";
  png_longjmp(png, 1);
}

void png_warning_cb(png_structp, png_const_charp) {}

// Premultiplied ARGB words to straight RGBA bytes.
void unpremultiply_row(const std::uint32_t* src, std::uint32_t width, std::uint8_t* dst) {
  for (std::uint32_t x = 0; x < width; ++x, dst += 4) {
    const std::uint32_t p = src[x];
    const std::uint32_t a = p >> 24;
    std::uint32_t r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
    if (a != 255 && a != 0) {
      r = (r * 255 + a / 2) / a;
      g = (g * 255 + a / 2) / a;
      b = (b * 255 + a / 2) / a;
    }
    dst[0] = static_cast<std::uint8_t>(r);
    dst[1] = static_cast<std::uint8_t>(g);
    dst[2] = static_cast<std::uint8_t>(b);
    dst[3] = static_cast<std::uint8_t>(a);
  }
}

// The narrowest PNG colour type that holds every pixel exactly: previews are opaque pages,
// mostly of greys, and a quarter of the bytes to filter and deflate is most of the cost.
struct ColourType {
  int png_type;
  std::size_t channels;
};

ColourType narrowest_colour_type(const Pixmap& pixmap) {
  // Word operations only, so that the compiler vectorises the scan: alpha is 0xff in every
  // pixel when it is in the AND of all, and red, green and blue agree when the low 16 bits
  // of p ^ (p >> 8) are zero in every pixel.
  std::uint32_t all = 0xffffffff;
  std::uint32_t colour = 0;
  for (const std::uint32_t p : pixmap.argb) {
    all &= p;
    colour |= p ^ (p >> 8);
  }
  const bool opaque = (all >> 24) == 0xff;
  const bool grey = (colour & 0xffff) == 0;
  if (opaque && grey) return {PNG_COLOR_TYPE_GRAY, 1};
  if (opaque) return {PNG_COLOR_TYPE_RGB, 3};
  return {PNG_COLOR_TYPE_RGB_ALPHA, 4};
}

// One pixmap row as the colour type's samples; opaque pixels need no unpremultiplying.
void sample_row(const std::uint32_t* src, std::uint32_t width, std::size_t channels,
                std::uint8_t* dst) {
  if (channels == 4) {
    unpremultiply_row(src, width, dst);
  } else if (channels == 3) {
    for (std::uint32_t x = 0; x < width; ++x, dst += 3) {
      dst[0] = static_cast<std::uint8_t>(src[x] >> 16);
      dst[1] = static_cast<std::uint8_t>(src[x] >> 8);
      dst[2] = static_cast<std::uint8_t>(src[x]);
    }
  } else {
    for (std::uint32_t x = 0; x < width; ++x) dst[x] = static_cast<std::uint8_t>(src[x]);
  }
}

// The image data of the IDAT chunks: every row sampled and given the Up filter, which
// turns the white rows and straight vertical lines of a drawing into runs of zeros, then
// deflated in one piece. libdeflate at its fastest level compresses such pages smaller
// than zlib's level 1 in a fraction of the time (bench_preview_bench), and fixed settings
// keep the bytes stable.
// Buffers that are written in full before being read, so left uninitialised.
struct Bytes {
  std::unique_ptr<std::uint8_t[]> data;
  std::size_t size = 0;
};

bool allocate(Bytes& bytes, std::size_t size) {
  bytes.data.reset(new (std::nothrow) std::uint8_t[size]);
  bytes.size = size;
  return bytes.data != nullptr;
}

bool compress_image(const Pixmap& pixmap, std::size_t channels, Bytes& out, std::string& error) {
  constexpr int kLevel = 1;
  const std::size_t stride = static_cast<std::size_t>(pixmap.width) * channels;
  Bytes filtered;
  std::vector<std::uint8_t> rows[2];
  try {
    rows[0].assign(stride, 0);  // the row above the first is zeros
    rows[1].resize(stride);
  } catch (const std::bad_alloc&) {
    error = "out of memory";
    return false;
  }
  if (!allocate(filtered, (stride + 1) * pixmap.height)) {
    error = "out of memory";
    return false;
  }
  std::uint8_t* dst = filtered.data.get();
  for (std::uint32_t y = 0; y < pixmap.height; ++y) {
    const std::uint8_t* above = rows[y % 2].data();
    std::uint8_t* current = rows[1 - y % 2].data();
    sample_row(pixmap.argb.data() + static_cast<std::size_t>(y) * pixmap.width, pixmap.width,
               channels, current);
    *dst++ = PNG_FILTER_VALUE_UP;
    for (std::size_t i = 0; i < stride; ++i) {
      dst[i] = static_cast<std::uint8_t>(current[i] - above[i]);
    }
    dst += stride;
  }
  std::unique_ptr<libdeflate_compressor, decltype(&libdeflate_free_compressor)> compressor(
      libdeflate_alloc_compressor(kLevel), libdeflate_free_compressor);
  if (!compressor) {
    error = "out of memory";
    return false;
  }
  if (!allocate(out, libdeflate_zlib_compress_bound(compressor.get(), filtered.size))) {
    error = "out of memory";
    return false;
  }
  out.size = libdeflate_zlib_compress(compressor.get(), filtered.data.get(), filtered.size,
                                      out.data.get(), out.size);
  if (out.size == 0) {
    error = "compression failed";
    return false;
  }
  return true;
}

// Kept free of objects with destructors between setjmp and the last libpng call, since
// libpng reports errors by longjmp. libpng writes the signature, the header and the chunk
// framing; the image data comes compressed.
bool write_chunks(const Pixmap& pixmap, int colour_type, const Bytes& idat, PngWriter& writer) {
  // A chunk holds at most 2^31 - 1 bytes; larger data continues in further IDAT chunks.
  constexpr std::size_t kMaxChunk = std::size_t{1} << 30;
  static constexpr png_byte kIdat[5] = {'I', 'D', 'A', 'T', '\0'};
  static constexpr png_byte kIend[5] = {'I', 'E', 'N', 'D', '\0'};
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, &writer, png_error_cb, png_warning_cb);
  if (!png) {
    writer.error = "could not create the PNG writer";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    writer.error = "could not create the PNG writer";
    return false;
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &writer, png_write_cb, png_flush_cb);
  png_set_IHDR(png, info, pixmap.width, pixmap.height, 8, colour_type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_BASE, PNG_FILTER_TYPE_BASE);
  png_write_info(png, info);
  for (std::size_t at = 0; at < idat.size; at += kMaxChunk) {
    png_write_chunk(png, kIdat, idat.data.get() + at, std::min(kMaxChunk, idat.size - at));
  }
  png_write_chunk(png, kIend, nullptr, 0);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::expected<PngBytes, std::string> rasterize_parsed(RsvgHandle* handle, std::uint32_t dpi,
                                                      double width, double height) {
  const float scale = dpi_scale(dpi);
  auto target = make_target(pixel_size(width, height, dpi), scale);
  if (!target) return std::unexpected(target.error());
  double vw = width, vh = height;
  if (auto size = svg_size(handle)) std::tie(vw, vh) = *size;
  const RsvgRectangle viewport{0, 0, vw, vh};
  GErrorHolder err;
  // Whatever could be drawn is kept, as for a picture inside a canvas.
  rsvg_handle_render_document(handle, target->cr.get(), &viewport, &err.error);
  return encode_png(finish_target(std::move(*target)));
}

}  // namespace

void paint_drawing(cairo_t* cr, const Drawing& drawing) {
  const FontSetup* fonts = font_setup();
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
  cairo_set_miter_limit(cr, 4);  // the SVG default
  for (const DrawOp& op : drawing.ops) {
    cairo_new_path(cr);
    paint_op(cr, fonts, op);
  }
}

PixelSize pixel_size(double width, double height, std::uint32_t dpi) {
  const float scale = dpi_scale(dpi);
  auto side = [scale](double points) -> std::uint32_t {
    const float v = std::ceil(static_cast<float>(points) * scale);
    if (!(v >= 1.0f)) return 1;
    if (v >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(v);
  };
  return {side(width), side(height)};
}

std::expected<Pixmap, std::string> paint_canvas(const Canvas& canvas, std::uint32_t dpi,
                                                const Assets& assets, bool overlay) {
  if (auto bad = check_dpi(dpi)) return std::unexpected(*bad);
  const Drawing drawing = draw_canvas(canvas, assets, overlay);
  auto target = make_target(pixel_size(drawing.width, drawing.height, dpi), dpi_scale(dpi));
  if (!target) return std::unexpected(target.error());
  paint_drawing(target->cr.get(), drawing);
  return finish_target(std::move(*target));
}

std::expected<PngBytes, std::string> encode_png(const Pixmap& pixmap) {
  if (pixmap.width == 0 || pixmap.height == 0 ||
      pixmap.argb.size() != static_cast<std::size_t>(pixmap.width) * pixmap.height) {
    return std::unexpected("failed to encode PNG: invalid image dimensions");
  }
  const ColourType colour = narrowest_colour_type(pixmap);
  Bytes idat;
  std::string error;
  if (!compress_image(pixmap, colour.channels, idat, error)) {
    return std::unexpected("failed to encode PNG: " + error);
  }
  PngBytes out;
  try {
    out.reserve(idat.size + 1024);
  } catch (const std::bad_alloc&) {
    return std::unexpected("failed to encode PNG: out of memory");
  }
  PngWriter writer{&out, {}};
  if (!write_chunks(pixmap, colour.png_type, idat, writer)) {
    return std::unexpected("failed to encode PNG: " + writer.error);
  }
  return out;
}

std::expected<PngBytes, std::string> render_png(const Canvas& canvas, std::uint32_t dpi,
                                                const Assets& assets, bool overlay) {
  auto pixmap = paint_canvas(canvas, dpi, assets, overlay);
  if (!pixmap) return std::unexpected(pixmap.error());
  return encode_png(*pixmap);
}

std::expected<PngBytes, std::string> rasterize_svg(std::string_view svg, std::uint32_t dpi,
                                                   double width, double height) {
  if (auto bad = check_dpi(dpi)) return std::unexpected(*bad);
  std::string error;
  auto handle = parse_svg(svg, &error);
  if (!handle) return std::unexpected("canvas SVG did not parse: " + error);
  return rasterize_parsed(handle.get(), dpi, width, height);
}

std::expected<PngBytes, std::string> rasterize_svg_image(std::string_view svg_bytes,
                                                         std::uint32_t dpi, double width,
                                                         double height) {
  // The picture is painted from its own document, fitted the way an <image> element with
  // preserveAspectRatio="xMidYMid meet" fits it. Wrapping it into an <image> of another
  // document would draw the same, except that librsvg loads such a nested document without
  // the default family.
  if (auto bad = check_dpi(dpi)) return std::unexpected(*bad);
  auto target = make_target(pixel_size(width, height, dpi), dpi_scale(dpi));
  if (!target) return std::unexpected(target.error());
  // A picture that does not parse leaves the frame transparent, as a broken <image> does.
  if (finite({width, height}) && width > 0 && height > 0) {
    if (auto handle = parse_svg(svg_bytes, nullptr)) {
      paint_svg_picture(target->cr.get(), handle.get(), Frame{0, 0, width, height});
    }
  }
  return encode_png(finish_target(std::move(*target)));
}

std::optional<PictureFit> fit_picture(const ImageAsset& asset, double width, double height) {
  if (!(width > 0 && height > 0) || !std::isfinite(width) || !std::isfinite(height)) {
    return std::nullopt;
  }
  const auto size = picture_size(asset);
  if (!size) return std::nullopt;
  Frame fit = meet(Frame{0, 0, width, height}, size->first, size->second);
  // The side that fills the frame is the frame's own, without rounding noise.
  if (std::abs(fit.w - width) < 1e-9) fit.x = 0, fit.w = width;
  if (std::abs(fit.h - height) < 1e-9) fit.y = 0, fit.h = height;
  return PictureFit{fit.x, fit.y, fit.w, fit.h};
}

}  // namespace tolva::canvas
