// What the host core reports while it works, as data for a face to render: the progress of a
// hardware step, the course of an acquisition, the outcome of its outputs and its summary. The core
// prints nothing itself.
//
// Threads: every call comes on the thread that called the core (the one that runs the step or the
// acquisition), except OnStepText, which comes on the thread that the plug-in reports progress on
// (the calling thread for this plug-in's steps), and StopSignal, which the core asks on the calling
// thread only. Implementations must not throw into the core.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

// The progress of a hardware step (DetectHardware, InitHardware, ResetHardware, SyncHardware).
class IStepEvents {
 public:
  virtual void OnStepBegin(const std::string& entryName) = 0;
  // A progress text of the plug-in, as it arrives.
  virtual void OnStepText(const std::string& text) = 0;
  // "done", "failed" or "stopped"; a failure's message comes as the call's result.
  virtual void OnStepEnd(const std::string& outcome) = 0;
  // A remark after a step that succeeded: "InitHardware completed before the plug-in saw the stop
  // request (Ctrl-C)".
  virtual void OnStepNote(const std::string& text) = 0;
  // Asked at every progress report and while an acquisition runs: the number of the signal that asks
  // to stop (SIGINT for Ctrl-C or a KeyboardInterrupt, SIGTERM, SIGHUP), 0 while none did. Asked
  // every 20 ms of a real-time wait but after every 10 ms slice of simulated time, which can be
  // hundreds of thousands of times a second: an answer that costs more (taking an interpreter's lock)
  // should look only every few milliseconds of real time.
  virtual int StopSignal() = 0;

 protected:
  ~IStepEvents() = default;
};

// Why the wait for the end of an acquisition stopped.
enum class ERunEnd { Complete, Signal, WriteFailed };

struct SRunBegin {
  bool simulated = false;
  double seconds = 0.0;      // how long the run is to last
  int64_t originTicks = 0;  // the host clock before PrepareAcquisition
};

// A real-time run, as often as the core looks (a few times a second and more).
struct SRunProgress {
  double elapsedSeconds = 0.0;
  uint64_t delivered = 0;   // samples the plug-in delivered so far, written or not
  uint64_t notWritten = 0;  // of them, the samples the queue could not take
};

// One SetPacketValue during the run.
struct SWriteOutcome {
  std::string what;        // "channel 5 = 0102"
  double seconds = 0.0;    // since the origin, when the write returned
  int64_t hostTicks = 0;   // the host clock when it returned
  int32_t result = 0;      // the plug-in's HRESULT
  std::string resultText;  // "S_OK (0x00000000)"
};

// What became of one output file once the run ended.
struct SOutputOutcome {
  enum class EState {
    Whole,      // written completely
    EndsEarly,  // complete up to the sample at which a write to an output failed
    CutShort,     // its last write failed: it keeps the records written whole
    Removed,      // its last write failed, and it is of use only complete
    PartInPlace   // its last write failed, and what reached it (a FIFO, a device) stays as it is
  };
  std::string name;
  EState state = EState::Whole;
  // EndsEarly, CutShort: the time of its last sample (seconds since the start) is known.
  bool knowsEnd = false;
  double endSeconds = 0.0;
  // Why the file could not be completed (CutShort, Removed); empty when that is the failure that
  // ended the run, which the run's result tells.
  std::string error;
};

// The summary table: one row per channel that is active or delivered anything.
struct SSummaryTable {
  std::vector<std::vector<std::string>> rows;  // the header first, every row as long as it
  std::vector<bool> numeric;                   // per column: numbers, which read better right-aligned

  const std::vector<std::vector<std::string>>& Rows() const { return rows; }
};

struct SRunSummary {
  std::string startText;  // "2026-12-25 14:03:07.250000 (local time, UTC+01:00)"
  // What the files' times count from: the first sample's host time stamp (the origin when none
  // came), the host clock's ticks per second, and the wall-clock time of that time stamp in 100 ns
  // units since 1970, a whole microsecond (the npz file's start_ticks, ticks_per_second and
  // wall_clock_start).
  int64_t startTicks = 0;
  int64_t ticksPerSecond = 0;
  int64_t wallClockStart = 0;
  double elapsedSeconds = 0.0;
  bool simulated = false;
  // A write failed during the run: the files and the table end at the last sample written,
  // elapsedSeconds after the start.
  bool cutShort = false;
  SSummaryTable table;
};

// The course of an acquisition; its InitHardware reports as a step.
class IAcquisitionEvents : public IStepEvents {
 public:
  // StartAcquisition returned: the wait for the end begins.
  virtual void OnRunBegin(const SRunBegin& begin) = 0;
  virtual void OnRunProgress(const SRunProgress& progress) = 0;
  // In simulated time: how far the clock has come, after every 10 ms slice of simulated time (as
  // often as StopSignal is asked).
  virtual void OnSimulatedProgress(double simulatedSeconds) = 0;
  virtual void OnWrite(const SWriteOutcome& write) = 0;
  // In simulated time, once the clock stopped: how far it came.
  virtual void OnSimulatedEnd(double simulatedSeconds) = 0;
  // The wait has ended, at its end (Complete) or before it (a stop signal, named by signalName, or a
  // failed write); the acquisition is being stopped and the files finished.
  virtual void OnStopped(ERunEnd why, const std::string& signalName) = 0;
  virtual void OnOutput(const SOutputOutcome& output) = 0;
  virtual void OnSummary(const SRunSummary& summary) = 0;
  // Samples missing from the files, samples of unknown channels.
  virtual void OnLoss(const std::string& text) = 0;
  // What the run's numbers say went wrong: "channel 17 'Records' delivered nothing".
  virtual void OnWarning(const std::string& text) = 0;
  // Where the opening of an output says "waiting for a reader of PATH (Ctrl-C stops)" while a FIFO
  // has none, on the face's progress line; null: said nowhere.
  virtual std::ostream* Notices() { return nullptr; }

 protected:
  ~IAcquisitionEvents() = default;
};
