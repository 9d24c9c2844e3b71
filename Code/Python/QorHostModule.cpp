// import qorhost: the Python face of the host core. The functions and classes are bound here; their
// work is in CPythonHost, CPythonRun and CPythonAcquisition, and in qorhost._run (RunData.py, whose
// text the build compiles in as kRunDataText).
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include "PythonAcquisition.h"
#include "PythonError.h"
#include "PythonHost.h"
#include "PythonProcess.h"
#include "PythonRun.h"
#include "RunDataText.h"

namespace py = pybind11;

namespace {

// The text starts with two line breaks, so the summary that BindStep puts in front of it stands as
// a paragraph of its own in the docstring of each step.
constexpr const char* kStepArguments = R"(

path: the configuration file (str or os.PathLike); the step saves it when it ends.
progress: a callable taking one str, called with each progress text of the plug-in, or None.
module: the plug-in module to load (a path), or None for the one built beside qorhost.
Raises TypeError for wrong types; qorhost.Error for the step's failures (the command line's message and
exit code), also when an acquisition or another step runs in this process; the progress callable's
exception, or KeyboardInterrupt after Ctrl-C, which stops the step.)";

// Binds one hardware step as a Python function. The four steps differ in their EHardwareStep
// value, name and summary; the signature and the argument help are shared here, so a change to
// either reaches all of them at once.
void BindStep(py::module_& module, const char* name, EHardwareStep step, const char* help) {
  // The lambda captures step by value because the Python function lives on after BindStep returns.
  // The joined help text is a temporary, which is enough: pybind11 copies the docstring while def
  // runs.
  module.def(
      name,
      [step](const std::filesystem::path& path, const py::object& progress, const py::object& plugin) {
        // progress and plugin are plain Python objects, so pybind11 lets None and any other type
        // through, and checking them falls to CPythonHost::Step. The path is converted before this
        // call by the caster of pybind11/stl/filesystem.h, which takes str and os.PathLike.
        CPythonHost::Step(step, path, progress, plugin);
      },
      py::arg("path"), py::kw_only(), py::arg("progress") = py::none(), py::arg("module") = py::none(),
      (std::string(help) + kStepArguments).c_str());
}

// qorhost._run: the module of RunData.py's functions, with qorhost.Error.
void AddRunData(py::module_& module) {
  // Calling ModuleType gives a new, empty module. The temporary owns that reference, so
  // reinterpret_borrow takes one more for runData, which keeps the module alive after the
  // temporary is gone.
  py::module_ runData = py::reinterpret_borrow<py::module_>(
      py::module_::import("types").attr("ModuleType")("qorhost._run"));
  // The text runs with the module's dictionary as its globals, so its definitions become
  // attributes of the module. Its functions look names up in that dictionary when they are called,
  // which is how they find Error although it is added afterwards; top-level statements of the text
  // run before Error exists.
  py::exec(kRunDataText, runData.attr("__dict__"));
  // Needs Error on the main module already: reading a missing attribute raises, and the import
  // would fail.
  runData.attr("Error") = module.attr("Error");
  module.attr("_run") = runData;
}

}  // namespace

// Runs when the module is imported; a C++ or Python exception that leaves this body makes the
// import fail.
PYBIND11_MODULE(qorhost, module) {
  module.doc() = R"(The demo acquisition plug-in in-process, through the host core of the command line qorhost: its
hardware steps, and acquisitions as NumPy arrays, pandas DataFrames and python-can messages.

One call that loads the plug-in (an acquisition, a hardware step) runs at a time per process; another
from another thread raises qorhost.Error at once. docs/python.md describes the module.)";
  // Comes before AddRunData, which reads the Error attribute from the module.
  CPythonError::Register(module);
  CPythonProcess::Register();
  AddRunData(module);
  CPythonRun::Bind(module);
  CPythonAcquisition::Bind(module);

  // New, Show, Acquire and Load are bound directly as function pointers, for nothing has to be
  // captured as in the steps.
  module.def("new", &CPythonHost::New, py::arg("path"), R"(Creates a configuration without systems (qorhost new).

path: the file to create (str or os.PathLike); an existing file is not replaced.
Raises qorhost.Error when the file exists or cannot be written.)");
  BindStep(module, "detect", EHardwareStep::Detect,
           "DetectHardware on the configuration (qorhost detect): adds one default demo system.");
  BindStep(module, "init", EHardwareStep::Init, "InitHardware on the configuration (qorhost init).");
  BindStep(module, "reset", EHardwareStep::Reset, "ResetHardware on the configuration (qorhost reset).");
  BindStep(module, "sync", EHardwareStep::Sync, "SyncHardware on the configuration (qorhost sync).");
  module.def("show", &CPythonHost::Show, py::arg("path"), R"(The configuration's demo systems, as qorhost show --json.

path: the configuration file (str or os.PathLike).
Returns a dict: file, driver, and systems with their children (the document of qorhost show --json).
Raises qorhost.Error when the file cannot be read.)");
  // seconds may be given by position, while what follows kw_only must be named. The defaults are
  // created once, at import, and shared by later calls; an empty tuple for writes cannot be
  // changed by one call to the surprise of the next.
  module.def("acquire", &CPythonHost::Acquire, py::arg("path"), py::arg("seconds"), py::kw_only(),
             py::arg("simulated") = false, py::arg("start") = py::none(), py::arg("writes") = py::tuple(),
             py::arg("module") = py::none(),
             R"(InitHardware and an acquisition of seconds, as qorhost acquire runs them.

path: the configuration file (str or os.PathLike); it must hold a demo system (qorhost.detect adds one).
seconds: how long the acquisition runs (int or float, more than 0; the run's end stays within 2^62
  host ticks of 100 ns from 1970).
simulated: run on the host library's simulated clock, as fast as the samples are taken, instead of in
  real time (--simulated).
start: the simulated clock's first reading in host ticks of 100 ns (int, -2^62 to 2^62), or None for
  the real clock's; a tick counts 100 ns from 1970 for the wall-clock times (--start). simulated only.
writes: (seconds, channel id, bytes) tuples, each written to its output channel that many seconds
  into the run (--write ID=HEX@SECONDS): 0 <= seconds < the run's seconds, 1 to 8 bytes.
module: the plug-in module to load (a path), or None for the one built beside qorhost.
Returns a Run of what arrived (interrupted is true when Ctrl-C ended it early).
Raises TypeError for wrong types (bool is no number); ValueError for values out of range (with the
range), a write to a channel the configuration does not hold or to an input channel (naming it);
qorhost.Error for a configuration without a demo system and for the core's failures (the command line's
message and exit code), also when another acquisition or a hardware step runs in this process.)");
  module.def("load", &CPythonHost::Load, py::arg("path"), R"(A Run from a file of qorhost acquire --npz.

path: the archive (str or os.PathLike): a regular file; a FIFO, device or folder is refused at once.
Every member's declared size is checked against the file's size and the machine's memory before it
is read, and no member is inflated past its declared size.
Returns the Run: the same channels, arrays, summary and start as the acquisition's.
Raises qorhost.Error for a file that is missing, not regular, or not such an archive.)");
}
