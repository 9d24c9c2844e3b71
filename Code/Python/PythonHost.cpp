/*
 * Turns Python arguments into requests for the host core, and its results into Python values or
 * exceptions. Arguments are checked and converted first, with the GIL held; Step and Acquire then
 * release it for the core's work. Afterwards an exception kept by CPythonEvents comes before the
 * core's own result. RequestOf and BytesOf also serve the acquisition that a script steps through.
 */
#include "PythonHost.h"

#include <cmath>

#include "ArraySink.h"
#include "NumberText.h"
#include "PythonError.h"
#include "PythonEvents.h"
#include "QorHost/HostCore.h"

namespace py = pybind11;

namespace {

// The folder of this extension module: Python sets its __file__ only once it is initialized.
std::string ModuleFolder() {
  const py::module_ path = py::module_::import("os.path");
  const py::object file = py::module_::import("sys").attr("modules")["qorhost"].attr("__file__");
  // A relative __file__ is made absolute before its last part is cut off, so the folder is not
  // left relative.
  return py::str(path.attr("dirname")(path.attr("abspath")(file))).cast<std::string>();
}

// A step's events: the progress texts only.
SHostResult RunStep(EHardwareStep step, const std::string& path, const std::string& module, CPythonEvents& events) {
  const py::gil_scoped_release released;
  return CHostCore::RunStep(step, path, module, events);
}

}  // namespace

std::string CPythonHost::ModulePath(const py::object& module) {
  if (module.is_none()) return CHostCore::ModuleBeside(ModuleFolder());
  // A bytes path is refused here: it has no __fspath__, though os.fspath alone would let it
  // through.
  if (!py::isinstance<py::str>(module) && !py::hasattr(module, "__fspath__")) {
    throw py::type_error("module must be a path (str or os.PathLike) or None");
  }
  return py::str(py::module_::import("os").attr("fspath")(module)).cast<std::string>();
}

void CPythonHost::New(const std::filesystem::path& path) {
  CPythonError::Check(CHostCore::CreateConfiguration(path.u8string()));
}

void CPythonHost::Step(EHardwareStep step, const std::filesystem::path& path, const py::object& progress,
                       const py::object& module) {
  // Checked before the step begins; otherwise a wrong object would fail only at the first progress
  // text, with the hardware step already under way.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable or None");
  CPythonEvents events(progress);
  // ModulePath is evaluated before RunStep is entered, so its Python calls still run with the GIL
  // held.
  const SHostResult result = RunStep(step, path.u8string(), ModulePath(module), events);
  events.RaisePending(true);
  CPythonError::Check(result);
}

py::dict CPythonHost::Show(const std::filesystem::path& path) {
  std::string json;
  CPythonError::Check(CHostCore::ShowJson(path.u8string(), json));
  return py::module_::import("json").attr("loads")(json);
}

SAcquisitionRequest CPythonHost::RequestOf(const std::filesystem::path& path, bool simulated,
                                           const py::object& start, const py::object& module) {
  SAcquisitionRequest request;
  request.configuration = path.u8string();
  request.modulePath = ModulePath(module);
  request.simulated = simulated;
  if (!start.is_none()) {
    // Python's bool is a subclass of int, so without the second test True would pass as tick 1.
    if (!py::isinstance<py::int_>(start) || py::isinstance<py::bool_>(start)) {
      throw py::type_error("start must be a whole number of host ticks (int) or None");
    }
    if (!simulated) CPythonError::RaiseValue("start applies to simulated acquisitions only (simulated=True)");
    request.hasStart = true;
    request.startTicks = start.cast<int64_t>();
  }
  return request;
}

std::vector<uint8_t> CPythonHost::BytesOf(const py::object& data, const char* what) {
  if (!py::isinstance<py::bytes>(data) && !py::isinstance<py::bytearray>(data) &&
      !py::isinstance<py::memoryview>(data)) {
    throw py::type_error(std::string(what) + " must be bytes-like (bytes, bytearray, memoryview)");
  }
  const std::string text = py::bytes(data).cast<std::string>();
  // Zero bytes count like any others: two bytes 00 01 pass as length 2, while an empty object or
  // nine bytes raise ValueError.
  if (text.empty() || text.size() > 8) {
    CPythonError::RaiseValue(std::string(what) + " holds " + std::to_string(text.size()) +
                             " bytes, where 1 to 8 are written");
  }
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Checks the whole list before the run begins: one bad item raises, and none of the writes is
// handed to the core.
std::vector<SValueWrite> CPythonHost::WritesOf(const py::object& writes, double runSeconds) {
  std::vector<SValueWrite> result;
  for (const py::handle item : writes) {
    if (!py::isinstance<py::tuple>(item) || py::len(item) != 3) {
      throw py::type_error("each write must be a tuple (seconds, channel id, bytes)");
    }
    const py::tuple write = py::reinterpret_borrow<py::tuple>(item);
    SValueWrite value;
    if (!py::isinstance<py::float_>(write[0]) && !py::isinstance<py::int_>(write[0])) {
      throw py::type_error("a write's seconds must be a number");
    }
    value.seconds = write[0].cast<double>();
    if (!py::isinstance<py::int_>(write[1]) || py::isinstance<py::bool_>(write[1])) {
      throw py::type_error("a write's channel id must be an int");
    }
    const long long id = write[1].cast<long long>();
    // The range is checked in the wider type, because the cast to uint32_t would wrap: 4294967296
    // would become channel 0.
    if (id < 0 || id > static_cast<long long>(UINT32_MAX)) {
      CPythonError::RaiseValue("a write's channel id " + std::to_string(id) + " is no channel identifier");
    }
    value.packetId = static_cast<uint32_t>(id);
    value.bytes = BytesOf(write[2], "a write's data");
    // Built ahead of the time checks because their messages quote it.
    value.text = std::to_string(value.packetId) + "=" + CNumberText::Hex(value.bytes.data(), value.bytes.size()) +
                 "@" + CNumberText::Shortest(value.seconds);
    // Refuses NaN as well as negative times. The next check could not catch NaN, since comparing
    // it with runSeconds is false.
    if (!(value.seconds >= 0.0)) CPythonError::RaiseValue("write " + value.text + ": its time is not 0 s or more");
    // The end itself is excluded: with runSeconds 2, a write at 1.9 is taken and one at 2.0 is
    // refused.
    if (value.seconds >= runSeconds) {
      CPythonError::RaiseValue("write " + value.text + ": the acquisition ends before then (seconds=" +
                               CNumberText::Shortest(runSeconds) + ")");
    }
    result.push_back(value);
  }
  return result;
}

CPythonRun CPythonHost::Acquire(const std::filesystem::path& path, double seconds, bool simulated, const py::object& start,
                                const py::object& writes, const py::object& module) {
  // Must precede WritesOf: with NaN as the run's length, its check against the end would let every
  // write through.
  if (!(seconds > 0.0) || !std::isfinite(seconds)) CPythonError::RaiseValue("seconds must be a positive number");
  SAcquisitionRequest request = RequestOf(path, simulated, start, module);
  request.seconds = seconds;
  request.writes = WritesOf(writes, seconds);
  // The sink and the events are declared outside the block below, because their contents are used
  // after the core has returned and the GIL is held again.
  CArraySink sink;
  CPythonEvents events;
  SHostResult result;
  {
    const py::gil_scoped_release released;
    result = CHostCore::Acquire(request, events, &sink);
  }
  // A KeyboardInterrupt is not raised here: if the core's result is a success, the rows delivered
  // so far are returned as a Run with interrupted set. Other Python exceptions are raised.
  events.RaisePending(false);
  CPythonError::Check(result);
  return CPythonRun::FromSink(sink, events.Summary(), events.Interrupted());
}

CPythonRun CPythonHost::Load(const std::filesystem::path& path) { return CPythonRun::Load(path.u8string()); }
