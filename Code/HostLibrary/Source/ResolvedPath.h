// CResolvedPath: a path resolved once, component by component, into the folder that holds its last
// component (kept open) and that component's name. Every later check and use of the file goes
// through the folder's descriptor and the name (POSIX: fstatat without following, openat with
// O_NOFOLLOW, renameat, unlinkat), so no check reads a path that a use reads again: a link swapped in
// after the resolution is never followed.
//
// The rule of the kernel's protected_symlinks is applied at every component, the last one included:
// a symbolic link in a sticky folder that others may write (/tmp) is followed only when it belongs to
// this user or to the folder's owner. Otherwise anybody could plant one there and have another user
// (root, say) write a file of the link's choosing. Links of /proc (/dev/stdout) are the kernel's own
// and are opened by it.
//
// On Windows, which has no openat, the folders of the path are opened one by one without following
// a reparse point and held (no FILE_SHARE_DELETE), so that none of them is renamed, removed or
// swapped while the file is used; a reparse point on the way is followed once and checked to lead to
// what the walk from its final name reaches. File operations then name the file within the folder.
//
// One object is used by one thread at a time; it owns its folder descriptor.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "RtQorApi/QorTypes.h"
#include "TextCodec.h"

// What stood at a name when it was looked at; a link at the resolved name has been followed, so a
// resolved status is never that of a link.
struct SNodeStatus {
  enum class EKind { Missing, File, Folder, Fifo, CharacterDevice, BlockDevice, Socket, Link, Other };
  EKind kind = EKind::Missing;
  // Device and inode (POSIX), volume serial number and file index (Windows).
  uint64_t device = 0;
  uint64_t inode = 0;
  uint32_t owner = 0;
  uint32_t group = 0;
  uint32_t mode = 0;  // POSIX permission bits; Windows: the file's attributes
  uint32_t links = 0;
  uint64_t size = 0;
  int64_t modified = 0;

  bool Exists() const { return kind != EKind::Missing; }
  bool SameNode(const SNodeStatus& other) const {
    return Exists() && other.Exists() && device == other.device && inode == other.inode;
  }
};

class CResolvedPath {
 public:
  // A file descriptor on POSIX, a HANDLE on Windows, as an integer wide enough for both.
  static constexpr intptr_t kNoHandle = -1;

  CResolvedPath() = default;
  CResolvedPath(const CResolvedPath&) = delete;
  CResolvedPath& operator=(const CResolvedPath&) = delete;
  ~CResolvedPath() { Reset(); }

  // S_OK; QOR_E_LINK_REFUSED for another user's link in a shared sticky folder; QOR_E_FILE, with
  // Problem(), for a loop of links, a missing folder, a file where a folder is meant ("o.csv/"), a
  // path or name past the system's limits, a folder that may not be entered.
  HRESULT Resolve(const QorString& path);
  void Reset();
  // Takes over other's resolution, its folder descriptor included; other is left unresolved. An
  // operation hands its one resolution on this way instead of resolving the path again.
  void TakeFrom(CResolvedPath& other);

  bool IsResolved() const { return m_folder != kNoHandle; }
  intptr_t Folder() const { return m_folder; }
  // The folder as resolved (for messages and comparisons) and the name within it.
  const QorString& FolderText() const { return m_folderText; }
  const QorString& Name() const { return m_name; }
  // FolderText and Name joined.
  QorString Text() const { return TextOf(m_name); }
  QorString TextOf(const QorString& name) const;
  // What stood at the name at the resolution.
  const SNodeStatus& Status() const { return m_status; }
  // The folder's own status: its owner and whether it is sticky and others may write it.
  bool FolderIsShared() const { return m_folderShared; }
  // True when the folder is sticky (only a file's owner, the folder's and the superuser rename or
  // remove its files) and user is not the superuser (POSIX).
  bool FolderIsStickyFor(uint32_t user) const { return m_folderSticky && user != 0; }
  uint32_t FolderOwner() const { return m_folderOwner; }
  // True when the name was reached through one of the kernel's own links (/proc/self/fd/1): only the
  // kernel can open it, following it once more (POSIX).
  bool KernelFollows() const { return m_kernelFollows; }
  const std::string& Problem() const { return m_problem; }
  // After a failed Resolve: a folder of the path does not exist.
  bool MissingFolder() const { return m_missingFolder; }

  // Looks at another name of the folder without following a link; false for a failure other than a
  // missing name (why: the system's reason).
  bool StatName(const QorString& name, SNodeStatus& status, std::string& why) const;
  // The status of an open file.
  static bool StatOpen(intptr_t handle, SNodeStatus& status);

 private:
  static void CloseFolder(intptr_t folder);

  intptr_t m_folder = kNoHandle;
  // Windows: the folders above m_folder, held as it is, so that none of them is renamed or swapped.
  std::vector<intptr_t> m_ancestors;
  QorString m_folderText;
  QorString m_name;
  SNodeStatus m_status;
  bool m_folderShared = false;
  bool m_folderSticky = false;
  uint32_t m_folderOwner = 0;
  bool m_kernelFollows = false;
  std::string m_problem;
  bool m_missingFolder = false;
};
