// Fuzz target: the base64 decoding of the data-string channel.
//
// Each input is used twice:
// - Mapped onto the alphabet: byte k > 1 gives one character (its low 6 bits), and with its top two
//   bits set a line break before it where a group of four begins; byte 1 asks for "=" fill of a last
//   short group (bit 0) and for a line break after the last character (bits 1 and 2 pick it). DecodeBase64 must give what the reference decoder below gives, cut to the capacity
//   that byte 0 picks; the data-string channel must then deliver those values in order.
// - As raw UTF-16 text, every code unit possible: the decoder stays inside its buffers and writes at
//   most the capacity, and every character outside the alphabet other than "=" and the line breaks
//   decodes exactly as "A" (value 0), codes above 127 included.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Configuration/TypeCodes.h"
#include "Configuration/VarnexDemoModulePeriodic.h"
#include "Driver/EntryPoints.h"
#include "Packets/DecodeBase64.h"
#include "Packets/VarnexDemoPacketFile.h"
#include "RtQorApi/QorTestSeams.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Text = std::basic_string<WCHAR>;

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr uint32_t kUnlimited = 0xFFFFFFFFu;

void Fail(const char* what) {
  std::fprintf(stderr, "FuzzDecodeBase64: %s\n", what);
  std::abort();
}

int ValueOf(WCHAR c) {
  const char* at = c > 0 && c < 128 ? std::strchr(kAlphabet, static_cast<char>(c)) : nullptr;
  return at != nullptr ? static_cast<int>(at - kAlphabet) : -1;
}

bool IsLineBreak(WCHAR c) { return c == 13 || c == 10; }

// The reference: a bit-stream decoder (6 bits in per character, a byte out per 8 bits gathered) for
// alphabet texts with line breaks between groups and "=" fill at the end. Rule of this decoder beyond
// the bit stream: a last group of a single character still gives one byte, its 6 bits shifted up by
// two, as the group "X===" does.
Bytes ReferenceDecode(const Text& text) {
  Bytes out;
  uint32_t bits = 0;
  int gathered = 0;
  std::size_t characters = 0;
  int last = 0;
  for (WCHAR c : text) {
    if (IsLineBreak(c)) continue;
    if (c == '=') break;
    last = ValueOf(c);
    bits = (bits << 6) | static_cast<uint32_t>(last);
    gathered += 6;
    ++characters;
    if (gathered >= 8) {
      gathered -= 8;
      out.push_back(static_cast<uint8_t>(bits >> gathered));
    }
  }
  if (characters % 4 == 1) out.push_back(static_cast<uint8_t>(last << 2));
  return out;
}

// Byte 0 < 128: that capacity; otherwise room for everything.
uint32_t CapacityOf(const uint8_t* data, std::size_t size) {
  return size > 0 && data[0] < 128 ? data[0] : kUnlimited;
}

Text AlphabetText(const uint8_t* data, std::size_t size) {
  static const char* const kBreaks[] = {"\n", "\r\n", "\r", "\n\n"};
  Text text;
  std::size_t characters = 0;
  for (std::size_t k = 2; k < size; ++k) {
    const uint8_t b = data[k];
    if ((b & 0xC0) == 0xC0 && characters % 4 == 0) {
      for (const char* c = kBreaks[(b >> 4) & 3]; *c != 0; ++c) text.push_back(static_cast<WCHAR>(*c));
    }
    text.push_back(static_cast<WCHAR>(kAlphabet[b & 63]));
    ++characters;
  }
  if (size > 1 && (data[1] & 1) != 0) {
    while (characters % 4 > 1) {
      text.push_back('=');
      ++characters;
    }
  }
  // A line break at the end of the text is no data, also after a last group left short.
  if (size > 1 && (data[1] & 6) != 0) {
    for (const char* c = kBreaks[(data[1] >> 1) & 3]; *c != 0; ++c) text.push_back(static_cast<WCHAR>(*c));
  }
  return text;
}

// Decodes with buffers of exactly the text's length and the capacity, so that AddressSanitizer sees
// any access past either.
Bytes Decode(const Text& text, uint32_t capacity) {
  const std::size_t room = capacity == kUnlimited ? text.size() : capacity;
  std::unique_ptr<WCHAR[]> in(new WCHAR[text.size()]);
  std::memcpy(in.get(), text.data(), text.size() * sizeof(WCHAR));
  std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
  uint32_t length = static_cast<uint32_t>(text.size());
  if (DecodeBase64(in.get(), out.get(), static_cast<uint32_t>(room), &length) != S_OK) Fail("refused a text");
  if (length > room) Fail("wrote past the capacity");
  return Bytes(out.get(), out.get() + length);
}

Bytes Cut(Bytes bytes, uint32_t capacity) {
  if (capacity != kUnlimited && bytes.size() > capacity) bytes.resize(capacity);
  return bytes;
}

std::vector<uint64_t> g_delivered;

int32_t QOR_CDECL OnData(uint32_t, int32_t, const int64_t*, int32_t, const void* value) {
  uint64_t bits;
  std::memcpy(&bits, value, sizeof bits);
  g_delivered.push_back(bits);
  return 0;
}

// The channel holds the whole 8-byte values of the text and delivers them in order, cycling; without
// one it delivers zeros.
void CheckChannel(const Text& text, const Bytes& expected) {
  CVarnexDemoModulePeriodic module;
  std::unique_ptr<CVarnexDemoPacketFile> packet(
      static_cast<CVarnexDemoPacketFile*>(module.CreateChildNode(NODE_KIND_PACKET, PACKET_TYPE_FILE)));
  const Text parameter = text;
  VARIANT value{};
  value.vt = VT_BSTR;
  value.bstrVal = const_cast<WCHAR*>(parameter.c_str());
  if (FAILED(packet->WriteParameter(PARAMETER_DATA_STRING, &value))) Fail("parameter not stored");
  packet->LoadParameters(0);
  const std::size_t held = expected.size() < 8u * CVarnexDemoPacketFile::kValueCapacity
                               ? expected.size()
                               : 8u * CVarnexDemoPacketFile::kValueCapacity;
  const uint32_t count = static_cast<uint32_t>(held / 8);
  if (packet->GetValueCount() != count) Fail("value count differs from the decoded length");

  packet->SetSampleRate(1000.0, ET_RATE_UNIT_PER_SECOND);
  if (packet->BeginAcquisition(0) != S_OK) Fail("BeginAcquisition refused");
  g_delivered.clear();
  const int64_t samples = static_cast<int64_t>(count) + 2;
  for (int64_t now = 0; now < samples; ++now) packet->Process(now);
  if (g_delivered.size() != static_cast<std::size_t>(samples)) Fail("one sample per period expected");
  for (std::size_t k = 0; k < g_delivered.size(); ++k) {
    uint64_t want = 0;
    if (count > 0) std::memcpy(&want, expected.data() + 8 * (k % count), 8);
    if (g_delivered[k] != want) Fail("channel delivered a value out of order");
  }
}

void CheckAlphabetInput(const uint8_t* data, std::size_t size) {
  const Text text = AlphabetText(data, size);
  const uint32_t capacity = CapacityOf(data, size);
  const Bytes reference = ReferenceDecode(text);
  if (Decode(text, capacity) != Cut(reference, capacity)) Fail("differs from the reference decoder");
  CheckChannel(text, reference);
}

void CheckRawInput(const uint8_t* data, std::size_t size) {
  Text raw;
  for (std::size_t k = 1; k + 1 < size; k += 2) raw.push_back(static_cast<WCHAR>(data[k] | data[k + 1] << 8));
  Text plain = raw;
  for (WCHAR& c : plain) {
    if (ValueOf(c) < 0 && c != '=' && !IsLineBreak(c)) c = 'A';
  }
  const uint32_t capacity = CapacityOf(data, size);
  if (Decode(raw, capacity) != Decode(plain, capacity)) Fail("a character outside the alphabet is not decoded as 0");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  QorTest::UseManualClock(true);
  QorTest::SetTimeStampFrequency(1000.0);
  SetCallbacks(&OnData, 0, nullptr, 0);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  CheckAlphabetInput(data, size);
  CheckRawInput(data, size);
  return 0;
}
