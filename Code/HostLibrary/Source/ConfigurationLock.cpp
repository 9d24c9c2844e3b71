// The wait for a configuration's lock; one try at it is the system's (ConfigurationLockPosix.cpp,
// ConfigurationLockWindows.cpp).
#include "ConfigurationLock.h"

#include <cstdlib>
#include <limits>

#include "Clock.h"
#include "FileReplacementState.h"
#include "RtQorApi/ThreadTool.h"

// Waits for a configuration's lock by repeating TryLock until it succeeds, fails for good or the
// time runs out, and defines the text format of the lock file. Contents writes that format, while
// HoldsMark and PidIn read it back, so the three must change together. Acquire records the locked
// path in m_path, which IsHeldFor compares on the next call.
QorString CConfigurationLock::LockFileOf(const QorString& name) { return QorInternal::NameWithSuffix(name, ".lock"); }

bool CConfigurationLock::HoldsMark(const std::string& start) {
  if (start.empty()) return true;
  const std::string line = std::string(kMark) + "\n";
  const std::string windowsLine = std::string(kMark) + "\r\n";
  return start.compare(0, line.size(), line) == 0 || start.compare(0, windowsLine.size(), windowsLine) == 0;
}

std::string CConfigurationLock::Contents(uint32_t pid) { return std::string(kMark) + "\n" + std::to_string(pid) + "\n"; }

// For "qorhost lock\n4242\n" the newline is at index 12 and parsing from 13 gives 4242. An empty
// file passes HoldsMark but has no newline, so it gives 0, as do missing digits and numbers above
// the int32_t maximum.
uint32_t CConfigurationLock::PidIn(const std::string& start) {
  const std::size_t newline = start.find('\n');
  if (newline == std::string::npos || !HoldsMark(start)) return 0;
  const unsigned long pid = std::strtoul(start.c_str() + newline + 1, nullptr, 10);
  if (pid == 0 || pid > static_cast<unsigned long>(std::numeric_limits<int32_t>::max())) return 0;
  return static_cast<uint32_t>(pid);
}

std::string CConfigurationLock::NotALockText(const QorString& lockFile) {
  return CTextCodec::ToUtf8(lockFile) + " is not a lock of qorhost";
}

CConfigurationLock::EResult CConfigurationLock::Acquire(const CResolvedPath& file, uint32_t waitMilliseconds,
                                                        uint32_t& holderPid, std::string& problem) {
  const QorString path = file.Text();
  if (IsHeldFor(path)) return EResult::Locked;
  // The old lock is gone from here on, even when the new one is not won.
  Release();
  const QOR_TIMESTAMP start = QorInternal::ClockNow();
  const double ticksPerMillisecond = QorInternal::ClockFrequency() / 1000.0;
  // At 10,000,000 ticks per second a millisecond is 10,000 ticks, so a wait of 10,000 ms ends
  // 100,000,000 ticks after start.
  const auto deadline = start + static_cast<QOR_TIMESTAMP>(waitMilliseconds * ticksPerMillisecond);
  for (;;) {
    holderPid = 0;
    switch (TryLock(file, holderPid, problem)) {
      case ETry::Locked:
        m_path = path;
        return EResult::Locked;
      case ETry::Failed:
        return EResult::Unavailable;
      case ETry::NotALock:
        return EResult::NotALock;
      case ETry::InUse:
        break;
    }
    // Tested after the try, so a wait of 0 still makes one attempt.
    if (QorInternal::ClockNow() >= deadline) return EResult::InUse;
    CThreadTool::Sleep(kRetryMilliseconds);
  }
}
