#include "PythonProcess.h"

#include <atomic>
#include <string>

#include "PythonError.h"

namespace py = pybind11;

namespace {

// What holds the plug-in now; kFree while nothing does. An atomic, not a mutex: a child of fork gets
// it in the state it had, without an owner thread.
constexpr int kFree = -1;
std::atomic<int> g_use{kFree};
std::atomic<uint64_t> g_forkGeneration{0};
// The child of a fork made while the plug-in was loaded: the plug-in's state is the parent's.
std::atomic<bool> g_forkedWhileLoaded{false};

void AfterForkInChild() {
  g_forkGeneration.fetch_add(1);
  if (g_use.load() != kFree) g_forkedWhileLoaded.store(true);
}

const char* HolderText(int use) {
  return use == static_cast<int>(CPythonProcess::EUse::Acquisition) ? "another acquisition runs in this process"
                                                                     : "a hardware step runs in this process";
}

}  // namespace

void CPythonProcess::Register() {
  const py::object os = py::module_::import("os");
  if (!py::hasattr(os, "register_at_fork")) return;
  os.attr("register_at_fork")(py::arg("after_in_child") = py::cpp_function(&AfterForkInChild));
}

uint64_t CPythonProcess::ForkGeneration() { return g_forkGeneration.load(); }

CPythonProcess::CLoadGuard::CLoadGuard(EUse use) {
  if (g_forkedWhileLoaded.load()) {
    CPythonError::Raise(1, "this process was forked while an acquisition or hardware step ran in its parent: the "
                           "plug-in holds the parent's state here (acquire in the parent, or in a process started "
                           "anew, as multiprocessing's 'spawn' starts them)");
  }
  int expected = kFree;
  if (!g_use.compare_exchange_strong(expected, static_cast<int>(use))) {
    CPythonError::Raise(1, std::string(HolderText(expected)) +
                               " (the plug-in runs one at a time: stop the other first, or run them one after "
                               "another)");
  }
  m_held = true;
}

void CPythonProcess::CLoadGuard::Release() {
  if (!m_held) return;
  m_held = false;
  g_use.store(kFree);
}
