// CHostError: a failure that ends a qorhost command, with the message for standard error and the
// program's exit code. Raised inside qorhost only; nothing crosses the module boundary as an exception.
#pragma once

#include <stdexcept>
#include <string>

enum class EExitCode : int {
  Success = 0,
  Failure = 1,       // a step, a file or the module failed
  Usage = 2,         // the command line or a --write asks for something that cannot be done
  NotWritten = 3,    // the acquisition ran, but samples are missing from the files
  Hangup = 129,      // SIGHUP ended the acquisition (files complete) or a step (128 + 1)
  Interrupted = 130,  // Ctrl-C before the acquisition ran, or a step stopped by it (128 + 2)
  Terminated = 143   // SIGTERM ended the acquisition (files complete) or a step (128 + 15)
};

class CHostError : public std::runtime_error {
 public:
  CHostError(EExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}

  EExitCode Code() const { return m_code; }

 private:
  EExitCode m_code;
};
