/*
 * Keeps the result of one acquisition as Python objects and answers queries about it. Three lists
 * run in parallel: index i of m_channels, m_arrays and m_interfaces is the same channel, and
 * whatever adds to one must add to the others. FromSink fills them from a finished run and Load
 * from an archive; after that, the methods shown here only read them. A query first turns the
 * caller's channel into an index with Find or FindOfKind, then returns the array or hands it to a
 * Python helper in qorhost._run, which does the table and date work.
 */
#include "PythonRun.h"

#include <pybind11/stl.h>

#include "ArraySink.h"
#include "NumpyArrays.h"
#include "PythonError.h"
#include "QorHost/CandumpNames.h"

namespace py = pybind11;

namespace {

// Both other kinds, 'record' and 'traffic', count as records.
bool IsRecords(const py::handle& channel) { return channel["kind"].cast<std::string>() != "number"; }

bool IsCanFamily(const py::handle& channel) {
  const std::string type = channel["type"].cast<std::string>();
  return type == "can" || type == "canfd";
}

// The start of an error text: identifier 7 with the name Speed gives "channel 7 'Speed'". The repr
// puts the name in quotes, so that spaces or an empty name stay visible.
std::string Describe(const py::handle& channel) {
  return "channel " + py::str(channel["id"]).cast<std::string>() + " " +
         py::repr(channel["name"]).cast<std::string>();
}

// Both ways of making a run build the dict here, so the helpers that take m_timing find the same
// keys for a fresh run and a loaded one.
py::dict Timing(int64_t ticksPerSecond, int64_t startTicks, int64_t wallClockStart) {
  py::dict timing;
  timing["ticks_per_second"] = ticksPerSecond;
  timing["start_ticks"] = startTicks;
  timing["wall_clock_start"] = wallClockStart;
  return timing;
}

}  // namespace

// Looked up at each call, so qorhost must be imported and have its _run attribute by then. A
// missing helper raises Python's own exception.
py::object CPythonRun::RunData(const char* name) { return py::module_::import("qorhost").attr("_run").attr(name); }

// The keys id, name, type and kind are read back by Find, Describe, IsRecords and IsCanFamily, so
// renaming one here breaks those.
py::dict CPythonRun::ChannelDict(const SChannelRow& channel) {
  py::dict entry;
  entry["id"] = channel.id;
  entry["name"] = channel.name;
  entry["type"] = channel.type;
  entry["rate"] = channel.rate;
  entry["unit"] = channel.unit;
  entry["kind"] = channel.kind;
  return entry;
}

// Turns the printed table into dicts. The first row holds the keys: a header of channel, name and
// a row of 5, Speed give {"channel": "5", "name": "Speed"}. The values are still text at this
// point.
py::list CPythonRun::SummaryList(const SSummaryTable& table, const py::list& channels) {
  py::list rows;
  // front() below needs at least one row. A table with a header alone passes on and gives an empty
  // list of rows to the helper.
  if (table.rows.empty()) return rows;
  const std::vector<std::string>& header = table.rows.front();
  for (std::size_t row = 1; row < table.rows.size(); ++row) {
    py::dict entry;
    // Stops at the shorter of header and row: a short row lacks its last keys, and cells beyond
    // the header are dropped.
    for (std::size_t column = 0; column < header.size() && column < table.rows[row].size(); ++column) {
      entry[py::str(header[column])] = table.rows[row][column];
    }
    rows.append(entry);
  }
  // Load passes its summary through the same helper, so both kinds of run get their summary in one
  // form.
  return RunData("summary_rows")(rows, channels);
}

void CPythonRun::SetInterfaces(const std::vector<SChannelRow>& rows) {
  // The names are worked out from the whole table in one call, not row by row, and entry i of the
  // result belongs to row i. The caller must therefore pass the rows in the order of m_channels.
  const std::vector<std::vector<std::string>> names = CCandumpNames::Of(rows);
  for (std::size_t i = 0; i < rows.size(); ++i) m_interfaces.push_back(py::cast(names[i]));
}

CPythonRun CPythonRun::FromSink(CArraySink& sink, const SRunSummary& summary, bool interrupted) {
  CPythonRun run;
  const std::vector<SChannelRow> channels = sink.Channels();
  // The names as the candump log of the same run gives them, from the whole table as its writer has it.
  const std::vector<std::vector<std::string>> interfaces = CCandumpNames::Of(channels);
  for (std::size_t i = 0; i < channels.size(); ++i) {
    // Taken before the test below, which needs the row count. The block belongs to this loop until
    // it is moved into the array.
    SRowBlock rows = sink.TakeAll(i);
    // As the files: every active channel, and every channel that delivered anything.
    if (!channels[i].active && rows.size == 0) continue;
    // The three appends stay together and after the skip, which keeps the lists parallel. Index i
    // counts the sink's channels, not the run's: if channel 0 is skipped, channel 1 is stored at
    // position 0 but still takes interfaces[1].
    run.m_channels.append(ChannelDict(channels[i]));
    // The rows are moved from here and must not be used afterwards.
    run.m_arrays.push_back(CNumpyArrays::Adopt(channels[i], std::move(rows)));
    run.m_interfaces.push_back(py::cast(interfaces[i]));
  }
  // Has to follow the loop, since the helper gets the list of channels that were kept.
  run.m_summary = SummaryList(summary.table, run.m_channels);
  run.m_timing = Timing(summary.ticksPerSecond, summary.startTicks, summary.wallClockStart);
  run.m_interrupted = interrupted;
  return run;
}

CPythonRun CPythonRun::Load(const std::string& path) {
  CPythonRun run;
  // Stands outside the try block, so errors from opening and reading the archive reach the caller
  // as the helper raised them. The block below rewords errors found while its tables are taken
  // apart.
  const py::tuple loaded = RunData("load")(path);
  const py::list channels = loaded[0];
  const py::list arrays = loaded[1];
  const py::dict runText = loaded[2];
  std::vector<SChannelRow> rows;
  try {
    for (std::size_t i = 0; i < channels.size(); ++i) {
      // Refers to the dict in the loaded list and does not copy it, so the removal of a key below
      // changes that same dict.
      py::dict entry = channels[i];
      SChannelRow row;
      // Just the fields set here are taken from the archive for the interface names; the rest of
      // the row keeps its defaults. A value of the wrong type throws cast_error, and a missing key
      // raises KeyError; both are caught below.
      row.id = entry["id"].cast<uint32_t>();
      row.type = entry["type"].cast<std::string>();
      row.twoBusChannels = entry["bus_channels"].cast<int>() == 2;
      // The archive holds the channels that the run had active (and any other that delivered), so
      // its table meets the candump log's channels in their order.
      row.active = true;
      rows.push_back(row);
      // The count serves the interface names and is not part of what Run.channels shows. It is
      // removed after it was read above, which also proves that the key exists.
      PyDict_DelItemString(entry.ptr(), "bus_channels");
      run.m_channels.append(entry);
      run.m_arrays.push_back(arrays[i]);
    }
    // Waits until all rows are collected, because the names depend on the whole table.
    run.SetInterfaces(rows);
    run.m_summary = RunData("summary_rows")(runText["summary"], run.m_channels);
    run.m_timing = Timing(runText["ticks_per_second"].cast<int64_t>(), runText["start_ticks"].cast<int64_t>(),
                          runText["wall_clock_start"].cast<int64_t>());
  } catch (const py::cast_error& error) {
    CPythonError::Raise(1, path + ": not an archive of qorhost acquire --npz: its tables hold a value of the wrong "
                                  "kind (" + error.what() + ")");
  } catch (py::error_already_set& error) {
    // These four types are what a table of the wrong shape raises, and they become one
    // qorhost.Error that names the path. Others, such as KeyboardInterrupt or MemoryError, are not
    // about the archive and go on unchanged.
    if (!error.matches(PyExc_ValueError) && !error.matches(PyExc_TypeError) && !error.matches(PyExc_KeyError) &&
        !error.matches(PyExc_AttributeError)) {
      throw;
    }
    CPythonError::Raise(1, path + ": not an archive of qorhost acquire --npz: its tables do not read (" +
                               py::str(error.value()).cast<std::string>() + ")");
  }
  return run;
}

std::size_t CPythonRun::Find(const py::object& channel) const {
  // True equals 1 in Python, so without the second test it would find the channel with identifier
  // 1.
  const bool byId = py::isinstance<py::int_>(channel) && !py::isinstance<py::bool_>(channel);
  if (!byId && !py::isinstance<py::str>(channel)) {
    throw py::type_error("channel must be an identifier (int) or a name (str), not " +
                         py::str(py::type::of(channel).attr("__name__")).cast<std::string>());
  }
  std::vector<std::size_t> found;
  std::string ids;
  // Goes through all channels without stopping at the first match, so that a shared name is
  // noticed and its identifiers can be listed.
  for (std::size_t i = 0; i < m_channels.size(); ++i) {
    const py::handle entry = m_channels[i];
    // Compared by Python's own equality, so an int beyond 32 bits simply matches nothing and needs
    // no range check. Names must match exactly, upper and lower case included.
    if (!py::object(entry[byId ? "id" : "name"]).equal(channel)) continue;
    found.push_back(i);
    ids += (ids.empty() ? "" : ", ") + py::str(entry["id"]).cast<std::string>();
  }
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    CPythonError::RaiseValue("the run holds no channel " + py::repr(channel).cast<std::string>() +
                             " (Run.channels lists them)");
  }
  // Reached with two or more matches: channels 3 and 8 both named Temp give "identifiers 3, 8".
  // The call ends the function by throwing, so no return follows.
  CPythonError::RaiseValue(std::to_string(found.size()) + " channels of the run are named " +
                           py::repr(channel).cast<std::string>() + " (identifiers " + ids +
                           "): give the identifier");
}

// Find, plus a check that the channel suits the calling method; records says which sort the caller
// wants.
std::size_t CPythonRun::FindOfKind(const py::object& channel, bool records) const {
  const std::size_t index = Find(channel);
  const py::handle entry = m_channels[index];
  if (IsRecords(entry) != records) {
    // At this point the channel is of the opposite sort, so the text names the method that does
    // serve it: asking for records of a number channel points to Run.samples.
    CPythonError::RaiseValue(Describe(entry) + (records ? " delivers numbers: Run.samples gives them"
                                                        : " delivers records: Run.records gives them"));
  }
  return index;
}

// Worked out on each read, so a start that datetime cannot hold raises here and does not stop the
// run from being made or loaded.
py::object CPythonRun::Start() const { return RunData("start_datetime")(m_timing); }

// Returns a reference to the stored array, not a copy: a change made through it shows in later
// calls on the same run.
py::array CPythonRun::Samples(const py::object& channel) const { return m_arrays[FindOfKind(channel, false)]; }

py::array CPythonRun::Records(const py::object& channel) const { return m_arrays[FindOfKind(channel, true)]; }

py::object CPythonRun::ToPandas(bool wide, bool timestamps) const {
  py::list arrays;
  // All arrays are passed, those of record channels too, because the helper gets m_channels whole
  // and the two lists must match by position.
  for (const py::array& array : m_arrays) arrays.append(array);
  return RunData(wide ? "wide_frame" : "long_frame")(m_channels, arrays, m_timing, timestamps);
}

py::object CPythonRun::RecordsToPandas(const py::object& channel, bool timestamps) const {
  // A number channel is refused here, before the helper sees it.
  const std::size_t index = FindOfKind(channel, true);
  return RunData("records_frame")(m_channels[index], m_arrays[index], m_timing, timestamps);
}

py::list CPythonRun::Messages(const py::object& channel) const {
  const std::size_t index = FindOfKind(channel, true);
  const py::handle entry = m_channels[index];
  // FindOfKind has already turned number channels away; this refuses the other record channels,
  // such as a FlexRay one, whose records are no CAN frames.
  if (!IsCanFamily(entry)) {
    CPythonError::RaiseValue(Describe(entry) + " is no CAN or CAN FD channel: Run.records gives its records");
  }
  // The interface names were fixed when the run was made, from all its channels together, so they
  // are passed in and not derived from this one channel.
  return RunData("messages")(entry, m_arrays[index], m_interfaces[index], m_timing);
}

void CPythonRun::Bind(py::module_& module) {
  // No constructor is bound, so Python code cannot create a Run by calling the class; it gets one
  // from acquire or load. Arguments after kw_only must be given by name: to_pandas(wide=True)
  // works, to_pandas(True) raises TypeError.
  py::class_<CPythonRun>(module, "Run", R"(What one acquisition delivered: made by qorhost.acquire and qorhost.load.

Channels are given by identifier (int) or by name (str); a name that two channels share is refused
with their identifiers. Rows carry ticks (int64, the host time stamp in 100 ns ticks) and time
(float64, seconds since the first sample, the CSV's first column).)")
      .def_property_readonly("channels", &CPythonRun::Channels,
                             "list[dict]: one dict per channel that was active or delivered anything: id (int), name, "
                             "type ('double', 'uint8', 'uint16', 'bytes', 'can', 'canfd', 'flexray'), rate (samples "
                             "per second as configured), unit, kind ('number', 'record', 'traffic').")
      .def_property_readonly("summary", &CPythonRun::Summary,
                             R"(list[dict]: the summary table that qorhost acquire prints, one dict per channel:
channel (int), name, delivered (int: samples, or periods of a traffic channel), not_written (int, only
when samples were lost), predicted (int), first and last (float seconds since the start, None when
nothing came), minimum and maximum (float, int for uint8 and uint16 channels, None when nothing came
or for records), unit, records (int records of a traffic channel, None for others), records_by_kind
(dict from a record kind's name to its count).)")
      .def_property_readonly("interrupted", &CPythonRun::Interrupted,
                             "bool: Ctrl-C (KeyboardInterrupt) ended the run before its time.")
      .def_property_readonly("start", &CPythonRun::Start,
                             R"(datetime.datetime: the wall-clock time of the first sample, aware, in UTC, to the
microsecond (the time that the CSV's 0 s is). In simulated time with start=TICKS it is TICKS x 100 ns
after 1970-01-01 00:00:00 UTC plus the hardware steps' 2.5 s.

Raises ValueError for a start that datetime cannot hold (outside the years 1 to 9999).)")
      .def("samples", &CPythonRun::Samples, py::arg("channel"),
           R"(A number channel's samples.

channel: its identifier (int) or its name (str).
Returns a structured NumPy array of ticks (int64), time (float64) and value (float64 for double
channels, uint8 or uint16 for 1- and 2-byte channels), in time order.
Raises TypeError for a channel neither int nor str; ValueError for a channel the run does not hold, a
name two channels share, or a channel that delivers records.)")
      .def("records", &CPythonRun::Records, py::arg("channel"),
           R"(A traffic or record-file channel's records.

channel: its identifier (int) or its name (str).
Returns a structured NumPy array of ticks, time and the record's fields (docs/python.md lists them).
Raises TypeError for a channel neither int nor str; ValueError for a channel the run does not hold, a
name two channels share, or a number channel.)")
      .def("to_pandas", &CPythonRun::ToPandas, py::kw_only(), py::arg("wide") = false, py::arg("timestamps") = false,
           R"(The number channels as a pandas DataFrame.

wide: False (the default) gives the CSV's long form, one row per sample in time order (the channels of
  one time stamp in the order of their identifiers): time, ticks, channel (uint32), name (a category),
  value (float64). True gives one float64 column per channel, named by its name ('name (id)' where
  names repeat), one row per time stamp at which any channel delivered, NaN where a channel has no
  sample.
timestamps: add the wall-clock time, start + time, as a timestamp column (datetime64[ns, UTC]) after
  time; with wide=True it is the index in place of time.
Returns a pandas.DataFrame.
Raises ValueError when timestamps=True and the run's times lie outside datetime64[ns] (1677 to 2262).)")
      .def("records_to_pandas", &CPythonRun::RecordsToPandas, py::arg("channel"), py::kw_only(),
           py::arg("timestamps") = false,
           R"(A traffic or record-file channel's records as a pandas DataFrame.

channel: its identifier (int) or its name (str).
timestamps: add the wall-clock time as a timestamp column (datetime64[ns, UTC]) after time.
Returns a DataFrame with a column per field of Run.records, data as bytes of the frame's length (the
DLC's length of a CAN or CAN FD data or transmit frame, a FlexRay frame's length, the record of a
record-file channel; b"" for status, statistic, error and remote records).
Raises as Run.records does.)")
      .def("messages", &CPythonRun::Messages, py::arg("channel"),
           R"(A CAN or CAN FD channel's frames as python-can messages.

channel: its identifier (int) or its name (str).
Returns a list of can.Message equal to what can.LogReader reads from the candump log of the same run
(qorhost acquire --candump): the log's wall-clock timestamp to the microsecond, arbitration_id,
is_extended_id, is_remote_frame, is_error_frame, is_fd, dlc (the data length), data and channel (the
log's interface name of the frame's bus channel). Status and statistic records, which the log does
not hold, are left out; an error frame carries what the log's bus-error frame carries.
Raises as Run.records does, and ValueError for a channel that is not a CAN or CAN FD channel.)");
}
