// What the POSIX and the Windows resolution share.
#include "ResolvedPath.h"

#include <utility>

// Leaves m_problem and m_missingFolder alone, because a failing Resolve may set m_missingFolder
// before its cleanup calls this.
void CResolvedPath::Reset() {
  if (m_folder != kNoHandle) CloseFolder(m_folder);
  m_folder = kNoHandle;
  for (const intptr_t ancestor : m_ancestors) CloseFolder(ancestor);
  m_ancestors.clear();
  m_folderText.clear();
  m_name.clear();
  m_status = SNodeStatus{};
  m_folderShared = false;
  m_folderSticky = false;
  m_folderOwner = 0;
  m_kernelFollows = false;
}

void CResolvedPath::TakeFrom(CResolvedPath& other) {
  // Taking from itself would otherwise close the folder in Reset and lose the resolution.
  if (&other == this) return;
  Reset();
  m_folder = other.m_folder;
  // Keeps other.Reset() below from closing the handle now owned here.
  other.m_folder = kNoHandle;
  // Reset emptied this list, so other receives no ancestors to close.
  m_ancestors.swap(other.m_ancestors);
  m_folderText = std::move(other.m_folderText);
  m_name = std::move(other.m_name);
  m_status = other.m_status;
  m_folderShared = other.m_folderShared;
  m_folderSticky = other.m_folderSticky;
  m_folderOwner = other.m_folderOwner;
  m_kernelFollows = other.m_kernelFollows;
  m_problem = std::move(other.m_problem);
  m_missingFolder = other.m_missingFolder;
  other.Reset();
}
