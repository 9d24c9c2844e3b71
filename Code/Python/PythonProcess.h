// CPythonProcess: what the module keeps for the whole process. The plug-in's callbacks carry no
// context, so one call that loads it (an acquisition from its start to its stop, a hardware step) may
// run at a time: CLoadGuard takes that place or raises qorhost.Error at once, naming what holds it,
// so that a second acquisition from another thread never runs on the first one's plug-in. After
// os.fork() the child has the parent's memory but none of its threads: the acquisitions it inherited
// are inert (ForkGeneration tells them), and nothing in it may load the plug-in that the parent's
// acquisition left loaded.
//
// Threads: any, with the GIL held (os.register_at_fork's handler runs with it in the child).
#pragma once

#include <pybind11/pybind11.h>

#include <cstdint>

class CPythonProcess {
 public:
  enum class EUse { Acquisition, Step };

  // Registers the fork handler: once, when the module is imported.
  static void Register();
  // How many forks separate this process from the one that imported the module: an object made
  // under another generation belongs to an ancestor process.
  static uint64_t ForkGeneration();

  // Holds the plug-in for one use from construction to Release or destruction.
  class CLoadGuard {
   public:
    explicit CLoadGuard(EUse use);
    CLoadGuard(const CLoadGuard&) = delete;
    CLoadGuard& operator=(const CLoadGuard&) = delete;
    ~CLoadGuard() { Release(); }
    void Release();

   private:
    bool m_held = false;
  };
};
