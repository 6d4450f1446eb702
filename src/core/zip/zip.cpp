/*
 * Builds ZIP archives in memory and reads them back. ZipWriter::add appends each member's local
 * header and stored bytes to output_ and records its name, size, CRC and header offset in
 * members_. finish, called once on an rvalue, turns those records into the central directory,
 * appends the end record and hands over the buffer. read_zip_entries finds the end record by
 * searching backwards, walks the central directory and follows each record to its local header. It
 * then copies stored data or inflates DEFLATE data through inflate_member, charging every byte
 * against a per-entry limit and a whole-archive limit. read_zip_entry runs the full read and picks
 * the first matching name.
 */
#include "zip/zip.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <zlib.h>

#include "base/digest.hpp"
#include "base/text.hpp"

namespace tolva::zip {
namespace {

// Signatures are kept as little-endian 32-bit values, the byte order that put32 writes and get32
// reads, so the writer and the reader agree.
constexpr std::uint32_t local_signature = 0x04034B50;
constexpr std::uint32_t central_signature = 0x02014B50;
constexpr std::uint32_t end_signature = 0x06054B50;
// Sizes of the fixed parts of the local header, the central record and the end record; the name,
// extra and comment fields of variable length follow each one.
constexpr std::size_t local_fixed = 30;
constexpr std::size_t central_fixed = 46;
constexpr std::size_t end_fixed = 22;
// The end record's comment length is a 16-bit field, so the record can start at most this many
// bytes before the final end_fixed bytes, and the backward search stops there.
constexpr std::size_t max_comment = 65535;
constexpr std::uint16_t version = 20;
// General-purpose flag bit that marks names as UTF-8; it is set in every header the writer emits.
constexpr std::uint16_t utf8_flag = 0x0800;
// The largest values the 32- and 16-bit fields can hold; finish refuses anything beyond them
// rather than writing truncated values.
constexpr std::uint64_t max_u32 = 0xFFFFFFFFull;
constexpr std::size_t max_u16 = 0xFFFF;

// Appends the low byte first, since every ZIP integer field is little-endian.
void put16(std::string& out, std::uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}

void put32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// No bounds are checked here, so callers must first make sure that p+1 (p+3 for get32) lies inside
// s.
std::uint16_t get16(std::string_view s, std::size_t p) {
  return static_cast<std::uint16_t>(static_cast<unsigned char>(s[p]) |
                                    (static_cast<unsigned char>(s[p + 1]) << 8));
}

std::uint32_t get32(std::string_view s, std::size_t p) {
  return static_cast<std::uint32_t>(get16(s, p)) |
         (static_cast<std::uint32_t>(get16(s, p + 2)) << 16);
}

std::string entry_limit_message(std::string_view name, std::uint64_t limit) {
  return fmt::format("ZIP entry '{}' exceeds the limit of {} uncompressed bytes", name, limit);
}

std::string archive_limit_message(std::uint64_t limit) {
  return fmt::format("ZIP archive exceeds the limit of {} uncompressed bytes in total", limit);
}

// Ties the zlib inflate state to a scope so every early return from inflate_member releases it;
// open is set only after inflateInit2 succeeds, so a failed init is never ended.
struct InflateStream {
  z_stream z{};
  bool open = false;
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
};

// Inflates a raw DEFLATE stream to its end. Output is checked against the remaining
// allowance before it is kept, so a bomb stops within one output window of the limit.
std::expected<std::string, std::string> inflate_member(std::string_view in, std::string_view name,
                                                       std::uint64_t entry_limit,
                                                       std::uint64_t archive_left,
                                                       std::uint64_t archive_limit) {
  const auto failed = [](const char* why) {
    return std::unexpected(fmt::format("ZIP deflate entry failed to decompress: {}", why));
  };
  InflateStream s;
  // A negative window-bits value selects raw DEFLATE with no zlib or gzip wrapper, which is the
  // form ZIP uses for method 8 data.
  if (const int rc = inflateInit2(&s.z, -MAX_WBITS); rc != Z_OK) return failed(zError(rc));
  s.open = true;

  // The limits are tested before the window is appended, so out itself never holds more than the
  // allowance; only the temporary 64 KiB window is filled past it.
  constexpr std::size_t in_window = 32 * 1024;
  std::array<unsigned char, 64 * 1024> window;
  std::string out;
  std::size_t pos = 0;
  for (;;) {
    // Refills only once zlib has used up the previous chunk; since avail_in is a uInt, feeding 32
    // KiB at a time also keeps very large members within its range.
    if (s.z.avail_in == 0 && pos < in.size()) {
      const std::size_t n = std::min(in_window, in.size() - pos);
      s.z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data() + pos));
      s.z.avail_in = static_cast<uInt>(n);
      pos += n;
    }
    s.z.next_out = window.data();
    s.z.avail_out = static_cast<uInt>(window.size());
    const int rc = inflate(&s.z, Z_NO_FLUSH);
    const std::size_t produced = window.size() - s.z.avail_out;
    // With entry_limit at 1 MiB, 16 full windows bring out to exactly 1048576 bytes, which is
    // allowed; any further output fails here.
    if (out.size() + produced > entry_limit) {
      return std::unexpected(entry_limit_message(name, entry_limit));
    }
    // archive_left is what remains of the archive allowance after earlier members; archive_limit
    // is passed only for the message text.
    if (out.size() + produced > archive_left) {
      return std::unexpected(archive_limit_message(archive_limit));
    }
    out.append(reinterpret_cast<const char*>(window.data()), produced);
    // Any bytes of raw that follow the end of the stream are ignored.
    if (rc == Z_STREAM_END) return out;
    if (rc == Z_OK) continue;
    // Z_BUF_ERROR means no progress was possible; the output window was just emptied, so this can
    // only be recovered from if more input remains to feed, and otherwise the stream stopped
    // before its final block.
    if (rc == Z_BUF_ERROR) {
      if (s.z.avail_in == 0 && pos < in.size()) continue;
      return failed("unexpected end of data");
    }
    // zlib's own message is preferred when it sets one, for example "invalid block type".
    return failed(s.z.msg != nullptr ? s.z.msg : zError(rc));
  }
}

}  // namespace

// The member is recorded before its header is written, so its offset is that of the local header
// about to be appended; because data is stored, the compressed and uncompressed sizes are both
// data.size().
void ZipWriter::add(std::string_view name, std::string_view data) {
  const std::uint32_t crc = base::crc32(data);
  members_.push_back({std::string(name), data.size(), crc, output_.size()});
  // Sizes beyond the 16- and 32-bit fields are refused by finish, before any bytes escape.
  put32(output_, local_signature);
  put16(output_, version);
  put16(output_, utf8_flag);
  put16(output_, 0);  // stored
  put16(output_, 0);  // time
  put16(output_, 0);  // date
  put32(output_, crc);
  put32(output_, static_cast<std::uint32_t>(data.size()));
  put32(output_, static_cast<std::uint32_t>(data.size()));
  put16(output_, static_cast<std::uint16_t>(name.size()));
  put16(output_, 0);  // extra field length
  output_.append(name);
  output_.append(data);
}

std::expected<std::string, std::string> ZipWriter::finish() && {
  // The end record's member counts are 16-bit fields.
  if (members_.size() > max_u16) {
    return std::unexpected(fmt::format("ZIP archive has more than {} members", max_u16));
  }
  // The central directory begins right after the last member's data.
  const std::uint64_t directory_offset = output_.size();
  for (const Member& m : members_) {
    if (m.name.size() > max_u16) {
      return std::unexpected(fmt::format("ZIP member name is longer than {} bytes", max_u16));
    }
    if (m.size > max_u32) {
      return std::unexpected(fmt::format("ZIP member '{}' is 4 GiB or larger", m.name));
    }
    put32(output_, central_signature);
    put16(output_, version);  // made by
    put16(output_, version);  // needed to extract
    put16(output_, utf8_flag);
    put16(output_, 0);  // stored
    put16(output_, 0);  // time
    put16(output_, 0);  // date
    put32(output_, m.crc);
    put32(output_, static_cast<std::uint32_t>(m.size));
    put32(output_, static_cast<std::uint32_t>(m.size));
    put16(output_, static_cast<std::uint16_t>(m.name.size()));
    put16(output_, 0);  // extra field length
    put16(output_, 0);  // comment length
    put16(output_, 0);  // disk number start
    put16(output_, 0);  // internal attributes
    put32(output_, 0);  // external attributes
    put32(output_, static_cast<std::uint32_t>(m.offset));
    output_.append(m.name);
  }
  const std::uint64_t directory_size = output_.size() - directory_offset;
  // The last local header has the largest offset of all.
  const std::uint64_t last_offset = members_.empty() ? 0 : members_.back().offset;
  if (directory_offset > max_u32 || directory_size > max_u32 || last_offset > max_u32) {
    return std::unexpected(std::string("ZIP archive is 4 GiB or larger"));
  }
  // This cast cannot truncate, because more than 65535 members were refused at the start.
  const auto count = static_cast<std::uint16_t>(members_.size());
  put32(output_, end_signature);
  put16(output_, 0);  // this disk
  put16(output_, 0);  // directory disk
  // Single-disk archive: the count on this disk and the total count are the same.
  put16(output_, count);
  put16(output_, count);
  put32(output_, static_cast<std::uint32_t>(directory_size));
  put32(output_, static_cast<std::uint32_t>(directory_offset));
  put16(output_, 0);  // comment length
  // After the move, the writer holds no members and no output.
  members_.clear();
  return std::move(output_);
}

std::expected<std::vector<ZipEntry>, std::string> read_zip_entries(std::string_view bytes,
                                                                   ZipLimits limits) {
  const std::size_t size = bytes.size();
  const auto fail = [](std::string message) { return std::unexpected(std::move(message)); };

  // The end record is the last thing in the archive, followed at most by its comment.
  std::size_t end = std::string_view::npos;
  if (size >= end_fixed) {
    // For an input of 100000 bytes, lowest is 100000 - 22 - 65535 = 34443; an input of at most
    // 65557 bytes is searched down to offset 0.
    const std::size_t lowest = size > end_fixed + max_comment ? size - end_fixed - max_comment : 0;
    // The search runs backwards, so a signature that appears inside member data or the comment is
    // not taken before the real record. Starting at size-22 leaves get32 four readable bytes, and
    // stopping at lowest avoids decrementing p below zero.
    for (std::size_t p = size - end_fixed;; --p) {
      if (get32(bytes, p) == end_signature) {
        end = p;
        break;
      }
      if (p == lowest) break;
    }
  }
  if (end == std::string_view::npos) return fail("ZIP end-of-central-directory record not found");

  // Only the total count (+10) and the directory offset (+16) are used; the disk fields and the
  // directory size are ignored, and the records are found by walking from the offset.
  const std::uint16_t count = get16(bytes, end + 10);
  std::size_t pos = get32(bytes, end + 16);
  std::vector<ZipEntry> entries;
  std::uint64_t total = 0;
  // Member data taken so far, stored or compressed. Members that do not overlap can never
  // add up to more than the archive; directory records that all name the same local header
  // could otherwise make a small archive copy or inflate its data tens of thousands of times
  // over, which the output limits do not stop when the data inflates to almost nothing.
  std::uint64_t member_bytes = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    // Testing pos > size first keeps size - pos from wrapping when the directory offset points
    // past the end.
    if (pos > size || size - pos < 4 || get32(bytes, pos) != central_signature) {
      return fail("ZIP central directory entry signature mismatch");
    }
    if (size - pos < central_fixed) return fail("ZIP record truncated");
    // The uncompressed size at +24 is never read, so a claimed size neither limits nor reserves
    // anything.
    const std::uint16_t method = get16(bytes, pos + 10);
    const std::uint32_t compressed = get32(bytes, pos + 20);
    const std::size_t name_len = get16(bytes, pos + 28);
    const std::size_t extra_len = get16(bytes, pos + 30);
    const std::size_t comment_len = get16(bytes, pos + 32);
    const std::size_t local = get32(bytes, pos + 42);
    // The subtraction cannot wrap, because the previous check ensured that at least central_fixed
    // bytes remain.
    if (size - pos - central_fixed < name_len) return fail("ZIP central directory truncated");
    std::string_view name = bytes.substr(pos + central_fixed, name_len);
    if (!base::is_valid_utf8(name)) return fail("ZIP entry name is not UTF-8");

    if (local > size || size - local < local_fixed) return fail("ZIP record truncated");
    if (get32(bytes, local) != local_signature) return fail("ZIP local header signature mismatch");
    // Only the central directory's size is trusted: a data descriptor leaves the local
    // header's sizes at zero.
    const std::size_t data_begin =
        local + local_fixed + get16(bytes, local + 26) + get16(bytes, local + 28);
    // The remaining space is compared with the size instead of adding the two, so a huge
    // compressed size cannot overflow the test.
    if (data_begin > size || size - data_begin < compressed) {
      return fail("ZIP entry data truncated");
    }
    const std::string_view raw = bytes.substr(data_begin, compressed);

    ZipEntry entry{std::string(name), {}};
    // Saturates at zero once earlier members have used the whole allowance.
    const std::uint64_t archive_left = limits.archive > total ? limits.archive - total : 0;
    member_bytes += raw.size();
    // One 300 KiB stored member named by 20 records in an archive of 308193 bytes fails here at
    // the second record, with 614400 bytes.
    if (member_bytes > size) {
      return fail(fmt::format("ZIP members overlap: {} bytes of member data in an archive of {} "
                              "bytes",
                              member_bytes, size));
    }
    // For stored data the raw size is the output size, so both limits are checked before anything
    // is copied.
    if (method == 0) {
      if (raw.size() > limits.entry) return fail(entry_limit_message(name, limits.entry));
      if (raw.size() > archive_left) return fail(archive_limit_message(limits.archive));
      entry.data.assign(raw);
    } else if (method == 8) {
      auto data = inflate_member(raw, name, limits.entry, archive_left, limits.archive);
      if (!data) return fail(std::move(data.error()));
      entry.data = std::move(*data);
    } else {
      return fail(fmt::format("ZIP compression method {} is not supported", method));
    }
    total += entry.data.size();
    entries.push_back(std::move(entry));
    // The extra and comment lengths are not checked here; if they overrun the input, the pos >
    // size test in the next iteration catches it.
    pos += central_fixed + name_len + extra_len + comment_len;
  }
  return entries;
}

// Returns the first of any duplicate names; names are compared byte for byte, so case matters.
std::expected<std::string, std::string> read_zip_entry(std::string_view bytes,
                                                       std::string_view name, ZipLimits limits) {
  auto entries = read_zip_entries(bytes, limits);
  if (!entries) return std::unexpected(std::move(entries.error()));
  for (ZipEntry& e : *entries) {
    if (e.name == name) return std::move(e.data);
  }
  return std::unexpected(fmt::format("ZIP archive has no entry '{}'", name));
}

}  // namespace tolva::zip
