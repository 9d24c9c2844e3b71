// A configuration file that holds every channel kind of the plug-in: the demo system as detection
// writes it (sawtooth, rectangle, sine and digital-input channels, an analog and a digital output),
// and added to that system a data-string channel, two record-file channels (the first and the last
// of their type codes, one with a buffer shorter than a record), a CAN-family traffic module with one
// channel of each of its four bus formats and every frame kind on, and a FlexRay traffic module with a
// one-channel and a two-channel packet. The record file lies beside the configuration file.
//
// Shared by the hardening tests and the soak program, so it uses nothing of GoogleTest.
#pragma once

#include <filesystem>
#include <string>

#include "Platform/WinApi.h"

class CEveryKindConfiguration {
 public:
  // Writes the record file and the configuration file into the folder, through DetectHardware and a
  // save of the extended tree; g_configuration is empty afterwards. Needs the plug-in's string table
  // (CResourceTool::m_hResource). Returns the first failing result, else 0.
  static HRESULT Write(const std::filesystem::path& folder);

  static std::filesystem::path ConfigurationPath(const std::filesystem::path& folder);
  static std::filesystem::path RecordFilePath(const std::filesystem::path& folder);
  // A path as the host API carries it.
  static std::basic_string<WCHAR> Wide(const std::filesystem::path& path);
};
