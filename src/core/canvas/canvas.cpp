#include "canvas/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "base/text.hpp"

namespace tolva::canvas {

namespace {

std::optional<Side> side_from_name(std::string_view name) {
  if (name == "left") return Side::Left;
  if (name == "right") return Side::Right;
  if (name == "top") return Side::Top;
  if (name == "bottom") return Side::Bottom;
  return std::nullopt;
}

bool finite(double v) { return std::isfinite(v); }

struct Rect {
  double x, y, w, h;
};

// Boxes, ellipses and images have a rectangle; the other kinds take part in no containment.
std::optional<Rect> rect_of(const Shape& shape) {
  if (const auto* b = std::get_if<BoxShape>(&shape)) return Rect{b->x, b->y, b->w, b->h};
  if (const auto* e = std::get_if<EllipseShape>(&shape)) return Rect{e->x, e->y, e->w, e->h};
  if (const auto* i = std::get_if<ImageShape>(&shape)) return Rect{i->x, i->y, i->w, i->h};
  return std::nullopt;
}

std::optional<std::string> validate_rect(double x, double y, double w, double h) {
  if (!finite(x) || !finite(y) || !finite(w) || !finite(h))
    return "x/y/w/h must be finite numbers";
  if (!(w > 0) || !(h > 0)) return "w and h must be positive";
  return std::nullopt;
}

struct ShapeValidator {
  std::optional<std::string> operator()(const BoxShape& s) const {
    return validate_rect(s.x, s.y, s.w, s.h);
  }
  std::optional<std::string> operator()(const EllipseShape& s) const {
    return validate_rect(s.x, s.y, s.w, s.h);
  }
  std::optional<std::string> operator()(const ImageShape& s) const {
    if (auto error = validate_rect(s.x, s.y, s.w, s.h)) return error;
    if (base::is_blank(s.path)) return "image path must be non-empty";
    return std::nullopt;
  }
  std::optional<std::string> operator()(const ConnectShape& s) const {
    const auto from = parse_endpoint(s.from);
    if (!from) return fmt::format("connect \"from\": {}", from.error());
    const auto to = parse_endpoint(s.to);
    if (!to) return fmt::format("connect \"to\": {}", to.error());
    if (from->id == to->id) return "connect cannot attach an element to itself";
    return std::nullopt;
  }
  std::optional<std::string> operator()(const ConnectorShape& s) const {
    if (s.points.size() < 2) return "connector needs at least 2 points";
    for (const auto& p : s.points)
      if (!finite(p.x) || !finite(p.y)) return "connector points must be finite numbers";
    return std::nullopt;
  }
  std::optional<std::string> operator()(const TextShape& s) const {
    if (!finite(s.x) || !finite(s.y)) return "text x/y must be finite numbers";
    if (base::is_blank(s.text)) return "text must be non-empty";
    if (s.text.find('\n') != std::string::npos)
      return "text is single-line; use separate text elements or a box label for multi-line";
    return std::nullopt;
  }
};

}  // namespace

std::expected<Endpoint, std::string> parse_endpoint(std::string_view text) {
  Endpoint endpoint;
  const auto at = text.find('@');
  if (at == std::string_view::npos) {
    endpoint.id = std::string(text);
  } else {
    const auto remainder = text.substr(at + 1);
    const auto side = side_from_name(remainder);
    if (!side)
      return std::unexpected(
          fmt::format("'{}' is not a side; use left, right, top, or bottom", remainder));
    endpoint.id = std::string(text.substr(0, at));
    endpoint.side = side;
  }
  if (base::is_blank(endpoint.id)) return std::unexpected("endpoint needs an element id");
  return endpoint;
}

std::string format_endpoint(const Endpoint& endpoint) {
  if (!endpoint.side) return endpoint.id;
  return endpoint.id + "@" + side_name(*endpoint.side);
}

std::optional<std::string> validate_element(const Element& element) {
  if (base::is_blank(element.id)) return "element id must be a non-empty string";
  return std::visit(ShapeValidator{}, element.shape);
}

LabelAlignment default_label_alignment(const std::vector<Element>& elements, const Element& box) {
  const auto own = rect_of(box.shape);
  if (!own || !std::holds_alternative<BoxShape>(box.shape))
    return {Align::Middle, VAlign::Middle};
  const Rect b = *own;
  constexpr double tol = 0.01;
  bool any = false;
  double top = 0;
  double bottom = 0;
  for (const auto& element : elements) {
    if (element.id == box.id) continue;
    const auto r = rect_of(element.shape);
    if (!r) continue;
    const bool inside = r->x >= b.x - tol && r->y >= b.y - tol && r->x + r->w <= b.x + b.w + tol &&
                        r->y + r->h <= b.y + b.h + tol;
    if (!inside) continue;
    // The same rectangle (an outline drawn over the box) is not content.
    const bool same = std::fabs(r->x - b.x) <= tol && std::fabs(r->y - b.y) <= tol &&
                      std::fabs(r->w - b.w) <= tol && std::fabs(r->h - b.h) <= tol;
    if (same) continue;
    if (!any) {
      top = r->y;
      bottom = r->y + r->h;
      any = true;
    } else {
      top = std::min(top, r->y);
      bottom = std::max(bottom, r->y + r->h);
    }
  }
  if (!any) return {Align::Middle, VAlign::Middle};
  // The label goes to the half the contents leave free.
  const VAlign valign = b.y + b.h / 2 >= (top + bottom) / 2 ? VAlign::Bottom : VAlign::Top;
  return {Align::Start, valign};
}

void place_default_labels(std::vector<Element>& elements) {
  // Defaults come from the list as it was; the pass itself moves nothing.
  std::vector<std::optional<LabelAlignment>> defaults(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto* box = std::get_if<BoxShape>(&elements[i].shape);
    if (box && box->label && !(box->label_align_explicit && box->label_valign_explicit))
      defaults[i] = default_label_alignment(elements, elements[i]);
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!defaults[i]) continue;
    auto& box = std::get<BoxShape>(elements[i].shape);
    if (!box.label_align_explicit) box.label_align = defaults[i]->align;
    if (!box.label_valign_explicit) box.label_valign = defaults[i]->valign;
  }
}

}  // namespace tolva::canvas
