// The wait for a configuration's lock; one try at it is the system's (ConfigurationLockPosix.cpp,
// ConfigurationLockWindows.cpp).
#include "ConfigurationLock.h"

#include "Clock.h"
#include "RtQorApi/ThreadTool.h"

CConfigurationLock::EResult CConfigurationLock::Acquire(const QorString& path, uint32_t waitMilliseconds,
                                                        uint32_t& holderPid, std::string& problem) {
  if (IsHeldFor(path)) return EResult::Locked;
  Release();
  const QorString lockFile = LockFileOf(path);
  const QOR_TIMESTAMP start = QorInternal::ClockNow();
  const double ticksPerMillisecond = QorInternal::ClockFrequency() / 1000.0;
  // The wait in clock ticks: at 10,000,000 ticks a second, one millisecond is 10,000 ticks and a
  // wait of 50 ms is 500,000.
  const auto deadline = start + static_cast<QOR_TIMESTAMP>(waitMilliseconds * ticksPerMillisecond);
  for (;;) {
    holderPid = 0;
    switch (TryLock(path, lockFile, holderPid, problem)) {
      case ETry::Locked:
        // TryLock has set the handle and the lock file; IsHeldFor needs this path as well.
        m_path = path;
        return EResult::Locked;
      case ETry::Failed:
        return EResult::Unavailable;
      case ETry::InUse:
        break;
    }
    // Tested after the try, so a wait of 0 still makes one.
    if (QorInternal::ClockNow() >= deadline) return EResult::InUse;
    CThreadTool::Sleep(kRetryMilliseconds);
  }
}
