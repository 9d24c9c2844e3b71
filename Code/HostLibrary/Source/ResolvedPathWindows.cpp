// CResolvedPath on Windows: links (reparse points) at the name are followed by the system to the
// file's final name; the folder that holds it is then opened and held without FILE_SHARE_DELETE, so
// that nobody renames or removes it (or swaps a junction in for it) while the file is checked and used.
#ifdef _WIN32

#include <string>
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
  // Held without FILE_SHARE_DELETE: the folder stays where it is while the file is used.
  const HANDLE held = ::CreateFileW(folderPath.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (held == INVALID_HANDLE_VALUE) {
    const DWORD error = ::GetLastError();
    if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
      m_missingFolder = true;
      return fail(QOR_E_FILE, "the folder " + CTextCodec::ToUtf8(folderPath) + " does not exist");
    }
    return fail(QOR_E_FILE, SystemMessage(error) + " (opening the folder " + CTextCodec::ToUtf8(folderPath) + ")");
  }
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
