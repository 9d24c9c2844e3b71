// The ZIP checksum of the .npz archives: the standard check value, and pieces summed apart and
// joined give the checksum of the whole.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "Crc32.h"

namespace {

TEST(Crc32Test, GivesTheCheckValueOfTheZipChecksum) {
  EXPECT_EQ(CCrc32::Of("123456789", 9), 0xCBF43926u);
  EXPECT_EQ(CCrc32::Of("", 0), 0u);
  // Summed in pieces of every size around the eight-byte steps.
  const std::string text = "The quick brown fox jumps over the lazy dog";
  for (std::size_t piece = 1; piece <= 17; ++piece) {
    CCrc32 crc;
    for (std::size_t at = 0; at < text.size(); at += piece) crc.Update(text.data() + at, std::min(piece, text.size() - at));
    EXPECT_EQ(crc.Value(), 0x414FA339u) << "pieces of " << piece;
  }
}

TEST(Crc32Test, CombineJoinsPiecesSummedApart) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += static_cast<char>(i * 7 + i / 13);
  const uint32_t whole = CCrc32::Of(text.data(), text.size());
  for (const std::size_t split : {std::size_t{0}, std::size_t{1}, std::size_t{64}, std::size_t{999}, text.size()}) {
    const uint32_t first = CCrc32::Of(text.data(), split);
    const uint32_t second = CCrc32::Of(text.data() + split, text.size() - split);
    EXPECT_EQ(CCrc32::Combine(first, second, text.size() - split), whole) << "split at " << split;
  }
}

}  // namespace
