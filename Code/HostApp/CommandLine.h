// CCommandLine: what the user asked qorhost to do, read from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "QorHost/HostRequest.h"

enum class ECommand { Help, New, Detect, Init, Reset, Sync, Show, Acquire, Report, Describe };

struct SHostOptions {
  ECommand command = ECommand::Help;
  // Help: the command whose help to print (Help itself for the overview).
  ECommand helpFor = ECommand::Help;
  // The command's file: the configuration; for report, the CSV of an earlier acquisition.
  std::string configuration;
  std::string modulePath;  // empty: the module built beside qorhost
  bool version = false;  // qorhost --version
  bool trace = false;
  bool json = false;
  double seconds = 5.0;
  bool secondsGiven = false;
  std::string csvPath;
  std::string candumpPath;
  // --candump-names A,B,...: the interface names of the candump log (acquire) and of the DBCs
  // (describe), one per bus channel of each active CAN-family channel (CBusInterfaces); empty: can0,
  // can1, ...
  std::vector<std::string> candumpNames;
  std::string pcapPath;
  std::string npzPath;  // acquire --npz: every sample as NumPy arrays
  std::string reportPath;         // acquire --report, report --out
  std::string reportConfiguration;  // report --config: the configuration the CSV came from
  std::vector<SValueWrite> writes;  // in the order given
  std::string dbcPath;        // describe --dbc: the DBC of the first interface (can0)
  std::string wiresharkPath;  // describe --wireshark: the profile's folder
  // acquire --simulated: in simulated time, as fast as the machine goes; --start sets the simulated
  // clock's first reading (host ticks), otherwise it starts at the real clock's reading.
  bool simulated = false;
  bool hasStart = false;
  int64_t startTicks = 0;
  // acquire --live [HOST:]PORT: the live page's address; liveHost empty: loopback (127.0.0.1).
  bool live = false;
  std::string liveHost;
  uint16_t livePort = 0;
};

class CCommandLine {
 public:
  // arguments: without the program name. Throws CHostError (EExitCode::Usage) that names the argument
  // and what is wrong with it.
  static SHostOptions Parse(const std::vector<std::string>& arguments);
  // "ID=HEX[@SECONDS]"; throws like Parse.
  static SValueWrite ParseWrite(const std::string& text);
  // "A,B,...": one or more interface names (CBusInterfaces::Refusal); throws like Parse.
  static std::vector<std::string> ParseCandumpNames(const std::string& text);
  static const char* NameOf(ECommand command);
  // "[HOST:]PORT" (PORT 0 to 65535, 0: a free one; HOST an IPv4 or a bracketed IPv6 address); throws
  // like Parse.
  static void ParseLiveAddress(const std::string& text, std::string& host, uint16_t& port);
};
