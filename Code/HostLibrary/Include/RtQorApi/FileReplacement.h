// CFileReplacement: the one way the host side writes a file. A regular file (or a path where nothing
// is yet) is written under a temporary name beside it and renamed over it by Commit, so that a reader
// sees the old file or the new one whole, never a part; a FIFO, a device or a terminal is written in
// place, where nothing can be renamed and what was written stays written.
//
// Concurrency: one object is used from one thread at a time; objects may run on different threads.
// Across processes the temporary names never meet: each is "<file>.save-<12 hex digits>.tmp" with
// digits from the system's random source, created exclusively (O_EXCL|O_NOFOLLOW on POSIX,
// CREATE_NEW on Windows), so a file or a link planted at a foreseen name is neither followed nor
// overwritten. Two writers of one target would still each rename their own file over it: a caller
// that must refuse a second writer asks Open for the target's lock ("<file>.lock", the lock that a
// configuration holds on its file), and a caller that holds that lock itself does not.
//
// Guarantees of a regular target:
// - The path is resolved once (CResolvedPath): every component is opened from its folder's
//   descriptor, and from then on the target is checked, created, renamed and removed through the
//   descriptor of its folder only; a link swapped in after the resolution is never followed.
// - Symbolic links at the path are followed to the file they name; that file is replaced, the link
//   stays. A link of another user in a sticky folder that others may write is refused at every
//   component of the path, as the kernel refuses to follow it (protected_symlinks).
// - A block device, a file in a sticky folder that this user may not replace and a lock file that
//   is no lock of ours are refused by Open (QOR_E_REFUSED), before anything is written.
// - The new file gets the replaced one's permission bits (and owner, where this user may give it);
//   a new one 0666 less the umask. A read-only target is refused by Open.
// - Commit flushes the file to the disk before the rename and the folder after it (POSIX).
// - A temporary file is removed by Abandon and by the destructor; those that a killed writer left are
//   recognised by their pattern and removed after the next successful Commit to the same target.
// Every failure is a result code, with GetLastMessage giving the system's reason and the step.
#pragma once

#include "RtQorApi/QorTypes.h"

// Open: a FIFO that no program reads yet. Nothing is open; Open may be called again.
#define QOR_E_NO_READER ((HRESULT)0x80041020L)
// Open: a symbolic link that another user planted in a sticky folder that others may write (/tmp),
// which is not followed (POSIX; the rule of Linux's protected_symlinks).
#define QOR_E_LINK_REFUSED ((HRESULT)0x80041021L)
// Open: a target that is never written, known before anything is: a block device, a file in a sticky
// folder that this user may not replace, something at the lock's name that is no lock, a reserved
// device name (Windows). GetLastMessage says which.
#define QOR_E_REFUSED ((HRESULT)0x80041022L)
// Open with kLockTarget: something stands at the lock's name that is no lock of ours (a user's
// notes.lock, a hard link, a FIFO); GetLastMessage: "notes.lock is not a lock of qorhost". Nothing
// was written, truncated or removed.
#define QOR_E_NOT_A_LOCK ((HRESULT)0x80041023L)

class QORAPI CFileReplacement {
 public:
  // Open's options.
  static constexpr uint32_t kLockTarget = 1;  // hold the target's lock file until Commit or Abandon
  // A scratch file beside the target, under one of the target's temporary names: written and read
  // back, never renamed (Commit is refused), removed by Abandon. What a killed writer left is removed
  // by the next Commit of the target, as its temporary files are.
  static constexpr uint32_t kScratch = 2;

  CFileReplacement();
  CFileReplacement(const CFileReplacement&) = delete;
  CFileReplacement& operator=(const CFileReplacement&) = delete;
  ~CFileReplacement();

  // Opens path for writing (a file before opened is abandoned). S_OK; QOR_E_NO_READER;
  // QOR_E_LINK_REFUSED; QOR_E_READ_ONLY for a file that may not be written; QOR_E_IN_USE when kLockTarget finds the lock held
  // (GetHolderPid); QOR_E_FILE for anything else (a folder, a missing folder, a refused creation).
  HRESULT Open(const WCHAR* path, uint32_t options);
  // Writes all count bytes; QOR_E_FILE when the system refused some (GetWrittenBytes tells how many
  // reached the file). E_FAIL when nothing is open.
  HRESULT Write(const void* bytes, uint32_t count);
  // For cutting the temporary file after a failed write: reads from it; got is 0 at its end.
  HRESULT ReadBack(uint64_t offset, void* buffer, uint32_t count, uint32_t* got);
  // Cuts the temporary file to size bytes; further writes go after them.
  HRESULT Cut(uint64_t size);
  // Flushes and closes the file; renames a temporary file over the target. On failure the temporary
  // file is removed and the target is as it was.
  HRESULT Commit();
  // Closes without renaming; removes the temporary file. Harmless when nothing is open.
  void Abandon();

  bool IsOpen() const;
  // True for a FIFO, a device or a terminal written in place.
  bool IsInPlace() const;
  // The bytes that reached the file since Open (those of Write calls that failed included).
  uint64_t GetWrittenBytes() const;
  // The process that holds the target's lock after QOR_E_IN_USE; 0 when unknown.
  uint32_t GetHolderPid() const;
  // The target after links were followed; empty before Open.
  const WCHAR* GetTarget() const;
  // Why the last call failed: the system's reason and the step ("No space left on device (writing
  // the temporary file out.csv.save-1c0ffee4a2b9.tmp)"); empty after a success.
  const WCHAR* GetLastMessage() const;

  // Makes the folder path (and its missing parents) where the files of a replacement go, resolved as
  // Open resolves a path: never behind another user's link in a shared folder. S_OK when it is a
  // folder already; QOR_E_FILE for a file at its name (GetLastMessage: "it is no folder") or a
  // folder that cannot be made; QOR_E_LINK_REFUSED.
  HRESULT MakeFolder(const WCHAR* path);

  // True when name (without folder) is a temporary file of a replacement of the file fileName.
  static bool IsTemporaryNameOf(const WCHAR* name, const WCHAR* fileName);

 private:
  // The configuration's save hands on the path it resolved (and locked, and read) for its Open, so
  // that the file replaced is the one those steps looked at.
  friend class CConfigurationFile;
  // Open's checks and opening of the target already resolved into the state.
  HRESULT OpenResolved(uint32_t options);

  struct SState;
  SState* m_state;
};
