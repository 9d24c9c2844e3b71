// What the POSIX and the Windows resolution share.
#include "ResolvedPath.h"

void CResolvedPath::Reset() {
  if (m_folder != kNoHandle) CloseFolder(m_folder);
  m_folder = kNoHandle;
  m_folderText.clear();
  m_name.clear();
  m_status = SNodeStatus{};
  m_folderShared = false;
  m_folderSticky = false;
  m_folderOwner = 0;
  m_kernelFollows = false;
}
