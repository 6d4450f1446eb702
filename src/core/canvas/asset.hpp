#pragma once
// Image assets: the caller's picture bytes looked up by path, their kind, and the names
// and data URLs the renderers and package writers use for them.
#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tolva::canvas {

enum class ImageKind : std::uint8_t { Png, Jpeg, Gif, Svg };

// "image/png", "image/jpeg", "image/gif", "image/svg+xml".
std::string_view image_mime_type(ImageKind kind);
// "png", "jpg", "gif", "svg".
std::string_view image_extension(ImageKind kind);

struct ImageAsset {
  std::string bytes;
  ImageKind kind;
  bool operator==(const ImageAsset&) const = default;
};

// Path to bytes, supplied with each call; the only source of image bytes.
using Assets = std::map<std::string, std::string, std::less<>>;

// The asset named by the path (white space trimmed at both ends), or a message.
std::expected<ImageAsset, std::string> load_image_asset(std::string_view path,
                                                        const Assets& assets);

// PNG, JPEG and GIF by signature; SVG when the bytes are a well-formed UTF-8 XML document
// whose root element is named svg. A doctype naming only an external DTD is accepted
// (nothing is loaded); an internal subset is not.
std::optional<ImageKind> sniff_image_kind(std::string_view bytes);

// "data:{mime};base64,{data}".
std::string image_data_url(const ImageAsset& asset);

// "tolva-embedded/{first 6 bytes of the SHA-256 in hex}.{ext}": stable for the same bytes.
std::string embedded_image_name(const ImageAsset& asset);

}  // namespace tolva::canvas
