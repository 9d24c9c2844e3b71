// The field's own readers on the files of a short acquisition of each traffic layout: tshark reads the
// pcapng file, can-utils' log2asc and Python's can package (Debian's python3-can, through
// /usr/bin/python3) read the candump log, NumPy alone reads the .npz archive. What they read back
// must be the frames of the CSV, with its times on the wall clock of the run (the archive: every
// record and sample of the CSV, byte for byte). With the description of the configuration (qorhost
// describe), canmatrix (Debian's python3-canmatrix) decodes the log with the DBC and tshark the pcapng
// file with the Wireshark profile: the signals must be the counters and draws of the CSV's record
// bytes. A configuration with two CAN-family channels of each layout shows every bus channel of
// every channel on an interface of its own, in every reader. The readers are Linux programs; the
// win32 build runs them from under wine on the files that its own qorhost wrote, so both builds pass
// the same checks. A reader that is not installed skips its test with the package to install.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "ChannelCatalog.h"
#include "ChildProcess.h"
#include "CsvWriter.h"
#include "NpzWriter.h"
#include "NumberText.h"
#include "QorhostRunner.h"
#include "RecordBuilders.h"
#include "TrafficRecordDecoder.h"

#ifdef _WIN32
#  include <windows.h>
#endif

namespace {

using json = nlohmann::json;

constexpr int64_t kTicksPerSecond = 10000000;
const char* const kDriverId = "44454D4F-0001-151A-4445-4D4F2D514F52";
// Node kinds and type codes of the configuration file, and the demo driver's traffic modules.
constexpr int kNodeKindSystem = 16;
constexpr int kNodeKindModule = 33;
constexpr int kNodeKindChannel = 48;
constexpr int kSystemTypeDemo = 1;
constexpr int kModuleTypeCanTraffic = 3;
constexpr int kModuleTypeFlexRayTraffic = 4;
constexpr int kChannelTypeTraffic = 7;
constexpr uint32_t kChannelId = 102;
// Traffic falls due at a tenth of the rate: 1,000 periods in the second of a run, in which each CAN
// layout sends about two error frames (the rarest event) and the four of them together some eight.
constexpr double kSampleRate = 10000.0;
const char* const kSeconds = "1";

// Bus format codes of the traffic channels.
constexpr int kBusCan = 258;
constexpr int kBusCanFd = 259;
constexpr int kBusCanDual = 264;
constexpr int kBusCanFdDual = 265;
constexpr int kBusFlexRayDual = 266;
constexpr int kBusNone = 0;  // a FlexRay module's channels are FlexRay channels whatever their code

enum class EBusChannels { One, Two };

struct STrafficLayout {
  const char* name;  // of the test and of the channel
  int moduleType;
  int busFormat;
  EChannelLayout layout;
  EBusChannels buses;
  // The candump log's names of bus channels 0 and 1 (--candump-names); the pcapng file keeps can0, can1.
  const char* candumpNames[2];
};

void PrintTo(const STrafficLayout& layout, std::ostream* out) { *out << layout.name; }

constexpr STrafficLayout kLayouts[] = {
    {"Can", kModuleTypeCanTraffic, kBusCan, EChannelLayout::Can, EBusChannels::One, {"can0", "can1"}},
    {"CanFd", kModuleTypeCanTraffic, kBusCanFd, EChannelLayout::CanFd, EBusChannels::One, {"can0", "can1"}},
    {"CanDual", kModuleTypeCanTraffic, kBusCanDual, EChannelLayout::Can, EBusChannels::Two, {"can0", "can1"}},
    // A user whose tools know other interface names.
    {"CanFdDual", kModuleTypeCanTraffic, kBusCanFdDual, EChannelLayout::CanFd, EBusChannels::Two, {"vcan0", "slcan1"}},
    // The FlexRay layouts last: the candump log has no place for them.
    {"FlexRayDual", kModuleTypeFlexRayTraffic, kBusFlexRayDual, EChannelLayout::FlexRay, EBusChannels::One,
     {"can0", "can1"}},
    {"FlexRay", kModuleTypeFlexRayTraffic, kBusNone, EChannelLayout::FlexRay, EBusChannels::One, {"can0", "can1"}},
};
constexpr std::size_t kCanLayouts = 4;
static_assert(kLayouts[kCanLayouts - 1].layout != EChannelLayout::FlexRay &&
                  kLayouts[kCanLayouts].layout == EChannelLayout::FlexRay,
              "the CAN-family layouts come first");

// ---------------------------------------------------------------------------------------------------
// The readers: Linux programs, which a win32 test program under wine starts through wine's Z: drive.

struct SReader {
  const char* program;  // Linux path
  const char* package;  // the Debian package that brings it
};

const SReader kTshark = {"/usr/bin/tshark", "tshark"};
const SReader kLog2asc = {"/usr/bin/log2asc", "can-utils"};
const SReader kPython = {"/usr/bin/python3", "python3-can"};
const SReader kCanmatrix = {"/usr/bin/python3", "python3-canmatrix"};
// tshark with the environment that points it at the folder of the described profile.
const SReader kEnv = {"/usr/bin/env", "coreutils"};
const SReader kNumpy = {"/usr/bin/python3", "python3-numpy"};

#ifdef _WIN32
std::string ProgramPath(const SReader& reader) { return std::string("Z:") + reader.program; }

// The Linux path of a file for a Linux program; wine exports the conversion from kernel32.
std::string LinuxPath(const std::filesystem::path& path) {
  using FGetUnixFileName = char*(CDECL*)(const WCHAR*);
  const auto convert = reinterpret_cast<FGetUnixFileName>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return std::string();
  char* unixPath = convert(std::filesystem::absolute(path).c_str());
  if (unixPath == nullptr) return std::string();
  const std::string text = unixPath;
  ::HeapFree(::GetProcessHeap(), 0, unixPath);
  return text;
}

// Why the readers cannot run here, or empty.
std::string ReadersUnavailable() {
  return LinuxPath(std::filesystem::temp_directory_path()).empty()
             ? "the readers are Linux programs, which a Windows program reaches only under wine"
             : "";
}
#else
std::string ProgramPath(const SReader& reader) { return reader.program; }
std::string LinuxPath(const std::filesystem::path& path) { return std::filesystem::absolute(path).string(); }
std::string ReadersUnavailable() { return ""; }
#endif

bool Installed(const SReader& reader) { return std::filesystem::exists(std::filesystem::u8path(ProgramPath(reader))); }

struct SReaderRun {
  int exitCode = -1;
  std::string out;
  std::string err;
};

#ifdef _WIN32
// Wine starts a Linux program without a process handle to wait on and without the standard handles of
// the start: a shell runs it with its output in files and writes its exit code last, under a name that
// appears only once the code is complete.
const char* const kLinuxRunner =
    "out=$1 err=$2 done=$3; shift 3; \"$@\" >\"$out\" 2>\"$err\"; echo $? >\"$done.part\"; mv \"$done.part\" \"$done\"";

int RunLinuxProgram(const std::string& program, const std::vector<std::string>& arguments,
                    const std::filesystem::path& out, const std::filesystem::path& err) {
  const std::filesystem::path done = out.parent_path() / "reader.done";
  std::filesystem::remove(done);
  std::vector<std::string> shellArguments = {"-c", kLinuxRunner, "sh", LinuxPath(out), LinuxPath(err), LinuxPath(done),
                                             program};
  shellArguments.insert(shellArguments.end(), arguments.begin(), arguments.end());
  { CChildProcess shell("Z:\\bin\\sh", shellArguments, out.u8string() + ".sh", err.u8string() + ".sh"); }
  // Bounded, so that a reader that hangs ends the test; a reader takes seconds at most.
  for (int i = 0; i < 30000 && !std::filesystem::exists(done); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  std::ifstream code(done);
  int exitCode = -1;
  code >> exitCode;
  return exitCode;
}
#endif

SReaderRun RunReader(const SReader& reader, const std::vector<std::string>& arguments, const std::filesystem::path& folder) {
  const std::filesystem::path out = folder / "reader.out";
  const std::filesystem::path err = folder / "reader.err";
  SReaderRun run;
#ifdef _WIN32
  run.exitCode = RunLinuxProgram(reader.program, arguments, out, err);
#else
  {
    CChildProcess child(ProgramPath(reader), arguments, out, err);
    run.exitCode = child.Wait();
  }
#endif
  run.out = CQorhostRunner::ReadFile(out);
  run.err = CQorhostRunner::ReadFile(err);
  return run;
}

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> fields;
  std::size_t begin = 0;
  for (std::size_t at = line.find(separator); at != std::string::npos; at = line.find(separator, begin)) {
    fields.push_back(line.substr(begin, at - begin));
    begin = at + 1;
  }
  fields.push_back(line.substr(begin));
  return fields;
}

std::vector<std::string> Words(const std::string& line) {
  std::vector<std::string> words;
  std::istringstream stream(line);
  for (std::string word; stream >> word;) words.push_back(word);
  return words;
}

// "1798170474.319846100" (seconds since 1970) in 100 ns units.
int64_t UnitsOfEpochText(const std::string& text) {
  const std::size_t dot = text.find('.');
  std::string fraction = dot == std::string::npos ? std::string() : text.substr(dot + 1);
  fraction.resize(7, '0');
  return std::stoll(text.substr(0, dot)) * kTicksPerSecond + std::stoll(fraction);
}

std::string LowerHex(const uint8_t* bytes, std::size_t count) {
  std::string hex = CNumberText::Hex(bytes, count);
  std::transform(hex.begin(), hex.end(), hex.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  return hex;
}

// ---------------------------------------------------------------------------------------------------
// One acquisition of a layout, and the frames its CSV holds that the two formats carry.

struct SExpectedFrame {
  int64_t ticks = 0;
  std::string csvSeconds;  // the CSV's time_s
  STrafficRecord record;
  std::vector<uint8_t> bytes;  // the record's bytes, which record.data points into
  std::size_t length = 0;      // data length of the frame (requested length of a remote frame)
};

struct SLayoutRun {
  std::unique_ptr<CQorhostRunner> runner;
  SQorhostRun describe;  // qorhost describe --dbc out.dbc --wireshark wireshark/profiles/varnex
  SQorhostRun acquire;
  // Every row of the CSV.
  std::vector<std::string> csvRows;
  SChannel channel;
  int64_t startTicks = 0;
  std::vector<SExpectedFrame> frames;
  // The test's wall clock around the run, in 100 ns units since 1970.
  int64_t before = 0;
  int64_t after = 0;
};

int64_t WallClockNow() {
  return std::chrono::duration_cast<std::chrono::duration<int64_t, std::ratio<1, kTicksPerSecond>>>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

json ConfigurationOf(const STrafficLayout& layout) {
  json channel = {{"kind", kNodeKindChannel}, {"type", kChannelTypeTraffic}, {"id", kChannelId},
                  {"name", std::string(layout.name) + "-1"}, {"active", true}, {"sampleRate", kSampleRate},
                  {"busFormat", layout.busFormat}};
  json module = {{"kind", kNodeKindModule}, {"type", layout.moduleType}, {"id", 101}, {"name", "Traffic"},
                 {"active", true}, {"children", {channel}}};
  if (layout.moduleType == kModuleTypeCanTraffic) {
    module["parameters"] = {{"errorFrames", true}, {"remoteFrames", true}, {"statisticFrames", true},
                            {"transmitFrames", true}, {"statusFrames", true}, {"dataFrames", true}};
  }
  json system = {{"driver", kDriverId}, {"kind", kNodeKindSystem}, {"type", kSystemTypeDemo}, {"id", 100},
                 {"name", "Reader system"}, {"active", true}, {"children", {module}}};
  return {{"format", "RtQorConfiguration"}, {"version", 1}, {"systems", {system}}};
}

std::size_t FrameLength(const SChannel& channel, const STrafficRecord& record) {
  if (channel.layout == EChannelLayout::FlexRay) return record.dlc;
  switch (record.kind) {
    case ERecordKind::Error:
      return 8;
    case ERecordKind::Remote:
      return CTrafficRecordDecoder::CanDataLength(record.dlc);
    default:
      return record.fd ? CTrafficRecordDecoder::CanFdDataLength(record.dlc) : CTrafficRecordDecoder::CanDataLength(record.dlc);
  }
}

bool CarriedByBothFormats(const SChannel& channel, ERecordKind kind) {
  if (kind == ERecordKind::Data || kind == ERecordKind::Transmit) return true;
  return channel.IsCanFamily() && (kind == ERecordKind::Error || kind == ERecordKind::Remote);
}

std::unique_ptr<SLayoutRun> Acquire(const STrafficLayout& layout) {
  auto run = std::make_unique<SLayoutRun>();
  run->runner.reset(new CQorhostRunner);
  const CQorhostRunner& runner = *run->runner;
  std::ofstream(runner.Folder() / "config.json") << ConfigurationOf(layout).dump(2);
  run->channel = MakeChannel(kChannelId, std::string(layout.name) + "-1", layout.layout, 0, layout.buses == EBusChannels::Two);
  run->describe = runner.Run({"describe", runner.PathOf("config.json"), "--dbc", runner.PathOf("out.dbc"), "--wireshark",
                              runner.PathOf("wireshark/profiles/varnex")});
  std::vector<std::string> arguments = {"acquire", runner.PathOf("config.json"), "--seconds", kSeconds, "--csv",
                                        runner.PathOf("out.csv"), "--candump", runner.PathOf("out.log"), "--pcap",
                                        runner.PathOf("out.pcapng"), "--npz", runner.PathOf("out.npz")};
  const std::string names = std::string(layout.candumpNames[0]) + "," + layout.candumpNames[1];
  if (names != "can0,can1") arguments.insert(arguments.end(), {"--candump-names", names});
  run->before = WallClockNow();
  run->acquire = runner.Run(arguments);
  run->after = WallClockNow();
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(runner.Folder() / "out.csv"));
  run->startTicks = INT64_MAX;
  if (!lines.empty()) run->csvRows.assign(lines.begin() + 1, lines.end());
  for (std::size_t i = 1; i < lines.size(); ++i) {
    // time_s,ticks,channel,name,value
    const std::vector<std::string> fields = Split(lines[i], ',');
    if (fields.size() != 5) continue;
    const int64_t ticks = std::stoll(fields[1]);
    run->startTicks = std::min(run->startTicks, ticks);
    SExpectedFrame frame;
    frame.ticks = ticks;
    frame.csvSeconds = fields[0];
    for (std::size_t at = 0; at + 1 < fields[4].size(); at += 2) {
      frame.bytes.push_back(static_cast<uint8_t>(CNumberText::HexDigit(fields[4][at]) * 16 +
                                                 CNumberText::HexDigit(fields[4][at + 1])));
    }
    if (frame.bytes.empty()) continue;
    if (!CarriedByBothFormats(run->channel, CTrafficRecordDecoder::Decode(run->channel, frame.bytes.data()).kind)) continue;
    run->frames.push_back(std::move(frame));
  }
  // Decoded where the frames stay: each record points into its frame's bytes.
  for (SExpectedFrame& frame : run->frames) {
    frame.record = CTrafficRecordDecoder::Decode(run->channel, frame.bytes.data());
    frame.length = FrameLength(run->channel, frame.record);
  }
  return run;
}

class FieldReaderTest : public testing::TestWithParam<STrafficLayout> {
 protected:
  void SetUp() override {
    const std::string unavailable = ReadersUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    std::unique_ptr<SLayoutRun>& run = s_runs[GetParam().name];
    if (!run) run = Acquire(GetParam());
    m_run = run.get();
    ASSERT_EQ(m_run->acquire.exitCode, 0) << m_run->acquire.out << m_run->acquire.err;
    ASSERT_FALSE(m_run->frames.empty()) << "no frame in the CSV";
    // Records are stamped in 100 ns ticks from here on.
    ASSERT_EQ(m_run->startTicks, m_run->frames.front().ticks) << "the first frame comes at the start";
  }

  std::filesystem::path File(const char* name) const { return m_run->runner->Folder() / name; }
  bool IsCan() const { return m_run->channel.IsCanFamily(); }
  // The interface name of a frame's bus channel in the pcapng file, and in the candump log.
  std::string BusName(const SExpectedFrame& frame) const { return "can" + std::to_string(frame.record.busChannel); }
  std::string CandumpName(const SExpectedFrame& frame) const { return GetParam().candumpNames[frame.record.busChannel]; }

  // One acquisition per layout, shared by the readers' tests; removed when the program ends.
  static std::map<std::string, std::unique_ptr<SLayoutRun>> s_runs;
  const SLayoutRun* m_run = nullptr;
};

std::map<std::string, std::unique_ptr<SLayoutRun>> FieldReaderTest::s_runs;

// The pcapng file holds every traffic layout; the candump log the CAN-family ones.
class PcapngReaderTest : public FieldReaderTest {};
class CandumpReaderTest : public FieldReaderTest {};

#define SKIP_UNLESS_INSTALLED(reader)                                                                        \
  if (!Installed(reader)) {                                                                                 \
    GTEST_SKIP() << (reader).program << " is missing: install Debian's " << (reader).package                \
                 << " (scripts/setup.sh does)";                                                             \
  }

// tshark: no expert information and no malformed frame; every frame on its interface, at the run's
// wall-clock time plus its distance from the start, with its direction, identifier and data.
TEST_P(PcapngReaderTest, TsharkReadsThePcapngAtTheRunsDateWithoutWarnings) {
  SKIP_UNLESS_INSTALLED(kTshark);
  const std::string pcapng = LinuxPath(File("out.pcapng"));
  const SReaderRun flagged = RunReader(kTshark, {"-r", pcapng, "-Y", "_ws.expert || _ws.malformed"}, m_run->runner->Folder());
  ASSERT_EQ(flagged.exitCode, 0) << flagged.err;
  EXPECT_EQ(flagged.out, "") << "frames with expert information or malformed";

  const SReaderRun fields =
      RunReader(kTshark,
                {"-r", pcapng, "-T", "fields", "-E", "separator=;", "-e", "frame.interface_name", "-e",
                 "frame.time_epoch", "-e", "frame.packet_flags_direction", "-e", "can.id", "-e", "can.flags.xtd", "-e",
                 "can.flags.rtr", "-e", "can.flags.err", "-e", "can.len", "-e", "flexray.ch", "-e", "flexray.fid",
                 "-e", "data.data"},
                m_run->runner->Folder());
  ASSERT_EQ(fields.exitCode, 0) << fields.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(fields.out);
  ASSERT_EQ(lines.size(), m_run->frames.size());
  const int64_t wallClockStart = UnitsOfEpochText(Split(lines.front(), ';').at(1));
  EXPECT_GE(wallClockStart, m_run->before) << "the run's date";
  EXPECT_LE(wallClockStart, m_run->after) << "the run's date";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SExpectedFrame& frame = m_run->frames[i];
    const STrafficRecord& record = frame.record;
    const std::vector<std::string> field = Split(lines[i], ';');
    ASSERT_EQ(field.size(), 11u) << lines[i];
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + lines[i]);
    EXPECT_EQ(field[0], IsCan() ? m_run->channel.name + "/" + BusName(frame) : m_run->channel.name);
    EXPECT_EQ(UnitsOfEpochText(field[1]), wallClockStart + frame.ticks - m_run->startTicks);
    EXPECT_EQ(field[2], record.kind == ERecordKind::Transmit ? "0x00000002" : "0x00000001") << "direction";
    const bool fdFrame = record.fd && (record.kind == ERecordKind::Data || record.kind == ERecordKind::Transmit);
    const std::string payload = LowerHex(record.data, std::min(frame.length, record.dataCapacity));
    if (!IsCan()) {
      EXPECT_EQ(field[8], std::to_string(record.busChannel)) << "channel B";
      EXPECT_EQ(field[9], std::to_string(record.identifier));
      // The payload padded to whole 16-bit words.
      EXPECT_EQ(field[10].substr(0, payload.size()), payload);
    } else if (record.kind == ERecordKind::Error) {
      EXPECT_EQ(field[6], "1") << "error flag";
      EXPECT_EQ(field[7], "8");
    } else {
      EXPECT_EQ(field[3], std::to_string(record.identifier));
      EXPECT_EQ(field[4], record.extended ? "1" : "0");
      // The CAN FD header has no remote and error flags.
      if (!fdFrame) { EXPECT_EQ(field[5], record.kind == ERecordKind::Remote ? "1" : "0"); }
      EXPECT_EQ(field[7], std::to_string(frame.length));
      if (record.kind != ERecordKind::Remote) { EXPECT_EQ(field[10], payload); }
    }
  }
}

// log2asc: its header once (it takes a time of 0 s for "no start yet"), then each frame at the CSV's
// time since the start, to the microsecond, on the channel of its bus.
TEST_P(CandumpReaderTest, Log2ascWritesItsHeaderOnceAndTheTimesOfTheCsv) {
  SKIP_UNLESS_INSTALLED(kLog2asc);
  const SReaderRun asc = RunReader(
      kLog2asc, {"-I", LinuxPath(File("out.log")), GetParam().candumpNames[0], GetParam().candumpNames[1]},
      m_run->runner->Folder());
  ASSERT_EQ(asc.exitCode, 0) << asc.err;
  EXPECT_EQ(asc.err, "");
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(asc.out);
  ASSERT_GT(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("date ", 0), 0u) << lines[0];
  EXPECT_EQ(lines[1], "base hex  timestamps absolute");
  EXPECT_EQ(lines[2], "no internal events logged");
  ASSERT_EQ(lines.size(), 3 + m_run->frames.size());
  for (std::size_t i = 0; i < m_run->frames.size(); ++i) {
    const SExpectedFrame& frame = m_run->frames[i];
    const std::vector<std::string> words = Words(lines[3 + i]);
    ASSERT_GE(words.size(), 3u) << lines[3 + i];
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + lines[3 + i]);
    // The CSV's seconds have seven fraction digits; the log keeps six.
    EXPECT_EQ(words[0], frame.csvSeconds.substr(0, frame.csvSeconds.size() - 1));
    // CAN FD lines: time CANFD channel ...; the others: time channel ...
    const bool fdLine = words[1] == "CANFD";
    EXPECT_EQ(fdLine ? words[2] : words[1], std::to_string(frame.record.busChannel + 1)) << "channel";
    if (frame.record.kind == ERecordKind::Error) { EXPECT_EQ(words[2], "ErrorFrame"); }
  }
}

// The reading program of the Python test: one JSON object per message of the candump log.
const char* const kPythonReader = R"(import json
import sys
try:
    import can
except ImportError:
    sys.exit(3)
for message in can.LogReader(sys.argv[1]):
    print(json.dumps({"micros": round(message.timestamp * 1000000), "channel": message.channel,
                      "id": message.arbitration_id, "extended": message.is_extended_id,
                      "remote": message.is_remote_frame, "error": message.is_error_frame, "fd": message.is_fd,
                      "dlc": message.dlc, "data": bytes(message.data or b"").hex()}))
)";

// python-can: the same frames, channels and times as the CSV, the start at the run's date.
TEST_P(CandumpReaderTest, PythonCanReadsTheSameFramesChannelsAndTimes) {
  SKIP_UNLESS_INSTALLED(kPython);
  std::ofstream(File("read_log.py")) << kPythonReader;
  const SReaderRun read =
      RunReader(kPython, {LinuxPath(File("read_log.py")), LinuxPath(File("out.log"))}, m_run->runner->Folder());
  if (read.exitCode == 3) GTEST_SKIP() << "Python's can package is missing: install Debian's python3-can";
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(read.out);
  ASSERT_EQ(lines.size(), m_run->frames.size());
  const int64_t startMicros = json::parse(lines.front()).at("micros").get<int64_t>();
  EXPECT_GE(startMicros * 10, m_run->before) << "the run's date";
  EXPECT_LE(startMicros * 10, m_run->after) << "the run's date";
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SExpectedFrame& frame = m_run->frames[i];
    const STrafficRecord& record = frame.record;
    const json message = json::parse(lines[i]);
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + lines[i]);
    EXPECT_EQ(message.at("micros").get<int64_t>(), startMicros + (frame.ticks - m_run->startTicks) / 10);
    EXPECT_EQ(message.at("error").get<bool>(), record.kind == ERecordKind::Error);
    // python-can gives an error frame neither channel nor identifier.
    if (record.kind == ERecordKind::Error) continue;
    EXPECT_EQ(message.at("channel"), CandumpName(frame));
    EXPECT_EQ(message.at("id").get<uint32_t>(), record.identifier);
    EXPECT_EQ(message.at("extended").get<bool>(), record.extended);
    EXPECT_EQ(message.at("remote").get<bool>(), record.kind == ERecordKind::Remote);
    EXPECT_EQ(message.at("fd").get<bool>(), record.fd && record.kind != ERecordKind::Remote);
    EXPECT_EQ(message.at("dlc").get<std::size_t>(), frame.length);
    if (record.kind != ERecordKind::Remote) { EXPECT_EQ(message.at("data"), LowerHex(record.data, frame.length)); }
  }
}

// ---------------------------------------------------------------------------------------------------
// The description of the configuration (qorhost describe) in the readers' hands.

// The periodic pair's identifiers: CAN 0x10 and 0x11 (standard), FlexRay 12 and 13.
bool IsPeriodic(const SChannel& channel, const STrafficRecord& record) {
  if (record.kind != ERecordKind::Data || record.extended) return false;
  return channel.IsCanFamily() ? record.identifier == 0x10 || record.identifier == 0x11
                               : record.identifier == 12 || record.identifier == 13;
}

// The little-endian number of the frame's data bytes first to last (those within its length).
uint64_t DataBytes(const SExpectedFrame& frame, std::size_t first, std::size_t last) {
  uint64_t value = 0;
  const std::size_t end = std::min(last + 1, std::min(frame.length, frame.record.dataCapacity));
  for (std::size_t at = end; at-- > first;) value = (value << 8) | frame.record.data[at];
  return value;
}

// What a signal of the description must read, from the CSV's record bytes: the periodic counter in
// data byte 0; an event's draw r as a 32-bit number in bytes 0 to 3, its copy in bytes 4 to 7, its
// zero byte 4. False for a name the frames have no signal of.
bool ExpectedSignal(std::string name, const SExpectedFrame& frame, uint64_t& value) {
  // The files name a signal for its message: "Periodic1_Counter", "Transmit_25_Draw".
  name = name.substr(name.rfind('_') + 1);
  std::transform(name.begin(), name.end(), name.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
  if (name == "counter") {
    value = DataBytes(frame, 0, 0);
  } else if (name == "draw") {
    value = DataBytes(frame, 0, 3);
  } else if (name == "drawagain") {
    value = DataBytes(frame, 4, 7);
  } else if (name == "zero") {
    value = DataBytes(frame, 4, 4);
  } else {
    return false;
  }
  return true;
}

// The signals a frame must show: the counter of a periodic frame; the draw of an event with its first
// four data bytes.
std::vector<std::string> RequiredSignals(const SChannel& channel, const SExpectedFrame& frame) {
  if (IsPeriodic(channel, frame.record)) return {"counter"};
  if (frame.record.kind == ERecordKind::Remote || frame.record.kind == ERecordKind::Error) return {};
  return frame.length >= 4 ? std::vector<std::string>{"draw"} : std::vector<std::string>{};
}

// A decoded message holds a signal of this kind ("counter", "draw"): "Periodic1_Counter" and the like.
bool HoldsSignal(const json& signals, const std::string& kind) {
  for (const auto& [name, value] : signals.items()) {
    std::string suffix = name.substr(name.rfind('_') + 1);
    std::transform(suffix.begin(), suffix.end(), suffix.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
    if (suffix == kind) return true;
  }
  return false;
}

// The reading program of the canmatrix tests: first a line per DBC (its CAN FD messages, whether its
// signal names are unique), then one per message of the candump log, read by python-can's LogReader
// and decoded with the DBC of its interface (arguments: the log, then interface and DBC pairs). The
// periodic frames are decoded as they are, at their message's size; an event's drawn DLC may leave it
// shorter than its message, which is padded, and then carries the signals within its data only.
const char* const kCanmatrixReader = R"(import json
import sys
try:
    import can
    import canmatrix
    import canmatrix.formats
except ImportError:
    sys.exit(3)
databases = {name: canmatrix.formats.loadp_flat(path) for name, path in zip(sys.argv[2::2], sys.argv[3::2])}
for name, database in databases.items():
    signals = [signal.name for frame in database.frames for signal in frame.signals]
    print(json.dumps({"dbc": name, "messages": len(database.frames), "unique": len(set(signals)) == len(signals),
                      "fdMessages": [frame.name for frame in database.frames if frame.is_fd]}))
for message in can.LogReader(sys.argv[1]):
    if message.is_error_frame:
        print(json.dumps({"error": True}))
        continue
    database = databases.get(message.channel)
    frame = database.frame_by_id(canmatrix.ArbitrationId(message.arbitration_id, extended=message.is_extended_id)) if database else None
    line = {"error": False, "channel": message.channel, "described": frame is not None}
    if frame is not None:
        data = b"" if message.is_remote_frame else bytes(message.data or b"")
        line.update({"name": frame.name, "size": frame.size, "length": len(data), "fd": frame.is_fd,
                     "cycle": frame.cycle_time, "signals": {}, "inRange": len(data) <= frame.size})
        try:
            padded = data if frame.cycle_time else data + bytes(max(0, frame.size - len(data)))
            for name, value in frame.decode(padded).items():
                if value.signal.start_bit + value.signal.size <= 8 * len(data):
                    line["signals"][name] = int(value.raw_value)
                    line["inRange"] = line["inRange"] and value.signal.min <= value.raw_value <= value.signal.max
        except Exception as error:
            line["decodeError"] = repr(error)
    print(json.dumps(line))
)";

// canmatrix with the DBC of each bus channel: every frame of the log described, every counter and draw
// of the CSV in its signal and within the signal's range; the periodic pair with its size, frame
// format and cycle time (10,000 samples per second: a period of 1 ms).
TEST_P(CandumpReaderTest, CanmatrixDecodesEveryFrameOfTheLogWithTheDescribedDbc) {
  SKIP_UNLESS_INSTALLED(kCanmatrix);
  ASSERT_EQ(m_run->describe.exitCode, 0) << m_run->describe.out << m_run->describe.err;
  std::ofstream(File("decode_log.py")) << kCanmatrixReader;
  std::vector<std::string> arguments = {LinuxPath(File("decode_log.py")), LinuxPath(File("out.log")),
                                        GetParam().candumpNames[0], LinuxPath(File("out.dbc"))};
  if (GetParam().buses == EBusChannels::Two) {
    arguments.insert(arguments.end(), {GetParam().candumpNames[1], LinuxPath(File("out.can1.dbc"))});
  }
  const SReaderRun read = RunReader(kCanmatrix, arguments, m_run->runner->Folder());
  if (read.exitCode == 3) GTEST_SKIP() << "canmatrix is missing: install Debian's python3-canmatrix";
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const std::size_t dbcs = GetParam().buses == EBusChannels::Two ? 2 : 1;
  std::vector<std::string> lines = CQorhostRunner::LinesOf(read.out);
  ASSERT_EQ(lines.size(), dbcs + m_run->frames.size());
  for (std::size_t i = 0; i < dbcs; ++i) EXPECT_TRUE(json::parse(lines[i]).at("unique").get<bool>()) << lines[i];
  lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(dbcs));
  const bool fdLayout = GetParam().layout == EChannelLayout::CanFd;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SExpectedFrame& frame = m_run->frames[i];
    const json message = json::parse(lines[i]);
    SCOPED_TRACE("frame " + std::to_string(i) + ": " + lines[i]);
    ASSERT_EQ(message.at("error").get<bool>(), frame.record.kind == ERecordKind::Error);
    if (frame.record.kind == ERecordKind::Error) continue;
    ASSERT_TRUE(message.at("described").get<bool>()) << "identifier " << frame.record.identifier;
    ASSERT_FALSE(message.contains("decodeError"));
    EXPECT_TRUE(message.at("inRange").get<bool>());
    const json& signals = message.at("signals");
    for (const std::string& required : RequiredSignals(m_run->channel, frame)) {
      EXPECT_TRUE(HoldsSignal(signals, required)) << required;
    }
    for (const auto& [name, value] : signals.items()) {
      uint64_t expected = 0;
      ASSERT_TRUE(ExpectedSignal(name, frame, expected)) << name;
      EXPECT_EQ(value.get<uint64_t>(), expected) << name;
    }
    if (IsPeriodic(m_run->channel, frame.record)) {
      EXPECT_EQ(message.at("cycle").get<int>(), 1) << "ms";
      EXPECT_EQ(message.at("fd").get<bool>(), fdLayout);
      EXPECT_EQ(message.at("size").get<std::size_t>(), frame.record.identifier == 0x11 ? 4u : fdLayout ? 64u : 8u);
    }
  }
}

// tshark with the described profile (in a configuration folder of its own, WIRESHARK_CONFIG_DIR):
// each counter and draw of the CSV in its signal for CAN, CAN FD and FlexRay. Debian's tshark 4.0
// finds no FlexRay binding of channel B (its key of a channel-B frame never equals the table's), so
// FlexRay frames on channel B are checked only where it decodes them.
TEST_P(PcapngReaderTest, TsharkDecodesTheSignalsOfTheCsvWithTheDescribedProfile) {
  SKIP_UNLESS_INSTALLED(kTshark);
  ASSERT_EQ(m_run->describe.exitCode, 0) << m_run->describe.out << m_run->describe.err;
  const SReaderRun read = RunReader(kEnv,
                                    {"WIRESHARK_CONFIG_DIR=" + LinuxPath(File("wireshark")), kTshark.program, "-C",
                                     "varnex", "-r", LinuxPath(File("out.pcapng")), "-T", "json", "-j", "signal_pdu"},
                                    m_run->runner->Folder());
  ASSERT_EQ(read.exitCode, 0) << read.err;
  EXPECT_EQ(read.err.find("rror"), std::string::npos) << "the profile's tables load: " << read.err;
  const json packets = json::parse(read.out);
  ASSERT_EQ(packets.size(), m_run->frames.size());
  for (std::size_t i = 0; i < packets.size(); ++i) {
    const SExpectedFrame& frame = m_run->frames[i];
    const json& layers = packets[i].at("_source").at("layers");
    SCOPED_TRACE("frame " + std::to_string(i) + ": identifier " + std::to_string(frame.record.identifier));
    std::vector<std::string> shown;
    if (layers.contains("signal_pdu")) {
      for (const auto& [key, value] : layers.at("signal_pdu").items()) {
        // signal_pdu.can_transmit_25_draw; the name, the unparsed rest and the trees are no signals.
        if (!value.is_string() || key == "signal_pdu.name" || key.rfind("signal_pdu.payload", 0) == 0) continue;
        const std::string signal = key.substr(key.rfind('_') + 1);
        uint64_t expected = 0;
        ASSERT_TRUE(ExpectedSignal(signal, frame, expected)) << key;
        EXPECT_EQ(value.get<std::string>(), std::to_string(expected)) << key;
        shown.push_back(signal);
      }
    }
    if (!IsCan() && frame.record.busChannel == 1) continue;
    for (const std::string& required : RequiredSignals(m_run->channel, frame)) {
      EXPECT_NE(std::find(shown.begin(), shown.end(), required), shown.end()) << required;
    }
  }
}

std::string NameOf(const testing::TestParamInfo<STrafficLayout>& info) { return info.param.name; }

INSTANTIATE_TEST_SUITE_P(Layouts, PcapngReaderTest, testing::ValuesIn(kLayouts), NameOf);
INSTANTIATE_TEST_SUITE_P(Layouts, CandumpReaderTest, testing::ValuesIn(kLayouts, kLayouts + kCanLayouts), NameOf);

// ---------------------------------------------------------------------------------------------------
// Several CAN and CAN FD channels of each layout in one configuration: every bus channel of every
// channel is a bus interface of its own, can0, can1, ... in the order of the channel identifiers.

struct SMixedChannel {
  uint32_t id;
  int busFormat;
  EChannelLayout layout;
  EBusChannels buses;
  uint32_t firstInterface;  // the position of its bus channel 0 among the interfaces
};

// In the file in another order than the identifiers', which alone decide the names.
constexpr SMixedChannel kMixedChannels[] = {
    {109, kBusCanFd, EChannelLayout::CanFd, EBusChannels::One, 11},
    {103, kBusCan, EChannelLayout::Can, EBusChannels::One, 2},
    {107, kBusCanFdDual, EChannelLayout::CanFd, EBusChannels::Two, 7},
    {102, kBusCanFdDual, EChannelLayout::CanFd, EBusChannels::Two, 0},
    {105, kBusCanDual, EChannelLayout::Can, EBusChannels::Two, 4},
    {104, kBusCanFd, EChannelLayout::CanFd, EBusChannels::One, 3},
    {108, kBusCanDual, EChannelLayout::Can, EBusChannels::Two, 9},
    {106, kBusCan, EChannelLayout::Can, EBusChannels::One, 6},
};
constexpr std::size_t kMixedInterfaces = 12;

const SMixedChannel* FindMixed(uint32_t id) {
  for (const SMixedChannel& channel : kMixedChannels) {
    if (channel.id == id) return &channel;
  }
  return nullptr;
}

json MixedConfiguration() {
  json channels = json::array();
  for (const SMixedChannel& channel : kMixedChannels) {
    channels.push_back({{"kind", kNodeKindChannel}, {"type", kChannelTypeTraffic}, {"id", channel.id},
                        {"name", "Bus-" + std::to_string(channel.id)}, {"active", true}, {"sampleRate", kSampleRate},
                        {"busFormat", channel.busFormat}});
  }
  json module = {{"kind", kNodeKindModule}, {"type", kModuleTypeCanTraffic}, {"id", 101}, {"name", "Traffic"},
                 {"active", true}, {"children", channels}};
  module["parameters"] = {{"errorFrames", true}, {"remoteFrames", true}, {"statisticFrames", true},
                          {"transmitFrames", true}, {"statusFrames", true}, {"dataFrames", true}};
  json system = {{"driver", kDriverId}, {"kind", kNodeKindSystem}, {"type", kSystemTypeDemo}, {"id", 100},
                 {"name", "Mixed system"}, {"active", true}, {"children", {module}}};
  return {{"format", "RtQorConfiguration"}, {"version", 1}, {"systems", {system}}};
}

// One frame of the CSV that the candump log carries, with the interface it belongs to.
struct SMixedFrame {
  SChannel channel;
  SExpectedFrame frame;
  std::size_t position = 0;  // its interface's position: can<position> by default
};

class MixedBusReaderTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!ReadersUnavailable().empty()) return;
    s_runner.reset(new CQorhostRunner);
    std::ofstream(s_runner->Folder() / "config.json") << MixedConfiguration().dump(2);
    s_describe = s_runner->Run({"describe", s_runner->PathOf("config.json"), "--dbc", s_runner->PathOf("mixed.dbc")});
    s_acquire = s_runner->Run({"acquire", s_runner->PathOf("config.json"), "--simulated", "--start", "17981706000000000",
                               "--seconds", kSeconds, "--csv", s_runner->PathOf("out.csv"), "--candump",
                               s_runner->PathOf("out.log")});
    const std::vector<std::string> lines = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(s_runner->Folder() / "out.csv"));
    for (std::size_t i = 1; i < lines.size(); ++i) {
      const std::vector<std::string> fields = Split(lines[i], ',');
      const SMixedChannel* mixed = fields.size() == 5 ? FindMixed(static_cast<uint32_t>(std::stoul(fields[2]))) : nullptr;
      if (mixed == nullptr) continue;
      SMixedFrame frame;
      frame.channel = MakeChannel(mixed->id, "Bus-" + std::to_string(mixed->id), mixed->layout, 0,
                                  mixed->buses == EBusChannels::Two);
      frame.frame.ticks = std::stoll(fields[1]);
      frame.frame.csvSeconds = fields[0];
      for (std::size_t at = 0; at + 1 < fields[4].size(); at += 2) {
        frame.frame.bytes.push_back(static_cast<uint8_t>(CNumberText::HexDigit(fields[4][at]) * 16 +
                                                         CNumberText::HexDigit(fields[4][at + 1])));
      }
      const ERecordKind kind = CTrafficRecordDecoder::Decode(frame.channel, frame.frame.bytes.data()).kind;
      if (!CarriedByBothFormats(frame.channel, kind)) continue;
      s_frames.push_back(std::move(frame));
    }
    // Decoded where the frames stay: each record points into its frame's bytes.
    for (SMixedFrame& frame : s_frames) {
      frame.frame.record = CTrafficRecordDecoder::Decode(frame.channel, frame.frame.bytes.data());
      frame.frame.length = FrameLength(frame.channel, frame.frame.record);
      frame.position = FindMixed(frame.channel.id)->firstInterface + frame.frame.record.busChannel;
    }
  }
  static void TearDownTestSuite() {
    s_frames.clear();
    s_runner.reset();
  }

  void SetUp() override {
    const std::string unavailable = ReadersUnavailable();
    if (!unavailable.empty()) GTEST_SKIP() << unavailable;
    ASSERT_EQ(s_describe.exitCode, 0) << s_describe.out << s_describe.err;
    ASSERT_EQ(s_acquire.exitCode, 0) << s_acquire.out << s_acquire.err;
    ASSERT_GT(s_frames.size(), 1000u);
  }

  static std::string InterfaceName(std::size_t position) { return "can" + std::to_string(position); }
  static std::string DbcName(std::size_t position) {
    return position == 0 ? "mixed.dbc" : "mixed." + InterfaceName(position) + ".dbc";
  }
  static std::filesystem::path File(const std::string& name) { return s_runner->Folder() / name; }

  static std::unique_ptr<CQorhostRunner> s_runner;
  static SQorhostRun s_describe;
  static SQorhostRun s_acquire;
  static std::vector<SMixedFrame> s_frames;
};

std::unique_ptr<CQorhostRunner> MixedBusReaderTest::s_runner;
SQorhostRun MixedBusReaderTest::s_describe;
SQorhostRun MixedBusReaderTest::s_acquire;
std::vector<SMixedFrame> MixedBusReaderTest::s_frames;

// The log itself: every frame on the interface of its channel's bus channel, every interface used;
// describe and the summary say which interface is which channel.
TEST_F(MixedBusReaderTest, EachBusChannelOfEachChannelIsAnInterfaceOfItsOwn) {
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(File("out.log")));
  ASSERT_EQ(lines.size(), s_frames.size());
  std::vector<std::size_t> perInterface(kMixedInterfaces, 0);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::vector<std::string> words = Words(lines[i]);
    ASSERT_EQ(words.size(), 3u) << lines[i];
    EXPECT_EQ(words[1], InterfaceName(s_frames[i].position)) << "channel " << s_frames[i].channel.id << ": " << lines[i];
    ++perInterface[s_frames[i].position];
  }
  for (std::size_t position = 0; position < kMixedInterfaces; ++position) {
    EXPECT_GT(perInterface[position], 100u) << InterfaceName(position);
  }
  EXPECT_NE(s_describe.out.find("Wrote the DBC of can8 (bus channel 1 of channel 107 'Bus-107', CAN FD, two bus channels"),
            std::string::npos)
      << s_describe.out;
  EXPECT_NE(s_describe.out.find("Wrote the DBC of can2 (channel 103 'Bus-103', CAN: 34 messages) to " +
                                s_runner->PathOf("mixed.can2.dbc")),
            std::string::npos)
      << s_describe.out;
  EXPECT_NE(s_acquire.out.find("    107  Bus-107  can7, can8 "), std::string::npos) << s_acquire.out;
  EXPECT_NE(s_acquire.out.find("    106  Bus-106  can6       "), std::string::npos) << s_acquire.out;
}

// python-can: the channel of every frame is its interface (an error frame has none in python-can).
TEST_F(MixedBusReaderTest, PythonCanReadsEachFrameOnTheInterfaceOfItsChannel) {
  SKIP_UNLESS_INSTALLED(kPython);
  std::ofstream(File("read_log.py")) << kPythonReader;
  const SReaderRun read = RunReader(kPython, {LinuxPath(File("read_log.py")), LinuxPath(File("out.log"))}, s_runner->Folder());
  if (read.exitCode == 3) GTEST_SKIP() << "Python's can package is missing: install Debian's python3-can";
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(read.out);
  ASSERT_EQ(lines.size(), s_frames.size());
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const SMixedFrame& frame = s_frames[i];
    const json message = json::parse(lines[i]);
    ASSERT_EQ(message.at("error").get<bool>(), frame.frame.record.kind == ERecordKind::Error) << lines[i];
    if (frame.frame.record.kind == ERecordKind::Error) continue;
    EXPECT_EQ(message.at("channel"), InterfaceName(frame.position)) << "channel " << frame.channel.id;
    EXPECT_EQ(message.at("id").get<uint32_t>(), frame.frame.record.identifier);
  }
}

// log2asc with all twelve names: each frame on the ASC channel of its interface (position + 1).
TEST_F(MixedBusReaderTest, Log2ascTakesEveryInterfaceAndPutsEachFrameOnItsChannel) {
  SKIP_UNLESS_INSTALLED(kLog2asc);
  std::vector<std::string> arguments = {"-I", LinuxPath(File("out.log"))};
  for (std::size_t position = 0; position < kMixedInterfaces; ++position) arguments.push_back(InterfaceName(position));
  const SReaderRun asc = RunReader(kLog2asc, arguments, s_runner->Folder());
  ASSERT_EQ(asc.exitCode, 0) << asc.err;
  EXPECT_EQ(asc.err, "");
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(asc.out);
  ASSERT_EQ(lines.size(), 3 + s_frames.size());
  for (std::size_t i = 0; i < s_frames.size(); ++i) {
    const std::vector<std::string> words = Words(lines[3 + i]);
    ASSERT_GE(words.size(), 3u) << lines[3 + i];
    const bool fdLine = words[1] == "CANFD";
    EXPECT_EQ(fdLine ? words[2] : words[1], std::to_string(s_frames[i].position + 1)) << lines[3 + i];
  }
}

// canmatrix with one DBC per interface: every frame of the log described by its interface's DBC, the
// periodic frames at exactly their message's size (no padding), each counter and draw of the CSV in
// its signal; no CAN FD message in a classic channel's DBC, and no signal name twice in a DBC.
TEST_F(MixedBusReaderTest, CanmatrixDecodesEveryFrameWithTheDbcOfItsInterface) {
  SKIP_UNLESS_INSTALLED(kCanmatrix);
  std::ofstream(File("decode_log.py")) << kCanmatrixReader;
  std::vector<std::string> arguments = {LinuxPath(File("decode_log.py")), LinuxPath(File("out.log"))};
  for (std::size_t position = 0; position < kMixedInterfaces; ++position) {
    arguments.insert(arguments.end(), {InterfaceName(position), LinuxPath(File(DbcName(position)))});
  }
  const SReaderRun read = RunReader(kCanmatrix, arguments, s_runner->Folder());
  if (read.exitCode == 3) GTEST_SKIP() << "canmatrix is missing: install Debian's python3-canmatrix";
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(read.out);
  ASSERT_EQ(lines.size(), kMixedInterfaces + s_frames.size());
  std::vector<bool> classic(kMixedInterfaces, false);
  for (const SMixedChannel& channel : kMixedChannels) {
    for (std::size_t bus = 0; bus < (channel.buses == EBusChannels::Two ? 2u : 1u); ++bus) {
      classic[channel.firstInterface + bus] = channel.layout == EChannelLayout::Can;
    }
  }
  for (std::size_t position = 0; position < kMixedInterfaces; ++position) {
    const json dbc = json::parse(lines[position]);
    SCOPED_TRACE(lines[position]);
    EXPECT_EQ(dbc.at("dbc"), InterfaceName(position));
    EXPECT_GT(dbc.at("messages").get<int>(), 30);
    EXPECT_TRUE(dbc.at("unique").get<bool>()) << "a signal name twice";
    if (classic[position]) {
      EXPECT_TRUE(dbc.at("fdMessages").empty()) << "CAN FD messages in a classic channel's DBC";
    } else {
      EXPECT_FALSE(dbc.at("fdMessages").empty());
    }
  }
  for (std::size_t i = 0; i < s_frames.size(); ++i) {
    const SMixedFrame& frame = s_frames[i];
    const json message = json::parse(lines[kMixedInterfaces + i]);
    SCOPED_TRACE("frame " + std::to_string(i) + " of channel " + std::to_string(frame.channel.id) + ": " +
                 lines[kMixedInterfaces + i]);
    ASSERT_EQ(message.at("error").get<bool>(), frame.frame.record.kind == ERecordKind::Error);
    if (frame.frame.record.kind == ERecordKind::Error) continue;
    ASSERT_TRUE(message.at("described").get<bool>());
    ASSERT_FALSE(message.contains("decodeError"));
    EXPECT_TRUE(message.at("inRange").get<bool>());
    const bool fdFrame = frame.frame.record.fd && frame.frame.record.kind != ERecordKind::Remote;
    EXPECT_EQ(message.at("fd").get<bool>(), fdFrame);
    if (IsPeriodic(frame.channel, frame.frame.record)) {
      EXPECT_EQ(message.at("cycle").get<int>(), 1) << "ms";
      EXPECT_EQ(message.at("size").get<std::size_t>(), message.at("length").get<std::size_t>()) << "no padding";
    }
    const json& signals = message.at("signals");
    for (const std::string& required : RequiredSignals(frame.channel, frame.frame)) {
      EXPECT_TRUE(HoldsSignal(signals, required)) << required;
    }
    for (const auto& [name, value] : signals.items()) {
      uint64_t expected = 0;
      ASSERT_TRUE(ExpectedSignal(name, frame.frame, expected)) << name;
      EXPECT_EQ(value.get<uint64_t>(), expected) << name;
    }
  }
}

// The names of --candump-names: one per interface, else refused with how many and which they are.
TEST_F(MixedBusReaderTest, CandumpNamesTakeOneNamePerInterface) {
  const SQorhostRun refused = s_runner->Run({"acquire", s_runner->PathOf("config.json"), "--simulated", "--seconds", "0.01",
                                             "--candump", s_runner->PathOf("named.log"), "--candump-names", "a,b"});
  EXPECT_EQ(refused.exitCode, 2);
  EXPECT_NE(refused.err.find("2 interfaces named, but the configuration's CAN and CAN FD channels have 12 interfaces"),
            std::string::npos)
      << refused.err;
  EXPECT_NE(refused.err.find("\n  can11: channel 109 'Bus-109' (CAN FD)"), std::string::npos) << refused.err;
  EXPECT_FALSE(std::filesystem::exists(File("named.log")));
  std::string names;
  for (std::size_t position = 0; position < kMixedInterfaces; ++position) {
    names += (position == 0 ? "" : ",") + std::string("bus") + std::to_string(position);
  }
  const SQorhostRun named = s_runner->Run({"acquire", s_runner->PathOf("config.json"), "--simulated", "--seconds", "0.01",
                                           "--candump", s_runner->PathOf("named.log"), "--candump-names", names});
  ASSERT_EQ(named.exitCode, 0) << named.err;
  EXPECT_NE(named.out.find("  bus7, bus8  "), std::string::npos) << named.out;
  std::vector<bool> seen(kMixedInterfaces, false);
  for (const std::string& line : CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(File("named.log")))) {
    const std::string name = Words(line).at(1);
    ASSERT_EQ(name.rfind("bus", 0), 0u) << line;
    seen.at(std::stoul(name.substr(3))) = true;
  }
  EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(kMixedInterfaces));
}

}  // namespace

namespace {

// ---------------------------------------------------------------------------------------------------
// NumPy: the .npz archive, read by numpy.load alone (Code/Tests/Python/npz_rows.py), holds every
// row of the CSV with the same host time stamp, time and bytes.

// One row as npz_rows.py prints it: ID TYPE TICKS TIME HEX.
struct SNpzRow {
  std::string id;
  std::string type;
  std::string ticks;
  double time = 0.0;
  std::vector<uint8_t> bytes;
};

std::vector<uint8_t> BytesOfHex(const std::string& hex) {
  std::vector<uint8_t> bytes;
  for (std::size_t at = 0; at + 1 < hex.size(); at += 2) {
    bytes.push_back(static_cast<uint8_t>(CNumberText::HexDigit(hex[at]) * 16 + CNumberText::HexDigit(hex[at + 1])));
  }
  return bytes;
}

// The CSV's value column of the row's bytes, as CCsvWriter formats it.
std::string CsvValueOf(const SNpzRow& row) {
  if (row.type == "double") return CNumberText::Shortest(CNumberText::LittleEndianDouble(row.bytes));
  if (row.type == "uint8" || row.type == "uint16") {
    uint32_t value = 0;
    for (std::size_t i = row.bytes.size(); i > 0; --i) value = value << 8 | row.bytes[i - 1];
    return std::to_string(value);
  }
  return CNumberText::Hex(row.bytes.data(), row.bytes.size());
}

// The archive's rows by channel identifier, in the order of each channel's array.
std::map<std::string, std::vector<SNpzRow>> ReadNpz(const std::filesystem::path& npz, const std::filesystem::path& folder) {
  const SReaderRun read = RunReader(kNumpy, {NPZ_ROWS_SCRIPT, LinuxPath(npz)}, folder);
  EXPECT_EQ(read.exitCode, 0) << read.err;
  std::map<std::string, std::vector<SNpzRow>> rows;
  for (const std::string& line : CQorhostRunner::LinesOf(read.out)) {
    const std::vector<std::string> words = Words(line);
    if (words.size() != 5) {
      ADD_FAILURE() << "not a row: " << line;
      continue;
    }
    rows[words[0]].push_back({words[0], words[1], words[2], std::stod(words[3]), BytesOfHex(words[4])});
  }
  return rows;
}

// The row's time is the double nearest to the CSV's exact seconds. The win32 build reads the CSV's text
// with the Windows C library, whose strtod may miss the nearest double by one unit in the last place,
// and its x87 arithmetic may round the division twice: there one unit is allowed.
void ExpectTimeOfCsv(double time, const std::string& csvSeconds) {
  const double expected = std::stod(csvSeconds);
#ifdef _WIN32
  EXPECT_LE(std::fabs(time - expected), std::fabs(std::nextafter(expected, 2 * expected + 1) - expected))
      << csvSeconds;
#else
  EXPECT_EQ(time, expected) << csvSeconds;
#endif
}

// Every CSV row (time_s,ticks,channel,name,value) is the next row of its channel's array.
void ExpectNpzHoldsTheCsv(const std::vector<std::string>& csvRows, std::map<std::string, std::vector<SNpzRow>> npz) {
  std::map<std::string, std::size_t> next;
  for (const std::string& line : csvRows) {
    const std::vector<std::string> csv = Split(line, ',');
    ASSERT_EQ(csv.size(), 5u) << line;
    std::vector<SNpzRow>& rows = npz[csv[2]];
    const std::size_t at = next[csv[2]]++;
    ASSERT_LT(at, rows.size()) << "the archive lacks " << line;
    SCOPED_TRACE("CSV row " + line);
    EXPECT_EQ(rows[at].ticks, csv[1]);
    ExpectTimeOfCsv(rows[at].time, csv[0]);
    EXPECT_EQ(CsvValueOf(rows[at]), csv[4]);
  }
  for (const auto& [id, rows] : npz) EXPECT_EQ(next[id], rows.size()) << "rows of channel " << id << " beyond the CSV";
}

class NpzReaderTest : public FieldReaderTest {};

TEST_P(NpzReaderTest, NumpyReadsEveryRecordOfTheCsv) {
  SKIP_UNLESS_INSTALLED(kNumpy);
  ExpectNpzHoldsTheCsv(m_run->csvRows, ReadNpz(File("out.npz"), m_run->runner->Folder()));
  EXPECT_LT(std::filesystem::file_size(File("out.npz")), std::filesystem::file_size(File("out.csv")));
}

INSTANTIATE_TEST_SUITE_P(Layouts, NpzReaderTest, testing::ValuesIn(kLayouts), NameOf);

// The default system's number channels over ten simulated seconds: more rows per channel than the
// writer keeps in memory, so most reach the archive through its temporary file.
TEST(NpzReader, NumpyReadsEverySampleOfTheDefaultSystem) {
  if (!ReadersUnavailable().empty()) GTEST_SKIP() << ReadersUnavailable();
  SKIP_UNLESS_INSTALLED(kNumpy);
  CQorhostRunner runner;
  const std::string configuration = runner.PathOf("config.json");
  ASSERT_EQ(runner.Run({"new", configuration}).exitCode, 0);
  ASSERT_EQ(runner.Run({"detect", configuration}).exitCode, 0);
  const SQorhostRun acquire = runner.Run({"acquire", configuration, "--simulated", "--start", "0", "--seconds", "10",
                                          "--csv", runner.PathOf("out.csv"), "--npz", runner.PathOf("out.npz")});
  ASSERT_EQ(acquire.exitCode, 0) << acquire.out << acquire.err;
  const std::vector<std::string> lines = CQorhostRunner::LinesOf(CQorhostRunner::ReadFile(runner.Folder() / "out.csv"));
  ASSERT_GT(lines.size(), 10000u);
  ExpectNpzHoldsTheCsv(std::vector<std::string>(lines.begin() + 1, lines.end()),
                       ReadNpz(runner.Folder() / "out.npz", runner.Folder()));
  EXPECT_LT(std::filesystem::file_size(runner.Folder() / "out.npz"), std::filesystem::file_size(runner.Folder() / "out.csv"));
  for (const std::string& file : runner.Files()) {
    EXPECT_EQ(file.find(".spill"), std::string::npos) << "the archive's temporary file stayed: " << file;
  }
}

// An archive whose every member has the ZIP64 records of a large one reads the same; with a
// record-file channel, whose rows carry the records as they are.
TEST(NpzReader, NumpyReadsTheZip64Records) {
  if (!ReadersUnavailable().empty()) GTEST_SKIP() << ReadersUnavailable();
  SKIP_UNLESS_INSTALLED(kNumpy);
  CQorhostRunner runner;
  const CChannelCatalog catalog({MakeChannel(7, "Volts", EChannelLayout::Double, 8),
                                 MakeChannel(8, "Frames", EChannelLayout::Can, 16, true),
                                 MakeChannel(9, "Records", EChannelLayout::Bytes, 5)});
  const CTimeBase time(1000, 1e7);
  const std::vector<SSample> samples = {
      MakeSample(7, 1000, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F}),
      MakeSample(8, 1000, CanRecord(8, 0x01, 8, {1, 2, 3, 4, 5, 6, 7, 8}, 0x80000123u, 1)),
      MakeSample(7, 1100, {0, 0, 0, 0, 0, 0, 0, 0xC0}),
      MakeSample(9, 1100, {0xDE, 0xAD, 0x00, 0xBE, 0xEF}),
  };
  {
    std::ofstream out(runner.Folder() / "zip64.npz", std::ios::binary);
    CNpzWriter writer(out, catalog, runner.Folder(), "zip64.npz", CNpzWriter::EZip64::Always);
    for (const SSample& sample : samples) writer.Write(catalog.Channels()[catalog.IndexOf(sample.packetId)], sample, time);
    writer.Finish(SNpzRun());
  }
  std::vector<std::string> csvRows;
  for (const SSample& sample : samples) {
    const SChannel& channel = catalog.Channels()[catalog.IndexOf(sample.packetId)];
    csvRows.push_back(time.SecondsText(sample.timeStamp) + "," + std::to_string(sample.timeStamp) + "," +
                      std::to_string(channel.id) + "," + channel.name + "," + CCsvWriter::FormatValue(channel, sample));
  }
  ExpectNpzHoldsTheCsv(csvRows, ReadNpz(runner.Folder() / "zip64.npz", runner.Folder()));
}

}  // namespace
