/*
 * Keeps one read-write stream on a randomly named file. Append writes at the end tracked by m_size
 * and returns the offset that a later Read needs. The operations clear errno first, so that a
 * failure's message does not carry the reason of an earlier call.
 */
#include "SpillFile.h"

#include <cerrno>
#include <random>
#include <system_error>

#include "HostError.h"
#include "NumberText.h"

namespace {

std::string Reason(int error) { return error != 0 ? std::generic_category().message(error) : "unknown reason"; }

// A name that no other run picks: 64 random bits.
std::filesystem::path UnusedName(const std::filesystem::path& folder) {
  std::random_device random;
  for (;;) {
    uint8_t bits[8];
    for (uint8_t& byte : bits) byte = static_cast<uint8_t>(random());
    const std::filesystem::path path = folder / (".qorhost-" + CNumberText::Hex(bits, sizeof bits) + ".spill");
    std::error_code error;
    if (!std::filesystem::exists(path, error) && !error) return path;
  }
}

}  // namespace

CSpillFile::CSpillFile(const std::filesystem::path& folder, const std::string& what)
    : m_path(UnusedName(folder)), m_what(what) {
  errno = 0;
  // trunc is what creates the file: in and out alone would demand an existing one.
  m_file.open(m_path, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
  if (!m_file) {
    throw CHostError(EExitCode::Failure, m_what + ": the temporary file " + m_path.u8string() +
                                             " cannot be created: " + Reason(errno));
  }
}

CSpillFile::~CSpillFile() {
  // Closed first, since some platforms refuse to remove an open file.
  m_file.close();
  std::error_code ignored;
  std::filesystem::remove(m_path, ignored);
}

uint64_t CSpillFile::Append(const uint8_t* bytes, std::size_t size) {
  const uint64_t offset = m_size;
  errno = 0;
  // A Read may have moved the stream's position, and switching a file stream from reading to
  // writing needs a seek in between.
  m_file.seekp(static_cast<std::streamoff>(offset));
  m_file.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
  if (!m_file) Fail("writing to");
  m_size += size;
  return offset;
}

void CSpillFile::Read(uint64_t offset, uint8_t* bytes, std::size_t size) {
  errno = 0;
  m_file.seekg(static_cast<std::streamoff>(offset));
  m_file.read(reinterpret_cast<char*>(bytes), static_cast<std::streamsize>(size));
  // A read that meets the end of the file early also sets the fail state, so a short result
  // throws.
  if (!m_file) Fail("reading back");
}

void CSpillFile::Fail(const char* operation) const {
  throw CHostError(EExitCode::Failure,
                   m_what + ": " + operation + " the temporary file " + m_path.u8string() + " failed: " + Reason(errno));
}
