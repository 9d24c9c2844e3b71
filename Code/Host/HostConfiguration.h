// CHostConfiguration: the configuration file as qorhost reads it, through the host library with plain
// node classes of its own, so that reading it needs no plug-in.
#pragma once

#include <string>

#include "NodeInfo.h"

class CHostConfiguration {
 public:
  // The systems of the demo driver in the file. Throws CHostError with the host library's message
  // (file, place in it, what is wrong) and result code; a missing file says to run qorhost new,
  // any other reason that it cannot be reached is the system's.
  static SConfigurationTree Load(const std::string& path);
  // Load for a hardware step (named in step) that saves the file when it ends, and refuses (CHostError)
  // a file whose save the host library would refuse for its size (a file written compact that the
  // save's layout makes larger than a load reads): measured from the tree just read, before the step
  // and its waits begin.
  static SConfigurationTree LoadForStep(const std::string& path, const std::string& step);
  // Writes a configuration without systems. Refuses (CHostError) to overwrite an existing file.
  static void CreateEmpty(const std::string& path);
  // Throws the "run qorhost new first" error unless the file exists, and one that names the folder
  // when the folder is missing (where qorhost new cannot help).
  static void RequireFile(const std::string& path);
  // Throws CHostError (usage, exit 2) saying what to do when the save of a step could not write the
  // file at path (it is read-only, or its folder may not be written): a command (named in command,
  // its step that saves in step) checks it before the step starts.
  static void RequireWritable(const std::string& path, const std::string& command, const std::string& step);
  // Throws CHostError naming the folder of path unless it exists.
  static void RequireFolder(const std::string& path);
  // The identifier under which the demo driver keeps its systems in a configuration file.
  static const char* DriverId();
  // The host library's message of the last load or save in this process (the plug-in's included);
  // empty when that one succeeded.
  static std::string LastLibraryMessage();
};
