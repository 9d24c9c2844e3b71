// Fuzz target: any bytes as a configuration file, loaded through CQorConfiguration::Load into the
// plug-in's configuration object, so that its factories and LoadParameters run on whatever the file
// holds. A refused file must leave the tree empty. A file that loads is saved to a new file and that
// one loaded again: the second tree must be the first one (CTreeDump), and saving it once more must
// write the very same bytes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "Driver/DriverState.h"
#include "Driver/HardwareSteps.h"
#include "RtQorApi/QorTestSeams.h"
#include "ScratchFile.h"
#include "TreeDump.h"

namespace {

void Fail(const char* what, const std::string& first = {}, const std::string& second = {}) {
  std::fprintf(stderr, "FuzzConfiguration: %s\n--- first\n%s--- second\n%s", what, first.c_str(), second.c_str());
  std::abort();
}

CScratchFile& Input() {
  static CScratchFile file("input.json");
  return file;
}
CScratchFile& Saved() {
  static CScratchFile file("saved.json");
  return file;
}
CScratchFile& SavedAgain() {
  static CScratchFile file("saved-again.json");
  return file;
}

std::string Message() {
  std::string text;
  for (const WCHAR* c = g_configuration.GetLastMessage(); c != nullptr && *c != 0; ++c) {
    text += *c < 128 ? static_cast<char>(*c) : '?';
  }
  return text + "\n";
}

void SaveTo(const CScratchFile& file) {
  file.Remove();
  if (FAILED(g_configuration.Save(file.WidePath()))) Fail("a loaded tree cannot be saved", Message());
}

void RoundTrip() {
  const std::string loaded = CTreeDump::Of(g_configuration);
  SaveTo(Saved());
  if (FAILED(g_configuration.Load(Saved().WidePath(), VARNEXDEMO_DRIVER_ID))) {
    Fail("the saved file does not load", Message(), Saved().Read());
  }
  const std::string reloaded = CTreeDump::Of(g_configuration);
  if (reloaded != loaded) Fail("save and reload changed the tree", loaded, reloaded);
  SaveTo(SavedAgain());
  if (SavedAgain().Read() != Saved().Read()) Fail("saving the reloaded tree wrote other bytes", Saved().Read(), SavedAgain().Read());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Loads take time stamps; the manual clock keeps them off the system clock.
  QorTest::UseManualClock(true);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  Input().Write(data, size);
  if (SUCCEEDED(g_configuration.Load(Input().WidePath(), VARNEXDEMO_DRIVER_ID))) {
    RoundTrip();
  } else if (g_configuration.GetChildNodeCount() != 0) {
    Fail("a refused file left systems in the tree", Message());
  }
  g_configuration.Clear();
  return 0;
}
