// Mutation fuzzing of the archive reader: damaged and hostile archives fail with one ZIP
// message and never produce more than the limits allow.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <zlib.h>

#include "zip/zip.hpp"

namespace tolva::zip {
namespace {

// Compresses in one Z_FINISH call into a buffer of deflateBound size, so a single call completes;
// the negative window bits produce raw DEFLATE, as the reader expects.
std::string deflate_raw(std::string_view data) {
  z_stream z{};
  EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY), Z_OK);
  std::string out(deflateBound(&z, data.size()), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Overwrites a little-endian 16-bit field in place.
void set16(std::string& a, std::size_t p, std::uint16_t v) {
  a[p] = static_cast<char>(v & 0xFF);
  a[p + 1] = static_cast<char>(v >> 8);
}

// Stored members and DEFLATE members (relabelled after writing), among them one that
// inflates a hundredfold.
std::string seed_archive() {
  ZipWriter w;
  const std::vector<std::pair<std::string, std::string>> stored = {
      {"[Content_Types].xml", "<Types/>"}, {"empty", ""}, {"d\xC3\xA9j\xC3\xA0", "caf\xC3\xA9"}};
  for (const auto& [name, data] : stored) w.add(name, data);
  const std::vector<std::pair<std::string, std::string>> deflated = {
      {"ppt/slides/slide1.xml", std::string(20000, 'x')}, {"text", "hello, hello, hello"}};
  // The writer stores the already compressed bytes as they are, so each header's sizes and CRC
  // describe the compressed form; the reader never checks the CRC, so relabelling the method is
  // enough.
  for (const auto& [name, data] : deflated) w.add(name, deflate_raw(data));
  std::string a = std::move(w).finish().value();
  // Central records follow the data; walk them and relabel the last two as DEFLATE.
  std::size_t pos = a.size() - 22;
  pos = static_cast<unsigned char>(a[pos + 16]) | static_cast<unsigned char>(a[pos + 17]) << 8 |
        static_cast<unsigned char>(a[pos + 18]) << 16;
  for (std::size_t i = 0; i < stored.size() + deflated.size(); ++i) {
    const std::size_t name_len =
        static_cast<unsigned char>(a[pos + 28]) | static_cast<unsigned char>(a[pos + 29]) << 8;
    if (i >= stored.size()) {
      // Sets the central method at +10 and the local method at +8.
      set16(a, pos + 10, 8);
      const std::size_t local = static_cast<unsigned char>(a[pos + 42]) |
                                static_cast<unsigned char>(a[pos + 43]) << 8;
      set16(a, local + 8, 8);
    }
    // Each record is 46 bytes plus its name, since the writer adds no extra or comment fields.
    pos += 46 + name_len;
  }
  return a;
}

// Deterministic 64-bit generator; the fixed seeds make every failing case reproduce exactly.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Returns 0 for n == 0 instead of dividing by zero, so callers may pass an empty range.
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }

 private:
  std::uint64_t state_;
};

void mutate(std::string& a, Rng& rng) {
  // at ranges over [0, size], so a truncation may keep the whole archive and an insertion may
  // append at the end.
  const std::size_t at = rng.below(a.size() + 1);
  switch (rng.below(7)) {
    case 0:  // byte flip
      if (!a.empty()) a[rng.below(a.size())] = static_cast<char>(rng.below(256));
      break;
    case 1: {  // a 16- or 32-bit field set to an edge value
      static constexpr std::uint32_t kEdges[] = {0, 1, 8, 12, 0x7FFF, 0xFFFF, 0x7FFFFFFF,
                                                 0xFFFFFFFF};
      const std::uint32_t v = kEdges[rng.below(std::size(kEdges))];
      const std::size_t width = rng.below(2) == 0 ? 2 : 4;
      if (a.size() < width) break;
      const std::size_t p = rng.below(a.size() - width + 1);
      for (std::size_t i = 0; i < width; ++i) a[p + i] = static_cast<char>(v >> (8 * i));
      break;
    }
    case 2:  // truncation
      a.resize(at);
      break;
    case 3:  // a cut from the front, so every offset points too far
      // Removing a prefix leaves the offsets unchanged, so every stored offset now lands later
      // than the record it named.
      a.erase(0, rng.below(a.size() / 4 + 1));
      break;
    case 4: {  // duplication of a slice (a central record, say)
      const std::size_t len = rng.below(std::min<std::size_t>(a.size() - at, 300) + 1);
      a.insert(at, a.substr(at, len));
      break;
    }
    case 5: {  // a stray signature
      static constexpr std::string_view kSignatures[] = {"PK\x01\x02", "PK\x03\x04",
                                                         "PK\x05\x06"};
      a.insert(at, kSignatures[rng.below(std::size(kSignatures))]);
      break;
    }
    default:  // a trailing comment
      // Appends up to 69999 bytes without updating the comment-length field; anything past 65535
      // puts the end record beyond the reader's search window.
      a.append(rng.below(70000), 'c');
      break;
  }
}

TEST(ZipRobustness, MutatedArchivesReadOrFailWithAZipMessage) {
  const std::string seed = seed_archive();
  const auto entries = read_zip_entries(seed);
  ASSERT_TRUE(entries) << entries.error();
  ASSERT_EQ(entries->size(), 5u);
  ASSERT_EQ((*entries)[3].data, std::string(20000, 'x'));

  // The limits are small enough that mutations which enlarge the output reach them, while the
  // unchanged seed's 20000-byte member still fits.
  const ZipLimits limits{32u << 10, 48u << 10};
  for (std::uint64_t s = 0; s < 3; ++s) {
    Rng rng(0x21B + s);
    // Three seeds with 1000 cases each, and each case applies one to three mutations to a fresh
    // copy of the seed.
    for (int i = 0; i < 1000; ++i) {
      std::string a = seed;
      const std::size_t rounds = 1 + rng.below(3);
      for (std::size_t r = 0; r < rounds; ++r) mutate(a, rng);
      const auto read = read_zip_entries(a, limits);
      if (!read) {
        // Every failure must carry the reader's "ZIP " prefix; no other error text may escape.
        ASSERT_TRUE(read.error().starts_with("ZIP ")) << read.error();
        continue;
      }
      std::uint64_t total = 0;
      for (const auto& e : *read) {
        ASSERT_LE(e.data.size(), limits.entry);
        total += e.data.size();
      }
      // Any archive that does read must stay within both limits, whatever its headers claim.
      ASSERT_LE(total, limits.archive);
    }
  }
}

}  // namespace
}  // namespace tolva::zip
