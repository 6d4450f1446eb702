/*
 * Checks asset loading by trimmed path and its error messages, kind sniffing at the exact
 * signature lengths and for SVG documents with and without doctypes, and the data URLs and
 * embedded names built from an asset.
 */
#include <gtest/gtest.h>

#include <string>

#include "canvas/asset.hpp"

using namespace tolva::canvas;

namespace {

const std::string png("\x89PNG\r\n\x1A\n", 8);
const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>";

}  // namespace

TEST(Asset, LoadsByTrimmedPath) {
  const Assets assets = {{"fig/a.png", png}, {"b.svg", svg}, {"notes.txt", "plain text"}};
  // The leading space and tab and the trailing line feed are trimmed before the lookup.
  const auto a = load_image_asset(" \tfig/a.png\n", assets);
  ASSERT_TRUE(a) << a.error();
  EXPECT_EQ(*a, (ImageAsset{png, ImageKind::Png}));
  // value_or keeps a failed load from being dereferenced, so the test fails on the kind instead.
  EXPECT_EQ(load_image_asset("b.svg", assets).value_or(ImageAsset{}).kind, ImageKind::Svg);

  // A path of no-break space alone counts as blank, the lookup is case-sensitive so "Fig/a.png"
  // misses, and each message quotes the trimmed path.
  const std::pair<const char*, const char*> failures[] = {
      {"", "image path must be non-empty"},
      {" \xC2\xA0 ", "image path must be non-empty"},
      {"  Fig/a.png ", "image asset bytes were not supplied for path \"Fig/a.png\""},
      {" notes.txt", "image path \"notes.txt\" is not a PNG, JPEG, GIF, or SVG"},
  };
  for (const auto& [path, message] : failures) {
    const auto r = load_image_asset(path, assets);
    // A success is turned into "(loaded)" so that it shows as a mismatched message rather than
    // leading to error() being called on a value.
    EXPECT_EQ(r ? "(loaded)" : r.error(), message) << path;
  }
}

TEST(Asset, NeverReadsFiles) {
  // The path of a file that certainly exists is still only a key in the mapping.
  const auto r = load_image_asset("/proc/self/exe", Assets{});
  EXPECT_EQ(r ? "(loaded)" : r.error(),
            "image asset bytes were not supplied for path \"/proc/self/exe\"");
}

TEST(Asset, SniffsKinds) {
  using K = std::optional<ImageKind>;
  // Signatures match as prefixes: exactly the signature length is enough, and one byte less is
  // not. An SVG needs a root element named svg, a complete document and valid UTF-8 throughout,
  // and any internal doctype subset is refused.
  const std::pair<std::string, K> cases[] = {
      {png, ImageKind::Png},
      {std::string("\x89PNG", 4), ImageKind::Png},
      {std::string("\x89PN", 3), std::nullopt},
      {std::string("\xFF\xD8\xFF", 3), ImageKind::Jpeg},
      {std::string("\xFF\xD8", 2), std::nullopt},
      {"GIF89a", ImageKind::Gif},
      {"GIF", std::nullopt},
      {"", std::nullopt},
      {svg, ImageKind::Svg},
      {"<?xml version=\"1.0\"?>\n<s:svg xmlns:s=\"http://www.w3.org/2000/svg\"><s:g/></s:svg>",
       ImageKind::Svg},
      {"\xEF\xBB\xBF<svg/>", ImageKind::Svg},
      // The doctype that drawing tools write: names an external DTD, nothing is loaded.
      {"<?xml version=\"1.0\" standalone=\"no\"?>\n"
       "<!DOCTYPE svg PUBLIC \"-//W3C//DTD SVG 1.1//EN\" "
       "\"http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd\">\n" + svg,
       ImageKind::Svg},
      // An internal subset can declare entities: refused, with or without an external id.
      {"<!DOCTYPE svg [<!ENTITY a \"aaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;\">]>"
       "<svg><text>&b;</text></svg>",
       std::nullopt},
      {"<!DOCTYPE svg SYSTEM \"file:///etc/passwd\" [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<svg>&x;</svg>",
       std::nullopt},
      {"<html><svg/></html>", std::nullopt},
      {"<svg>", std::nullopt},
      {"<svg/>\xFF", std::nullopt},
      {"plain text", std::nullopt},
  };
  for (const auto& [bytes, want] : cases) EXPECT_EQ(sniff_image_kind(bytes), want) << bytes;
}

TEST(Asset, DataUrlsAndEmbeddedNames) {
  // Base64 pads to a multiple of four characters: 4 bytes give 8 characters ending in two '='
  // signs, and 3 bytes give 4 characters with none.
  EXPECT_EQ(image_data_url({std::string("\x89PNG", 4), ImageKind::Png}),
            "data:image/png;base64,iVBORw==");
  EXPECT_EQ(image_data_url({"<svg/>", ImageKind::Svg}), "data:image/svg+xml;base64,PHN2Zy8+");
  EXPECT_EQ(image_data_url({std::string("\xFF\xD8\xFF", 3), ImageKind::Jpeg}),
            "data:image/jpeg;base64,/9j/");
  EXPECT_EQ(image_data_url({"GIF8", ImageKind::Gif}), "data:image/gif;base64,R0lGOA==");
  // SHA-256 of "abc" begins ba7816bf8f01.
  const std::pair<ImageKind, const char*> names[] = {
      {ImageKind::Png, "tolva-embedded/ba7816bf8f01.png"},
      {ImageKind::Jpeg, "tolva-embedded/ba7816bf8f01.jpg"},
      {ImageKind::Gif, "tolva-embedded/ba7816bf8f01.gif"},
      {ImageKind::Svg, "tolva-embedded/ba7816bf8f01.svg"},
  };
  // Only the extension follows the kind; the hex part depends on the bytes alone.
  for (const auto& [kind, name] : names) EXPECT_EQ(embedded_image_name({"abc", kind}), name);
}
