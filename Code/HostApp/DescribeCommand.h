// CDescribeCommand: qorhost describe CONFIG --dbc FILE --wireshark DIR. Describes the frames that
// the configuration's active traffic channels can send: a DBC per CAN bus channel (FILE for bus
// channel 0; FILE's name with ".bus1" before its extension for bus channel 1, when a two-channel
// layout is active) and a Wireshark profile in the folder DIR. Loads no plug-in.
//
// Runs on the calling thread. Every file is written through COutputFile and committed only when
// all of them are complete, so a failure leaves none of the new files.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "TrafficDescription.h"

class CDescribeCommand {
 public:
  CDescribeCommand(const SHostOptions& options, std::ostream& messages);
  // Throws CHostError naming the file and the reason when the configuration cannot be read, a rate
  // would be refused or a file cannot be written.
  void Run();

  // The DBC of bus channel 1 beside the one of bus channel 0: "traffic.dbc" gives "traffic.bus1.dbc".
  static std::string BusChannel1Path(const std::string& dbcPath);

 private:
  // The files to write; empty where none.
  struct SPlan {
    std::string dbc;
    std::string dbcBusChannel1;
    std::vector<std::string> profileFiles;  // in the order of CWiresharkProfileWriter::kFiles
  };
  // Throws CHostError (usage) for outputs that cannot be: a second DBC on standard output or on the
  // configuration, two outputs at one file.
  SPlan Plan(const CTrafficDescription& description) const;
  // All files under temporary names, renamed together once all are complete.
  void WriteFiles(const CTrafficDescription& description, const SPlan& plan) const;
  void PrintWritten(const CTrafficDescription& description, const SPlan& plan) const;

  const SHostOptions& m_options;
  std::ostream& m_messages;
};
