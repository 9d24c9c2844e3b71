// CPythonRun: qorhost.Run, what one acquisition delivered: the channel table, one structured array per
// channel, the summary. Made by qorhost.acquire from the samples in memory, or by qorhost.load from a
// file that qorhost acquire --npz wrote (the same arrays, the same table).
//
// Threads: with the GIL held.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <map>
#include <string>
#include <vector>

#include "QorHost/HostEvents.h"
#include "QorHost/SampleSink.h"

class CArraySink;

class CPythonRun {
 public:
  // The samples that the sink holds, with the run's summary.
  static CPythonRun FromSink(CArraySink& sink, const SRunSummary& summary, bool interrupted);
  // Reads an .npz archive of qorhost acquire with numpy.load(path, allow_pickle=False).
  static CPythonRun Load(const std::string& path);
  static void Bind(pybind11::module_& module);

  // Run.channels: [{"id", "name", "type", "rate", "unit", "kind"}, ...]
  static pybind11::dict ChannelDict(const SChannelRow& channel);
  // The summary table as a list of dicts from the header's names to the row's texts.
  static pybind11::list SummaryList(const SSummaryTable& table);

  pybind11::list Channels() const { return m_channels; }
  pybind11::list Summary() const { return m_summary; }
  bool Interrupted() const { return m_interrupted; }
  // channel: an identifier or a name. Number channels.
  pybind11::array Samples(const pybind11::object& channel) const;
  // Traffic and record-file channels.
  pybind11::array Records(const pybind11::object& channel) const;
  // The number channels in the CSV's long form: time, ticks, channel, name, value, in time order.
  pybind11::object ToPandas() const;

 private:
  // The index in m_channels of the channel given by identifier or name; raises TypeError or
  // ValueError.
  std::size_t Find(const pybind11::object& channel) const;
  pybind11::array ArrayOf(const pybind11::object& channel, bool records) const;

  pybind11::list m_channels;
  std::vector<pybind11::array> m_arrays;  // by the index in m_channels
  pybind11::list m_summary;
  bool m_interrupted = false;
};
