/*
 * Hands out node identifiers from a counter and compares driver identifiers, folding only ASCII
 * letters so that the result does not depend on the locale.
 */
#include "ConfigurationState.h"

bool CConfigurationState::TakeId(uint32_t& id) {
  // On failure id keeps its old value.
  if (!HasIdLeft()) return false;
  id = static_cast<uint32_t>(m_nextId++);
  return true;
}

bool CConfigurationState::SameDriver(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i];
    char y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 'a' + 'A');
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 'a' + 'A');
    if (x != y) return false;
  }
  return true;
}
