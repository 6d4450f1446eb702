#include "render/png.hpp"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "base/digest.hpp"
#include "canvas/text_metrics.hpp"

namespace tolva::canvas {
namespace {

// An independent reader of what we write: gdk-pixbuf's PNG loader.
struct Image {
  int width = 0, height = 0, channels = 0;
  std::vector<std::uint8_t> rgba;  // always four bytes a pixel

  std::array<int, 4> at(int x, int y) const {
    const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
    return {p[0], p[1], p[2], p[3]};
  }
  // Pixels within the rectangle (pixel coordinates, end exclusive) that satisfy pred.
  int count(int x0, int y0, int x1, int y1, const std::function<bool(std::array<int, 4>)>& pred)
      const {
    int n = 0;
    for (int y = y0; y < y1; ++y) {
      for (int x = x0; x < x1; ++x) n += pred(at(x, y)) ? 1 : 0;
    }
    return n;
  }
};

Image decode(const PngBytes& png) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
  EXPECT_TRUE(gdk_pixbuf_loader_write(loader, png.data(), png.size(), nullptr));
  EXPECT_TRUE(gdk_pixbuf_loader_close(loader, nullptr));
  GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
  Image image;
  if (pixbuf) {
    image.width = gdk_pixbuf_get_width(pixbuf);
    image.height = gdk_pixbuf_get_height(pixbuf);
    image.channels = gdk_pixbuf_get_n_channels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    const guint8* px = gdk_pixbuf_read_pixels(pixbuf);
    for (int y = 0; y < image.height; ++y) {
      for (int x = 0; x < image.width; ++x) {
        const guint8* p = px + y * stride + x * image.channels;
        image.rgba.insert(image.rgba.end(),
                          {p[0], p[1], p[2], image.channels == 4 ? p[3] : guint8{255}});
      }
    }
  }
  g_object_unref(loader);
  return image;
}

bool is_red(std::array<int, 4> p) { return p[0] > 200 && p[1] < 60 && p[2] < 60 && p[3] > 200; }
bool is_dark(std::array<int, 4> p) { return p[3] > 200 && p[0] < 80 && p[1] < 80 && p[2] < 80; }
bool is_grey(std::array<int, 4> p) {
  return p[3] == 255 && p[0] == p[1] && p[1] == p[2] && p[0] > 90 && p[0] < 250;
}

std::string svg_doc(const std::string& inner, int w = 40, int h = 40) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" "
         "xmlns:xlink=\"http://www.w3.org/1999/xlink\" width=\"" +
         std::to_string(w) + "\" height=\"" + std::to_string(h) + "\">" + inner + "</svg>";
}

// A solid red PNG of our own making.
std::string red_png(int size) {
  auto png = rasterize_svg(
      svg_doc("<rect width=\"100%\" height=\"100%\" fill=\"#ff0000\"/>", size, size), 72, size,
      size);
  EXPECT_TRUE(png.has_value());
  return png ? std::string(png->begin(), png->end()) : std::string();
}

Canvas image_canvas(const std::string& path) {
  Canvas c;
  c.elements.push_back({"pic", ImageShape{144, 144, 100, 100, path}});
  return c;
}

// Red pixels inside the picture frame (144..244 pt) of a 144 dpi preview: 40000 at most.
int red_in_frame(const PngBytes& png) { return decode(png).count(288, 288, 488, 488, is_red); }

TEST(RenderPng, DpiLimits) {
  const Canvas empty;
  EXPECT_EQ(render_png(empty, 0, {}).error(), "PNG render requires a non-zero DPI");
  EXPECT_EQ(render_png(empty, 601, {}).error(), "PNG render DPI must not exceed 600");
  EXPECT_EQ(rasterize_svg(svg_doc(""), 0, 10, 10).error(), "PNG render requires a non-zero DPI");
  EXPECT_EQ(rasterize_svg(svg_doc(""), 601, 10, 10).error(), "PNG render DPI must not exceed 600");
  const auto at600 = rasterize_svg(svg_doc(""), 600, 10, 10);
  ASSERT_TRUE(at600.has_value());
  EXPECT_EQ(decode(*at600).width, 84);  // ceil(10 × 600 / 72)
}

TEST(RenderPng, PixelSizes) {
  struct Case {
    Paper paper;
    std::uint32_t dpi;
    int width, height;
  };
  const Case cases[] = {{Paper::LetterPortrait, 144, 1224, 1584},
                        {Paper::A4Portrait, 72, 596, 842},
                        {Paper::LetterLandscape, 1, 11, 9},
                        {Paper::A4Landscape, 96, 1123, 794}};
  for (const auto& c : cases) {
    Canvas canvas;
    canvas.paper = c.paper;
    const auto png = render_png(canvas, c.dpi, {});
    ASSERT_TRUE(png.has_value());
    const Image image = decode(*png);
    EXPECT_EQ(image.width, c.width) << c.dpi;
    EXPECT_EQ(image.height, c.height) << c.dpi;
  }
  EXPECT_EQ(pixel_size(0, -3, 72), (PixelSize{1, 1}));
  EXPECT_EQ(pixel_size(1e12, 10, 600), (PixelSize{4294967295u, 84}));
}

TEST(RenderPng, PreviewShowsOverlayAndElements) {
  Canvas c;
  c.elements.push_back({"frame", BoxShape{144, 144, 144, 72, std::nullopt}});
  const auto png = render_png(c, 144, {});
  ASSERT_TRUE(png.has_value());
  const Image image = decode(*png);
  // An opaque page of greys is written as a grey PNG.
  EXPECT_EQ(image.channels, 3);
  EXPECT_EQ((*png)[25], 0);
  // Opaque white page.
  EXPECT_EQ(image.at(100, 100), (std::array<int, 4>{255, 255, 255, 255}));
  // The half-inch and inch grid lines, the margin and the column letters are grey.
  EXPECT_GT(image.count(71, 600, 73, 620, is_grey), 0);
  EXPECT_GT(image.count(143, 600, 145, 620, is_grey), 0);
  EXPECT_GT(image.count(143, 160, 145, 200, is_grey), 0);
  EXPECT_GT(image.count(28, 4, 44, 20, is_grey), 0);
  // The box outline is black; its id is written in grey just above it.
  EXPECT_EQ(image.count(400, 287, 420, 289, is_dark), 40);
  EXPECT_GT(image.count(290, 272, 330, 286, is_grey), 0);
}

// The encoder picks the narrowest colour type that holds the pixels exactly (the colour
// type is byte 25, inside IHDR) and every pixel decodes to what was painted.
TEST(RenderPng, EncodesPixelsExactlyInTheNarrowestColourType) {
  struct Case {
    const char* name;
    std::vector<std::uint32_t> argb;  // premultiplied, 3 by 2 pixels
    int colour_type;
    std::vector<std::array<int, 4>> rgba;
  };
  const std::vector<Case> cases = {
      {"opaque greys", {0xffffffff, 0xff000000, 0xff7f7f7f, 0xff010101, 0xfffefefe, 0xff808080},
       0, {{255, 255, 255, 255}, {0, 0, 0, 255}, {127, 127, 127, 255}, {1, 1, 1, 255},
           {254, 254, 254, 255}, {128, 128, 128, 255}}},
      {"opaque colour", {0xffffffff, 0xffff0000, 0xff00ff00, 0xff0000ff, 0xff102030, 0xff808080},
       2, {{255, 255, 255, 255}, {255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255},
           {16, 32, 48, 255}, {128, 128, 128, 255}}},
      {"translucent", {0x00000000, 0x80800000, 0xffffffff, 0x40404040, 0xff000000, 0x01010101},
       6, {{0, 0, 0, 0}, {255, 0, 0, 128}, {255, 255, 255, 255}, {255, 255, 255, 64},
           {0, 0, 0, 255}, {255, 255, 255, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto png = encode_png(Pixmap{3, 2, c.argb});
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ((*png)[25], c.colour_type);
    const Image image = decode(*png);
    ASSERT_EQ(image.width, 3);
    ASSERT_EQ(image.height, 2);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(image.at(i % 3, i / 3), c.rgba[i]) << i;
  }
  EXPECT_EQ(encode_png(Pixmap{0, 2, {}}).error(),
            "failed to encode PNG: invalid image dimensions");
  EXPECT_EQ(encode_png(Pixmap{2, 2, {0, 0, 0}}).error(),
            "failed to encode PNG: invalid image dimensions");
}

TEST(RenderPng, CleanFigureHasNoOverlay) {
  Canvas c;
  c.elements.push_back({"frame", BoxShape{144, 144, 144, 72, std::nullopt}});
  const auto png = render_png(c, 144, {}, false);
  ASSERT_TRUE(png.has_value());
  const Image image = decode(*png);
  // Where the preview has its grid, margin, letters and the id there is only white paper;
  // the box is drawn as in the preview.
  const auto white = [](std::array<int, 4> p) {
    return p == std::array<int, 4>{255, 255, 255, 255};
  };
  EXPECT_EQ(image.count(0, 0, image.width, 280, white), image.width * 280);
  EXPECT_EQ(image.count(71, 600, 73, 620, white), 40);
  EXPECT_EQ(image.count(400, 287, 420, 289, is_dark), 40);
}

TEST(RenderPng, DeterministicBytes) {
  Canvas c;
  c.elements.push_back({"b", BoxShape{72, 72, 200, 100, "Sensor housing", Align::Middle,
                                      VAlign::Middle, false, false, false, true}});
  c.elements.push_back({"t", TextShape{306, 400, "Fig. 1", true, Align::Middle, 24, true}});
  const auto first = render_png(c, 144, {});
  const auto second = render_png(c, 144, {});
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, *second);
}

TEST(RenderPng, CentredTextIsCentredWithTheEmbeddedFace) {
  // Wide bold texts centred on x = 306: their ink spreads evenly to both sides and is as
  // wide as the text is measured, which holds only when the painted advances are the ones
  // the text is measured with, beyond ASCII too.
  struct Case {
    const char* text;
    double width;  // measured at 40 pt bold
  };
  for (const Case& c : {Case{"WWWWWWWW", 247.656},  // 8 × 9.2871 × 40 / 12
                        Case{"\xC2\xB1\xC2\xB5\xCE\xB1\xCE\xA9\xC3\x84\xC3\x9F", 0}}) {
    SCOPED_TRACE(c.text);
    const double measured = measure_text(text_metrics(true, 40), c.text);
    if (c.width > 0) {
      EXPECT_NEAR(measured, c.width, 1e-9);
    }
    Canvas canvas;
    canvas.elements.push_back({"t", TextShape{306, 400, c.text, true, Align::Middle, 40, false}});
    const Image image = decode(*render_png(canvas, 72, {}));
    int left = -1, right = -1;
    for (int x = 0; x < image.width; ++x) {
      if (image.count(x, 360, x + 1, 410, is_dark) > 0) {
        if (left < 0) left = x;
        right = x;
      }
    }
    ASSERT_GE(left, 0);
    EXPECT_NEAR((left + right + 1) / 2.0, 306, 2);
    EXPECT_NEAR(right + 1 - left, measured, 6);
  }
}

TEST(RenderPng, BitmapPictures) {
  // A 1 by 1 red GIF.
  const std::string gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\x00\x00\x00\x00\x00"
                        ",\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00;",
                        35);
  const std::string svg = svg_doc("<rect width=\"40\" height=\"40\" fill=\"red\"/>");
  for (const std::string& bytes : {red_png(8), gif, svg}) {
    const auto png = render_png(image_canvas("p"), 144, {{"p", bytes}});
    ASSERT_TRUE(png.has_value());
    EXPECT_GT(red_in_frame(*png), 39000) << bytes.substr(0, 6);
  }
}

TEST(RenderPng, UndecodablePictureGetsThePlaceholder) {
  const auto png = render_png(image_canvas("p"), 144, {{"p", std::string("\x89PNG broken", 11)}});
  ASSERT_TRUE(png.has_value());
  const Image image = decode(*png);
  EXPECT_GT(image.count(288, 287, 488, 289, is_dark), 150);  // dashed top edge
  EXPECT_EQ(image.count(300, 300, 476, 476, is_dark), 0);
}

TEST(RenderPng, PicturesGetWideFramesCentred) {
  // A 10 by 20 picture in a 40 by 40 frame fills the middle 20 columns.
  const auto png = rasterize_svg_image(
      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"20\"><rect width=\"10\" "
      "height=\"20\" fill=\"#ff0000\"/></svg>",
      72, 40, 40);
  ASSERT_TRUE(png.has_value());
  const Image image = decode(*png);
  ASSERT_EQ(image.width, 40);
  EXPECT_EQ(image.count(11, 1, 29, 39, is_red), 18 * 38);
  EXPECT_EQ(image.at(5, 20)[3], 0);  // transparent outside the picture
  EXPECT_EQ(image.at(35, 20)[3], 0);
}

// Rightmost column with dark ink, or -1.
int ink_right(const Image& image) {
  for (int x = image.width - 1; x >= 0; --x) {
    if (image.count(x, 0, x + 1, image.height, is_dark) > 0) return x;
  }
  return -1;
}

TEST(RenderPng, PictureTextDefaultsToTheEmbeddedFamily) {
  // Eight capital Ms at 30 px: the narrow face sets them about 134 px wide; a serif
  // face needs over 200.
  const double narrow = measure_text(text_metrics(false, 30), "MMMMMMMM");
  const auto picture = [](const std::string& root_attributes) {
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"300\" height=\"40\"" +
           root_attributes +
           "><text x=\"0\" y=\"30\" font-size=\"30\">MMMMMMMM</text></svg>";
  };
  const auto fallback = rasterize_svg_image(picture(""), 72, 300, 40);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_NEAR(ink_right(decode(*fallback)), narrow, 3);

  // The preview draws the picture the same way: frame 144..444 pt at 72 dpi.
  Canvas c;
  c.elements.push_back({"pic", ImageShape{144, 144, 300, 40, "p.svg"}});
  const auto preview = render_png(c, 72, {{"p.svg", picture("")}});
  ASSERT_TRUE(preview.has_value());
  const Image page = decode(*preview);
  int right = -1;
  for (int x = 444; x >= 144 && right < 0; --x) {
    if (page.count(x, 150, x + 1, 184, is_dark) > 0) right = x;
  }
  EXPECT_NEAR(right - 144, narrow, 3);

  // A family the picture names itself is kept.
  const auto named = rasterize_svg_image(picture(" font-family=\"serif\""), 72, 300, 40);
  ASSERT_TRUE(named.has_value());
  EXPECT_GT(ink_right(decode(*named)), narrow + 30);
}

TEST(RenderPng, RasterizeFailures) {
  EXPECT_TRUE(rasterize_svg("<svg", 72, 10, 10).error().starts_with("canvas SVG did not parse: "));
  EXPECT_EQ(rasterize_svg(svg_doc(""), 72, 1e6, 10).error(),
            "could not allocate a 1000000x10 pixmap");
}

// Watches a file for being opened or read while the body runs.
class FileWatch {
 public:
  explicit FileWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK)) {
    inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS);
  }
  ~FileWatch() { close(fd_); }
  bool touched() const {
    alignas(inotify_event) char buf[4096];
    return read(fd_, buf, sizeof buf) > 0;
  }

 private:
  int fd_;
};

TEST(RenderPng, CallerSvgNeverReadsFiles) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("tolva-png-test-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const auto file = dir / "red.png";
  const std::string red = red_png(20);
  std::ofstream(file, std::ios::binary) << red;
  const std::string url = "file://" + file.string();

  const std::string refs[] = {
      "<image width=\"40\" height=\"40\" href=\"" + url + "\"/>",
      "<image width=\"40\" height=\"40\" xlink:href=\"" + url + "\"/>",
      "<image width=\"40\" height=\"40\" href=\"" + file.string() + "\"/>",
      "<image width=\"40\" height=\"40\" href=\"red.png\"/>",
      // Nested inside a picture that is itself a data URL.
      "<image width=\"40\" height=\"40\" href=\"data:image/svg+xml;base64," +
          base::base64_encode(svg_doc("<image width=\"40\" height=\"40\" href=\"" + url +
                                      "\"/>")) +
          "\"/>",
  };
  for (const std::string& ref : refs) {
    const std::string picture = svg_doc(ref);
    FileWatch watch(file.string());
    const auto preview = render_png(image_canvas("p"), 144, {{"p", picture}});
    const auto fallback = rasterize_svg_image(picture, 96, 40, 40);
    EXPECT_FALSE(watch.touched()) << ref;
    ASSERT_TRUE(preview.has_value());
    ASSERT_TRUE(fallback.has_value());
    EXPECT_EQ(red_in_frame(*preview), 0) << ref;
    EXPECT_EQ(decode(*fallback).count(0, 0, 53, 53, is_red), 0) << ref;
  }
  // The same picture with the bytes inline is drawn, so the checks above can see it.
  const std::string inline_picture = svg_doc("<image width=\"40\" height=\"40\" href=\"data:image/png;base64," +
                                             base::base64_encode(red) + "\"/>");
  EXPECT_GT(red_in_frame(*render_png(image_canvas("p"), 144, {{"p", inline_picture}})), 39000);
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tolva::canvas
