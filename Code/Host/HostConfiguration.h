// CHostConfiguration: the configuration file as qorhost reads it, through the host library with plain
// node classes of its own, so that reading it needs no plug-in.
#pragma once

#include <string>

#include "NodeInfo.h"

class CHostConfiguration {
 public:
  // The systems of the demo driver in the file. Throws CHostError with the host library's message
  // (file, place in it, what is wrong) and result code; a missing file says to run qorhost new.
  static SConfigurationTree Load(const std::string& path);
  // Writes a configuration without systems. Refuses (CHostError) to overwrite an existing file.
  static void CreateEmpty(const std::string& path);
  // Throws the "run qorhost new first" error unless the file exists, and one that names the folder
  // when the folder is missing (where qorhost new cannot help).
  static void RequireFile(const std::string& path);
  // Throws CHostError naming the folder of path unless it exists.
  static void RequireFolder(const std::string& path);
  // The identifier under which the demo driver keeps its systems in a configuration file.
  static const char* DriverId();
  // The host library's message of the last load or save in this process (the plug-in's included);
  // empty when that one succeeded.
  static std::string LastLibraryMessage();
};
