/*
 * Checks the SHA-256, hex and Base64 helpers against fixed vectors, including a digest built from
 * streamed pieces and a Base64 input that crosses the encoder's internal chunk size.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/digest.hpp"

using namespace tolva::base;

TEST(Digest, Sha256PublishedVectors) {
  // FIPS 180-2 examples and the empty message.
  const std::pair<std::string, const char*> cases[] = {
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1000000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  // The failure message shows the input size, because the million-byte input is too long to print.
  for (const auto& [in, want] : cases) EXPECT_EQ(sha256_hex(in), want) << in.size();
  const auto d = sha256("abc");
  EXPECT_EQ(d[0], 0xBA);
  EXPECT_EQ(d[31], 0xAD);
  // first(6) passes only the leading six bytes, so to_hex is shown taking a span of any length.
  EXPECT_EQ(to_hex(std::span(d).first(6)), "ba7816bf8f01");
}

TEST(Digest, StreamedPiecesHashAsTheirConcatenation) {
  Sha256Stream stream;
  // The 56-byte message is split at an arbitrary point with an empty update between the parts, and
  // it must still give the same digest as the message hashed in one piece.
  stream.update("abcdbcdecdefdefgefghfghig");
  stream.update("");
  stream.update("hijhijkijkljklmklmnlmnomnopnopq");
  EXPECT_EQ(to_hex(stream.finish()),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Digest, Base64Rfc4648Vectors) {
  const std::pair<std::string, const char*> cases[] = {
      {"", ""},           {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {std::string("\xFB\xFF\xBF\x00", 4), "+/+/AA=="},
  };
  // The four-byte case is built with an explicit length so its trailing zero byte is kept, and it
  // exercises both + and / of the alphabet.
  for (const auto& [in, want] : cases) EXPECT_EQ(base64_encode(in), want) << in;
}

TEST(Digest, Base64LongInputHasNoLineBreaksAndPadsOnlyAtTheEnd) {
  // Longer than one internal chunk, and not a multiple of three.
  const std::string in(3 * 16384 + 1, '\xFF');
  const std::string out = base64_encode(in);
  ASSERT_EQ(out.size(), (in.size() + 2) / 3 * 4);
  // 49153 bytes make one full chunk of 49152, encoded as 65536 '/' characters, and then one 0xFF
  // byte that gives "/w==". The first character that is not '/' is therefore three from the end.
  EXPECT_EQ(out.find_first_not_of('/'), out.size() - 3);
  EXPECT_EQ(out.substr(out.size() - 4), "/w==");
}
