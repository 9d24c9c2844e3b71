// CVarnexDemoPacketFromFile: a record-file channel (periodic-signal module, types 16 to 25). Its
// "fileName" parameter names a file of length-prefixed records, which the channel replays one record
// per sample, in file order and cycling, each record handed to the host as it stands.
//
// Record file (integers little-endian): a 4-byte header, not interpreted; then records, each a 32-bit
// length L followed by L bytes, up to the end of the file.
//
// The channel is timed like every other: its period comes from its sample rate, and Process delivers
// only when the next due time is not later than now. The record buffer holds the packet's data length
// in bytes: a longer record delivers its first bytes and the rest is skipped. The file is taken to
// end before a record (or length field) that it does not hold whole, as far as the size seen at load
// or a short read tells; replay then starts again at the first record, and a file without one whole
// record delivers nothing.
#pragma once

#include <cstdint>
#include <memory>

#include "Packets/FileHandle.h"
#include "Packets/VarnexDemoPacket.h"

#define PARAMETER_FILE_NAME QOR_TEXT("fileName")

class CVarnexDemoPacketFromFile final : public CVarnexDemoPacket {
 public:
  // Offset of the first record's length field.
  static constexpr uint32_t kFirstRecordOffset = 4;
  // Characters of a file name, terminator included: a name of this many characters or more is refused.
  static constexpr uint32_t kFileNameCapacity = 256;
  // What Process returns when it delivers nothing: a failing read, or a file without a whole record.
  static constexpr int64_t kNothingDelivered = -1;
  // The largest record buffer in bytes (16 MiB): a data length above it is treated like memory that
  // cannot be allocated, so that a configuration cannot make a hardware step take gigabytes (the
  // channel holds two buffers of this size).
  static constexpr uint32_t kMaxRecordBufferSize = 16u * 1024u * 1024u;

  CVarnexDemoPacketFromFile() = default;
  ~CVarnexDemoPacketFromFile() override;

  // Reads "fileName". Without the parameter nothing changes. Otherwise the file and buffer of an
  // earlier load are released; a name that fits allocates the record buffer (the packet's data
  // length) and opens the file for reading, with read and write sharing. A name of 256 characters or
  // more, a data length above kMaxRecordBufferSize, or buffers that cannot be allocated open
  // nothing. Returns 0.
  HRESULT LoadParameters(uint32_t reserved) override;
  // Rewinds to the first record, then derives the period from the sample rate (E_FAIL for a rate that
  // is not positive or too high) and sets the due time to start. A file that is not open does not
  // make it fail.
  HRESULT BeginAcquisition(int64_t start) override;
  // When due: reads the next record, delivers it and moves the due time on by one period. A failing
  // read, or a file without a whole record, delivers nothing, leaves the due time as it is and returns
  // kNothingDelivered, which the timer loop takes as "no progress" and so ends the packet's turn.
  int64_t Process(int64_t now) override;

  bool IsFileOpen() const { return m_hFile.IsOpen(); }
  uint32_t GetRecordFileSize() const { return m_fileSize; }
  uint32_t GetFilePosition() const { return m_filePosition; }
  uint32_t GetRecordBufferSize() const { return m_recordBufferSize; }
  bool HasRecordBuffer() const { return m_recordBuffer != nullptr; }

 private:
  enum class ReadOutcome {
    kRecord,      // a whole record read (its first bytes when it is longer than the buffer)
    kIncomplete,  // the file ends inside the length field or the record
    kFailed,      // a read or a move of the file pointer failed
  };

  // Reads the record whose length field is at m_filePosition and moves m_filePosition past it. On any
  // other outcome m_filePosition is unchanged.
  ReadOutcome ReadRecord();
  // Puts the file pointer at the absolute offset; false when the move fails.
  bool Seek(uint32_t offset);
  // Back to the first record's length field.
  void Rewind();

  // The open record file; the invalid handle value when none is open.
  CFileHandle m_hFile;
  // Size of the file in bytes when it was opened.
  uint32_t m_fileSize = 0;
  // File offset of the next record's length field.
  uint32_t m_filePosition = kFirstRecordOffset;
  // Size of the record buffer in bytes: the packet's data length at load.
  uint32_t m_recordBufferSize = 0;
  // Holds the last record read whole; handed to the host.
  std::unique_ptr<uint8_t[]> m_recordBuffer;
  // Receives a record's bytes as they are read, of the same size. They are copied to m_recordBuffer
  // once the record is read whole, so a read cut short by a file shortened during the replay leaves
  // the host's buffer as the last delivered record left it.
  std::unique_ptr<uint8_t[]> m_readBuffer;
};
