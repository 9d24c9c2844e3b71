#include <algorithm>
#include <random>

#include "DataFedTestSupport.h"
#include "Packets/DecodeBase64.h"

namespace {

// Decodes the characters of text with the given capacity. The text is copied into a heap array of
// exactly its length, without terminator, so that a read past its end is caught by the sanitizer;
// the output has guard bytes past the capacity, checked untouched.
Bytes Decode(const WideString& text, uint32_t capacity = 100000) {
  std::unique_ptr<WCHAR[]> exact(new WCHAR[text.size() + 1]);
  std::copy(text.begin(), text.end(), exact.get());
  constexpr std::size_t kGuard = 16;
  Bytes out(capacity + kGuard, 0xA5);
  uint32_t length = static_cast<uint32_t>(text.size());
  EXPECT_EQ(DecodeBase64(text.empty() ? nullptr : exact.get(), out.data(), capacity, &length), S_OK);
  EXPECT_LE(length, capacity);
  for (std::size_t k = capacity; k < out.size(); ++k) EXPECT_EQ(out[k], 0xA5) << "written past the buffer at " << k;
  out.resize(length);
  return out;
}

Bytes Decode(const std::string& text, uint32_t capacity = 100000) { return Decode(Widen(text), capacity); }

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(random());
  return bytes;
}

TEST(DecodeBase64Test, TheReferenceEncoderGivesTheVectorsOfRfc4648) {
  EXPECT_EQ(EncodeBase64(BytesOf("")), "");
  EXPECT_EQ(EncodeBase64(BytesOf("f")), "Zg==");
  EXPECT_EQ(EncodeBase64(BytesOf("fo")), "Zm8=");
  EXPECT_EQ(EncodeBase64(BytesOf("foo")), "Zm9v");
  EXPECT_EQ(EncodeBase64(BytesOf("foob")), "Zm9vYg==");
  EXPECT_EQ(EncodeBase64(BytesOf("fooba")), "Zm9vYmE=");
  EXPECT_EQ(EncodeBase64(BytesOf("foobar")), "Zm9vYmFy");
  EXPECT_EQ(EncodeBase64(BytesOfDoubles({1.0, 2.0})), "AAAAAAAA8D8AAAAAAAAAQA==");
}

TEST(DecodeBase64Test, DecodesWhatTheReferenceEncoderWrote) {
  for (std::size_t count : {0u, 1u, 2u, 3u, 4u, 5u, 8u, 16u, 255u, 256u, 1000u}) {
    SCOPED_TRACE(count);
    const Bytes bytes = RandomBytes(count, static_cast<unsigned>(count));
    EXPECT_EQ(Decode(EncodeBase64(bytes)), bytes);
  }
  // Every one of the 64 characters in every position of a group.
  Bytes all;
  for (int k = 0; k < 3 * 64; ++k) all.push_back(static_cast<uint8_t>(k * 37 + 11));
  EXPECT_EQ(Decode(EncodeBase64(all)), all);
  const Bytes ramp = [] {
    Bytes b;
    for (int k = 0; k < 256; ++k) b.push_back(static_cast<uint8_t>(k));
    return b;
  }();
  EXPECT_EQ(Decode(EncodeBase64(ramp)), ramp);
}

TEST(DecodeBase64Test, TheDocumentedExampleGivesOneAndTwo) {
  const Bytes decoded = Decode("AAAAAAAA8D8AAAAAAAAAQA==");
  EXPECT_EQ(decoded, BytesOfDoubles({1.0, 2.0}));
}

TEST(DecodeBase64Test, LineBreaksAtGroupBoundariesAreSkipped) {
  const Bytes expected = BytesOfDoubles({1.0, 2.0});
  EXPECT_EQ(Decode("AAAAAAAA\n8D8AAAAAAAAAQA=="), expected);
  EXPECT_EQ(Decode("AAAAAAAA\r\n8D8AAAAAAAAAQA=="), expected);
  EXPECT_EQ(Decode("\r\n\nAAAA\r\n\r\nAAAA8D8A\nAAAAAAAAQA==\r\n"), expected);
  EXPECT_EQ(Decode("\r\n\r\n"), Bytes{});
  // The reference encoder's output broken into lines of 76 characters (MIME) decodes the same.
  const Bytes bytes = RandomBytes(300, 7);
  const std::string text = EncodeBase64(bytes);
  std::string lines;
  for (std::size_t k = 0; k < text.size(); k += 76) lines += text.substr(k, 76) + "\r\n";
  EXPECT_EQ(Decode(lines), bytes);
}

TEST(DecodeBase64Test, ALineBreakInsideAGroupIsDataAndShiftsTheRest) {
  // The line feed counts as a character of value 0 (as "A" does), so the groups are
  // "AA\nA" "AAAA" "A8D8" "AAAA" "AAAA" "AQA=" and a last "=" alone.
  const Bytes expected = {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0xC0, 0xFC,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00};
  EXPECT_EQ(Decode("AA\nAAAAAA8D8AAAAAAAAAQA=="), expected);
  EXPECT_EQ(Decode("AA\rAAAAAA8D8AAAAAAAAAQA=="), expected);
  EXPECT_EQ(Decode("AAAAAAAAA8D8AAAAAAAAAQA=="), expected);
  // A space or a tab is data as well.
  EXPECT_EQ(Decode("AA AAAAAA8D8AAAAAAAAAQA=="), expected);
  EXPECT_EQ(Decode("AA\tAAAAAA8D8AAAAAAAAAQA=="), expected);
}

TEST(DecodeBase64Test, TheFourthCharacterAloneDecidesTheThirdByte) {
  // "AA=B": the second byte is left out ("=" third), the third is written (the fourth is not "=").
  EXPECT_EQ(Decode("AA=B"), (Bytes{0x00, 0x01}));
  EXPECT_EQ(Decode("QQ=="), (Bytes{0x41}));
  EXPECT_EQ(Decode("QUE="), (Bytes{0x41, 0x41}));
  // "=" in the first two places decodes as 0 and writes the first byte all the same.
  EXPECT_EQ(Decode("===="), (Bytes{0x00}));
}

TEST(DecodeBase64Test, CharactersAbove127DecodeAsZeroWithoutLookingAtTheirLowBits) {
  // Each of these would read as "Q" (16) or "/" (63) if only its low 7 or 8 bits were taken.
  const WCHAR above[] = {0x00D1, 0x0151, 0x01D1, 0x0080, 0x00FF, 0x012F, 0x4E2D, 0xD800, 0xDC00, 0xFFFF, 0xFF51};
  for (WCHAR c : above) {
    SCOPED_TRACE(static_cast<unsigned>(c));
    // In every position of a group, it decodes as "A" does.
    for (int position = 0; position < 4; ++position) {
      WideString text = Widen("QUJD");
      WideString asZero = text;
      text[position] = c;
      asZero[position] = 'A';
      EXPECT_EQ(Decode(text), Decode(asZero)) << position;
    }
    // A whole group of it gives three zero bytes.
    EXPECT_EQ(Decode(WideString(4, c)), (Bytes{0, 0, 0}));
  }
}

TEST(DecodeBase64Test, ALastPartialGroupDecodesAsIfPaddedWithFill) {
  // Up to two characters short: what the reference encoder's fill would give.
  EXPECT_EQ(Decode("Zm9vYmE"), BytesOf("fooba"));
  EXPECT_EQ(Decode("Zm9vYg"), BytesOf("foob"));
  EXPECT_EQ(Decode("Zg"), BytesOf("f"));
  // One character alone: as "Q===", the first byte is written from it alone.
  EXPECT_EQ(Decode("Zm9vQ"), (Bytes{'f', 'o', 'o', 0x40}));
  EXPECT_EQ(Decode("Q"), (Bytes{0x40}));
  // A group broken off by the end after a line break at a boundary.
  EXPECT_EQ(Decode("Zm9v\r\nYmE"), BytesOf("fooba"));
  // Line breaks after the short last group end the text: they are not characters of the group.
  EXPECT_EQ(Decode("Zg\n"), BytesOf("f"));
  EXPECT_EQ(Decode("Zg\r\n"), BytesOf("f"));
  EXPECT_EQ(Decode("Zm9vYmE\n\n"), BytesOf("fooba"));
  EXPECT_EQ(Decode("Zm9vQ\r"), (Bytes{'f', 'o', 'o', 0x40}));
  // Random texts with their fill cut off decode to what the encoder encoded.
  for (std::size_t count = 1; count < 40; ++count) {
    const Bytes bytes = RandomBytes(count, static_cast<unsigned>(100 + count));
    std::string text = EncodeBase64(bytes);
    while (!text.empty() && text.back() == '=') text.pop_back();
    EXPECT_EQ(Decode(text), bytes) << count;
  }
}

TEST(DecodeBase64Test, DecodingStopsWhenTheBufferIsFullAndDropsTheRest) {
  EXPECT_EQ(Decode("Zm9vYmFy", 5), BytesOf("fooba"));
  EXPECT_EQ(Decode("Zm9vYmFy", 4), BytesOf("foob"));
  EXPECT_EQ(Decode("Zm9vYmFy", 1), BytesOf("f"));
  EXPECT_EQ(Decode("Zm9vYmFy", 0), Bytes{});
  // The data-string channel's 80000 bytes, from a text that decodes to more.
  constexpr uint32_t kCapacity = CVarnexDemoPacketFile::kValueCapacity * 8;
  for (std::size_t count : {std::size_t{kCapacity}, std::size_t{kCapacity + 1}, std::size_t{kCapacity + 2},
                            std::size_t{kCapacity + 3}, std::size_t{kCapacity + 5000}}) {
    SCOPED_TRACE(count);
    const Bytes bytes = RandomBytes(count, 3);
    const Bytes decoded = Decode(EncodeBase64(bytes), kCapacity);
    ASSERT_EQ(decoded.size(), kCapacity);
    EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), bytes.begin()));
  }
}

TEST(DecodeBase64Test, NullArgumentsAreRefusedAndNothingIsWritten) {
  uint8_t out[4] = {1, 2, 3, 4};
  uint32_t length = 4;
  EXPECT_EQ(DecodeBase64(nullptr, out, sizeof out, &length), E_INVALIDARG);
  EXPECT_EQ(length, 4u);
  const WCHAR text[] = {'Q', 'Q', '=', '='};
  EXPECT_EQ(DecodeBase64(text, nullptr, 4, &length), E_INVALIDARG);
  EXPECT_EQ(DecodeBase64(text, out, sizeof out, nullptr), E_INVALIDARG);
  EXPECT_EQ(out[0], 1);
  length = 0;
  EXPECT_EQ(DecodeBase64(nullptr, nullptr, 0, &length), S_OK);
  EXPECT_EQ(length, 0u);
}

}  // namespace
