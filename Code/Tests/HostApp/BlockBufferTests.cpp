// The writers' blocks: what reaches the stream, in which pieces, across block boundaries and for
// pieces larger than a block.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "BlockBuffer.h"
#include "CsvWriter.h"
#include "RecordBuilders.h"

namespace {

// A stream buffer that keeps every piece the stream hands it.
class CPieces : public std::stringbuf {
 public:
  std::vector<std::size_t> pieces;

 protected:
  std::streamsize xsputn(const char* bytes, std::streamsize count) override {
    pieces.push_back(static_cast<std::size_t>(count));
    return std::stringbuf::xsputn(bytes, count);
  }
};

// Rows of 1 to 200 bytes through Reserve and Commit, 3.5 MiB in all, then pieces larger than the
// largest reserve through Append: the stream gets every byte in order, in writes of at least
// kCapacity - kLargestReserve but for the last of a run and the large pieces themselves.
TEST(BlockBufferTest, TheStreamGetsEveryByteInWholeBlocks) {
  CPieces pieces;
  std::ostream out(&pieces);
  std::string expected;
  {
    CBlockBuffer buffer(out);
    std::size_t row = 0;
    while (expected.size() < 3 * CBlockBuffer::kCapacity + CBlockBuffer::kCapacity / 2) {
      const std::string text(1 + row % 200, static_cast<char>('a' + row % 26));
      char* at = buffer.Reserve(text.size());
      text.copy(at, text.size());
      buffer.Commit(at + text.size());
      expected += text;
      ++row;
    }
    EXPECT_EQ(pieces.str(), expected.substr(0, pieces.str().size())) << "nothing before it is flushed is lost";
    const std::string large(CBlockBuffer::kLargestReserve + 1, 'L');
    buffer.Append(large.data(), large.size());
    expected += large;
    buffer.Append("end", 3);
    expected += "end";
    buffer.Flush();
    buffer.Flush();  // nothing more
  }
  EXPECT_EQ(pieces.str(), expected);
  ASSERT_GE(pieces.pieces.size(), 5u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_GE(pieces.pieces[i], CBlockBuffer::kCapacity - CBlockBuffer::kLargestReserve) << "block " << i;
    EXPECT_LE(pieces.pieces[i], CBlockBuffer::kCapacity) << "block " << i;
  }
  EXPECT_EQ(pieces.pieces[pieces.pieces.size() - 2], CBlockBuffer::kLargestReserve + 1) << "the large piece, whole";
  EXPECT_EQ(pieces.pieces.back(), 3u);
}

// A CSV row longer than a block (a name of 100,000 characters) is written whole, in its place.
TEST(BlockBufferTest, ACsvRowLongerThanABlockKeepsItsPlace) {
  const CChannelCatalog catalog({MakeChannel(1, std::string(100000, 'n'), EChannelLayout::UInt8, 1),
                                 MakeChannel(2, "short", EChannelLayout::UInt8, 1)});
  std::ostringstream out;
  CCsvWriter writer(out, catalog);
  const CTimeBase time(0, 10000000.0);
  writer.Write(catalog.Channels()[1], MakeSample(2, 0, {1}), time);
  writer.Write(catalog.Channels()[0], MakeSample(1, 1, {2}), time);
  writer.Write(catalog.Channels()[1], MakeSample(2, 2, {3}), time);
  writer.Flush();
  EXPECT_EQ(out.str(), "time_s,ticks,channel,name,value\n"
                       "0.0000000,0,2,short,1\n"
                       "0.0000001,1,1," + std::string(100000, 'n') + ",2\n"
                       "0.0000002,2,2,short,3\n");
}

}  // namespace
