#pragma once
// The one painter of drawings onto a cairo context, shared by the PNG and PDF renderers
// so that every output shows the same figure.
#include <cairo.h>

#include "render/svg.hpp"

namespace tolva::canvas {

// Paints the drawing's operations in order, in user space points; text in the embedded
// faces.
void paint_drawing(cairo_t* cr, const Drawing& drawing);

}  // namespace tolva::canvas
