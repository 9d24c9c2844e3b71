/*
 * Starts a host session, lets a script step it and ends it, turning the core's results into Python
 * exceptions. The constructor starts the session, Advance and Write drive it, and Stop or the
 * destructor ends it. Starting, stepping, writing and ending run with the GIL released, and each
 * SHostResult is checked only once the GIL is held again. Rows gather in m_sink and the summary in
 * m_events, so Read, Channels and Summary need no session and still answer after a stop.
 */
#include "PythonAcquisition.h"

#include <csignal>
#include <cmath>

#include <pybind11/stl/filesystem.h>

#include "NumpyArrays.h"
#include "PythonError.h"
#include "PythonHost.h"
#include "PythonRun.h"

namespace py = pybind11;

CPythonAcquisition::CPythonAcquisition(const std::filesystem::path& path, bool simulated, const py::object& start,
                                       const py::object& module)
    : m_thread(std::this_thread::get_id()) {
  const SAcquisitionRequest request = CPythonHost::RequestOf(path, simulated, start, module);
  m_session.reset(new CHostSession(request, m_events, &m_sink));
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->Start();
    // A constructor that throws runs no destructor, so a failed session is dropped here, with the
    // GIL released, and not by the member cleanup, which would hold it.
    if (!result.Ok()) m_session.reset();
  }
  if (!m_session) m_stopped = true;
  // A Python exception that cut the start short is raised ahead of the core's result, which would
  // otherwise hide it.
  m_events.RaisePending(true);
  CPythonError::Check(result);
}

// After a Stop that ended the session there is nothing left to do. Otherwise the session is
// destroyed without a call of End, and no result is reported.
CPythonAcquisition::~CPythonAcquisition() {
  if (!m_session) return;
  const py::gil_scoped_release released;
  m_session.reset();
}

void CPythonAcquisition::RequireRunning(const char* call) const {
  if (m_stopped) throw py::value_error(std::string(call) + ": the acquisition was stopped");
}

void CPythonAcquisition::Advance(double seconds) {
  RequireRunning("advance");
  // The negated comparison also refuses NaN, for which seconds >= 0.0 is false; isfinite then
  // refuses infinity. 0 passes.
  if (!(seconds >= 0.0) || !std::isfinite(seconds)) throw py::value_error("advance: seconds must be 0 or more");
  if (!OnOwnThread()) throw py::value_error("advance: call it on the thread that started the acquisition");
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->Advance(seconds);
  }
  // Ctrl-C stopped the run: it is ended, what it delivered stays for read(), and the
  // KeyboardInterrupt goes on to the script.
  if (m_events.Interrupted()) Stop();
  m_events.RaisePending(true);
  CPythonError::Check(result);
}

py::dict CPythonAcquisition::Read() {
  py::dict arrays;
  const std::vector<SChannelRow> channels = m_sink.Channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    SRowBlock rows = m_sink.Take(i);
    // An active channel keeps its key even when nothing arrived, with an empty array; an inactive
    // one appears only when it has rows.
    if (!channels[i].active && rows.size == 0) continue;
    arrays[py::int_(channels[i].id)] = CNumpyArrays::Adopt(channels[i], std::move(rows));
  }
  return arrays;
}

void CPythonAcquisition::Write(uint32_t channel, const py::object& data) {
  RequireRunning("write");
  if (!OnOwnThread()) throw py::value_error("write: call it on the thread that started the acquisition");
  // Converted while the GIL is held, because the session's call below runs without it and must not
  // touch the Python object.
  const std::vector<uint8_t> bytes = CPythonHost::BytesOf(data, "data");
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->Write(channel, bytes);
  }
  CPythonError::Check(result);
}

// Returns at once when already stopped, so a stop() inside a with block makes the later __exit__
// do nothing.
void CPythonAcquisition::Stop() {
  if (m_stopped) return;
  if (!OnOwnThread()) {
    m_session->RequestStop(SIGINT);
    return;
  }
  // Set before End, so that a failure raised by the check below still leaves the acquisition
  // stopped, and a repeated Stop does not reach the session that is gone by then.
  m_stopped = true;
  // Copied while the session still exists; Elapsed() answers from this value once m_session is
  // null.
  m_elapsed = m_session->Elapsed();
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->End();
    // The plug-in is unloaded now, not when Python collects this object: another acquisition of the
    // process may start at once.
    m_session.reset();
  }
  CPythonError::Check(result);
}

// Lists active channels only, so Read can return rows under an identifier that is missing here.
py::list CPythonAcquisition::Channels() const {
  py::list channels;
  for (const SChannelRow& channel : m_sink.Channels()) {
    if (channel.active) channels.append(CPythonRun::ChannelDict(channel));
  }
  return channels;
}

py::list CPythonAcquisition::Summary() const { return CPythonRun::SummaryList(m_events.Summary().table); }

void CPythonAcquisition::Bind(py::module_& module) {
  py::class_<CPythonAcquisition>(module, "Acquisition",
                                 "An acquisition that a script steps through; a context manager that stops it at "
                                 "the end of its block.")
      .def(py::init<const std::filesystem::path&, bool, const py::object&, const py::object&>(), py::arg("path"),
           py::kw_only(), py::arg("simulated") = false, py::arg("start") = py::none(), py::arg("module") = py::none())
      .def("__enter__", [](CPythonAcquisition& self) -> CPythonAcquisition& { return self; },
           py::return_value_policy::reference)
      .def("__exit__",
           [](CPythonAcquisition& self, const py::object&, const py::object&, const py::object&) {
             self.Stop();
             // False tells Python not to swallow an exception from the with block: it goes on
             // after the stop.
             return false;
           })
      .def("advance", &CPythonAcquisition::Advance, py::arg("seconds"),
           "Runs the acquisition that much further: drives the simulated clock, or waits in real time.")
      .def("read", &CPythonAcquisition::Read, "{channel id: structured array} of what arrived since the last read().")
      .def("write", &CPythonAcquisition::Write, py::arg("channel"), py::arg("data"),
           "Writes 1 to 8 bytes to an output channel now (SetPacketValue).")
      .def("stop", &CPythonAcquisition::Stop, "Stops and finishes the acquisition (from another thread: asks it to).")
      .def_property_readonly("channels", &CPythonAcquisition::Channels)
      .def_property_readonly("elapsed", &CPythonAcquisition::Elapsed)
      .def_property_readonly("summary", &CPythonAcquisition::Summary);
}
