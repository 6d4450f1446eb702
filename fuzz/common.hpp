#pragma once
// Shared by the fuzz targets: the input as text or bytes.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace tolva::fuzz {

inline std::string_view text_of(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

inline std::span<const std::uint8_t> bytes_of(const std::uint8_t* data, std::size_t size) {
  return {data, size};
}

}  // namespace tolva::fuzz
