// CDescribeCommand: qorhost describe CONFIG --dbc FILE --wireshark DIR. Describes the frames that
// the configuration's active traffic channels can send: a DBC per bus interface of the candump log
// (CBusInterfaces: every bus channel of every CAN-family channel; FILE for the first, can0, and for
// each other one FILE's name with ".NAME" before its extension, "traffic.can1.dbc"; --candump-names
// gives the names) and a Wireshark profile in the folder DIR. Loads no plug-in.
//
// Runs on the calling thread. Every file is written through COutputFile and committed only when
// all of them are complete, so a failure leaves none of the new files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "BusInterfaces.h"
#include "CommandLine.h"
#include "TrafficDescription.h"

class CDescribeCommand {
 public:
  CDescribeCommand(const SHostOptions& options, std::ostream& messages);
  // Throws CHostError naming the file and the reason when the configuration cannot be read, a rate
  // would be refused or a file cannot be written.
  void Run();

  // The DBC of an interface other than the first, beside the first's: "traffic.dbc" and "can1" give
  // "traffic.can1.dbc".
  static std::string InterfacePath(const std::string& dbcPath, const std::string& interfaceName);

 private:
  // One DBC: the traffic of one interface.
  struct SDbcFile {
    std::string path;
    std::size_t channel = CTrafficDescription::npos;  // in CTrafficDescription::Channels(); npos: none
    uint8_t busChannel = 0;
    std::string interfaceName;
    std::string which;   // "bus channel 1 of channel 6 'CAN FD dual-1'"
    std::string layout;  // "CAN FD, two bus channels"
  };
  // The files to write; empty where none.
  struct SPlan {
    std::vector<SDbcFile> dbcs;             // in the order of the interfaces
    std::vector<std::string> profileFiles;  // in the order of CWiresharkProfileWriter::kFiles
  };
  // Throws CHostError (usage) for outputs that cannot be: several DBCs on standard output, a DBC on
  // the configuration, two outputs at one file.
  SPlan Plan(const CTrafficDescription& description, const CChannelCatalog& catalog,
             const CBusInterfaces& interfaces) const;
  // All files under temporary names, renamed together once all are complete.
  void WriteFiles(const CTrafficDescription& description, const SPlan& plan) const;
  void PrintWritten(const CTrafficDescription& description, const SPlan& plan) const;

  const SHostOptions& m_options;
  std::ostream& m_messages;
};
