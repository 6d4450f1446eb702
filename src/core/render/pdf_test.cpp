#include "render/pdf.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tolva::canvas {
namespace {

std::string text_of(const PdfBytes& pdf) { return std::string(pdf.begin(), pdf.end()); }

std::size_t count(const std::string& text, const std::string& needle) {
  std::size_t n = 0;
  for (auto pos = text.find(needle); pos != std::string::npos; pos = text.find(needle, pos + 1)) {
    ++n;
  }
  return n;
}

std::vector<Canvas> two_sheets() {
  Canvas letter;
  letter.elements.push_back({"b", BoxShape{72, 72, 200, 100, "Sensor housing", Align::Middle,
                                           VAlign::Middle, false, false, false, true}});
  Canvas a4;
  a4.paper = Paper::A4Landscape;
  a4.elements.push_back({"t", TextShape{306, 400, "Fig. 2", true, Align::Middle, 12, false}});
  return {letter, a4};
}

TEST(RenderPdf, OnePagePerCanvasAtItsPaperSize) {
  const auto pdf = render_pdf(two_sheets(), {}, false);
  ASSERT_TRUE(pdf.has_value());
  const std::string text = text_of(*pdf);
  EXPECT_TRUE(text.starts_with("%PDF-1."));
  EXPECT_EQ(count(text, "/Type /Page %"), 2u);
  EXPECT_EQ(count(text, "/MediaBox [ 0 0 612 792 ]"), 1u);
  EXPECT_EQ(count(text, "/MediaBox [ 0 0 841.889764 595.275591 ]"), 1u);
}

TEST(RenderPdf, EmbedsBothFacesAndCarriesNoClock) {
  const auto pdf = render_pdf(two_sheets(), {}, true);
  ASSERT_TRUE(pdf.has_value());
  const std::string text = text_of(*pdf);
  EXPECT_EQ(count(text, "/FontFile2"), 2u);
  // Each subset is named twice, as the font's base name and in its descriptor.
  EXPECT_EQ(count(text, "+LiberationSansNarrow\n"), 2u);
  EXPECT_EQ(count(text, "+LiberationSansNarrow-Bold\n"), 2u);
  EXPECT_EQ(text.find("Date"), std::string::npos);
  EXPECT_NE(text.find("/Creator (tolva)"), std::string::npos);
  EXPECT_EQ(*pdf, *render_pdf(two_sheets(), {}, true));
  EXPECT_NE(*pdf, *render_pdf(two_sheets(), {}, false));
}

TEST(RenderPdf, NeedsAPage) {
  EXPECT_EQ(render_pdf({}, {}, false).error(), "PDF render requires at least one slide");
}

}  // namespace
}  // namespace tolva::canvas
