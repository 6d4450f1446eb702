#include "pipeline/render.hpp"

#include <gtest/gtest.h>

#include "render/png.hpp"

namespace tolva::pipeline {
namespace {

Result two_slides() {
  Result r;
  canvas::Canvas letter;
  canvas::Canvas a4;
  a4.paper = canvas::Paper::A4Portrait;
  a4.elements.push_back({"pic", canvas::ImageShape{72, 72, 50, 50, "p.png"}});
  r.canvases = {letter, a4};
  return r;
}

// Width and height from the PNG header.
std::pair<std::uint32_t, std::uint32_t> png_size(const std::vector<std::uint8_t>& png) {
  auto be32 = [&](std::size_t at) {
    return std::uint32_t{png.at(at)} << 24 | std::uint32_t{png.at(at + 1)} << 16 |
           std::uint32_t{png.at(at + 2)} << 8 | std::uint32_t{png.at(at + 3)};
  };
  return {be32(16), be32(20)};
}

TEST(RenderResultPng, SlidesAreOneBased) {
  const Result r = two_slides();
  const std::pair<std::uint64_t, std::string_view> refused[] = {
      {0, "slides are numbered from 1; the drawing has 2 slides"},
      {3, "slide 3 does not exist: the drawing has 2 slides"},
      {~std::uint64_t{0}, "slide 18446744073709551615 does not exist: the drawing has 2 slides"},
  };
  for (const auto& [slide, message] : refused) {
    EXPECT_EQ(render_result_png(r, slide, 144).error(), message) << slide;
  }
  EXPECT_EQ(render_result_png(Result{}, 1, 144).error(),
            "slide 1 does not exist: the drawing has no slides");
  const auto second = render_result_png(r, 2, 72);
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(png_size(*second), (std::pair<std::uint32_t, std::uint32_t>{596, 842}));
  EXPECT_EQ(png_size(*render_result_png(r, 1, 144)),
            (std::pair<std::uint32_t, std::uint32_t>{1224, 1584}));
}

TEST(RenderResultPng, RendererMessagesPassThrough) {
  EXPECT_EQ(render_result_png(two_slides(), 1, 601).error(), "PNG render DPI must not exceed 600");
  EXPECT_EQ(render_result_png(two_slides(), 1, 0).error(), "PNG render requires a non-zero DPI");
}

TEST(RenderResultFigures, CleanOrWithOverlay) {
  const Result r = two_slides();
  EXPECT_NE(*render_result_png(r, 1, 72, false), *render_result_png(r, 1, 72));
  EXPECT_EQ(*render_result_png(r, 1, 72, false), *canvas::render_png(r.canvases[0], 72, {}, false));
  const auto svg = render_result_svg(r, 2, false);
  ASSERT_TRUE(svg.has_value());
  EXPECT_TRUE(svg->starts_with("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"595.275590551\" "
                               "height=\"841.88976378\" viewBox=\"0 0 595.275590551 "
                               "841.88976378\" font-family=\"Liberation Sans Narrow, Arial "
                               "Narrow, sans-serif\">"));
  EXPECT_EQ(svg->find("#e0e0e0"), std::string::npos);
  EXPECT_NE(render_result_svg(r, 2, true)->find("#e0e0e0"), std::string::npos);
  EXPECT_EQ(render_result_svg(r, 3, true).error(),
            "slide 3 does not exist: the drawing has 2 slides");
  EXPECT_TRUE(render_result_pdf(r, false).has_value());
  EXPECT_EQ(render_result_pdf(Result{}, false).error(), "PDF render requires at least one slide");
}

TEST(RenderResultPng, UsesTheResultImages) {
  const auto red = canvas::rasterize_svg(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"><rect width=\"4\" "
      "height=\"4\" fill=\"red\"/></svg>",
      72, 4, 4);
  ASSERT_TRUE(red.has_value());
  const Result without = two_slides();
  Result with = without;
  with.assets["p.png"] = *red;
  with.assets["other.png"] = {1, 2, 3};
  const auto drawn = render_result_png(with, 2, 72);
  ASSERT_TRUE(drawn.has_value());
  EXPECT_NE(*drawn, *render_result_png(without, 2, 72));
  EXPECT_EQ(*drawn, *canvas::render_png(with.canvases[1], 72, {{"p.png", std::string(red->begin(), red->end())}}));
}

}  // namespace
}  // namespace tolva::pipeline
