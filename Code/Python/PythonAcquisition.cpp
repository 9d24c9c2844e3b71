/*
 * Runs one acquisition for a Python script: the constructor starts a host session, which fills the
 * sink with samples and the events object with the summary and any pending Python exception.
 * Advance and Write drive the session from the starting thread, while Read empties the sink and so
 * also works after Stop. Python arguments are converted and checked with the GIL held, the session
 * then works with it released, and its result becomes an exception once the GIL is back. A null
 * session goes with m_stopped being set, and the load guard is given back only after the session
 * is destroyed.
 */
#include "PythonAcquisition.h"

#include <csignal>
#include <cmath>

#include <pybind11/stl/filesystem.h>

#include "NumpyArrays.h"
#include "PythonError.h"
#include "PythonRun.h"

namespace py = pybind11;

CPythonAcquisition::CPythonAcquisition(const std::filesystem::path& path, bool simulated, const py::object& start,
                                       const py::object& module)
    : m_thread(std::this_thread::get_id()), m_forkGeneration(CPythonProcess::ForkGeneration()) {
  // Arguments are converted before the guard is taken, so a wrong one raises with nothing to undo.
  // The call also fills m_writable, against which Write later checks its channel.
  const SAcquisitionRequest request = CPythonHost::RequestOf(path, simulated, start, module, m_writable);
  m_configuration = request.configuration;
  // A double holds ticks exactly only up to 2^53; between 2^61 and 2^62 its values lie 512 ticks
  // apart. The value serves only the range check in Advance.
  m_startTicks = static_cast<double>(request.startTicks);
  m_guard.reset(new CPythonProcess::CLoadGuard(CPythonProcess::EUse::Acquisition));
  m_session.reset(new CHostSession(request, m_events, &m_sink));
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->Start();
    // A failed session is destroyed here, while the GIL is still released and the guard is still
    // held.
    if (!result.Ok()) m_session.reset();
  }
  // A failed start ends in an exception below, and C++ runs no destructor body for an object whose
  // constructor throws, so the guard is given back here.
  if (!m_session) {
    m_stopped = true;
    m_guard.reset();
  }
  // Comes before the check of the result, so that a Ctrl-C during the start reaches the script as
  // KeyboardInterrupt and not as the core's error for a stopped start.
  m_events.RaisePending(true);
  CPythonError::Check(result);
}

CPythonAcquisition::~CPythonAcquisition() {
  if (Inherited()) {
    // The parent's session, sink and guard: their threads and their plug-in are the parent's, and
    // ending them here would wait for threads that this process does not have.
    (void)m_session.release();
    (void)m_guard.release();
    return;
  }
  // Nothing is left to end after Stop, which has already given back both the session and the
  // guard.
  if (!m_session) return;
  {
    // Python destroys the object with the GIL held; releasing it lets other Python threads run
    // while the session ends. A failure at this point is not reported, so a script that wants to
    // see it calls stop().
    const py::gil_scoped_release released;
    m_session.reset();
  }
  m_guard.reset();
}

void CPythonAcquisition::RequireThisProcess(const char* call) const {
  if (!Inherited()) return;
  CPythonError::Raise(1, std::string(call) +
                             ": this Acquisition was started in the parent of this forked process, whose threads "
                             "run it; the child cannot use it");
}

// The fork check comes first, so a child gets qorhost.Error even for an object that was stopped
// before the fork. Once this returns, m_session is not null, and Advance and Write rely on that.
void CPythonAcquisition::RequireRunning(const char* call) const {
  RequireThisProcess(call);
  if (m_stopped) throw py::value_error(std::string(call) + ": the acquisition was stopped");
}

void CPythonAcquisition::Advance(const py::object& seconds) {
  RequireRunning("advance");
  // Only the starting thread can get past the thread check in Stop and take the session away, so
  // m_session stays valid below while the GIL is released.
  if (!OnOwnThread()) throw py::value_error("advance: call it on the thread that started the acquisition");
  // The last argument is the present position in ticks, 1e7 to the second: a start of 1000 and 2.5
  // s elapsed give 25001000.
  const double step = CPythonHost::SecondsOf(seconds, "advance: seconds", true, m_startTicks + Elapsed() * 1e7);
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->Advance(step);
  }
  // Ctrl-C stopped the run: it is ended, what it delivered stays for read(), and the
  // KeyboardInterrupt goes on to the script.
  if (m_events.Interrupted()) Stop();
  // With true a KeyboardInterrupt is raised too; with false RaisePending would return silently and
  // the script would run on.
  m_events.RaisePending(true);
  CPythonError::Check(result);
}

py::dict CPythonAcquisition::Read() {
  RequireThisProcess("read");
  py::dict arrays;
  const std::vector<SChannelRow> channels = m_sink.Channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    SRowBlock rows = m_sink.Take(i);
    // An active channel without new rows still gets its key, with an empty array; an inactive one
    // appears only if rows did arrive for it. Skipping after Take loses nothing, as the block is
    // empty.
    if (!channels[i].active && rows.size == 0) continue;
    arrays[py::int_(channels[i].id)] = CNumpyArrays::Adopt(channels[i], std::move(rows));
  }
  return arrays;
}

void CPythonAcquisition::Write(const py::object& channel, const py::object& data) {
  RequireRunning("write");
  if (!OnOwnThread()) throw py::value_error("write: call it on the thread that started the acquisition");
  const uint32_t id = CPythonHost::ChannelIdOf(channel, "write: channel");
  // The bytes are held in a vector of their own, so the session reads no Python memory while the
  // GIL is released.
  const std::vector<uint8_t> bytes = CPythonHost::BytesOf(data, "data");
  CPythonHost::CheckWritable(m_writable, id, "write to channel " + std::to_string(id), m_configuration);
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = m_session->Write(id, bytes);
  }
  CPythonError::Check(result);
}

void CPythonAcquisition::Stop() {
  RequireThisProcess("stop");
  if (m_stopped) return;
  if (!OnOwnThread()) {
    // Only asks and returns at once: m_stopped stays false and the session stays in place until
    // the starting thread calls Stop itself.
    if (m_session) m_session->RequestStop(SIGINT);
    return;
  }
  // Set before the end is attempted, so a failure is raised once: a later stop(), or the end of
  // the with block, returns early.
  m_stopped = true;
  // Taken out with the GIL held: another thread's elapsed or stop() sees the session or none, never
  // one being ended.
  std::unique_ptr<CHostSession> session = std::move(m_session);
  // A provisional value for other threads, whose Elapsed falls back to m_elapsed while the session
  // is being ended.
  m_elapsed = session->Reached();
  SHostResult result;
  double reached = 0.0;
  {
    const py::gil_scoped_release released;
    result = session->End();
    reached = session->Reached();
    // The plug-in is unloaded now, not when Python collects this object: another acquisition of the
    // process may start at once.
    session.reset();
  }
  // Stored only now that the GIL is held again, since other threads read m_elapsed under it; the
  // final value can exceed the provisional one.
  m_elapsed = reached;
  // Precedes the check, so the process's place is free even when the end failed.
  m_guard.reset();
  CPythonError::Check(result);
}

double CPythonAcquisition::Elapsed() const {
  // In a forked child this raises nothing and leaves the session untouched: it gives the stored
  // value, which is 0 if the fork came in mid-run.
  if (Inherited() || !m_session) return m_elapsed;
  return m_session->Reached();
}

// Inactive channels are left out, so Read can return a key that is not listed here.
py::list CPythonAcquisition::Channels() const {
  py::list channels;
  for (const SChannelRow& channel : m_sink.Channels()) {
    if (channel.active) channels.append(CPythonRun::ChannelDict(channel));
  }
  return channels;
}

py::list CPythonAcquisition::Summary() const {
  return CPythonRun::SummaryList(m_events.Summary().table, Channels());
}

// The path argument converts from str or os.PathLike only because pybind11/stl/filesystem.h is
// included above.
void CPythonAcquisition::Bind(py::module_& module) {
  py::class_<CPythonAcquisition>(module, "Acquisition",
                                 R"(An acquisition that a script steps through, started when it is made.

Acquisition(path, *, simulated=False, start=None, module=None) runs InitHardware, PrepareAcquisition and
StartAcquisition on the configuration, as qorhost.acquire does; it is a context manager whose block's
end stops it.

path: the configuration file (str or os.PathLike).
simulated: run on the host library's simulated clock, which advance() drives, instead of in real time.
start: the simulated clock's first reading in host ticks of 100 ns (int, -2^62 to 2^62; a tick counts
  100 ns from 1970 for the wall-clock times), or None for the real clock's reading. simulated=True only.
module: the plug-in module to load (a path), or None for the one built beside qorhost.
Raises TypeError and ValueError for wrong arguments, qorhost.Error when the start fails (the command
line's message), also when another acquisition or hardware step runs in this process.)")
      .def(py::init<const std::filesystem::path&, bool, const py::object&, const py::object&>(), py::arg("path"),
           py::kw_only(), py::arg("simulated") = false, py::arg("start") = py::none(), py::arg("module") = py::none())
      .def("__enter__", [](CPythonAcquisition& self) -> CPythonAcquisition& { return self; },
           py::return_value_policy::reference, "Returns the acquisition itself.")
      .def(
          "__exit__",
          [](CPythonAcquisition& self, const py::object&, const py::object&, const py::object&) {
            // Does nothing if the block already called stop(); a failure of the core leaves
            // __exit__ as an exception.
            self.Stop();
            // A true value would make Python swallow the block's exception.
            return false;
          },
          py::arg("type"), py::arg("value"), py::arg("traceback"), "Stops the acquisition; exceptions go on.")
      .def("advance", &CPythonAcquisition::Advance, py::arg("seconds"),
           R"(Runs the acquisition that much further.

seconds: the acquisition's time to add (int or float, 0 or more): in simulated time the clock is driven
  that far (the advances add up exactly), in real time the call waits that long from now.
When it returns, every sample delivered until then can be read.
Raises TypeError for a seconds that is no number (bool is none), ValueError for a negative one or one
that takes the run past the tick range (2^62 host ticks), for a stopped acquisition or another thread;
qorhost.Error for the core's failures; KeyboardInterrupt after Ctrl-C has stopped the run.)")
      .def("read", &CPythonAcquisition::Read,
           R"(What arrived since the last read().

Returns a dict from channel identifier to a structured array of the rows (as Run.samples and
Run.records give them); the acquisition keeps nothing that was read.
Raises qorhost.Error in a forked child.)")
      .def("write", &CPythonAcquisition::Write, py::arg("channel"), py::arg("data"),
           R"(Writes an output channel now (SetPacketValue): it delivers the value from its next sample on.

channel: the output channel's identifier (int, 0 to 2^32 - 1).
data: 1 to 8 bytes (bytes, bytearray, memoryview), lowest address first.
Raises TypeError for wrong types; ValueError for an identifier out of range, a channel the
configuration does not hold or an input channel (naming it), a wrong length; qorhost.Error when the
plug-in refuses the write.)")
      .def("stop", &CPythonAcquisition::Stop,
           R"(Stops and finishes the acquisition and unloads the plug-in; what arrived stays for read().

From another thread it asks the run to stop: an advance() running on the first thread returns early,
and the first thread's stop() ends it. Raises qorhost.Error for the core's failures.)")
      .def_property_readonly("channels", &CPythonAcquisition::Channels,
                             "list[dict]: the active channels, as Run.channels gives them.")
      .def_property_readonly("elapsed", &CPythonAcquisition::Elapsed,
                             "float: the seconds of the acquisition's time that it has reached since its origin (where "
                             "it ended, once stopped).")
      .def_property_readonly("summary", &CPythonAcquisition::Summary,
                             "list[dict]: the summary once stopped, as Run.summary gives it; empty before.");
}
