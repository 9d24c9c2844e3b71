/*
 * Formats a recording as CSV, one line for each sample in recording order. The text that is the
 * same for all samples of a channel is rendered once up front. Each line is then built directly in
 * the file's buffer: At gives the position, the helpers return the new end, and Advance commits
 * it. Close must come last, as it writes the block still in memory.
 */
#include "LeanCsvWriter.h"

#include <charconv>
#include <cstring>
#include <vector>

#include "LeanFile.h"

namespace {

constexpr int64_t kTicksPerSecond = 10000000;
constexpr int kFractionDigits = 7;

// A name that starts with one of these characters gets an apostrophe in front, and one with a
// comma, quote or line break is quoted with its quotes doubled. Channel 3 named =a,b becomes
// ,3,"'=a,b", here.
std::string Part(const SChannel& channel) {
  std::string name = channel.name;
  if (!name.empty() && std::strchr("=+-@\t\r'", name[0]) != nullptr) name = '\'' + name;
  if (name.find_first_of(",\"\r\n") != std::string::npos) {
    std::string quoted = "\"";
    for (const char c : name) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    name = quoted + '"';
  }
  return ',' + std::to_string(channel.id) + ',' + name + ',';
}

// Integer arithmetic keeps every tick exact: -15000000 gives -1.5000000.
char* Seconds(char* at, int64_t elapsed) {
  if (elapsed < 0) {
    *at++ = '-';
    elapsed = -elapsed;
  }
  at = std::to_chars(at, at + 20, elapsed / kTicksPerSecond).ptr;
  *at++ = '.';
  int64_t fraction = elapsed % kTicksPerSecond;
  // Filled from the last digit backwards, which keeps leading zeros: a fraction of 42 gives
  // 0000042.
  for (int digit = kFractionDigits - 1; digit >= 0; --digit) {
    at[digit] = static_cast<char>('0' + fraction % 10);
    fraction /= 10;
  }
  return at + kFractionDigits;
}

char* Value(char* at, const SChannel& channel, const uint8_t* bytes, std::size_t size) {
  constexpr char kHex[] = "0123456789ABCDEF";
  switch (channel.layout) {
    case EChannelLayout::Double: {
      uint64_t bits = 0;
      // Assembled low byte first whatever the machine's byte order; bytes missing from a short
      // value stay zero.
      for (std::size_t i = 0; i < 8 && i < size; ++i) bits |= static_cast<uint64_t>(bytes[i]) << (8 * i);
      double value;
      std::memcpy(&value, &bits, sizeof value);
      return std::to_chars(at, at + 32, value).ptr;
    }
    case EChannelLayout::UInt8:
      // Too few bytes leave the field empty.
      return size < 1 ? at : std::to_chars(at, at + 4, unsigned{bytes[0]}).ptr;
    case EChannelLayout::UInt16:
      // The low byte comes first: 34 12 in hex gives 4660.
      return size < 2 ? at : std::to_chars(at, at + 6, unsigned{bytes[0]} | unsigned{bytes[1]} << 8).ptr;
    default:
      for (std::size_t i = 0; i < size; ++i) {
        *at++ = kHex[bytes[i] >> 4];
        *at++ = kHex[bytes[i] & 0x0F];
      }
      return at;
  }
}

}  // namespace

void CLeanCsvWriter::Write(const CSampleRecording& recording, const std::string& path) {
  const std::vector<SChannel>& channels = recording.Catalog().Channels();
  std::vector<std::string> parts;
  // Same order as channels, so one index serves both.
  for (const SChannel& channel : channels) parts.push_back(Part(channel));
  CLeanFile file(path);
  static constexpr char kHeader[] = "time_s,ticks,channel,name,value\n";
  file.Put(kHeader, sizeof kHeader - 1);
  const int64_t start = recording.StartTicks();
  for (std::size_t i = 0; i < recording.Count(); ++i) {
    const std::size_t channel = recording.ChannelOf(i);
    const int64_t stamp = recording.StampOf(i);
    char* at = file.At();
    at = Seconds(at, stamp - start);
    *at++ = ',';
    at = std::to_chars(at, at + 20, stamp).ptr;
    std::memcpy(at, parts[channel].data(), parts[channel].size());
    at += parts[channel].size();
    at = Value(at, channels[channel], recording.BytesOf(i), recording.SizeOf(i));
    *at++ = '\n';
    file.Advance(at);
  }
  file.Close();
}
