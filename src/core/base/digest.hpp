#pragma once
// SHA-256 and Base64 over OpenSSL's EVP interface; CRC-32 over libdeflate.
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace tolva::base {

using Sha256Digest = std::array<std::uint8_t, 32>;

// SHA-256 of the bytes.
Sha256Digest sha256(std::string_view data);

// The CRC-32 of ZIP and PNG (libdeflate's, with carry-less multiplication): a checksum, not
// a digest, so a memo keyed by it must compare what it keeps.
std::uint32_t crc32(std::string_view data);
// SHA-256 over several pieces without joining them first.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::string_view data);
  // The digest of everything passed so far; the stream is spent afterwards.
  Sha256Digest finish();

 private:
  void* context_;  // EVP_MD_CTX, kept out of this header
};

// The same digest as 64 lower-case hexadecimal digits.
std::string sha256_hex(std::string_view data);

// Lower-case hexadecimal digits of the bytes, two per byte.
std::string to_hex(std::span<const std::uint8_t> bytes);

// Standard alphabet with "=" padding and no line breaks.
std::string base64_encode(std::string_view data);

}  // namespace tolva::base
