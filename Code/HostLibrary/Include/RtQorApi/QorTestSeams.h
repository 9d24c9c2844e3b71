// Test seams of the library: used by tests and benchmarks only, never by a plug-in. Each is off until
// a test turns it on; Reset turns every seam off again.
#pragma once

#include "RtQorApi/MsrTimer.h"
#include "RtQorApi/Node.h"

namespace QorTest {

// Also turns simulated time (CSimulatedClock) off and forgets its timers.
QORAPI void Reset();

// Manual clock: GetTimeStamp returns the time set here, GetTimeStampFrequency the frequency set here
// (10,000,000 unless set).
QORAPI void UseManualClock(bool on);
QORAPI void SetTimeStamp(QOR_TIMESTAMP now);
QORAPI void AdvanceTimeStamp(QOR_TIMESTAMP ticks);
// Moves the manual clock on by ticks after every read, so that each GetTimeStamp returns a time of
// its own; 0 (the default) keeps it still.
QORAPI void AdvanceOnEveryRead(QOR_TIMESTAMP ticks);
QORAPI void SetTimeStampFrequency(double ticksPerSecond);

// Manual timers: Start runs no thread; a started timer ticks only when a test fires it.
QORAPI void UseManualTimers(bool on);
// Runs one tick of a started timer on the calling thread; false when the timer does not run.
QORAPI bool FireTimer(CMsrTimer& timer);
// The timers started and not stopped, in the order of their Start.
QORAPI uint32_t GetRunningTimerCount();
QORAPI CMsrTimer* GetRunningTimer(uint32_t index);

// Recorded sleeps: CThreadTool::Sleep returns at once and records the requested wait.
QORAPI void RecordSleeps(bool on);
QORAPI uint32_t GetRecordedSleepCount();
QORAPI uint32_t GetRecordedSleep(uint32_t index);

// Library start: while on, InitLibrary fails with E_FAIL.
QORAPI void FailLibraryStart(bool on);

// Node creation: after the given number of further successful AddSystem/AddChildNode calls, every
// call returns null without calling the factory. UINT32_MAX turns it off.
QORAPI void FailNodeCreationAfter(uint32_t successfulCreations);

// Configuration lock: how long Load and Save wait for a lock that another configuration or program
// holds, in milliseconds (10,000 unless set). The wait is paced by the library's clock and
// CThreadTool::Sleep, so that the manual clock and recorded sleeps drive it; 0 refuses at once.
QORAPI void SetConfigurationLockWait(uint32_t milliseconds);

// Temporary files of saves: while on, the names a save tries are "<file>.save-000000000000.tmp",
// "<file>.save-000000000001.tmp", ... in that order, so that a test can plant something at them.
QORAPI void UseFixedTemporaryNames(bool on);

// Configuration size: the largest file that Load reads and Save writes, in bytes (256 MiB unless
// set), so that a test reaches the limit with a small file.
QORAPI void SetConfigurationMaxBytes(uint64_t bytes);

// Paths: called each time a path to be read or written has been resolved (its folder open, what stands
// at its name looked at), before anything is checked or done through it, with the resolved path and
// context; a test swaps a link or a file in there to try what a race between check and use would do.
// Null turns it off.
typedef void (*ResolutionHook)(const WCHAR* resolved, void* context);
QORAPI void SetAfterResolution(ResolutionHook hook, void* context);

// Gives a node an identifier of the test's choosing (identifiers are otherwise unique).
QORAPI void SetNodeId(CNode& node, uint32_t id);

}  // namespace QorTest
