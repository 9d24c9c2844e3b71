// CHostCall: runs one call of the host core's public interface and turns what it throws into its
// result, so that nothing crosses to a face as an exception. Stateless: on the call's own thread.
#pragma once

#include <exception>
#include <new>
#include <string>

#include "HostError.h"
#include "QorHost/HostResult.h"

class CHostCall {
 public:
  template <typename TCall>
  static SHostResult Run(TCall&& call) noexcept {
    try {
      call();
      return SHostResult();
    } catch (const CHostError& error) {
      return Failure(static_cast<int>(error.Code()), error.what());
    } catch (const std::exception& error) {
      return Failure(static_cast<int>(EExitCode::Failure), std::string("unexpected failure: ") + error.what());
    }
  }

 private:
  static SHostResult Failure(int code, const char* message) noexcept { return Failure(code, std::string(message)); }
  static SHostResult Failure(int code, std::string message) noexcept {
    SHostResult result;
    result.code = code;
    result.message = std::move(message);
    return result;
  }
};
