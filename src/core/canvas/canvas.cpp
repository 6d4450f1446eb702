#include "canvas/canvas.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <map>
#include <string_view>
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

namespace {

constexpr double kLabelTolerance = 0.01;

// Whether r counts as content of box b: inside it within the tolerance, and not the same
// rectangle (an outline drawn over the box is not content).
bool counts_as_content(const Rect& r, const Rect& b) {
  constexpr double tol = kLabelTolerance;
  const bool inside = r.x >= b.x - tol && r.y >= b.y - tol && r.x + r.w <= b.x + b.w + tol &&
                      r.y + r.h <= b.y + b.h + tol;
  if (!inside) return false;
  const bool same = std::fabs(r.x - b.x) <= tol && std::fabs(r.y - b.y) <= tol &&
                    std::fabs(r.w - b.w) <= tol && std::fabs(r.h - b.h) <= tol;
  return !same;
}

// The top and bottom of a box's contents, or nothing.
struct Extent {
  bool any = false;
  double top = 0;
  double bottom = 0;
  void add(double t, double b) {
    if (!any) {
      top = t, bottom = b, any = true;
    } else {
      top = std::min(top, t), bottom = std::max(bottom, b);
    }
  }
  void merge(const Extent& e) {
    if (e.any) add(e.top, e.bottom);
  }
};

LabelAlignment alignment_from(const Rect& b, const Extent& contents) {
  if (!contents.any) return {Align::Middle, VAlign::Middle};
  // The label goes to the half the contents leave free.
  const VAlign valign =
      b.y + b.h / 2 >= (contents.top + contents.bottom) / 2 ? VAlign::Bottom : VAlign::Top;
  return {Align::Start, valign};
}

bool finite_rect(const Rect& r) {
  return finite(r.x) && finite(r.y) && finite(r.w) && finite(r.h) && finite(r.x + r.w) &&
         finite(r.y + r.h);
}

// Finds the contents of many boxes at once. Comparing every box with every element is
// quadratic, which a large canvas (or a hostile document) turns into a hang; this k-d tree
// over the compared quantities answers each box by visiting only the part of the canvas
// near it. Every comparison is the one counts_as_content makes: the rule's comparisons are
// monotone in each quantity, so evaluating them at a node's bounding corners decides the
// whole node exactly, and single elements are decided by counts_as_content itself.
class ContentIndex {
 public:
  explicit ContentIndex(const std::vector<Element>& elements) : elements_(elements) {
    for (std::size_t i = 0; i < elements.size(); ++i) {
      const auto r = rect_of(elements[i].shape);
      if (!r) continue;
      if (!finite_rect(*r)) {
        odd_.push_back(static_cast<std::uint32_t>(i));
        continue;
      }
      items_.push_back({{r->x, r->y, r->x + r->w, r->y + r->h, r->w, r->h},
                        static_cast<std::uint32_t>(i)});
    }
    if (!items_.empty()) build(0, static_cast<std::uint32_t>(items_.size()));
    // Candidates sharing an id are excluded from each other's boxes by id, whatever their
    // rectangles; remember where they sit so that a node holding one is never summed whole.
    std::vector<std::pair<std::string_view, std::uint32_t>> ids;
    for (std::uint32_t p = 0; p < items_.size(); ++p) {
      ids.emplace_back(elements_[items_[p].element].id, p);
    }
    std::sort(ids.begin(), ids.end());
    for (std::size_t i = 0; i < ids.size();) {
      std::size_t j = i + 1;
      while (j < ids.size() && ids[j].first == ids[i].first) ++j;
      if (j - i > 1) {
        auto& positions = shared_ids_[ids[i].first];
        for (std::size_t k = i; k < j; ++k) positions.push_back(ids[k].second);
      }
      i = j;
    }
  }

  LabelAlignment alignment(const Element& box) const {
    const Rect b = *rect_of(box.shape);
    if (!finite_rect(b)) return default_label_alignment(elements_, box);
    Query q{b, box.id, nullptr};
    if (const auto it = shared_ids_.find(box.id); it != shared_ids_.end()) q.shared = &it->second;
    Extent contents;
    if (!items_.empty()) visit(0, q, contents);
    for (const auto i : odd_) {
      const auto& e = elements_[i];
      const Rect r = *rect_of(e.shape);
      if (e.id != box.id && counts_as_content(r, b)) contents.add(r.y, r.y + r.h);
    }
    return alignment_from(b, contents);
  }

 private:
  enum Dim { X, Y, X2, Y2, W, H, kDims };
  struct Item {
    double v[kDims];
    std::uint32_t element;
  };
  struct Node {
    double min[kDims];
    double max[kDims];
    Extent contents;  // of every item below, as if all counted
    std::uint32_t lo, hi;
    std::uint32_t left = 0, right = 0;  // 0: a leaf (the root is never a child)
  };
  struct Query {
    Rect b;
    std::string_view id;
    const std::vector<std::uint32_t>* shared;
  };
  static constexpr std::uint32_t kLeafSize = 8;

  std::uint32_t build(std::uint32_t lo, std::uint32_t hi) {
    const auto index = static_cast<std::uint32_t>(nodes_.size());
    nodes_.emplace_back();
    Node node;
    node.lo = lo, node.hi = hi;
    for (int d = 0; d < kDims; ++d) node.min[d] = node.max[d] = items_[lo].v[d];
    for (auto i = lo; i < hi; ++i) {
      for (int d = 0; d < kDims; ++d) {
        node.min[d] = std::min(node.min[d], items_[i].v[d]);
        node.max[d] = std::max(node.max[d], items_[i].v[d]);
      }
      node.contents.add(items_[i].v[Y], items_[i].v[Y2]);
    }
    if (hi - lo > kLeafSize) {
      int split = 0;
      for (int d = 1; d < kDims; ++d) {
        if (node.max[d] - node.min[d] > node.max[split] - node.min[split]) split = d;
      }
      const auto mid = lo + (hi - lo) / 2;
      std::nth_element(items_.begin() + lo, items_.begin() + mid, items_.begin() + hi,
                       [split](const Item& a, const Item& b) { return a.v[split] < b.v[split]; });
      node.left = build(lo, mid);
      node.right = build(mid, hi);
    }
    nodes_[index] = node;
    return index;
  }

  // -1: no item of the node counts; 1: every item counts; 0: undecided.
  static int decide(const Node& n, const Rect& b) {
    constexpr double tol = kLabelTolerance;
    const double lo_x = b.x - tol, lo_y = b.y - tol;
    const double hi_x2 = b.x + b.w + tol, hi_y2 = b.y + b.h + tol;
    if (!(n.max[X] >= lo_x) || !(n.max[Y] >= lo_y) || !(n.min[X2] <= hi_x2) ||
        !(n.min[Y2] <= hi_y2)) {
      return -1;
    }
    const bool all_inside =
        n.min[X] >= lo_x && n.min[Y] >= lo_y && n.max[X2] <= hi_x2 && n.max[Y2] <= hi_y2;
    // "Same" needs every difference within the tolerance; a difference beyond it on one
    // side is monotone in the item's value.
    const double ref[kDims] = {b.x, b.y, 0, 0, b.w, b.h};
    bool all_differ = false, all_same = true;
    for (const int d : {X, Y, W, H}) {
      if (n.min[d] - ref[d] > tol || n.max[d] - ref[d] < -tol) all_differ = true;
      if (n.max[d] - ref[d] > tol || n.min[d] - ref[d] < -tol) all_same = false;
    }
    if (all_same) return -1;
    return all_inside && all_differ ? 1 : 0;
  }

  void visit(std::uint32_t index, const Query& q, Extent& out) const {
    const Node& n = nodes_[index];
    const int decided = decide(n, q.b);
    if (decided < 0) return;
    if (decided > 0 && !holds_shared(n, q)) {
      out.merge(n.contents);
      return;
    }
    if (n.left != 0) {
      visit(n.left, q, out);
      visit(n.right, q, out);
      return;
    }
    for (auto i = n.lo; i < n.hi; ++i) {
      const auto& e = elements_[items_[i].element];
      if (e.id == q.id) continue;
      const Rect r = *rect_of(e.shape);
      if (counts_as_content(r, q.b)) out.add(r.y, r.y + r.h);
    }
  }

  static bool holds_shared(const Node& n, const Query& q) {
    if (!q.shared) return false;
    return std::any_of(q.shared->begin(), q.shared->end(),
                       [&](std::uint32_t p) { return p >= n.lo && p < n.hi; });
  }

  const std::vector<Element>& elements_;
  std::vector<Item> items_;
  std::vector<Node> nodes_;
  std::vector<std::uint32_t> odd_;  // rectangles with a non-finite quantity
  std::map<std::string_view, std::vector<std::uint32_t>> shared_ids_;
};

}  // namespace

LabelAlignment default_label_alignment(const std::vector<Element>& elements, const Element& box) {
  const auto own = rect_of(box.shape);
  if (!own || !std::holds_alternative<BoxShape>(box.shape))
    return {Align::Middle, VAlign::Middle};
  const Rect b = *own;
  Extent contents;
  for (const auto& element : elements) {
    if (element.id == box.id) continue;
    const auto r = rect_of(element.shape);
    if (r && counts_as_content(*r, b)) contents.add(r->y, r->y + r->h);
  }
  return alignment_from(b, contents);
}

std::vector<std::optional<LabelAlignment>> default_label_alignments(
    const std::vector<Element>& elements) {
  std::optional<ContentIndex> index;
  std::vector<std::optional<LabelAlignment>> defaults(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto* box = std::get_if<BoxShape>(&elements[i].shape);
    if (!box || !box->label) continue;
    if (!index) index.emplace(elements);
    defaults[i] = index->alignment(elements[i]);
  }
  return defaults;
}

void place_default_labels(std::vector<Element>& elements) {
  // Defaults come from the list as it was; the pass itself moves nothing.
  std::optional<ContentIndex> index;
  std::vector<std::optional<LabelAlignment>> defaults(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    const auto* box = std::get_if<BoxShape>(&elements[i].shape);
    if (box && box->label && !(box->label_align_explicit && box->label_valign_explicit)) {
      if (!index) index.emplace(elements);
      defaults[i] = index->alignment(elements[i]);
    }
  }
  for (std::size_t i = 0; i < elements.size(); ++i) {
    if (!defaults[i]) continue;
    auto& box = std::get<BoxShape>(elements[i].shape);
    if (!box.label_align_explicit) box.label_align = defaults[i]->align;
    if (!box.label_valign_explicit) box.label_valign = defaults[i]->valign;
  }
}

}  // namespace tolva::canvas
