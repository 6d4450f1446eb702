/*
 * Resolves image paths against a caller-supplied map of bytes, identifies the image kind from the
 * bytes themselves, and derives the MIME type, extension, data URL and content-based name of a
 * loaded asset. load_image_asset trims the path, looks it up and then calls sniff_image_kind; it
 * reads nothing from disk.
 */
#include "canvas/asset.hpp"

#include <fmt/format.h>

#include "base/digest.hpp"
#include "base/text.hpp"
#include "xml/tree.hpp"

namespace tolva::canvas {
namespace {

bool starts_with_bytes(std::string_view bytes, std::string_view signature) {
  return bytes.size() >= signature.size() && bytes.substr(0, signature.size()) == signature;
}

}  // namespace

std::string_view image_mime_type(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "image/png";
    case ImageKind::Jpeg: return "image/jpeg";
    case ImageKind::Gif: return "image/gif";
    case ImageKind::Svg: return "image/svg+xml";
  }
  return "";
}

std::string_view image_extension(ImageKind kind) {
  switch (kind) {
    case ImageKind::Png: return "png";
    case ImageKind::Jpeg: return "jpg";
    case ImageKind::Gif: return "gif";
    case ImageKind::Svg: return "svg";
  }
  return "";
}

std::expected<ImageAsset, std::string> load_image_asset(std::string_view path,
                                                        const Assets& assets) {
  // The trimmed view is the lookup key: the std::less<> comparator of Assets lets a string_view
  // search the map without building a string, and the match is case-sensitive.
  const std::string_view trimmed = base::trim(path);
  if (trimmed.empty()) return std::unexpected(std::string("image path must be non-empty"));
  const auto it = assets.find(trimmed);
  if (it == assets.end()) {
    return std::unexpected(
        fmt::format("image asset bytes were not supplied for path \"{}\"", trimmed));
  }
  const auto kind = sniff_image_kind(it->second);
  if (!kind) {
    return std::unexpected(
        fmt::format("image path \"{}\" is not a PNG, JPEG, GIF, or SVG", trimmed));
  }
  return ImageAsset{it->second, *kind};
}

std::optional<ImageKind> sniff_image_kind(std::string_view bytes) {
  if (starts_with_bytes(bytes, "\x89PNG")) return ImageKind::Png;
  if (starts_with_bytes(bytes, "\xFF\xD8\xFF")) return ImageKind::Jpeg;
  if (starts_with_bytes(bytes, "GIF8")) return ImageKind::Gif;
  // The binary signatures are tested first; anything else must be valid UTF-8 before it is parsed
  // as XML, so arbitrary binary data is rejected without parsing.
  if (!base::is_valid_utf8(bytes)) return std::nullopt;
  // SVG files from drawing tools commonly name the SVG 1.1 DTD; the parser still loads
  // nothing and refuses any internal subset or entity declaration.
  xml::ParseOptions options;
  options.allow_external_doctype = true;
  const auto tree = xml::parse(bytes, options);
  // Only the local name is compared, so a prefixed root such as s:svg also counts.
  if (tree && tree->root().local == "svg") return ImageKind::Svg;
  return std::nullopt;
}

std::string image_data_url(const ImageAsset& asset) {
  return fmt::format("data:{};base64,{}", image_mime_type(asset.kind),
                     base::base64_encode(asset.bytes));
}

std::string embedded_image_name(const ImageAsset& asset) {
  const auto digest = base::sha256(asset.bytes);
  // The first 6 digest bytes give 12 hex digits, so "abc" as a PNG becomes
  // tolva-embedded/ba7816bf8f01.png.
  return fmt::format("tolva-embedded/{}.{}", base::to_hex(std::span(digest).first(6)),
                     image_extension(asset.kind));
}

}  // namespace tolva::canvas
