// CNpzWriter: every sample as NumPy's .npz format (--npz), which numpy.load(FILE, allow_pickle=False)
// reads without qorhost: a ZIP archive of stored .npy arrays.
//   channels  uint8, the channel table as UTF-8 JSON text: [{"id", "name", "type", "rate", "unit",
//             "kind", "bus_channels", "array"}, ...], one entry per array, in the order of the
//             identifiers; bus_channels is 2 for the two-channel CAN and CAN FD layouts, else 1
//   run       uint8, JSON text: {"ticks_per_second", "start_ticks", "wall_clock_start" (100 ns units
//             since 1970), "started_at", "simulated", "summary": [{column: text, ...}, ...]}
//   samples_ID, records_ID   one structured array per active channel (and per channel that delivered
//             anything), rows as CChannelArray lays them out
//
// The writer thread calls Write; the rows of each channel gather in a small buffer, which goes to a
// temporary file beside the output when full, so memory stays bounded however long the run. Finish,
// once the run has ended, writes the archive in one pass: each array's .npy header (its length is
// known now), then its rows; the checksum of each member was summed while the rows arrived. ZIP64
// records appear where a member or an offset passes 4 GiB.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ChannelCatalog.h"
#include "Crc32.h"
#include "SampleWriter.h"
#include "QorHost/ChannelArray.h"
#include "QorHost/SampleSink.h"
#include "SpillFile.h"

// What the archive's run member says.
struct SNpzRun {
  int64_t ticksPerSecond = 0;
  int64_t startTicks = 0;
  int64_t wallClockStart = 0;
  std::string startedAt;  // the summary's "Started at" text
  bool simulated = false;
  // The summary table: its header first, then one row per channel.
  std::vector<std::vector<std::string>> summary;
};

class CNpzWriter : public ISampleWriter {
 public:
  // Always: ZIP64 records for every member, which readers must take as well (tests).
  enum class EZip64 { WhenLarge, Always };

  // spillFolder: where the rows wait for the end of the run; what: the output, for messages. Throws
  // CHostError when the temporary file cannot be created.
  CNpzWriter(std::ostream& out, const CChannelCatalog& catalog, const std::filesystem::path& spillFolder,
             const std::string& what, EZip64 zip64 = EZip64::WhenLarge);
  ~CNpzWriter() override;

  void Write(const SChannel& channel, const SSample& sample, const CTimeBase& time) override;
  // Writes the archive to the stream. Throws CHostError when the temporary file cannot be read, and
  // leaves the stream failed then.
  void Finish(const SNpzRun& run);

 private:
  struct SChunk {
    uint64_t offset;
    uint32_t size;
  };
  struct SArray {
    explicit SArray(const SChannelRow& row) : channel(row), layout(row) {}
    SChannelRow channel;
    CChannelArray layout;
    uint64_t rows = 0;
    std::vector<uint8_t> pending;  // rows not yet in the temporary file
    std::vector<SChunk> chunks;    // rows in the temporary file, in order
    CCrc32 crc;                    // of all rows
  };
  struct SMember {
    std::string name;
    uint32_t crc32 = 0;
    uint64_t size = 0;
    uint64_t offset = 0;
  };

  void WriteArchive(const SNpzRun& run);
  SArray& ArrayOf(const SChannel& channel);
  void Spill(SArray& array);
  // A whole member whose bytes are in memory.
  void WriteBytesMember(const std::string& name, const std::string& npyHeader, const std::string& data);
  void WriteArrayMember(SArray& array);
  void WriteLocalHeader(SMember& member);
  void WriteCentralDirectory();
  void Put(const void* bytes, std::size_t size);
  bool Zip64(uint64_t value) const { return m_zip64 == EZip64::Always || value >= 0xFFFFFFFFu; }

  std::ostream& m_out;
  const CChannelCatalog& m_catalog;
  EZip64 m_zip64;
  CSpillFile m_spill;
  // By the channel's index in the catalog; a channel has an array once it is active or delivered.
  std::vector<std::unique_ptr<SArray>> m_arrays;
  std::vector<SMember> m_members;
  uint64_t m_offset = 0;  // bytes written to m_out
};
