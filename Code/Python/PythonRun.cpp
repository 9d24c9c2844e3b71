/*
 * Holds what one acquisition delivered as Python objects and looks channels up in it. FromSink
 * fills it from rows in memory, Load from an archive; both append to m_channels and m_arrays
 * together, so one index means the same channel in both. Samples and Records share ArrayOf, which
 * finds that index and checks the channel's kind, while ToPandas walks both lists and joins the
 * number channels into one table.
 */
#include "PythonRun.h"

#include <pybind11/stl.h>

#include "ArraySink.h"
#include "NumpyArrays.h"
#include "PythonError.h"

namespace py = pybind11;

namespace {

// Any kind other than "number" counts as records, including one that is read from an archive and
// known nowhere else.
bool IsRecords(const py::handle& channel) { return channel["kind"].cast<std::string>() != "number"; }

std::string Describe(const py::handle& channel) {
  return "channel " + py::str(channel["id"]).cast<std::string>() + " '" + channel["name"].cast<std::string>() + "'";
}

}  // namespace

// Load copies the same six keys from an archive, so a key added here must be added there for both
// kinds of Run to match. Find reads id and name, IsRecords reads kind.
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

py::list CPythonRun::SummaryList(const SSummaryTable& table) {
  py::list rows;
  // front() below needs at least one row, so an empty table returns an empty list first.
  if (table.rows.empty()) return rows;
  const std::vector<std::string>& header = table.rows.front();
  for (std::size_t row = 1; row < table.rows.size(); ++row) {
    py::dict entry;
    // Stops at the shorter of the two: with three header names and two cells the third key is
    // absent, and cells beyond the header are dropped.
    for (std::size_t column = 0; column < header.size() && column < table.rows[row].size(); ++column) {
      entry[py::str(header[column])] = table.rows[row][column];
    }
    rows.append(entry);
  }
  return rows;
}

CPythonRun CPythonRun::FromSink(CArraySink& sink, const SRunSummary& summary, bool interrupted) {
  CPythonRun run;
  const std::vector<SChannelRow> channels = sink.Channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    SRowBlock rows = sink.TakeAll(i);
    // As the files: every active channel, and every channel that delivered anything.
    if (!channels[i].active && rows.size == 0) continue;
    // Both appends follow the skip above, so the lists stay aligned although i also counts skipped
    // channels: if the second of three is skipped, the third lands at index 1 in both.
    run.m_channels.append(ChannelDict(channels[i]));
    run.m_arrays.push_back(CNumpyArrays::Adopt(channels[i], std::move(rows)));
  }
  run.m_summary = SummaryList(summary.table);
  run.m_interrupted = interrupted;
  return run;
}

CPythonRun CPythonRun::Load(const std::string& path) {
  const py::module_ numpy = py::module_::import("numpy");
  const py::module_ json = py::module_::import("json");
  CPythonRun run;
  // Tested first because numpy.load also accepts a plain .npy file and then returns an array
  // instead of an archive. is_zipfile is false for a missing file too, so isfile chooses the
  // message.
  if (!py::module_::import("zipfile").attr("is_zipfile")(path).cast<bool>()) {
    const bool exists = py::module_::import("os.path").attr("isfile")(path).cast<bool>();
    CPythonError::Raise(1, path + (exists ? ": not an archive of qorhost acquire --npz (not a ZIP archive)"
                                          : ": there is no such file"));
  }
  py::object archive;
  try {
    // Without pickle, an array of Python objects raises an error instead of being unpickled, which
    // could run code from the file. Members are read only when they are indexed, so a damaged one
    // can still fail in the second try block.
    archive = numpy.attr("load")(path, py::arg("allow_pickle") = false);
  } catch (py::error_already_set& error) {
    // A TypeError goes on unchanged and is not reported as a failure of the file.
    if (error.matches(PyExc_TypeError)) throw;
    CPythonError::Raise(1, path + ": cannot be read as a qorhost .npz archive: " + py::str(error.value()).cast<std::string>());
  }
  try {
    const auto text = [&](const char* name) {
      // The table and the run's data are stored as arrays whose raw bytes are UTF-8 JSON.
      return json.attr("loads")(archive[name].attr("tobytes")().attr("decode")("utf-8"));
    };
    const py::object channels = text("channels");
    const py::object runText = text("run");
    for (const py::handle channel : channels) {
      py::dict entry;
      // Only these keys are copied, so "array", the name of the channel's member in the archive,
      // stays out of Run.channels. A missing key raises KeyError, which ends in the handler below.
      for (const char* key : {"id", "name", "type", "rate", "unit", "kind"}) entry[key] = channel[key];
      run.m_channels.append(entry);
      // Indexing reads the whole member into memory, so the array outlives the archive's close.
      run.m_arrays.push_back(archive[channel["array"]]);
    }
    run.m_summary = runText["summary"];
  } catch (py::error_already_set& error) {
    // Raise throws, so the archive is closed before it; error still holds the exception whose text
    // is used.
    archive.attr("close")();
    CPythonError::Raise(1, path + ": not an archive of qorhost acquire --npz: " + py::str(error.value()).cast<std::string>());
  }
  archive.attr("close")();
  return run;
}

std::size_t CPythonRun::Find(const py::object& channel) const {
  // True equals 1 in Python and would find channel 1, so bool is excluded.
  const bool byId = py::isinstance<py::int_>(channel) && !py::isinstance<py::bool_>(channel);
  if (!byId && !py::isinstance<py::str>(channel)) {
    throw py::type_error("channel must be an identifier (int) or a name (str), not " +
                         py::str(py::type::of(channel).attr("__name__")).cast<std::string>());
  }
  for (std::size_t i = 0; i < m_channels.size(); ++i) {
    const py::handle entry = m_channels[i];
    const py::object value = entry[byId ? "id" : "name"];
    // The first match wins, so of two channels with the same name only the earlier is found by
    // name; the other needs its identifier. The text "5" is compared with names only, not with
    // identifier 5.
    if (value.equal(channel)) return i;
  }
  CPythonError::RaiseValue("the run holds no channel " + py::repr(channel).cast<std::string>() +
                           " (Run.channels lists them)");
}

py::array CPythonRun::ArrayOf(const py::object& channel, bool records) const {
  const std::size_t index = Find(channel);
  const py::handle entry = m_channels[index];
  // records says which method was called; on a mismatch the message names the other one.
  if (IsRecords(entry) != records) {
    CPythonError::RaiseValue(Describe(entry) + (records ? " delivers numbers: Run.samples gives them"
                                                        : " delivers records: Run.records gives them"));
  }
  // Hands out the stored array and not a copy, so changes that a script makes to it show in later
  // calls.
  return m_arrays[index];
}

py::array CPythonRun::Samples(const py::object& channel) const { return ArrayOf(channel, false); }

py::array CPythonRun::Records(const py::object& channel) const { return ArrayOf(channel, true); }

py::object CPythonRun::ToPandas() const {
  const py::module_ pandas = py::module_::import("pandas");
  const py::module_ numpy = py::module_::import("numpy");
  py::list frames;
  for (std::size_t i = 0; i < m_channels.size(); ++i) {
    const py::handle entry = m_channels[i];
    if (IsRecords(entry)) continue;
    const py::array& rows = m_arrays[i];
    py::dict columns;
    columns["time"] = rows["time"];
    columns["ticks"] = rows["ticks"];
    columns["channel"] = numpy.attr("full")(rows.size(), entry["id"], py::arg("dtype") = "uint32");
    // A single text, which pandas repeats for as many rows as the array columns have.
    columns["name"] = entry["name"];
    // Gives the channels one common value type before they are joined; integers beyond 2^53 may be
    // rounded.
    columns["value"] = rows["value"].attr("astype")("float64");
    frames.append(pandas.attr("DataFrame")(columns));
  }
  // pandas.concat raises on an empty list, so a run without number channels gets an empty frame
  // with the same columns.
  if (frames.empty()) {
    return pandas.attr("DataFrame")(py::dict(py::arg("time") = py::list(), py::arg("ticks") = py::list(),
                                             py::arg("channel") = py::list(), py::arg("name") = py::list(),
                                             py::arg("value") = py::list()));
  }
  py::object frame = pandas.attr("concat")(frames, py::arg("ignore_index") = true);
  // Ticks decide first, then the channel: (20, 1), (10, 2), (10, 1) become (10, 1), (10, 2), (20,
  // 1).
  py::list ticksThenChannel;
  ticksThenChannel.append("ticks");
  ticksThenChannel.append("channel");
  // In time order; the channels of one time stamp in the order of their identifiers.
  frame = frame.attr("sort_values")(ticksThenChannel, py::arg("kind") = "stable");
  // Sorting moves the row labels along with the rows; this renumbers them from 0, and drop keeps
  // the old labels from becoming a column.
  return frame.attr("reset_index")(py::arg("drop") = true);
}

void CPythonRun::Bind(py::module_& module) {
  // No constructor is bound, so a script cannot make a Run by calling the class.
  py::class_<CPythonRun>(module, "Run", "What one acquisition delivered: qorhost.acquire, qorhost.load.")
      .def_property_readonly("channels", &CPythonRun::Channels, "The channels: dicts of id, name, type, rate, unit, kind.")
      .def_property_readonly("summary", &CPythonRun::Summary, "The summary table: one dict per channel.")
      .def_property_readonly("interrupted", &CPythonRun::Interrupted, "Ctrl-C ended the run before its time.")
      .def("samples", &CPythonRun::Samples, py::arg("channel"),
           "A number channel's samples (id or name): a structured array of ticks, time, value.")
      .def("records", &CPythonRun::Records, py::arg("channel"),
           "A traffic or record-file channel's records (id or name): a structured array of ticks, time and the "
           "record's fields.")
      .def("to_pandas", &CPythonRun::ToPandas,
           "The number channels as a DataFrame in the CSV's long form: time, ticks, channel, name, value.");
}
