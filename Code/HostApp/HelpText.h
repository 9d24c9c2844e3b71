// CHelpText: what --help prints, for qorhost as a whole and for each command.
#pragma once

#include "CommandLine.h"

class CHelpText {
 public:
  // ECommand::Help gives the overview of all commands.
  static const char* For(ECommand command);
  // The options that the command shares with others, printed after its own help.
  static const char* CommonOptions(ECommand command);
};
