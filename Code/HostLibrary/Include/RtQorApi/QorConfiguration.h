// CQorConfiguration: a configuration tree bound to a configuration file.
#pragma once

#include "RtQorApi/QorConfigurationBase.h"

// Receives every trace line; context is what was given to SetTraceSink.
typedef void(QOR_CDECL* QOR_TRACE_SINK)(void* context, const WCHAR* source, const WCHAR* text);

class QORAPI CQorConfiguration : public CQorConfigurationBase {
 public:
  CQorConfiguration();
  CQorConfiguration(const CQorConfiguration& other) = default;
  CQorConfiguration& operator=(const CQorConfiguration& other) = default;
  ~CQorConfiguration() override;

  // Replaces the tree with the systems of driverId stored in the file: each system is created through
  // CreateSystem and every child through its parent's CreateChildNode; a child for which a factory
  // gives null is skipped with its subtree. Every node receives its stored properties, then every
  // node's LoadParameters is called. A file that is missing, not JSON, or holds a field of the wrong
  // type or range gives a negative result, an empty tree and a message (GetLastMessage) that names
  // the file, the place in it and what is wrong; white space around the document and one leading
  // UTF-8 byte order mark are taken, as JSON readers take them. Only regular files of at most 256 MiB
  // are read. The nodes are read straight from the file's text (what it costs in memory is little
  // more than the file and the nodes); a system of more than 65535 channels (the host's packet counts
  // are 16-bit) is refused with a message that names it.
  // A successful load locks the file (through "<file>.lock" beside it, after following symbolic
  // links) until the next Save, Load or the end of this object: another configuration, here or in
  // another process, that loads or saves the file meanwhile waits up to 10 s and is then refused with
  // QOR_E_IN_USE.
  HRESULT Load(const WCHAR* path, const WCHAR* driverId);
  // Writes the systems with every property and parameter, keeps the systems of other drivers, the
  // nodes no factory made and the fields it does not know byte for byte as they were read (their own
  // layout, escapes and numbers), and the file's leading UTF-8 byte order mark, and replaces the file
  // atomically (a symbolic link stays and its target is replaced). Refused, with the file untouched, when the file changed on
  // disk since this configuration loaded or saved it (QOR_E_CHANGED), is read-only (QOR_E_READ_ONLY),
  // is locked by another (QOR_E_IN_USE), or a node could not be made for want of an identifier since
  // the load (QOR_E_NO_IDENTIFIER), or when what it would write is larger than a load reads or holds
  // a system of more than 65535 channels (QOR_E_FORMAT). Bytes equal to the file's are not written:
  // the file stays as it is (inode, links, time). On failure the result is negative, the old file is untouched and
  // GetLastMessage says why; the lock ends either way. A save to a file that this configuration did
  // not load (or save) last takes the other drivers' systems from that file and binds the
  // configuration to it from then on.
  HRESULT Save(const WCHAR* path);
  // Measures what Save would write to the file of the last Load or Save, as the tree and what is kept
  // stand now, without reading, locking or writing a file: S_OK with the size in *bytes, or
  // QOR_E_FORMAT (GetLastMessage gives both sizes) when that is more than a load reads and Save would
  // refuse it. A host asks before a step whose save it would otherwise see refused at the step's end.
  // QOR_E_NOT_A_LOCK (GetLastMessage: "c.json.lock is not a lock of qorhost") when the last load
  // found something at the lock's name that is no lock of ours: it read the file without its lock,
  // and Save would refuse to write it.
  HRESULT MeasureSave(uint64_t* bytes);
  // True when Save would refuse the file at path (after symbolic links) as read-only: a host asks
  // before a step that saves. False when there is no file there.
  static BOOL IsReadOnly(const WCHAR* path);
  // True when Save could not make its new file in the folder of the file at path (after symbolic
  // links): the folder may not be written by this user (POSIX systems).
  static BOOL IsFolderReadOnly(const WCHAR* path);
  // The message of the last Load, Save or MeasureSave that failed; empty after one that succeeded.
  const WCHAR* GetLastMessage() const;
  // The same for the last Load or Save in this process, whichever configuration object made it (a
  // plug-in's included): how a host learns why a plug-in's step could not save. A copy, freed with
  // CStringTool::FreeString; null when there is no memory for it.
  static WCHAR* CopyLastProcessMessage();

  // Number of successful loads and saves of this configuration.
  uint32_t GetRevision() const { return m_revision; }
  // Time stamp (CQorNode::GetTimeStamp) of the last successful load or save; 0 before one.
  QOR_TIMESTAMP GetFileTimeStamp() const { return m_fileTimeStamp; }

  // Writes one trace line to the sink; without a sink the line is dropped.
  static void TraceInformation(const WCHAR* source, const WCHAR* text);
  static void SetTraceSink(QOR_TRACE_SINK sink, void* context);

 private:
  uint32_t m_revision;
  QOR_TIMESTAMP m_fileTimeStamp;
};
