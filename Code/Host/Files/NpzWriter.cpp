/*
 * Turns samples into an uncompressed ZIP archive of .npy arrays in two phases. During the run,
 * Write encodes each sample as a fixed-size row of its channel's array, and Spill moves full
 * buffers to the temporary file. Finish then writes two JSON text members, the arrays with their
 * rows read back in order, and the central directory. All output passes through Put, whose running
 * count supplies the offsets the directory needs. Finish has to run once, after the last Write,
 * since writing an array gives up its rows.
 */
#include "NpzWriter.h"

#include <nlohmann/json.hpp>

#include <cstring>

#include "ChannelTable.h"
#include "HostError.h"
#include "ZipRecords.h"

namespace {

// Rows gather per channel up to this many bytes before they go to the temporary file.
constexpr std::size_t kPendingBytes = 64 * 1024;

// The .npy format 1.0: magic, version, header length, then the header dictionary padded with spaces
// and ended by a line break so that the data starts at a multiple of 64 bytes.
std::string NpyHeader(const std::string& description, uint64_t rows) {
  std::string dictionary =
      "{'descr': " + description + ", 'fortran_order': False, 'shape': (" + std::to_string(rows) + ",), }";
  constexpr std::size_t kPrefix = 10;  // magic (6), version (2), header length (2)
  // Counts the closing line break too. A dictionary of 60 characters gives 71, so 57 spaces bring
  // the header to 128; the outer remainder gives a header that already fits no spaces instead of
  // 64.
  const std::size_t unpadded = kPrefix + dictionary.size() + 1;
  dictionary.append((64 - unpadded % 64) % 64, ' ');
  dictionary += '\n';
  // The explicit length keeps the version's zero byte, at which a plain C string would end.
  std::string header("\x93NUMPY\x01\x00", 8);
  header += static_cast<char>(dictionary.size() & 0xFF);
  header += static_cast<char>(dictionary.size() >> 8);
  return header + dictionary;
}

// Entries follow the order of the arrays, and "array" takes the same ArrayName as the member's
// file name, so a reader can look the array up.
std::string ChannelTable(const std::vector<const SChannelRow*>& channels) {
  nlohmann::ordered_json table = nlohmann::ordered_json::array();
  for (const SChannelRow* channel : channels) {
    table.push_back({{"id", channel->id},
                     {"name", channel->name},
                     {"type", channel->type},
                     {"rate", channel->rate},
                     {"unit", channel->unit},
                     {"kind", channel->kind},
                     {"bus_channels", channel->twoBusChannels ? 2 : 1},
                     {"array", CChannelArray::ArrayName(*channel)}});
  }
  return table.dump();
}

// The first summary row supplies the keys: a header {A, B} and a row {1, 2} give {"A": "1", "B":
// "2"}. A shorter row lacks the last keys, cells beyond the header are dropped, and an empty table
// gives an empty array.
std::string RunText(const SNpzRun& run) {
  nlohmann::ordered_json summary = nlohmann::ordered_json::array();
  if (!run.summary.empty()) {
    const std::vector<std::string>& header = run.summary.front();
    for (std::size_t row = 1; row < run.summary.size(); ++row) {
      nlohmann::ordered_json entry = nlohmann::ordered_json::object();
      for (std::size_t column = 0; column < header.size() && column < run.summary[row].size(); ++column) {
        entry[header[column]] = run.summary[row][column];
      }
      summary.push_back(entry);
    }
  }
  const nlohmann::ordered_json text = {{"ticks_per_second", run.ticksPerSecond}, {"start_ticks", run.startTicks},
                               {"wall_clock_start", run.wallClockStart}, {"started_at", run.startedAt},
                               {"simulated", run.simulated},           {"summary", summary}};
  // Replacement characters instead of a failure for text that is not UTF-8.
  return text.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// Appends eight bytes, lowest first, whatever the machine's byte order: 0x0102 becomes 02 01 and
// six zeros.
void PutLe(std::vector<uint8_t>& bytes, uint64_t value) {
  for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

}  // namespace

CNpzWriter::CNpzWriter(std::ostream& out, const CChannelCatalog& catalog, const std::filesystem::path& spillFolder,
                       const std::string& what, EZip64 zip64)
    : m_out(out), m_catalog(catalog), m_zip64(zip64), m_spill(spillFolder, what), m_arrays(catalog.Channels().size()) {
  // An active channel that delivers no sample still appears in the archive, with zero rows.
  for (const SChannel& channel : catalog.Channels()) {
    if (channel.validAndActive) ArrayOf(channel);
  }
}

CNpzWriter::~CNpzWriter() = default;

// Creates an array at its first use. Its place is the channel's catalog index, so the archive's
// order does not depend on which channel delivered first.
CNpzWriter::SArray& CNpzWriter::ArrayOf(const SChannel& channel) {
  std::unique_ptr<SArray>& array = m_arrays[m_catalog.IndexOf(channel.id)];
  if (!array) {
    array.reset(new SArray(CChannelTable::RowOf(channel)));
    array->pending.reserve(kPendingBytes);
  }
  return *array;
}

// The pending buffer holds whole rows only. With rows of 24 bytes, 2,730 of them fill 65,520 bytes
// and the next would pass 65,536, so they are spilled first. The checksum runs in arrival order,
// which WriteArrayMember must keep.
void CNpzWriter::Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) {
  SArray& array = ArrayOf(channel);
  const std::size_t rowBytes = array.layout.RowBytes();
  if (array.pending.size() + rowBytes > kPendingBytes) Spill(array);
  const std::size_t at = array.pending.size();
  array.pending.resize(at + rowBytes);
  array.layout.Encode(sample.timeStamp, time.Seconds(sample.timeStamp), sample.bytes.data(), sample.bytes.size(),
                      array.pending.data() + at);
  array.crc.Update(array.pending.data() + at, rowBytes);
  ++array.rows;
}

// Notes where the rows landed and empties the buffer, whose memory stays for the next rows.
void CNpzWriter::Spill(SArray& array) {
  if (array.pending.empty()) return;
  const uint64_t offset = m_spill.Append(array.pending.data(), array.pending.size());
  array.chunks.push_back({offset, static_cast<uint32_t>(array.pending.size())});
  array.pending.clear();
}

void CNpzWriter::Finish(const SNpzRun& run) {
  try {
    WriteArchive(run);
  } catch (const CHostError&) {
    // What reached the stream is no archive: the output must not be kept as one.
    m_out.setstate(std::ios::badbit);
    throw;
  }
}

void CNpzWriter::WriteArchive(const SNpzRun& run) {
  std::vector<const SChannelRow*> channels;
  for (const std::unique_ptr<SArray>& array : m_arrays) {
    if (array) channels.push_back(&array->channel);
  }
  const std::string uint8Description = "'|u1'";
  const std::string table = ChannelTable(channels);
  WriteBytesMember("channels.npy", NpyHeader(uint8Description, table.size()), table);
  const std::string runText = RunText(run);
  WriteBytesMember("run.npy", NpyHeader(uint8Description, runText.size()), runText);
  for (std::unique_ptr<SArray>& array : m_arrays) {
    if (array) WriteArrayMember(*array);
  }
  // Comes last because it lists the offset that each member got while it was written.
  WriteCentralDirectory();
  m_out.flush();
}

// The local header precedes the data and carries its checksum, which must therefore be complete
// before the first Put. Combine needs the length of the second part to join the two checksums as
// if summed in one go.
void CNpzWriter::WriteBytesMember(const std::string& name, const std::string& npyHeader, const std::string& data) {
  SMember member;
  member.name = name;
  member.size = npyHeader.size() + data.size();
  member.crc32 = CCrc32::Combine(CCrc32::Of(npyHeader.data(), npyHeader.size()), CCrc32::Of(data.data(), data.size()),
                                 data.size());
  WriteLocalHeader(member);
  Put(npyHeader.data(), npyHeader.size());
  Put(data.data(), data.size());
}

// The row count is final only now, so the .npy header is built here and its checksum joined in
// front of that of the rows. The size announced has to equal the bytes of all chunks plus the
// pending rest.
void CNpzWriter::WriteArrayMember(SArray& array) {
  const std::string header = NpyHeader(array.layout.Description(), array.rows);
  const uint64_t dataBytes = array.rows * array.layout.RowBytes();
  SMember member;
  member.name = CChannelArray::ArrayName(array.channel) + ".npy";
  member.size = header.size() + dataBytes;
  member.crc32 = CCrc32::Combine(CCrc32::Of(header.data(), header.size()), array.crc.Value(), dataBytes);
  WriteLocalHeader(member);
  Put(header.data(), header.size());
  std::vector<uint8_t> buffer;
  for (const SChunk& chunk : array.chunks) {
    buffer.resize(chunk.size);
    m_spill.Read(chunk.offset, buffer.data(), chunk.size);
    Put(buffer.data(), buffer.size());
  }
  // Rows never spilled are the newest and so come last. The swaps below free the memory, which
  // clear would keep.
  Put(array.pending.data(), array.pending.size());
  // What the archive holds is no longer needed here.
  std::vector<uint8_t>().swap(array.pending);
  std::vector<SChunk>().swap(array.chunks);
}

// Takes the offset before any byte of the member goes out. Callers set name, size and checksum
// first and then put exactly size bytes.
void CNpzWriter::WriteLocalHeader(SMember& member) {
  member.offset = m_offset;
  const bool zip64 = Zip64(member.size);
  ZipLocalHeader header{};
  header.signature = ZIP_LOCAL_HEADER_SIGNATURE;
  header.versionNeeded = zip64 ? ZIP_VERSION_ZIP64 : ZIP_VERSION_STORED;
  header.method = ZIP_METHOD_STORED;
  header.date = ZIP_DOS_DATE_1980;
  header.crc32 = member.crc32;
  // Stored data has equal sizes. With ZIP64 both fields hold a marker that sends readers to the
  // extra field.
  header.compressedSize = zip64 ? ZIP_32_BIT_MORE : static_cast<uint32_t>(member.size);
  header.size = header.compressedSize;
  header.nameLength = static_cast<uint16_t>(member.name.size());
  std::vector<uint8_t> extra;
  if (zip64) {
    const Zip64ExtraHead head{ZIP64_EXTRA_TAG, 16};
    extra.resize(sizeof head);
    std::memcpy(extra.data(), &head, sizeof head);
    PutLe(extra, member.size);
    PutLe(extra, member.size);
  }
  header.extraLength = static_cast<uint16_t>(extra.size());
  Put(&header, sizeof header);
  Put(member.name.data(), member.name.size());
  Put(extra.data(), extra.size());
  m_members.push_back(member);
}

void CNpzWriter::WriteCentralDirectory() {
  const uint64_t directoryOffset = m_offset;
  for (const SMember& member : m_members) {
    const bool zip64Size = Zip64(member.size);
    const bool zip64Offset = Zip64(member.offset);
    std::vector<uint8_t> extra;
    // Holds just the values that do not fit, sizes before the offset: a small member beyond 4 GiB
    // gets 8 bytes, a large one near the start 16, one that is both 24.
    if (zip64Size || zip64Offset) {
      extra.resize(sizeof(Zip64ExtraHead));
      if (zip64Size) {
        PutLe(extra, member.size);
        PutLe(extra, member.size);
      }
      if (zip64Offset) PutLe(extra, member.offset);
      // Filled in last, over the room kept for it, as its length depends on the fields added.
      const Zip64ExtraHead head{ZIP64_EXTRA_TAG, static_cast<uint16_t>(extra.size() - sizeof(Zip64ExtraHead))};
      std::memcpy(extra.data(), &head, sizeof head);
    }
    ZipCentralHeader header{};
    header.signature = ZIP_CENTRAL_HEADER_SIGNATURE;
    header.versionMadeBy = ZIP_VERSION_ZIP64;
    header.versionNeeded = zip64Size || zip64Offset ? ZIP_VERSION_ZIP64 : ZIP_VERSION_STORED;
    header.method = ZIP_METHOD_STORED;
    header.date = ZIP_DOS_DATE_1980;
    header.crc32 = member.crc32;
    header.compressedSize = zip64Size ? ZIP_32_BIT_MORE : static_cast<uint32_t>(member.size);
    header.size = header.compressedSize;
    header.nameLength = static_cast<uint16_t>(member.name.size());
    header.extraLength = static_cast<uint16_t>(extra.size());
    header.localHeaderOffset = zip64Offset ? ZIP_32_BIT_MORE : static_cast<uint32_t>(member.offset);
    Put(&header, sizeof header);
    Put(member.name.data(), member.name.size());
    Put(extra.data(), extra.size());
  }
  const uint64_t directorySize = m_offset - directoryOffset;
  const uint64_t entries = m_members.size();
  // A value equal to a marker needs ZIP64 too, since readers would take it for the marker.
  const bool zip64End = Zip64(directoryOffset) || Zip64(directorySize) || entries >= ZIP_16_BIT_MORE;
  if (zip64End) {
    const uint64_t endOffset = m_offset;
    Zip64End end{};
    end.signature = ZIP64_END_SIGNATURE;
    // Leaves out the signature (4 bytes) and this size field itself (8).
    end.recordSize = sizeof end - 12;
    end.versionMadeBy = ZIP_VERSION_ZIP64;
    end.versionNeeded = ZIP_VERSION_ZIP64;
    end.diskEntries = entries;
    end.entries = entries;
    end.centralDirectorySize = directorySize;
    end.centralDirectoryOffset = directoryOffset;
    Put(&end, sizeof end);
    // Readers find the ZIP64 record through this locator, which has to stand directly before the
    // final end record.
    Zip64Locator locator{};
    locator.signature = ZIP64_LOCATOR_SIGNATURE;
    locator.endOffset = endOffset;
    locator.disks = 1;
    Put(&locator, sizeof locator);
  }
  ZipEnd end{};
  end.signature = ZIP_END_SIGNATURE;
  end.diskEntries = zip64End ? ZIP_16_BIT_MORE : static_cast<uint16_t>(entries);
  end.entries = end.diskEntries;
  end.centralDirectorySize = zip64End ? ZIP_32_BIT_MORE : static_cast<uint32_t>(directorySize);
  end.centralDirectoryOffset = zip64End ? ZIP_32_BIT_MORE : static_cast<uint32_t>(directoryOffset);
  Put(&end, sizeof end);
}

// Offsets are relative to the first byte written here. A failed write shows only in the stream's
// state.
void CNpzWriter::Put(const void* bytes, std::size_t size) {
  m_out.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  m_offset += size;
}
