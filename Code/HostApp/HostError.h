// CHostError: a failure that ends a qorhost command, with the message for standard error and the
// program's exit code. Raised inside qorhost only; nothing crosses the module boundary as an exception.
#pragma once

#include <stdexcept>
#include <string>

enum class EExitCode : int {
  Success = 0,
  Failure = 1,       // a step, a file or the module failed
  Usage = 2,         // the command line or a --write asks for something that cannot be done
  Interrupted = 130  // Ctrl-C before the acquisition ran
};

class CHostError : public std::runtime_error {
 public:
  CHostError(EExitCode code, const std::string& message) : std::runtime_error(message), m_code(code) {}

  EExitCode Code() const { return m_code; }

 private:
  EExitCode m_code;
};
