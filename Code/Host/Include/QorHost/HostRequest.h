// What a face of the host core asks it to do: plain data, filled in by the face (the command line
// from its options, the Python module from its arguments) and read by the core on the calling thread.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

enum class EHardwareStep { Detect, Init, Reset, Sync };

// One write of an output channel during an acquisition (SetPacketValue).
struct SValueWrite {
  std::string text;            // as given, for messages: "5=0102@1.5"
  uint32_t packetId = 0;       // the channel's identifier (qorhost show lists them)
  std::vector<uint8_t> bytes;  // 1 to 8 bytes, lowest address first
  double seconds = 0.0;        // after the start of the acquisition
};

// One acquisition: InitHardware, then the acquisition of the configuration's channels for a time,
// with the writes at their times and the samples written to the outputs.
struct SAcquisitionRequest {
  std::string configuration;
  std::string modulePath;  // the module to load; CHostCore::ModuleBeside gives the built one
  double seconds = 5.0;    // how long a run lasts; a session runs as far as it advances
  std::vector<SValueWrite> writes;  // in any order; each strictly before seconds
  // In simulated time: the host library's clock driven by the core, as fast as the outputs take the
  // samples; startTicks (with hasStart) is the clock's first reading, otherwise the real clock's.
  bool simulated = false;
  bool hasStart = false;
  int64_t startTicks = 0;
  // The outputs; an empty path writes none, "-" is standard output.
  std::string csvPath;
  std::string candumpPath;
  // The candump log's interface names, one per bus channel of each active CAN-family channel in the
  // order of the channel identifiers (CBusInterfaces); empty: can0, can1, ...
  std::vector<std::string> candumpNames;
  std::string pcapPath;
  std::string npzPath;  // every sample as NumPy arrays
  std::string reportPath;
};

// An HTML report made from the CSV of an earlier acquisition.
struct SReportRequest {
  std::string csvPath;
  std::string reportPath;     // "-": standard output
  std::string configuration;  // the configuration the CSV came from; empty: the channels from the CSV
  // Where "waiting for a reader of PATH" goes while the report's FIFO has none; null: nowhere.
  std::ostream* notices = nullptr;
};
