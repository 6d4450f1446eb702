/*
 * Digest and encoding helpers: one-shot and streamed SHA-256 through OpenSSL's EVP calls, CRC-32
 * through libdeflate, and lower-case hex and Base64 text. Each OpenSSL failure here becomes
 * std::bad_alloc, so callers handle one exception type.
 */
#include "base/digest.hpp"

#include <libdeflate.h>
#include <algorithm>
#include <new>

#include <openssl/evp.h>

namespace tolva::base {

Sha256Digest sha256(std::string_view data) {
  Sha256Digest out{};
  // len receives the size written; any value other than 32 is treated as a failure too, so a
  // returned digest is fully written.
  unsigned int len = 0;
  // EVP_Digest fails only when it cannot allocate its context.
  if (EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr) != 1 ||
      len != out.size()) {
    throw std::bad_alloc();
  }
  return out;
}

Sha256Stream::Sha256Stream() : context_(EVP_MD_CTX_new()) {
  if (!context_ || EVP_DigestInit_ex(static_cast<EVP_MD_CTX*>(context_), EVP_sha256(), nullptr) != 1) {
    // A destructor does not run when its constructor throws, so the context is freed here before
    // the throw.
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_));
    throw std::bad_alloc();
  }
}

Sha256Stream::~Sha256Stream() { EVP_MD_CTX_free(static_cast<EVP_MD_CTX*>(context_)); }

void Sha256Stream::update(std::string_view data) {
  if (EVP_DigestUpdate(static_cast<EVP_MD_CTX*>(context_), data.data(), data.size()) != 1) {
    throw std::bad_alloc();
  }
}

Sha256Digest Sha256Stream::finish() {
  Sha256Digest out{};
  unsigned int len = 0;
  // Finalising ends this digest, and the context is not reinitialised here.
  if (EVP_DigestFinal_ex(static_cast<EVP_MD_CTX*>(context_), out.data(), &len) != 1 ||
      len != out.size()) {
    throw std::bad_alloc();
  }
  return out;
}

std::string sha256_hex(std::string_view data) { return to_hex(sha256(data)); }

std::uint32_t crc32(std::string_view data) {
  // Starting from 0 gives the plain CRC-32 of the data, with no earlier checksum carried in.
  return static_cast<std::uint32_t>(libdeflate_crc32(0, data.data(), data.size()));
}

std::string to_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const std::uint8_t b : bytes) {
    // High nibble first: the byte 0xBA becomes "ba".
    out += digits[b >> 4];
    out += digits[b & 0x0F];
  }
  return out;
}

std::string base64_encode(std::string_view data) {
  // EVP_EncodeBlock takes an int length; whole groups of three bytes per chunk keep the
  // padding at the very end only.
  constexpr std::size_t chunk = 3 * 16384;
  std::string out;
  // Four characters for each started group of three bytes: 4 input bytes reserve 8.
  out.reserve((data.size() + 2) / 3 * 4);
  // Room for a full chunk's output, 65536 characters, plus one for the terminating NUL that
  // EVP_EncodeBlock writes; written counts only the characters.
  unsigned char buf[chunk / 3 * 4 + 1];
  // An empty input runs no iteration and gives an empty string.
  for (std::size_t pos = 0; pos < data.size(); pos += chunk) {
    const std::size_t n = std::min(chunk, data.size() - pos);
    const int written = EVP_EncodeBlock(
        buf, reinterpret_cast<const unsigned char*>(data.data() + pos), static_cast<int>(n));
    out.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(written));
  }
  return out;
}

}  // namespace tolva::base
