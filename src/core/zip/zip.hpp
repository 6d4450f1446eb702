#pragma once
// The package container: an in-memory writer of stored members and a reader for
// archives written by any tool (stored and raw DEFLATE members). Byte strings in,
// byte strings out; nothing touches the file system.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace tolva::zip {

// Writes members uncompressed, with zero timestamps and no extra fields, so the same
// members always give the same bytes.
class ZipWriter {
 public:
  ZipWriter() = default;

  // Appends the local header, the name and the data. Names are neither sorted,
  // deduplicated nor checked.
  void add(std::string_view name, std::string_view data);

  // Appends the central directory and the end record and returns the archive. Fails
  // only beyond what the format can describe without ZIP64 records: more than 65,535
  // members, or a size or offset of 4 GiB or more.
  std::expected<std::string, std::string> finish() &&;

 private:
  struct Member {
    std::string name;
    std::uint64_t size;
    std::uint32_t crc;
    std::uint64_t offset;  // of the local header
  };
  std::string output_;
  std::vector<Member> members_;
};

struct ZipEntry {
  std::string name;  // UTF-8, from the central directory
  std::string data;  // uncompressed
  bool operator==(const ZipEntry&) const = default;
};

// Bounds on uncompressed bytes, so that a small hostile archive cannot exhaust memory: the
// members are held whole while their parts are parsed, so the total must leave room for the
// parse trees within a gigabyte. Real packages stay far below both.
inline constexpr std::uint64_t max_entry_size = 128ull << 20;     // 128 MiB per member
inline constexpr std::uint64_t max_archive_size = 256ull << 20;   // 256 MiB for all members
struct ZipLimits {
  std::uint64_t entry = max_entry_size;
  std::uint64_t archive = max_archive_size;
};

// Every member in central-directory order, or the first failure as one message. Members
// whose data adds up to more than the archive itself must share bytes, and are refused, so
// reading costs at most one pass over the input.
std::expected<std::vector<ZipEntry>, std::string> read_zip_entries(std::string_view bytes,
                                                                   ZipLimits limits = {});

// The data of the first member named exactly `name`. The whole archive is read, so a
// damaged member anywhere fails every lookup.
std::expected<std::string, std::string> read_zip_entry(std::string_view bytes,
                                                       std::string_view name,
                                                       ZipLimits limits = {});

}  // namespace tolva::zip
