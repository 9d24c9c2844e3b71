// CResolvedPath on Windows, which has no openat: the folders of the path are opened one by one by
// their full names, each without following a reparse point (FILE_FLAG_OPEN_REPARSE_POINT) and held
// without FILE_SHARE_DELETE, so that none of them can be renamed, removed or swapped for a junction
// while the next is opened and while the file is checked and used. A reparse point met on the way
// (a junction, a symbolic link), or at the name, is followed by the system once; the rest of the
// path is then walked again from the final name of what it led to, and what the walk reaches there
// must be the very folder or file that the link was opened as (volume serial number and file index).
#ifdef _WIN32

#include <string>
#include <vector>
#include <system_error>

#include "ConfigurationFile.h"
#include "ResolvedPath.h"
#include "RtQorApi/FileReplacement.h"
#include "TestSeams.h"

namespace {

std::string SystemMessage(DWORD code) {
  return std::system_category().message(static_cast<int>(code)) + " (error " + std::to_string(code) + ")";
}

std::size_t LastSeparator(const QorString& path) { return path.find_last_of(QOR_TEXT("\\/")); }

SNodeStatus::EKind KindOf(DWORD attributes, DWORD type) {
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return SNodeStatus::EKind::Folder;
  if (type == FILE_TYPE_CHAR) return SNodeStatus::EKind::CharacterDevice;
  if (type == FILE_TYPE_PIPE) return SNodeStatus::EKind::Fifo;
  if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return SNodeStatus::EKind::Link;
  return SNodeStatus::EKind::File;
}

bool StatusOfHandle(HANDLE file, SNodeStatus& status) {
  const DWORD type = ::GetFileType(file);
  BY_HANDLE_FILE_INFORMATION info;
  if (type != FILE_TYPE_DISK) {
    status = SNodeStatus{};
    status.kind = KindOf(0, type);
    return true;
  }
  if (!::GetFileInformationByHandle(file, &info)) return false;
  status.kind = KindOf(info.dwFileAttributes, type);
  status.device = info.dwVolumeSerialNumber;
  status.inode = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  status.mode = info.dwFileAttributes;
  status.links = info.nNumberOfLinks;
  status.size = (static_cast<uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  status.modified = static_cast<int64_t>((static_cast<uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                         info.ftLastWriteTime.dwLowDateTime);
  return true;
}

// What stands at path, a reparse point looked at rather than followed; Missing when nothing is.
bool StatusAt(const QorString& path, SNodeStatus& status, DWORD& error) {
  status = SNodeStatus{};
  const HANDLE file = ::CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND;
  }
  const bool known = StatusOfHandle(file, status);
  error = known ? 0 : ::GetLastError();
  ::CloseHandle(file);
  return known;
}

bool WalkFolder(QorString folder, HANDLE& held, std::vector<intptr_t>& ancestors, QorString& walked, std::string& why, bool& missing);

// Opens path as it stands, a reparse point looked at rather than followed, held without
// FILE_SHARE_DELETE; INVALID_HANDLE_VALUE with the system's error.
HANDLE OpenHeld(const QorString& path, bool follow) {
  return ::CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_FLAG_BACKUP_SEMANTICS | (follow ? 0 : FILE_FLAG_OPEN_REPARSE_POINT), nullptr);
}

// The length of path's root ("C:\", "\\server\share\", "\\?\C:\"), which is not walked; 0 for a
// path whose root is none of these.
std::size_t RootLength(const QorString& path) {
  const QorString longPrefix = QOR_TEXT("\\\\?\\");
  std::size_t start = path.compare(0, longPrefix.size(), longPrefix) == 0 ? longPrefix.size() : 0;
  if (path.size() >= start + 3 && path[start + 1] == L':' && (path[start + 2] == L'\\' || path[start + 2] == L'/')) {
    return start + 3;
  }
  if (start == 0 && path.size() > 2 && path[0] == L'\\' && path[1] == L'\\') start = 2;
  else if (start != 0 && path.compare(start, 4, QOR_TEXT("UNC\\")) == 0) start += 4;
  else return 0;
  // \\server\share\: two names after the prefix.
  const std::size_t server = path.find_first_of(QOR_TEXT("\\/"), start);
  if (server == QorString::npos) return 0;
  const std::size_t share = path.find_first_of(QOR_TEXT("\\/"), server + 1);
  return share == QorString::npos ? 0 : share + 1;
}

// The final name of an open file, in the short form ("C:\..." rather than "\\?\C:\...").
bool FinalNameOf(HANDLE file, QorString& name) {
  WCHAR buffer[32768];
  const DWORD length = ::GetFinalPathNameByHandleW(file, buffer, sizeof buffer / sizeof buffer[0],
                                                   FILE_NAME_NORMALIZED | VOLUME_NAME_DOS);
  if (length == 0 || length >= sizeof buffer / sizeof buffer[0]) return false;
  name.assign(buffer, length);
  const QorString longPrefix = QOR_TEXT("\\\\?\\");
  if (name.compare(0, longPrefix.size(), longPrefix) == 0 && name.size() > 6 && name[5] == ':') name.erase(0, longPrefix.size());
  return true;
}

// How many reparse points one resolution follows, as POSIX systems bound their links.
constexpr int kMaxFollowed = 40;

// The folder path walked component by component from its root. held is the last folder, opened as
// it stands, ancestors the folders above it, held too, and walked the path that reached it (the
// final name of a link's target in place of the link). A reparse point on the way is followed once
// and the walk starts again from its final name, where it must reach what the link was opened as.
// False, with why, when a component is missing (missing true), is no folder, or cannot be opened.
bool WalkFolder(QorString folder, HANDLE& held, std::vector<intptr_t>& ancestors, QorString& walked, std::string& why,
                bool& missing) {
  held = INVALID_HANDLE_VALUE;
  missing = false;
  auto release = [&ancestors] {
    for (const intptr_t handle : ancestors) ::CloseHandle(reinterpret_cast<HANDLE>(handle));
    ancestors.clear();
  };
  for (int followed = 0; followed <= kMaxFollowed; ++followed) {
    const std::size_t root = RootLength(folder);
    if (root == 0) {
      // No root to start from: opened whole, as the system resolves it.
      held = OpenHeld(folder, true);
      walked = folder;
      if (held != INVALID_HANDLE_VALUE) return true;
      why = SystemMessage(::GetLastError()) + " (opening the folder " + CTextCodec::ToUtf8(folder) + ")";
      return false;
    }
    HANDLE current = OpenHeld(folder.substr(0, root), true);
    if (current == INVALID_HANDLE_VALUE) {
      const DWORD error = ::GetLastError();
      missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
      why = missing ? "the folder " + CTextCodec::ToUtf8(folder) + " does not exist"
                    : SystemMessage(error) + " (opening " + CTextCodec::ToUtf8(folder.substr(0, root)) + ")";
      return false;
    }
    std::size_t at = root;
    bool restarted = false;
    while (at < folder.size()) {
      std::size_t end = folder.find_first_of(QOR_TEXT("\\/"), at);
      if (end == QorString::npos) end = folder.size();
      if (end == at) {
        ++at;
        continue;
      }
      const QorString prefix = folder.substr(0, end);
      // The parent stays held while its child is opened and used: nothing can be swapped in above it.
      const HANDLE next = OpenHeld(prefix, false);
      const DWORD error = ::GetLastError();
      ancestors.push_back(reinterpret_cast<intptr_t>(current));
      current = next;
      if (current == INVALID_HANDLE_VALUE) {
        release();
        missing = error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
        why = missing ? "the folder " + CTextCodec::ToUtf8(prefix) + " does not exist"
                      : SystemMessage(error) + " (opening the folder " + CTextCodec::ToUtf8(prefix) + ")";
        return false;
      }
      SNodeStatus status;
      if (!StatusOfHandle(current, status)) {
        why = SystemMessage(::GetLastError()) + " (looking at " + CTextCodec::ToUtf8(prefix) + ")";
        ::CloseHandle(current);
        release();
        return false;
      }
      if ((status.mode & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        // Followed once by the system; the walk starts again from where it led.
        const HANDLE through = OpenHeld(prefix, true);
        ::CloseHandle(current);
        release();
        QorString target;
        if (through == INVALID_HANDLE_VALUE || !FinalNameOf(through, target)) {
          why = "the link " + CTextCodec::ToUtf8(prefix) + " cannot be followed: " + SystemMessage(::GetLastError());
          if (through != INVALID_HANDLE_VALUE) ::CloseHandle(through);
          return false;
        }
        SNodeStatus expected;
        const bool known = StatusOfHandle(through, expected);
        ::CloseHandle(through);
        if (!known) {
          why = "the link " + CTextCodec::ToUtf8(prefix) + " cannot be followed: " + SystemMessage(::GetLastError());
          return false;
        }
        // The target's own folders, walked as any others: it must be what the link was opened as.
        HANDLE reached = INVALID_HANDLE_VALUE;
        QorString reachedPath;
        if (!WalkFolder(target, reached, ancestors, reachedPath, why, missing)) return false;
        SNodeStatus found;
        const bool same = StatusOfHandle(reached, found) && found.SameNode(expected);
        ::CloseHandle(reached);
        release();
        if (!same) {
          why = "the link " + CTextCodec::ToUtf8(prefix) + " was changed while it was followed";
          return false;
        }
        folder = reachedPath + folder.substr(end);
        restarted = true;
        break;
      }
      if (status.kind != SNodeStatus::EKind::Folder) {
        why = "Not a directory (" + CTextCodec::ToUtf8(prefix) + ")";
        ::CloseHandle(current);
        release();
        return false;
      }
      at = end + 1;
    }
    if (!restarted) {
      held = current;
      walked = folder;
      return true;
    }
  }
  why = "Too many levels of symbolic links (" + CTextCodec::ToUtf8(folder) + ")";
  return false;
}

}  // namespace

void CResolvedPath::CloseFolder(intptr_t folder) { ::CloseHandle(reinterpret_cast<HANDLE>(folder)); }

QorString CResolvedPath::TextOf(const QorString& name) const {
  if (m_folderText.empty()) return name;
  const WCHAR last = m_folderText.back();
  return last == L'\\' || last == L'/' || last == L':' ? m_folderText + name : m_folderText + QOR_TEXT("\\") + name;
}

HRESULT CResolvedPath::Resolve(const QorString& path) {
  Reset();
  m_problem.clear();
  m_missingFolder = false;
  auto fail = [this](HRESULT code, const std::string& why) {
    Reset();
    m_problem = why;
    return code;
  };
  if (path.empty()) return fail(QOR_E_FILE, "no file name");
  QorString resolved;
  std::string problem;
  if (!CConfigurationFile::Resolve(path.c_str(), resolved, problem)) return fail(QOR_E_FILE, problem);
  const bool folderMeant = resolved.size() > 1 && (resolved.back() == L'\\' || resolved.back() == L'/');
  while (resolved.size() > 1 && (resolved.back() == L'\\' || resolved.back() == L'/') &&
         !(resolved.size() == 3 && resolved[1] == L':')) {
    resolved.pop_back();
  }
  const std::size_t separator = LastSeparator(resolved);
  QorString folder;
  if (separator == QorString::npos) {
    folder = resolved.size() == 2 && resolved[1] == L':' ? resolved : QorString();
    m_name = folder.empty() ? resolved : QOR_TEXT(".");
  } else {
    // "C:\x": the folder is the drive's root "C:\", not the drive's current folder "C:".
    folder = separator == 2 && resolved[1] == L':' ? resolved.substr(0, 3)
             : separator == 0                      ? resolved.substr(0, 1)
                                                   : resolved.substr(0, separator);
    m_name = resolved.substr(separator + 1);
  }
  const QorString folderPath = folder.empty() ? QorString(QOR_TEXT(".")) : folder;
  WCHAR full[32768];
  const DWORD fullLength = ::GetFullPathNameW(folderPath.c_str(), sizeof full / sizeof full[0], full, nullptr);
  if (fullLength == 0 || fullLength >= sizeof full / sizeof full[0]) {
    return fail(QOR_E_FILE, SystemMessage(::GetLastError()) + " (the full name of the folder " + CTextCodec::ToUtf8(folderPath) + ")");
  }
  const QorString fullFolder(full, fullLength);
  // Held without FILE_SHARE_DELETE, with every folder above it: the folder stays where it is while
  // the file is used.
  HANDLE held = INVALID_HANDLE_VALUE;
  QorString walked;
  std::string why;
  bool missing = false;
  if (!WalkFolder(fullFolder, held, m_ancestors, walked, why, missing)) {
    m_missingFolder = missing;
    return fail(QOR_E_FILE, missing ? "the folder " + CTextCodec::ToUtf8(folderPath) + " does not exist" : why);
  }
  // Through a link the folder is named by where it led, which the folders held keep in place.
  if (walked != fullFolder) folder = walked;
  m_folder = reinterpret_cast<intptr_t>(held);
  m_folderText = folder;
  SNodeStatus folderStatus;
  if (!StatusOfHandle(held, folderStatus) || folderStatus.kind != SNodeStatus::EKind::Folder) {
    return fail(QOR_E_FILE, "the folder " + CTextCodec::ToUtf8(folderPath) + " does not exist");
  }
  DWORD error = 0;
  if (m_name == QOR_TEXT(".") || m_name == QOR_TEXT("..")) {
    m_status = folderStatus;
  } else {
    // The name as Windows takes it: without trailing dots and spaces, and an existing file's long
    // name as the folder holds it (not a short name, nor another case), so that its lock and its
    // temporary names are the same whatever spelling named it.
    while (m_name.size() > 1 && (m_name.back() == L'.' || m_name.back() == L' ')) m_name.pop_back();
    if (!StatusAt(Text(), m_status, error)) {
      return fail(QOR_E_FILE, SystemMessage(error) + " (" + CTextCodec::ToUtf8(Text()) + ")");
    }
    WIN32_FIND_DATAW found;
    const HANDLE search = m_status.Exists() ? ::FindFirstFileW(Text().c_str(), &found) : INVALID_HANDLE_VALUE;
    if (search != INVALID_HANDLE_VALUE) {
      if (found.cFileName[0] != 0) m_name = found.cFileName;
      ::FindClose(search);
    }
  }
  if (folderMeant && m_status.Exists() && m_status.kind != SNodeStatus::EKind::Folder) {
    return fail(QOR_E_FILE, "Not a directory (" + CTextCodec::ToUtf8(Text()) + ")");
  }
  QorInternal::AfterResolution(Text());
  return S_OK;
}

bool CResolvedPath::StatName(const QorString& name, SNodeStatus& status, std::string& why) const {
  DWORD error = 0;
  if (StatusAt(TextOf(name), status, error)) return true;
  why = SystemMessage(error);
  return false;
}

bool CResolvedPath::StatOpen(intptr_t handle, SNodeStatus& status) {
  return StatusOfHandle(reinterpret_cast<HANDLE>(handle), status);
}

#endif
