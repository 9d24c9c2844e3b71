// import qorhost: the Python face of the host core. The functions and classes are bound here; their
// work is in CPythonHost, CPythonRun and CPythonAcquisition.
#include <pybind11/pybind11.h>
#include <pybind11/stl/filesystem.h>

#include "PythonAcquisition.h"
#include "PythonError.h"
#include "PythonHost.h"
#include "PythonRun.h"

namespace py = pybind11;

namespace {

// Gives module one Python function that runs step. The lambda holds its own copy of step, so the
// four calls below share this body and differ in that value, the name and the help. The py::arg
// entries match the lambda's parameters by position: plugin is reached from Python as module.
// After py::kw_only() the name is required, as in detect(path, progress=f).
void BindStep(py::module_& module, const char* name, EHardwareStep step, const char* help) {
  module.def(
      name,
      [step](const std::filesystem::path& path, const py::object& progress, const py::object& plugin) {
        CPythonHost::Step(step, path, progress, plugin);
      },
      py::arg("path"), py::kw_only(), py::arg("progress") = py::none(), py::arg("module") = py::none(), help);
}

}  // namespace

PYBIND11_MODULE(qorhost, module) {
  module.doc() = "The demo acquisition plug-in in-process: its hardware steps, acquisitions as NumPy arrays.";
  CPythonError::Register(module);
  // The classes are bound before the functions: pybind11 writes a function's signature when def
  // runs, and a type bound later would show there under its C++ name.
  CPythonRun::Bind(module);
  CPythonAcquisition::Bind(module);

  module.def("new", &CPythonHost::New, py::arg("path"), "Creates a configuration without systems (qorhost new).");
  BindStep(module, "detect", EHardwareStep::Detect, "DetectHardware on the configuration (qorhost detect).");
  BindStep(module, "init", EHardwareStep::Init, "InitHardware on the configuration (qorhost init).");
  BindStep(module, "reset", EHardwareStep::Reset, "ResetHardware on the configuration (qorhost reset).");
  BindStep(module, "sync", EHardwareStep::Sync, "SyncHardware on the configuration (qorhost sync).");
  module.def("show", &CPythonHost::Show, py::arg("path"), "The configuration's demo systems, as qorhost show --json.");
  // The defaults are made once, at import, and shared by the calls; an empty tuple for writes
  // cannot be changed by one of them.
  module.def("acquire", &CPythonHost::Acquire, py::arg("path"), py::arg("seconds"), py::kw_only(),
             py::arg("simulated") = false, py::arg("start") = py::none(), py::arg("writes") = py::tuple(),
             py::arg("module") = py::none(),
             "InitHardware and an acquisition of seconds, as qorhost acquire runs them; a Run of what arrived.");
  module.def("load", &CPythonHost::Load, py::arg("path"), "A Run from a file of qorhost acquire --npz.");
}
