// CChildProcess: runs a program as a child process with its standard output and error going to
// files, the way the end-to-end tests run qorhost. The one place where the tests differ by platform.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

class CChildProcess {
 public:
  // Starts program with arguments (UTF-8); its output goes to outFile and errFile. Throws
  // std::runtime_error when it cannot be started.
  CChildProcess(const std::string& program, const std::vector<std::string>& arguments,
                const std::filesystem::path& outFile, const std::filesystem::path& errFile);
  CChildProcess(const CChildProcess&) = delete;
  CChildProcess& operator=(const CChildProcess&) = delete;
  // Waits for the child if Wait was not called.
  ~CChildProcess();

  // The child's exit code.
  int Wait();
  // Whether Interrupt can reach a child here: a Windows program started under wine has no console to
  // share with its parent, through which a Ctrl-C would travel.
  static bool CanInterrupt();
  // Sends the child the Ctrl-C of a terminal.
  void Interrupt();
  // Sends the child a signal (SIGTERM, SIGHUP, ...); where CanInterrupt only.
  void Signal(int signalNumber);

 private:
  struct SHandle;
  std::unique_ptr<SHandle> m_handle;
  bool m_waited = false;
  int m_exitCode = -1;
};
