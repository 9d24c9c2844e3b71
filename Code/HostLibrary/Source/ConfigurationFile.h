// CConfigurationFile: the file operations of a configuration file: reading
// the file whole (regular files of bounded size only), recognising a read-only file, and replacing it
// whole through CFileReplacement (RtQorApi/FileReplacement.h), the one replacement of the host side. With CConfigurationLock, the file system's
// part of what differs between Windows and POSIX systems (ConfigurationFilePosix.cpp,
// ConfigurationFileWindows.cpp; what both share in ConfigurationFile.cpp).
//
// Stateless; every function may run on any thread. Paths given here are resolved ones (CResolvedPath).
#pragma once

#include <cstdint>
#include <string>

#include "ResolvedPath.h"
#include "RtQorApi/QorTypes.h"
#include "TextCodec.h"

// What identifies one state of a file on disk: a save refuses when the file is no longer the one that
// was loaded or saved last.
struct SFileStamp {
  bool exists = false;
  uint64_t size = 0;
  // Modification time in the system's own units (ns since 1970 on POSIX, 100 ns since 1601 on Windows).
  int64_t modified = 0;
  // FNV-1a (64-bit) of the bytes.
  uint64_t hash = 0;

  bool operator==(const SFileStamp& other) const {
    return exists == other.exists && size == other.size && modified == other.modified && hash == other.hash;
  }
  bool operator!=(const SFileStamp& other) const { return !(*this == other); }
};

class CConfigurationFile {
 public:
  enum class EReadResult { Read, Missing, Failed };

  // The largest configuration file that is read: 256 MiB. A file of the demo system is about 10 KiB;
  // anything far larger is not a configuration, and reading it would only exhaust the memory.
  static constexpr uint64_t kMaxBytes = 256ull * 1024 * 1024;

#ifdef _WIN32
  // Follows the reparse points at the path to the file they name (the system's final name of it).
  // A path that is no link comes back as it is. False, with problem, for a link that cannot be
  // followed. (POSIX systems resolve paths in CResolvedPath, component by component.)
  static bool Resolve(const WCHAR* path, QorString& resolved, std::string& problem);
#endif

  // Reads the whole file and its stamp. Missing (stamp.exists false) when neither it nor its folder
  // exists; Failed, with problem, when it exists but cannot be read, is not a regular file (a folder,
  // a FIFO, a device) or is larger than MaxBytes(). Never waits for a writer.
#ifdef _WIN32
  static EReadResult Read(const QorString& path, std::string& bytes, SFileStamp& stamp, std::string& problem);
#endif
  // Through the folder of a resolved path: the name is opened there without following a link (one
  // swapped in since the resolution is refused), and what was opened is checked through its own
  // descriptor.
  static EReadResult Read(const CResolvedPath& file, std::string& bytes, SFileStamp& stamp, std::string& problem);

  // True when the existing file at the resolved name may not be written: no write permission bit at
  // all (mode 444, which binds the superuser too), no write access for this user, a read-only file
  // system, or the read-only attribute on Windows. Asked through the folder resolved.
  static bool IsReadOnly(const CResolvedPath& file);
#ifdef _WIN32
  static bool IsReadOnly(const QorString& path);
#endif
  // True when no new file may be made in the folder resolved (no write access for this user, a
  // read-only file system): a save there cannot write its temporary file. Always false on Windows,
  // where a folder's read-only attribute does not keep files out.
  static bool IsFolderReadOnly(const CResolvedPath& file);

  // Replaces the file with bytes through CFileReplacement, whose guarantees apply: the target is the
  // old file or the new one, never a part; the old permissions are kept; leftovers of killed saves
  // are removed (the caller holds the file's lock, so no other save is writing one). The resolution
  // is taken over (file is left unresolved): the file written is the one that was resolved, locked
  // and read, without resolving its path again. stamp becomes the new file's. False, with problem
  // (the OS's reason and the step), when a step fails: the temporary file is removed and the target
  // is untouched.
  static bool Replace(CResolvedPath& file, const std::string& bytes, SFileStamp& stamp, std::string& problem);

  // FNV-1a (64-bit) of bytes.
  static uint64_t Hash(const std::string& bytes);
  // The largest file that is read and written: kMaxBytes unless a test lowers it.
  static uint64_t MaxBytes();
  // "256 MiB": the maximum size as messages give it.
  static std::string MaxBytesText();
};
