/*
 * Unit tests for the ZIP writer and reader. Archives are built with ZipWriter, then relabelled or
 * damaged in place through small little-endian helpers that use the reader's field offsets. The
 * exact error text from read_zip_entries is then compared. deflated_archive makes DEFLATE members
 * by storing bytes compressed beforehand and patching their method fields, since the writer only
 * stores. The tests cover exact header bytes, round trips, format limits, the end-record search,
 * each kind of damage, inflation, and limits on bombs and shared data.
 */
#include <gtest/gtest.h>
#include <fmt/format.h>

#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "zip/zip.hpp"

using namespace tolva::zip;

namespace {

// Consumes the writer; on failure it records a test failure and returns an empty string, so the
// test can go on.
std::string finish(ZipWriter& w) {
  auto out = std::move(w).finish();
  EXPECT_TRUE(out.has_value()) << out.error();
  return out.value_or("");
}

std::string archive(const std::vector<std::pair<std::string, std::string>>& members) {
  ZipWriter w;
  for (const auto& [name, data] : members) w.add(name, data);
  return finish(w);
}

// Builds the value from the highest byte down, as the field is little-endian.
std::uint32_t get32(const std::string& a, std::size_t p) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(a[p + i]);
  return v;
}
std::uint16_t get16(const std::string& a, std::size_t p) {
  return static_cast<std::uint16_t>(get32(a + "\0\0", p) & 0xFFFF);
}
void set16(std::string& a, std::size_t p, std::uint16_t v) {
  a[p] = static_cast<char>(v & 0xFF);
  a[p + 1] = static_cast<char>(v >> 8);
}
void set32(std::string& a, std::size_t p, std::uint32_t v) {
  set16(a, p, static_cast<std::uint16_t>(v & 0xFFFF));
  set16(a, p + 2, static_cast<std::uint16_t>(v >> 16));
}

// Offset of the i-th central header of an archive without comments or extra fields.
std::size_t central(const std::string& a, int i) {
  // The end record is the last 22 bytes, and its directory offset is at +16; each record then
  // spans 46 bytes plus its name.
  std::size_t pos = get32(a, a.size() - 22 + 16);
  for (; i > 0; --i) pos += 46 + get16(a, pos + 28);
  return pos;
}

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

// Members stored as given, then relabelled as DEFLATE (method 8) in both headers.
std::string deflated_archive(const std::vector<std::pair<std::string, std::string>>& plain) {
  std::vector<std::pair<std::string, std::string>> raw;
  for (const auto& [name, data] : plain) raw.emplace_back(name, deflate_raw(data));
  std::string a = archive(raw);
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const std::size_t c = central(a, static_cast<int>(i));
    set16(a, c + 10, 8);
    // The local method is at +8 of the local header whose offset the central record holds at +42.
    set16(a, get32(a, c + 42) + 8, 8);
    // Writes the plain size into the uncompressed-size field at +24; the reader never reads that
    // field.
    set32(a, c + 24, static_cast<std::uint32_t>(plain[i].second.size()));
  }
  return a;
}

std::string error_of(const std::string& a, ZipLimits limits = {}) {
  auto r = read_zip_entries(a, limits);
  // "(read)" makes a case that wrongly succeeds show up as a readable mismatch.
  return r ? "(read)" : r.error();
}

}  // namespace

TEST(ZipWriter, EmptyArchiveIsTheBareEndRecord) {
  ZipWriter w;
  const std::string a = finish(w);
  // With no members, only the 22-byte end record remains, with zero counts, size and offset.
  EXPECT_EQ(a, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
  auto entries = read_zip_entries(a);
  ASSERT_TRUE(entries) << entries.error();
  EXPECT_TRUE(entries->empty());
}

TEST(ZipWriter, WritesExactHeaders) {
  // The local headers take 30+5+2 = 37 (0x25) and 30+1 = 31 bytes, so the directory starts at 68 =
  // 0x44; its records take 46+5 = 51 and 46+1 = 47, which is 98 = 0x62.
  const std::string a = archive({{"a.txt", "hi"}, {"e", ""}});
  const std::string want = std::string(
      // local header "a.txt": CRC-32 of "hi" is 0xD8932AAC
      "PK\x03\x04\x14\x00\x00\x08\x00\x00\x00\x00\x00\x00\xAC\x2A\x93\xD8"
      "\x02\x00\x00\x00\x02\x00\x00\x00\x05\x00\x00\x00" "a.txthi"
      // local header "e": empty data has CRC 0 and sizes 0
      "PK\x03\x04\x14\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00" "e"
      // central directory, offset 0x44
      "PK\x01\x02\x14\x00\x14\x00\x00\x08\x00\x00\x00\x00\x00\x00\xAC\x2A\x93\xD8"
      "\x02\x00\x00\x00\x02\x00\x00\x00\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00" "a.txt"
      "PK\x01\x02\x14\x00\x14\x00\x00\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x00\x00\x00\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00"
      "\x00\x00\x00\x00\x25\x00\x00\x00" "e"
      // end record: 2 members, directory of 0x62 bytes at 0x44
      "PK\x05\x06\x00\x00\x00\x00\x02\x00\x02\x00\x62\x00\x00\x00\x44\x00\x00\x00\x00\x00",
      0x44 + 0x62 + 22);
  EXPECT_EQ(a, want);
}

TEST(ZipWriter, RoundTripsInOrderWithExactLookup) {
  // The data contains bytes that match the end signature; the backward search meets the real end
  // record first, so they do no harm.
  const std::string binary("\x00\xFF\x01PK\x05\x06", 7);
  const std::string a = archive({{"[Content_Types].xml", "<Types/>"},
                                 {"b/\xC3\xA9.bin", binary},
                                 {"dup", "first"},
                                 {"dup", "second"}});
  auto entries = read_zip_entries(a);
  ASSERT_TRUE(entries) << entries.error();
  const std::vector<ZipEntry> want = {{"[Content_Types].xml", "<Types/>"},
                                      {"b/\xC3\xA9.bin", binary},
                                      {"dup", "first"},
                                      {"dup", "second"}};
  EXPECT_EQ(*entries, want);
  // Both "dup" members are listed, and a lookup returns the first.
  EXPECT_EQ(read_zip_entry(a, "dup").value_or("?"), "first");
  EXPECT_EQ(read_zip_entry(a, "b/\xC3\xA9.bin").value_or("?"), binary);
  EXPECT_EQ(read_zip_entry(a, "[content_types].xml").error(),
            "ZIP archive has no entry '[content_types].xml'");
}

TEST(ZipWriter, RefusesWhatTheFormatCannotHold) {
  ZipWriter full;
  // 65535 exactly fills the 16-bit count, and 65535 empty members of 76 bytes each stay far below
  // 4 GiB.
  for (int i = 0; i < 65535; ++i) full.add("", "");
  auto ok = std::move(full).finish();
  ASSERT_TRUE(ok) << ok.error();
  EXPECT_EQ(read_zip_entries(*ok).value_or(std::vector<ZipEntry>{}).size(), 65535u);

  ZipWriter over;
  for (int i = 0; i < 65536; ++i) over.add("", "");
  EXPECT_EQ(std::move(over).finish().error(), "ZIP archive has more than 65535 members");

  ZipWriter long_name;
  // add accepts the name; only finish refuses it.
  long_name.add(std::string(65536, 'n'), "x");
  EXPECT_EQ(std::move(long_name).finish().error(), "ZIP member name is longer than 65535 bytes");
}

TEST(ZipReader, ReadsArchivesFromOtherTools) {
  // Python's zipfile writing to a stream it cannot seek: DEFLATE members with data
  // descriptors (flag bit 3, zero sizes in the local headers), a stored empty member, a
  // UTF-8 name and an archive comment.
  const std::string fixture(
    "\x50\x4B\x03\x04\x14\x00\x08\x00\x08\x00\x2E\x6B\x8C\x5D\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x15\x00\x00\x00\x70\x70"
    "\x74\x2F\x73\x6C\x69\x64\x65\x73\x2F\x73\x6C\x69\x64\x65\x31\x2E"
    "\x78\x6D\x6C\xB3\x29\xB0\x2A\xCE\x49\xB1\x2B\xC9\xCF\x29\x4B\x54"
    "\xA0\x3F\x69\xA3\x0F\xB1\x1F\x00\x50\x4B\x07\x08\x7E\x85\x44\xCB"
    "\x15\x00\x00\x00\x87\x00\x00\x00\x50\x4B\x03\x04\x14\x00\x08\x00"
    "\x00\x00\x00\x00\x21\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x00\x00\x09\x00\x00\x00\x65\x6D\x70\x74\x79\x2E\x74\x78\x74\x50"
    "\x4B\x07\x08\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x50"
    "\x4B\x03\x04\x14\x00\x08\x08\x08\x00\x2E\x6B\x8C\x5D\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0A\x00\x00\x00\x64\xC3\xA9"
    "\x6A\xC3\xA0\x2E\x74\x78\x74\x4B\x4E\x4C\x3B\xBC\x12\x00\x50\x4B"
    "\x07\x08\xB5\x42\xAD\x98\x07\x00\x00\x00\x05\x00\x00\x00\x50\x4B"
    "\x01\x02\x14\x03\x14\x00\x08\x00\x08\x00\x2E\x6B\x8C\x5D\x7E\x85"
    "\x44\xCB\x15\x00\x00\x00\x87\x00\x00\x00\x15\x00\x00\x00\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x80\x01\x00\x00\x00\x00\x70\x70\x74\x2F"
    "\x73\x6C\x69\x64\x65\x73\x2F\x73\x6C\x69\x64\x65\x31\x2E\x78\x6D"
    "\x6C\x50\x4B\x01\x02\x14\x03\x14\x00\x08\x00\x00\x00\x00\x00\x21"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x09\x00\x00"
    "\x00\x00\x00\x00\x00\x00\x00\x00\x00\x80\x01\x58\x00\x00\x00\x65"
    "\x6D\x70\x74\x79\x2E\x74\x78\x74\x50\x4B\x01\x02\x14\x03\x14\x00"
    "\x08\x08\x08\x00\x2E\x6B\x8C\x5D\xB5\x42\xAD\x98\x07\x00\x00\x00"
    "\x05\x00\x00\x00\x0A\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
    "\x80\x01\x8F\x00\x00\x00\x64\xC3\xA9\x6A\xC3\xA0\x2E\x74\x78\x74"
    "\x50\x4B\x05\x06\x00\x00\x00\x00\x03\x00\x03\x00\xB2\x00\x00\x00"
    "\xCE\x00\x00\x00\x12\x00\x77\x72\x69\x74\x74\x65\x6E\x20\x62\x79"
    "\x20\x7A\x69\x70\x66\x69\x6C\x65"
      , 424);
  // The local headers of these members carry zero sizes, so reading them depends on taking sizes
  // from the central records, and the trailing comment exercises the backward search.
  auto entries = read_zip_entries(fixture);
  ASSERT_TRUE(entries) << entries.error();
  std::string slide = "<p:sld>";
  for (int i = 0; i < 20; ++i) slide += "tolva ";
  slide += "</p:sld>";
  const std::vector<ZipEntry> want = {{"ppt/slides/slide1.xml", slide},
                                      {"empty.txt", ""},
                                      {"d\xC3\xA9j\xC3\xA0.txt", "caf\xC3\xA9"}};
  EXPECT_EQ(*entries, want);
}

TEST(ZipReader, FindsTheEndRecordBehindTheLongestComment) {
  const std::string a = archive({{"m", "data"}});
  std::string commented = a;
  // The comment length is the end record's last two bytes; with 65535 comment bytes appended, the
  // record starts exactly at size - 22 - 65535, the lowest place searched.
  set16(commented, commented.size() - 2, 65535);
  commented += std::string(65535, 'c');
  EXPECT_EQ(read_zip_entry(commented, "m").value_or("?"), "data");
  // One byte more puts the record outside the window that a comment can cover.
  EXPECT_EQ(error_of(commented + "c"), "ZIP end-of-central-directory record not found");
  EXPECT_EQ(error_of(""), "ZIP end-of-central-directory record not found");
  // 21 bytes is one short of an end record, so no search happens.
  EXPECT_EQ(error_of(a.substr(a.size() - 21)), "ZIP end-of-central-directory record not found");
}

TEST(ZipReader, ReportsEachDamage) {
  const std::string good = archive({{"first", "1"}, {"name", "data"}});
  // c and local belong to the second member, "name", so the first member reads cleanly before each
  // damage is reached.
  const std::size_t c = central(good, 1);
  const std::size_t local = get32(good, c + 42);
  const std::size_t end = good.size() - 22;
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
    std::string message;
  };
  const Case cases[] = {
      {"directory offset past the end", [&](std::string& a) { set32(a, end + 16, 0x7FFFFFF0); },
       "ZIP central directory entry signature mismatch"},
      {"count beyond the records", [&](std::string& a) { set16(a, end + 10, 3); },
       "ZIP central directory entry signature mismatch"},
      {"central signature", [&](std::string& a) { a[c + 3] = 9; },
       "ZIP central directory entry signature mismatch"},
      {"central record cut short",
       [&](std::string& a) {
         // A 26-byte input: a central signature followed by the end record, with the directory
         // offset set to 0 and the count to 1. The signature matches, but 26 bytes are fewer than
         // the 46 a record needs.
         a = std::string("PK\x01\x02", 4) + a.substr(end);
         set32(a, 4 + 16, 0);
         set16(a, 4 + 10, 1);
       },
       "ZIP record truncated"},
      {"name past the end", [&](std::string& a) { set16(a, c + 28, 0xFFFF); },
       "ZIP central directory truncated"},
      {"name not UTF-8", [&](std::string& a) { a[c + 46] = '\xC3'; },
       "ZIP entry name is not UTF-8"},
      {"local header past the end",
       [&](std::string& a) { set32(a, c + 42, static_cast<std::uint32_t>(a.size() - 10)); },
       "ZIP record truncated"},
      {"local signature", [&](std::string& a) { a[local + 2] = 9; },
       "ZIP local header signature mismatch"},
      {"data past the end",
       [&](std::string& a) { set32(a, c + 20, static_cast<std::uint32_t>(a.size())); },
       "ZIP entry data truncated"},
      {"local name past the end", [&](std::string& a) { set16(a, local + 26, 0xFFFF); },
       "ZIP entry data truncated"},
      {"method 12", [&](std::string& a) { set16(a, c + 10, 12); },
       "ZIP compression method 12 is not supported"},
      {"corrupt deflate",
       [&](std::string& a) {
         // Only the central method changes, because the reader never looks at the local one;
         // local+30+4 is the first data byte after the four-byte name.
         set16(a, c + 10, 8);
         a[local + 30 + 4] = '\xFF';
       },
       "ZIP deflate entry failed to decompress: invalid block type"},
  };
  for (const Case& k : cases) {
    std::string a = good;
    k.damage(a);
    EXPECT_EQ(error_of(a), k.message) << k.what;
    // The whole archive is read first, so even the intact member cannot be looked up.
    const auto first = read_zip_entry(a, "first");
    EXPECT_EQ(first ? "(read)" : first.error(), k.message) << k.what;
  }
}

TEST(ZipReader, InflatesDeflateMembers) {
  const std::string text(100000, 'x');
  const std::string a = deflated_archive({{"big.xml", text}, {"empty", ""}});
  // 100000 bytes need at least two 64 KiB output windows, which exercises the inflate loop.
  EXPECT_EQ(read_zip_entry(a, "big.xml").value_or("?"), text);
  EXPECT_EQ(read_zip_entry(a, "empty").value_or("?"), "");

  // A stream that stops before its final block.
  std::string cut = a;
  // Ten compressed bytes end before the final block, so inflate reports Z_BUF_ERROR with no input
  // left to feed.
  set32(cut, central(cut, 0) + 20, 10);
  EXPECT_EQ(error_of(cut), "ZIP deflate entry failed to decompress: unexpected end of data");
}

TEST(ZipReader, BoundsWhatMembersInflateTo) {
  // 4 MiB of zeros deflate to a few KiB.
  const std::string bomb_text(4u << 20, '\0');
  std::string bomb = deflated_archive({{"bomb", bomb_text}});
  // The member compresses to under 8000 bytes, yet it inflates to 4 MiB.
  ASSERT_LT(bomb.size(), 8000u);
  const ZipLimits small{1u << 20, 3u << 20};
  EXPECT_EQ(error_of(bomb, small),
            "ZIP entry 'bomb' exceeds the limit of 1048576 uncompressed bytes");
  // The size field is never trusted: claiming ten bytes changes nothing, and claiming
  // 4 GiB for a small member reserves nothing.
  set32(bomb, central(bomb, 0) + 24, 10);
  EXPECT_EQ(error_of(bomb, small),
            "ZIP entry 'bomb' exceeds the limit of 1048576 uncompressed bytes");
  std::string liar = deflated_archive({{"m", "small"}});
  set32(liar, central(liar, 0) + 24, 0xFFFFFFFF);
  EXPECT_EQ(read_zip_entry(liar, "m").value_or("?"), "small");

  const std::string half(900u << 10, '\0');
  // Each member fits the 1 MiB entry limit, and three of them total 2700 KiB, under 3072 KiB; the
  // fourth would bring 3600 KiB, which exceeds 3 MiB but fits within 4 MiB.
  const std::string four = deflated_archive({{"a", half}, {"b", half}, {"c", half}, {"d", half}});
  EXPECT_EQ(error_of(four, small),
            "ZIP archive exceeds the limit of 3145728 uncompressed bytes in total");
  EXPECT_EQ(read_zip_entries(four, {1u << 20, 4u << 20}).value_or(std::vector<ZipEntry>{}).size(),
            4u);

  // Stored members may not share their data either: many directory records naming one
  // local header would otherwise multiply a small input into a large result.
  std::string overlap = archive({{"s", std::string(300u << 10, 's')}});
  const std::size_t dir = central(overlap, 0);
  const std::string record = overlap.substr(dir, 46 + 1);
  overlap = overlap.substr(0, dir);
  for (int i = 0; i < 20; ++i) overlap += record;
  // A hand-made end record holding 20 (0x14) entries, whose directory size and offset come from
  // tail.
  overlap += std::string("PK\x05\x06\0\0\0\0\x14\0\x14\0", 12);
  std::string tail(10, '\0');
  set32(tail, 0, 20 * 47);
  set32(tail, 4, static_cast<std::uint32_t>(dir));
  overlap += tail;
  // The archive is 30+1+307200+940+22 = 308193 bytes; the first record brings member data to
  // 307200 bytes and the second to 614400.
  EXPECT_EQ(error_of(overlap, small),
            fmt::format("ZIP members overlap: {} bytes of member data in an archive of {} bytes",
                        2 * (300u << 10), overlap.size()));
  // With a 100 KiB entry limit, the first record fails on its own size before a second record is
  // read.
  EXPECT_EQ(error_of(overlap, {100u << 10, 1u << 30}),
            "ZIP entry 's' exceeds the limit of 102400 uncompressed bytes");
}

TEST(ZipReader, RefusesDeflateMembersThatShareTheirData) {
  // Empty stored blocks inflate to nothing, so no output limit is ever reached; many
  // directory records naming this one member would make the reader inflate it over and
  // over.
  std::string empty_blocks;
  // 4001 blocks of 5 bytes give 20005 bytes, and only the last block is marked final.
  for (int i = 0; i < 4000; ++i) empty_blocks += std::string("\0\0\0\xFF\xFF", 5);
  empty_blocks += std::string("\x01\0\0\xFF\xFF", 5);
  std::string a = archive({{"m", empty_blocks}});
  const std::size_t dir = central(a, 0);
  set16(a, dir + 10, 8);
  // The only local header is at offset 0, so its method field is at offset 8.
  set16(a, 8, 8);
  ASSERT_EQ(read_zip_entry(a, "m").value_or("?"), "");

  const std::string record = a.substr(dir, 46 + 1);
  std::string shared = a.substr(0, dir);
  for (int i = 0; i < 3; ++i) shared += record;
  std::string end = a.substr(a.size() - 22);
  set16(end, 8, 3);
  set16(end, 10, 3);
  // The counts are at +8 and +10 and the directory size is at +12: three records of 47 bytes make
  // 141.
  set32(end, 12, 3 * 47);
  shared += end;
  // The archive is 30+1+20005+141+22 = 20199 bytes, and the second record raises member data to
  // 40010.
  EXPECT_EQ(error_of(shared),
            "ZIP members overlap: 40010 bytes of member data in an archive of 20199 bytes");
}
