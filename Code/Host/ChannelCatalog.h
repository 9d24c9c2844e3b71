// CChannelCatalog: every channel of the configuration by its identifier, with what qorhost needs to
// take its samples apart. DataCallback hands over no length, so the layout of a channel's bytes is
// decided here from its data format, bus format and module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "NodeInfo.h"

enum class EChannelLayout : uint8_t {
  Double,   // an IEEE-754 double, little-endian
  UInt8,    // one unsigned byte
  UInt16,   // unsigned 16-bit, little-endian
  Bytes,    // a record of the channel's data length, shown as hex
  Can,      // CAN frame records (16 bytes) and statistic records (16 bytes)
  CanFd,    // CAN FD frame records (72 bytes) and statistic records (16 bytes)
  FlexRay,  // FlexRay frame records (272 bytes)
};

struct SChannel {
  uint32_t id = 0;
  std::string name;
  EChannelLayout layout = EChannelLayout::Double;
  // The two-channel CAN and CAN FD layouts carry a bus channel number in every record.
  bool twoBusChannels = false;
  // Bytes per sample for the number and record layouts; the largest record for the traffic layouts.
  std::size_t valueBytes = 8;
  double sampleRate = 0.0;
  bool validAndActive = false;
  uint16_t busFormat = 0;
  std::string unit;  // as configured; empty for none
  // A value holds until the next sample: rectangle waves and digital channels.
  bool holdsValue = false;
  // A channel of the output module, which the host writes to (SetPacketValue).
  bool output = false;

  bool IsTraffic() const {
    return layout == EChannelLayout::Can || layout == EChannelLayout::CanFd || layout == EChannelLayout::FlexRay;
  }
  bool IsCanFamily() const { return layout == EChannelLayout::Can || layout == EChannelLayout::CanFd; }
  bool IsNumber() const {
    return layout == EChannelLayout::Double || layout == EChannelLayout::UInt8 || layout == EChannelLayout::UInt16;
  }
};

class CChannelCatalog {
 public:
  static constexpr std::size_t npos = static_cast<std::size_t>(-1);

  explicit CChannelCatalog(const SConfigurationTree& tree);
  // Built by hand, for tests: the channels in any order.
  explicit CChannelCatalog(std::vector<SChannel> channels);

  // Sorted by identifier.
  const std::vector<SChannel>& Channels() const { return m_channels; }
  // Index in Channels() of the channel with this identifier, or npos. Only reads, so any number of
  // timer threads may ask at once. It runs for every sample (in the data callback and again in the
  // writer), so it costs one table load when the identifiers are dense enough for a table, as the
  // host's identifiers are (numbered in the order the nodes were made), and a binary search only for
  // a catalog of scattered identifiers.
  std::size_t IndexOf(uint32_t id) const;
  // Bytes of the sample that value points to: a CAN FD channel's statistic records are shorter than
  // its frames, which the frame-kind byte tells.
  static std::size_t SampleBytes(const SChannel& channel, const uint8_t* value);
  // The largest sample any channel delivers.
  std::size_t LargestSample() const;

  // How a channel's bytes are laid out; moduleType is the type code of the module that holds it.
  static SChannel Describe(const SNodeInfo& channel, uint16_t moduleType);

 private:
  void Collect(const SNodeInfo& node, uint16_t moduleType);
  void Sort();
  // Builds m_indexById, or leaves it empty when the identifiers are too scattered for a table.
  void BuildIndex();

  std::vector<SChannel> m_channels;
  // m_indexById[id - m_firstId]: the index in m_channels of the channel with that identifier, or
  // kNoChannel; empty when IndexOf searches instead.
  static constexpr uint32_t kNoChannel = UINT32_MAX;
  std::vector<uint32_t> m_indexById;
  uint32_t m_firstId = 0;
};
