// The table of the frames (VarnexDemo/TrafficFrames.h) against what the traffic packets send: for
// every draw of the event tables, with the channel and length draws at their largest, each frame a
// packet sends has its row, in a layout of that row, on a channel the row allows, no longer than the
// row's largest data, and every signal of the row within its range; and every row of a layout is
// sent by some draw. The records are read through the documented offsets of TrafficTestSupport, not
// through the plug-in's structures.
#include <set>

#include "TrafficTestSupport.h"
#include "VarnexDemo/TrafficFrames.h"

namespace {

// Every modulus the packets draw with (2 channels, 8 and 15 CAN DLCs, 252 FlexRay lengths) leaves its
// largest remainder for this draw: 2519 is one less than a multiple of each.
constexpr int kLargestOfEveryDraw = 2519;
// The event tables cover the draws below this; every other draw is no event.
constexpr int kDrawsWithEvents = 100;

struct SFrameCase {
  const char* name;
  TrafficFrameBus bus;
  uint16_t busFormat;
  uint8_t layout;  // TRAFFIC_LAYOUT_* bit
};

void PrintTo(const SFrameCase& frameCase, std::ostream* out) { *out << frameCase.name; }

constexpr SFrameCase kCases[] = {
    {"Can", TRAFFIC_BUS_CAN, BUS_FORMAT_CAN, TRAFFIC_LAYOUT_CAN},
    {"CanFd", TRAFFIC_BUS_CAN, BUS_FORMAT_CAN_FD, TRAFFIC_LAYOUT_CAN_FD},
    {"CanDual", TRAFFIC_BUS_CAN, BUS_FORMAT_CAN_DUAL, TRAFFIC_LAYOUT_CAN_DUAL},
    {"CanFdDual", TRAFFIC_BUS_CAN, BUS_FORMAT_CAN_FD_DUAL, TRAFFIC_LAYOUT_CAN_FD_DUAL},
    {"FlexRay", TRAFFIC_BUS_FLEXRAY, 0, TRAFFIC_LAYOUT_FLEXRAY},
    {"FlexRayDual", TRAFFIC_BUS_FLEXRAY, BUS_FORMAT_FLEXRAY_DUAL, TRAFFIC_LAYOUT_FLEXRAY_DUAL},
};

// A frame as the record gives it.
struct SSentFrame {
  TrafficFrameKind kind;
  uint32_t identifier;
  bool extended;
  uint8_t channel;
  std::size_t length;  // data bytes (requested bytes of a remote frame)
  Bytes data;
};

// The frame of a CAN-family record, or false for a status, error or statistic record.
bool CanFrameOf(const ExpectedCanLayout& layout, const Bytes& record, SSentFrame& frame) {
  switch (record[0] & ~0x40) {
    case 0x01:
      frame.kind = TRAFFIC_FRAME_DATA;
      break;
    case 0x02:
      frame.kind = TRAFFIC_FRAME_TRANSMIT;
      break;
    case 0x08:
      frame.kind = TRAFFIC_FRAME_REMOTE;
      break;
    default:
      return false;
  }
  const uint32_t identifier = Load32(record, layout.IdentifierOffset());
  frame.extended = (identifier & 0x80000000u) != 0;
  frame.identifier = identifier & 0x7FFFFFFFu;
  frame.channel = layout.twoChannels ? record[layout.ChannelOffset()] : 0;
  const uint8_t dlc = record[1];
  constexpr std::size_t kFdLengths[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 12, 16, 20, 24, 32, 48, 64};
  frame.length = layout.fd && frame.kind != TRAFFIC_FRAME_REMOTE ? kFdLengths[dlc & 0xF] : std::min<std::size_t>(dlc, 8);
  frame.data.assign(record.begin() + 2, record.begin() + 2 + layout.DataBytes());
  return true;
}

SSentFrame FlexRayFrameOf(const Bytes& record) {
  SSentFrame frame;
  frame.kind = record[0] == 0x02 ? TRAFFIC_FRAME_TRANSMIT : TRAFFIC_FRAME_DATA;
  frame.identifier = Load16(record, 258);
  frame.extended = false;
  frame.channel = record[261];
  frame.length = record[1];
  frame.data.assign(record.begin() + 2, record.begin() + 256);
  return frame;
}

bool ChannelAllowed(const TrafficFrame& row, uint8_t layout, uint8_t channel) {
  switch (row.channel) {
    case TRAFFIC_CHANNEL_0:
      return channel == 0;
    case TRAFFIC_CHANNEL_1:
      return channel == ((layout & TRAFFIC_LAYOUTS_TWO_CHANNELS) != 0 ? 1 : 0);
    case TRAFFIC_CHANNEL_DRAWN:
      return channel <= ((layout & TRAFFIC_LAYOUTS_DRAWN_CHANNEL) != 0 ? 1 : 0);
  }
  return false;
}

class TrafficFramesTest : public TrafficTest, public testing::WithParamInterface<SFrameCase> {
 protected:
  // The frames of one period whose event draw is r.
  std::vector<SSentFrame> FramesOfPeriod(int r) {
    ScriptedDraws::Push(r);
    std::vector<SSentFrame> frames;
    if (GetParam().bus == TRAFFIC_BUS_CAN) {
      const ExpectedCanLayout& layout = CanLayout(GetParam().busFormat);
      for (const TrafficRecord& record : RunPeriod(*m_can)) {
        SSentFrame frame;
        if (CanFrameOf(layout, record.bytes, frame)) frames.push_back(frame);
      }
    } else {
      for (const TrafficRecord& record : RunPeriod(*m_flexRay)) frames.push_back(FlexRayFrameOf(record.bytes));
    }
    return frames;
  }

  void SetUp() override {
    TrafficTest::SetUp();
    if (GetParam().bus == TRAFFIC_BUS_CAN) {
      StoreSwitches(m_module, AllSwitches(true));
      m_can = &AddCanPacket(GetParam().busFormat);
      ASSERT_EQ(m_can->BeginAcquisition(0), S_OK);
    } else {
      m_flexRay = &AddFlexRayPacket(GetParam().busFormat);
      ASSERT_EQ(m_flexRay->BeginAcquisition(0), S_OK);
    }
    ScriptedDraws::Repeat(kLargestOfEveryDraw);
  }

  void TearDown() override {
    ScriptedDraws::StopRepeating();
    TrafficTest::TearDown();
  }

  CVarnexDemoPacketTraffic* m_can = nullptr;
  CVarnexDemoPacketTrafficFlexRay* m_flexRay = nullptr;
};

TEST_P(TrafficFramesTest, EverySentFrameIsARowOfTheTableWithinItsLengthChannelAndRanges) {
  const SFrameCase& test = GetParam();
  const bool fd = (test.layout & TRAFFIC_LAYOUTS_CAN_FD) != 0;
  std::set<const TrafficFrame*> sent;
  for (int r = 0; r < kDrawsWithEvents; ++r) {
    for (const SSentFrame& frame : FramesOfPeriod(r)) {
      SCOPED_TRACE("draw " + std::to_string(r) + ", identifier " + std::to_string(frame.identifier));
      const TrafficFrame* row = FindTrafficFrame(test.bus, frame.identifier, frame.extended);
      ASSERT_NE(row, nullptr) << "a frame without its row";
      sent.insert(row);
      EXPECT_NE(row->layouts & test.layout, 0) << row->name;
      EXPECT_EQ(row->kind, frame.kind) << row->name;
      EXPECT_TRUE(ChannelAllowed(*row, test.layout, frame.channel)) << row->name << " on " << int(frame.channel);
      EXPECT_LE(frame.length, fd ? row->largestFdBytes : row->largestBytes) << row->name;
      if (row->samplesPerPeriod == 0) {
        EXPECT_TRUE(r >= row->firstDraw && r <= row->lastDraw) << row->name;
      }
      for (uint8_t s = 0; s < row->signalCount; ++s) {
        const TrafficSignal& signal = row->signals[s];
        if (signal.startBit + signal.length > 8 * frame.length) continue;
        uint32_t value = 0;
        for (int bit = signal.length - 1; bit >= 0; --bit) {
          const int at = signal.startBit + bit;
          value = (value << 1) | ((frame.data[at / 8] >> (at % 8)) & 1u);
        }
        EXPECT_GE(value, TrafficSignalMinimum(*row, signal, frame.identifier)) << row->name << "." << signal.name;
        EXPECT_LE(value, TrafficSignalMaximum(*row, signal, frame.identifier)) << row->name << "." << signal.name;
      }
    }
  }
  for (const TrafficFrame& row : kTrafficFrames) {
    if ((row.layouts & test.layout) != 0) {
      EXPECT_EQ(sent.count(&row), 1u) << row.name << " is never sent";
    }
  }
}

std::string NameOf(const testing::TestParamInfo<SFrameCase>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, TrafficFramesTest, testing::ValuesIn(kCases), NameOf);

}  // namespace
