// What the data-fed channels' tests share: a reference base64 encoder, record-file fixtures, and
// packets made by the periodic-signal module's factory.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModulePeriodic.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "Packets/VarnexDemoPacketFromFile.h"
#include "PluginTestSupport.h"

using Bytes = std::vector<uint8_t>;

// The reference: a plain RFC 4648 encoder with "=" fill, written from the RFC's description.
inline std::string EncodeBase64(const Bytes& bytes) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string text;
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8 | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text.push_back(kAlphabet[(group >> shift) & 63]);
  }
  const std::size_t rest = bytes.size() - i;
  if (rest == 1) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16;
    text += {kAlphabet[group >> 18], kAlphabet[(group >> 12) & 63], '=', '='};
  } else if (rest == 2) {
    const uint32_t group = static_cast<uint32_t>(bytes[i]) << 16 | static_cast<uint32_t>(bytes[i + 1]) << 8;
    text += {kAlphabet[group >> 18], kAlphabet[(group >> 12) & 63], kAlphabet[(group >> 6) & 63], '='};
  }
  return text;
}

// The 8 bytes of a double as they reach the host: little-endian, as both targets store it.
inline Bytes BytesOfDouble(double value) {
  Bytes bytes(8);
  std::memcpy(bytes.data(), &value, 8);
  return bytes;
}

inline Bytes BytesOfDoubles(std::initializer_list<double> values) {
  Bytes bytes;
  for (double value : values) {
    const Bytes one = BytesOfDouble(value);
    bytes.insert(bytes.end(), one.begin(), one.end());
  }
  return bytes;
}

inline uint64_t BitsOf(const Bytes& eight) {
  uint64_t bits = 0;
  std::memcpy(&bits, eight.data(), 8);
  return bits;
}

inline WideString Widen(const std::string& text) { return WideString(text.begin(), text.end()); }

inline void WriteText(CQorNode& node, const WCHAR* name, const WideString& text) {
  VARIANT v{};
  v.vt = VT_BSTR;
  v.bstrVal = const_cast<WCHAR*>(text.c_str());
  ASSERT_EQ(node.WriteParameter(name, &v), S_OK);
}

// A record file: the 4-byte header, then each record as its 32-bit little-endian length and bytes.
inline std::string RecordFile(const std::vector<std::string>& records, const std::string& header = "HDR!") {
  std::string file = header;
  for (const std::string& record : records) {
    const uint32_t length = static_cast<uint32_t>(record.size());
    for (int k = 0; k < 4; ++k) file.push_back(static_cast<char>((length >> (8 * k)) & 0xFF));
    file += record;
  }
  return file;
}

// A length field alone, for files that break off or lie about a record's length.
inline std::string LengthField(uint32_t length) {
  std::string field;
  for (int k = 0; k < 4; ++k) field.push_back(static_cast<char>((length >> (8 * k)) & 0xFF));
  return field;
}

inline std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// With a tick frequency of 1000 per second and a rate of 1000, sample k is due at tick k.
class DataFedTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    QorTest::SetTimeStampFrequency(1000.0);
  }

  std::unique_ptr<CVarnexDemoPacketFile> DataString() { return Make<CVarnexDemoPacketFile>(PACKET_TYPE_FILE); }
  std::unique_ptr<CVarnexDemoPacketFile> DataString(const std::string& text) {
    auto packet = DataString();
    WriteText(*packet, PARAMETER_DATA_STRING, Widen(text));
    EXPECT_EQ(packet->LoadParameters(0), S_OK);
    return packet;
  }

  // A record channel with the given record buffer size (data length), loaded from the named file.
  std::unique_ptr<CVarnexDemoPacketFromFile> Records(const std::filesystem::path& path, uint32_t bufferSize = 8,
                                                     uint16_t type = PACKET_TYPE_FROM_FILE_FIRST) {
    auto packet = Make<CVarnexDemoPacketFromFile>(type);
    packet->SetDataLength(bufferSize);
    WriteText(*packet, PARAMETER_FILE_NAME, ToWide(path));
    EXPECT_EQ(packet->LoadParameters(0), S_OK);
    return packet;
  }

  template <class Packet>
  std::unique_ptr<Packet> Make(uint16_t type) {
    CQorNode* node = m_periodic.CreateChildNode(NODE_KIND_PACKET, type);
    EXPECT_NE(node, nullptr);
    EXPECT_NE(dynamic_cast<Packet*>(node), nullptr);
    return std::unique_ptr<Packet>(static_cast<Packet*>(node));
  }

  // Begins the packet at tick 0 with one sample per tick.
  static void Begin(CVarnexDemoPacket& packet) {
    packet.SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
    ASSERT_EQ(packet.BeginAcquisition(0), S_OK);
  }
  // Calls Process once per tick for count ticks after those passed, and returns what the host received.
  std::vector<ReceivedRecord> Ticks(CVarnexDemoPacket& packet, int count) {
    Host().Clear();
    for (int k = 0; k < count; ++k) {
      const int64_t now = m_now++;
      packet.Process(now);
    }
    return Host().Records();
  }
  std::vector<ReceivedRecord> Samples(CVarnexDemoPacket& packet, int count) {
    m_now = 0;
    Begin(packet);
    return Ticks(packet, count);
  }
  std::vector<double> Doubles(CVarnexDemoPacket& packet, int count) {
    std::vector<double> values;
    for (const ReceivedRecord& record : Samples(packet, count)) values.push_back(record.AsDouble());
    return values;
  }
  // The delivered records' bytes, as strings.
  std::vector<std::string> RecordTexts(CVarnexDemoPacket& packet, int count) {
    std::vector<std::string> texts;
    for (const ReceivedRecord& record : Samples(packet, count)) texts.push_back(AsString(record.bytes));
    return texts;
  }

  CVarnexDemoModulePeriodic m_periodic;
  int64_t m_now = 0;
};
