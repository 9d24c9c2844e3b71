/*
 * Defines qorhost.Error from Python source and raises it for the core's failures. Register must
 * run before Raise, or Check on a failed result, because both depend on the type it stores in
 * g_errorType.
 */
#include "PythonError.h"

#include <pybind11/eval.h>

namespace py = pybind11;

namespace {

// The class, kept for the module's lifetime (the module's dictionary holds it too).
PyObject* g_errorType = nullptr;

constexpr const char* kErrorClass = R"(
class Error(Exception):
    """A failure of qorhost: the command line's message for it, and its exit code as .code."""

    def __init__(self, message, code=1):
        super().__init__(message)
        self.code = code
)";

}  // namespace

void CPythonError::Register(py::module_& module) {
  py::dict scope;
  scope["__builtins__"] = py::module_::import("builtins");
  // Python takes the class's __module__ from this name, so tracebacks show Error under the module.
  scope["__name__"] = module.attr("__name__");
  py::exec(kErrorClass, scope);
  py::object type = scope["Error"];
  module.attr("Error") = type;
  g_errorType = type.release().ptr();
}

void CPythonError::Check(const SHostResult& result) {
  if (!result.Ok()) Raise(result.code, result.message);
}

void CPythonError::Raise(int code, const std::string& message) {
  py::object error = py::reinterpret_borrow<py::object>(g_errorType)(message, code);
  PyErr_SetObject(g_errorType, error.ptr());
  // Picks up the error just set and carries it as a C++ exception to the binding, which hands it
  // back to Python.
  throw py::error_already_set();
}

void CPythonError::RaiseValue(const std::string& message) { throw py::value_error(message); }
