#include "PythonEvents.h"

namespace py = pybind11;

namespace {

// How often, at most, the core's looks for a stop take the GIL to run Python's signal handlers:
// Ctrl-C is seen within that, and a simulated run does not spend its time taking the lock.
constexpr std::chrono::milliseconds kSignalLook{5};

}  // namespace

CPythonEvents::CPythonEvents(py::object progress) : m_progress(std::move(progress)) {}

CPythonEvents::~CPythonEvents() {
  if (m_type == nullptr && m_value == nullptr && m_traceback == nullptr) return;
  const py::gil_scoped_acquire gil;
  Py_XDECREF(m_type);
  Py_XDECREF(m_value);
  Py_XDECREF(m_traceback);
}

void CPythonEvents::OnStepText(const std::string& text) {
  if (m_stop != 0) return;
  const py::gil_scoped_acquire gil;
  if (m_progress.is_none()) return;
  try {
    m_progress(text);
  } catch (py::error_already_set& error) {
    error.restore();
    Stop();
  }
}

int CPythonEvents::StopSignal() {
  if (m_stop != 0) return m_stop;
  const auto now = std::chrono::steady_clock::now();
  if (now - m_lastLook < kSignalLook) return 0;
  m_lastLook = now;
  const py::gil_scoped_acquire gil;
  if (PyErr_CheckSignals() != 0) Stop();
  return m_stop;
}

void CPythonEvents::Stop() {
  PyErr_Fetch(&m_type, &m_value, &m_traceback);
  m_interrupted = m_type != nullptr && PyErr_GivenExceptionMatches(m_type, PyExc_KeyboardInterrupt);
  m_stop = SIGINT;
}

void CPythonEvents::RaisePending(bool keyboardToo) {
  if (m_type == nullptr) return;
  if (m_interrupted && !keyboardToo) return;
  PyErr_Restore(m_type, m_value, m_traceback);
  m_type = m_value = m_traceback = nullptr;
  throw py::error_already_set();
}
