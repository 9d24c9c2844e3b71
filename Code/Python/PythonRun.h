// CPythonRun: qorhost.Run, what one acquisition delivered: the channel table, one structured array per
// channel, the summary, the start. Made by qorhost.acquire from the samples in memory, or by
// qorhost.load from a file that qorhost acquire --npz wrote (the same arrays, the same table). The
// frames and messages are built by qorhost._run (RunData.py) from the arrays.
//
// Threads: with the GIL held.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <string>
#include <vector>

#include "QorHost/HostEvents.h"
#include "QorHost/SampleSink.h"

class CArraySink;

class CPythonRun {
 public:
  // The samples that the sink holds, with the run's summary.
  static CPythonRun FromSink(CArraySink& sink, const SRunSummary& summary, bool interrupted);
  // Reads an .npz archive of qorhost acquire: regular files only, every member's declared size
  // checked before it is read; raises qorhost.Error.
  static CPythonRun Load(const std::string& path);
  static void Bind(pybind11::module_& module);

  // Run.channels: [{"id", "name", "type", "rate", "unit", "kind"}, ...]
  static pybind11::dict ChannelDict(const SChannelRow& channel);
  // The summary table as Run.summary gives it: one dict of numbers per channel (qorhost._run).
  static pybind11::list SummaryList(const SSummaryTable& table, const pybind11::list& channels);
  // A function of qorhost._run.
  static pybind11::object RunData(const char* name);

  pybind11::list Channels() const { return m_channels; }
  pybind11::list Summary() const { return m_summary; }
  bool Interrupted() const { return m_interrupted; }
  // The aware UTC datetime of the first sample.
  pybind11::object Start() const;
  // channel: an identifier or a name that one channel has. Number channels.
  pybind11::array Samples(const pybind11::object& channel) const;
  // Traffic and record-file channels.
  pybind11::array Records(const pybind11::object& channel) const;
  // The number channels: the CSV's long form (time, ticks, channel, name, value) in time order, or
  // one column per channel; timestamps adds the wall-clock times.
  pybind11::object ToPandas(bool wide, bool timestamps) const;
  pybind11::object RecordsToPandas(const pybind11::object& channel, bool timestamps) const;
  // A CAN-family channel's frames as can.Message objects, as the candump log names them.
  pybind11::list Messages(const pybind11::object& channel) const;

 private:
  // The index in m_channels of the channel given by identifier or name; raises TypeError or
  // ValueError (also for a name that more than one channel has).
  std::size_t Find(const pybind11::object& channel) const;
  std::size_t FindOfKind(const pybind11::object& channel, bool records) const;
  // The candump log's interface names of each channel's bus channels (CCandumpNames).
  void SetInterfaces(const std::vector<SChannelRow>& rows);

  pybind11::list m_channels;
  std::vector<pybind11::array> m_arrays;  // by the index in m_channels
  std::vector<pybind11::list> m_interfaces;  // by the index in m_channels
  pybind11::list m_summary;
  // ticks_per_second, start_ticks, wall_clock_start (qorhost._run's timing).
  pybind11::dict m_timing;
  bool m_interrupted = false;
};
