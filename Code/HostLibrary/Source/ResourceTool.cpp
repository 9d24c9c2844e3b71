#include "RtQorApi/ResourceTool.h"

#ifndef _WIN32
#  include "Platform/ModuleResources.h"
#endif

HINSTANCE CResourceTool::m_hResource = nullptr;

#ifndef _WIN32
namespace {

// Copies at most capacity - 1 characters and always terminates; returns the count copied.
int32_t CopyCut(const WCHAR* text, WCHAR* buffer, int32_t capacity) {
  int32_t count = 0;
  while (count < capacity - 1 && text[count] != 0) {
    buffer[count] = text[count];
    ++count;
  }
  buffer[count] = 0;
  return count;
}

}  // namespace
#endif

int32_t CResourceTool::LoadStringW(uint32_t id, WCHAR* buffer, int32_t capacity) {
  if (buffer == nullptr || capacity <= 0) return 0;
  buffer[0] = 0;
  const HINSTANCE module = m_hResource;
  // String ids are 16-bit in a module's resources; a larger one would alias another text.
  if (module == nullptr || id > 0xFFFFu) return 0;
#ifdef _WIN32
  // The system copies capacity - 1 characters at most and terminates; an empty or missing text
  // gives 0. The text is found whatever language the module stores it under.
  const int copied = ::LoadStringW(module, id, buffer, capacity);
  if (copied <= 0) {
    buffer[0] = 0;
    return 0;
  }
  return copied;
#else
  // The generated table is small (a module's dozen or so texts): a linear search is all it needs.
  for (uint32_t i = 0; i < module->count; ++i) {
    const PlatformStringResource& entry = module->strings[i];
    if (entry.id == id) return CopyCut(entry.text, buffer, capacity);
  }
  return 0;
#endif
}
