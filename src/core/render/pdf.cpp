#include "render/pdf.hpp"

#include <cairo-pdf.h>
#include <cairo.h>

#include <fmt/format.h>
#include <memory>
#include <new>

#include "render/paint.hpp"
#include "render/svg.hpp"

namespace tolva::canvas {

namespace {

struct SurfaceDeleter {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};

struct Sink {
  PdfBytes* out = nullptr;
};

cairo_status_t write_chunk(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  try {
    sink->out->insert(sink->out->end(), data, data + length);
  } catch (const std::bad_alloc&) {
    return CAIRO_STATUS_NO_MEMORY;
  }
  return CAIRO_STATUS_SUCCESS;
}

std::string failure(cairo_status_t status) {
  return fmt::format("PDF render failed: {}", cairo_status_to_string(status));
}

}  // namespace

std::expected<PdfBytes, std::string> render_pdf(const std::vector<Canvas>& canvases,
                                                const Assets& assets, bool overlay) {
  if (canvases.empty()) return std::unexpected("PDF render requires at least one slide");
  PdfBytes out;
  Sink sink{&out};
  // The first page's size is set again below; cairo needs one to create the surface.
  std::unique_ptr<cairo_surface_t, SurfaceDeleter> surface(
      cairo_pdf_surface_create_for_stream(write_chunk, &sink, 612, 792));
  if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(failure(status));
  }
  // cairo stamps the current time as the creation date unless told otherwise; an empty
  // date leaves the entry out, so the same sheets give the same bytes.
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, "");
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_MOD_DATE, "");
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "tolva");
  for (const Canvas& canvas : canvases) {
    const Drawing drawing = draw_canvas(canvas, assets, overlay);
    cairo_pdf_surface_set_size(surface.get(), drawing.width, drawing.height);
    cairo_t* cr = cairo_create(surface.get());
    paint_drawing(cr, drawing);
    cairo_show_page(cr);
    const cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    if (status != CAIRO_STATUS_SUCCESS) return std::unexpected(failure(status));
  }
  cairo_surface_finish(surface.get());
  if (auto status = cairo_surface_status(surface.get()); status != CAIRO_STATUS_SUCCESS) {
    return std::unexpected(failure(status));
  }
  return out;
}

}  // namespace tolva::canvas
