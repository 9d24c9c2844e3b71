/*
 * Takes the arguments of the Python functions, checks them and turns them into plain C++ values,
 * then calls the host core and turns its outcome into an exception or a Python object. The two
 * calls that run the plug-in, Step and Acquire, follow one order: check arguments, take the
 * process-wide guard, run with the GIL released, free the guard, raise what the events hold, then
 * check the core's result. Acquire also needs its checks in sequence, because RequestOf yields the
 * start that SecondsOf needs, and the length and channels that WritesOf needs.
 */
#include "PythonHost.h"

#include <cmath>

#include "ArraySink.h"
#include "NumberText.h"
#include "PythonError.h"
#include "PythonEvents.h"
#include "PythonProcess.h"
#include "QorHost/HostCore.h"

namespace py = pybind11;

namespace {

// The simulated clock counts signed 64-bit ticks of 100 ns; a run's start and end, with room for the
// hardware steps' waits, stay within 2^62 ticks (about 14,600 years) of 1970, as on the command line.
constexpr double kTicksPerSecond = 1e7;
// A power of two, so its conversion to double in SecondsOf is exact.
constexpr int64_t kTickLimit = int64_t{1} << 62;
constexpr const char* kStartRange =
    "(host ticks of 100 ns from 1970: -4611686018427387904 to 4611686018427387904, 2^62 either way)";
constexpr const char* kChannelIdRange = "0 to 4294967295";

// The folder of this extension module: Python sets its __file__ only once it is initialized.
std::string ModuleFolder() {
  // The lookup in sys.modules needs the module registered as "qorhost". abspath comes before
  // dirname, so that a relative __file__ still gives a full folder.
  const py::module_ path = py::module_::import("os.path");
  const py::object file = py::module_::import("sys").attr("modules")["qorhost"].attr("__file__");
  return py::str(path.attr("dirname")(path.attr("abspath")(file))).cast<std::string>();
}

// A step's events: the progress texts only.
SHostResult RunStep(EHardwareStep step, const std::string& path, const std::string& module, CPythonEvents& events) {
  // Until this object is destroyed, nothing here may touch a Python object without taking the GIL
  // again; hence the plain strings as arguments. The GIL is back when the function returns or
  // throws.
  const py::gil_scoped_release released;
  return CHostCore::RunStep(step, path, module, events);
}

// Python's bool derives from int, so True would pass as 1 without the last test. Classes derived
// from int or float pass too: numpy.float64 does, numpy.int64 does not.
bool IsNumber(const py::handle& value) {
  return (py::isinstance<py::int_>(value) || py::isinstance<py::float_>(value)) && !py::isinstance<py::bool_>(value);
}

bool IsInteger(const py::handle& value) { return py::isinstance<py::int_>(value) && !py::isinstance<py::bool_>(value); }

// Python's comparison of two ints, for ints beyond 64 bits too.
bool Less(const py::handle& a, const py::handle& b) {
  // The comparison gives 1, 0, or -1 with a Python exception set; that exception must be thrown
  // on, not read as "not less".
  const int result = PyObject_RichCompareBool(a.ptr(), b.ptr(), Py_LT);
  if (result < 0) throw py::error_already_set();
  return result == 1;
}

std::string Repr(const py::handle& value) { return py::repr(value).cast<std::string>(); }

// Walks the tree depth first into one flat map. Bit value 2 of the direction marks an output:
// directions 2 and 3 give true, 1 gives false. An identifier met twice keeps the node visited
// last.
void CollectChannels(const SNodeInfo& node, SChannelsById& channels) {
  if (node.isChannel) channels[node.id] = SWritableChannel{node.name, (node.dataDirection & 2) != 0};
  for (const SNodeInfo& child : node.children) CollectChannels(child, channels);
}

}  // namespace

std::string CPythonHost::ModulePath(const py::object& module) {
  if (module.is_none()) return CHostCore::ModuleBeside(ModuleFolder());
  // os.fspath would also accept bytes; this test refuses them, since bytes have no __fspath__.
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
  // Arguments are checked before the guard is taken, so a wrong one is reported even while another
  // call holds the plug-in.
  if (!progress.is_none() && !PyCallable_Check(progress.ptr())) throw py::type_error("progress must be callable or None");
  const std::string modulePath = ModulePath(module);
  CPythonProcess::CLoadGuard guard(CPythonProcess::EUse::Step);
  CPythonEvents events(progress);
  const SHostResult result = RunStep(step, path.u8string(), modulePath, events);
  // The place is freed as soon as the core is done, before the exceptions below can hand control
  // back to Python. If the core throws, the guard's destructor frees it.
  guard.Release();
  // Comes before the check of the result: when this raises, the caller sees that exception and not
  // the core's failure.
  events.RaisePending(true);
  CPythonError::Check(result);
}

py::dict CPythonHost::Show(const std::filesystem::path& path) {
  std::string json;
  // Must come before the parsing, so that a failed call raises its own error and not one about the
  // JSON text.
  CPythonError::Check(CHostCore::ShowJson(path.u8string(), json));
  return py::module_::import("json").attr("loads")(json);
}

double CPythonHost::SecondsOf(const py::object& seconds, const char* what, bool zeroToo, double startTicks) {
  if (!IsNumber(seconds)) {
    throw py::type_error(std::string(what) + " must be a number of seconds (int or float, not " +
                         py::str(py::type::of(seconds).attr("__name__")).cast<std::string>() + ")");
  }
  const double value = PyFloat_AsDouble(seconds.ptr());
  // PyFloat_AsDouble returns -1.0 both for an error and for a real -1, so the error flag decides.
  // The int 10**400 sets it; a plain -1 goes on and is refused below as negative.
  if (value == -1.0 && PyErr_Occurred()) {
    // The OverflowError has to go before Repr calls into Python again, and the ValueError takes
    // its place.
    PyErr_Clear();
    CPythonError::RaiseValue(std::string(what) + " " + Repr(seconds) + ": out of range of a float");
  }
  if (!std::isfinite(value) || value < 0.0 || (!zeroToo && value == 0.0)) {
    CPythonError::RaiseValue(std::string(what) + " " + Repr(seconds) + ": must be a finite number of seconds, " +
                             (zeroToo ? "0 or more" : "more than 0"));
  }
  // The time left from the start to the upper limit. With a start of 0 it is 2^62 / 1e7, about
  // 461168601842.7 s, and the message names 461168601842, rounded down so that the named bound is
  // itself accepted. With a start of 2^62 it is 0, and every length above 0 is refused.
  const double longest = (static_cast<double>(kTickLimit) - startTicks) / kTicksPerSecond;
  if (value > longest) {
    CPythonError::RaiseValue(std::string(what) + " " + Repr(seconds) + ": out of range: the run's time stays within " +
                             "2^62 host ticks of 100 ns from 1970 (about 14,600 years), here at most " +
                             CNumberText::Shortest(std::floor(longest)) + " s");
  }
  return value;
}

uint32_t CPythonHost::ChannelIdOf(const py::object& id, const char* what) {
  if (!IsInteger(id)) {
    throw py::type_error(std::string(what) + " must be an int, not " +
                         py::str(py::type::of(id).attr("__name__")).cast<std::string>());
  }
  // Compared as Python ints, because a value such as 2**40 or -1 would make the cast below fail
  // with an error that names no range.
  if (Less(id, py::int_(0)) || Less(py::int_(UINT32_MAX), id)) {
    CPythonError::RaiseValue(std::string(what) + " " + Repr(id) + ": out of range " + kChannelIdRange);
  }
  return id.cast<uint32_t>();
}

void CPythonHost::CheckWritable(const SChannelsById& channels, uint32_t id, const std::string& what,
                                const std::string& configuration) {
  // With no channels known there is nothing to compare with, and the identifier passes.
  if (channels.empty()) return;
  const auto found = channels.find(id);
  if (found == channels.end()) {
    CPythonError::RaiseValue(what + ": " + configuration + " holds no channel with the identifier " +
                             std::to_string(id) + " (qorhost.show lists them)");
  }
  if (!found->second.output) {
    std::string outputs;
    // The map is ordered by identifier, so the message lists the outputs in ascending order, such
    // as "1, 3, 12".
    for (const auto& [other, channel] : channels) {
      if (channel.output) outputs += (outputs.empty() ? "" : ", ") + std::to_string(other);
    }
    CPythonError::RaiseValue(what + ": channel " + std::to_string(id) + " " + Repr(py::str(found->second.name)) +
                             " is an input channel; writes go to output channels (" +
                             (outputs.empty() ? std::string("the configuration has none") : "identifiers " + outputs) +
                             ")");
  }
}

SAcquisitionRequest CPythonHost::RequestOf(const std::filesystem::path& path, bool simulated,
                                           const py::object& start, const py::object& module,
                                           SChannelsById& channels) {
  SAcquisitionRequest request;
  request.configuration = path.u8string();
  request.modulePath = ModulePath(module);
  request.simulated = simulated;
  if (!start.is_none()) {
    // The type comes first, then the mode, then the range: Less needs an int, and a start without
    // simulated time is refused whatever its value.
    if (!IsInteger(start)) throw py::type_error("start must be a whole number of host ticks (int) or None");
    if (!simulated) CPythonError::RaiseValue("start applies to simulated acquisitions only (simulated=True)");
    if (Less(start, py::int_(-kTickLimit)) || Less(py::int_(kTickLimit), start)) {
      CPythonError::RaiseValue("start " + Repr(start) + ": out of range " + kStartRange);
    }
    // The flag tells start=0, which is 1970 itself, from no start given.
    request.hasStart = true;
    request.startTicks = start.cast<int64_t>();
  }
  SConfigurationTree tree;
  // A file that cannot be read is left to the core, whose message says why.
  if (!CHostCore::Show(request.configuration, tree).Ok()) return request;
  if (tree.systems.empty()) {
    CPythonError::Raise(2, request.configuration + " holds no demo system to acquire from: qorhost.detect(" +
                               Repr(py::str(request.configuration)) + ") adds one (qorhost detect on the command line)");
  }
  // The channels of all systems go into one map, so a write is looked up without regard to its
  // system.
  for (const SNodeInfo& system : tree.systems) CollectChannels(system, channels);
  return request;
}

std::vector<uint8_t> CPythonHost::BytesOf(const py::object& data, const char* what) {
  if (!py::isinstance<py::bytes>(data) && !py::isinstance<py::bytearray>(data) &&
      !py::isinstance<py::memoryview>(data)) {
    throw py::type_error(std::string(what) + " must be bytes-like (bytes, bytearray, memoryview)");
  }
  const std::string text = py::bytes(data).cast<std::string>();
  if (text.empty() || text.size() > 8) {
    CPythonError::RaiseValue(std::string(what) + " holds " + std::to_string(text.size()) +
                             " bytes, where 1 to 8 are written");
  }
  // Each char becomes its unsigned value, so a byte 0xFF is 255 even where char is signed.
  return std::vector<uint8_t>(text.begin(), text.end());
}

std::vector<SValueWrite> CPythonHost::WritesOf(const py::object& writes, double runSeconds,
                                               const SChannelsById& channels, const std::string& configuration) {
  // A str is iterable too, so it is refused by name. Any other iterable will do, a generator
  // included, since it is walked once.
  if (!py::isinstance<py::iterable>(writes) || py::isinstance<py::str>(writes)) {
    throw py::type_error("writes must be a sequence of (seconds, channel id, bytes) tuples");
  }
  std::vector<SValueWrite> result;
  for (const py::handle item : writes) {
    if (!py::isinstance<py::tuple>(item) || py::len(item) != 3) {
      throw py::type_error("each write must be a tuple (seconds, channel id, bytes)");
    }
    const py::tuple write = py::reinterpret_borrow<py::tuple>(item);
    SValueWrite value;
    if (!IsNumber(write[0])) throw py::type_error("a write's seconds must be a number (int or float, not bool)");
    value.packetId = ChannelIdOf(write[1], "a write's channel id");
    value.bytes = BytesOf(write[2], "a write's data");
    const std::string id = std::to_string(value.packetId);
    // Shows the time as Python gave it, because the conversion below can fail and then there is no
    // double to print.
    const std::string head = "write at " + Repr(write[0]) + " to channel " + id;
    value.seconds = PyFloat_AsDouble(write[0].ptr());
    if (value.seconds == -1.0 && PyErr_Occurred()) {
      PyErr_Clear();
      CPythonError::RaiseValue(head + ": its time is out of range of a float");
    }
    value.text = id + "=" + CNumberText::Hex(value.bytes.data(), value.bytes.size()) + "@" +
                 CNumberText::Shortest(value.seconds);
    // Written as a negated comparison, so NaN fails it as well as negative times.
    if (!(value.seconds >= 0.0) || !std::isfinite(value.seconds)) {
      CPythonError::RaiseValue("write " + value.text + ": its time is not 0 s or more");
    }
    // The end itself is excluded: in a run of 2 s a write at 1.5 is taken and one at 2.0 refused.
    if (value.seconds >= runSeconds) {
      CPythonError::RaiseValue("write " + value.text + ": the acquisition ends before then (seconds=" +
                               CNumberText::Shortest(runSeconds) + ")");
    }
    CheckWritable(channels, value.packetId, "write " + value.text, configuration);
    // Writes keep the order given; they are neither sorted nor merged here.
    result.push_back(value);
  }
  return result;
}

CPythonRun CPythonHost::Acquire(const std::filesystem::path& path, const py::object& seconds, bool simulated,
                                const py::object& start, const py::object& writes, const py::object& module) {
  SChannelsById channels;
  SAcquisitionRequest request = RequestOf(path, simulated, start, module, channels);
  request.seconds = SecondsOf(seconds, "seconds", false, static_cast<double>(request.startTicks));
  request.writes = WritesOf(writes, request.seconds, channels, request.configuration);
  // Taken after all checks, so a refused argument never occupies the plug-in. It raises at once
  // when another call holds it.
  CPythonProcess::CLoadGuard guard(CPythonProcess::EUse::Acquisition);
  CArraySink sink;
  CPythonEvents events;
  SHostResult result;
  {
    // The inner scope brings the GIL back before the guard is released and before anything below
    // raises or builds Python objects.
    const py::gil_scoped_release released;
    result = CHostCore::Acquire(request, events, &sink);
  }
  guard.Release();
  events.RaisePending(false);
  // On a failure the sink's rows are dropped with it. An interruption that the core does not
  // report as a failure still returns a run, marked as interrupted.
  CPythonError::Check(result);
  return CPythonRun::FromSink(sink, events.Summary(), events.Interrupted());
}

// Needs no guard, as reading an archive does not go through the plug-in.
CPythonRun CPythonHost::Load(const std::filesystem::path& path) { return CPythonRun::Load(path.u8string()); }
