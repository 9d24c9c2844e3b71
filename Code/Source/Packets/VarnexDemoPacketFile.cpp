#include "Packets/VarnexDemoPacketFile.h"

#include <new>

#include "Packets/DecodeBase64.h"
#include "Packets/ParameterText.h"

CVarnexDemoPacketFile::~CVarnexDemoPacketFile() = default;

HRESULT CVarnexDemoPacketFile::LoadParameters(uint32_t /*reserved*/) {
  const CParameterText text(*this, PARAMETER_DATA_STRING);
  if (!text.IsRead()) return S_OK;

  // From here the channel follows the new text: the earlier values go, whatever comes of the decoding.
  m_values.reset();
  m_valueCount = 0;
  m_valueIndex = 0;
  std::unique_ptr<uint64_t[]> values(new (std::nothrow) uint64_t[kValueCapacity]());
  if (!values) return S_OK;  // out of memory: a channel without values

  uint32_t length = text.Length();
  // Bytes are written through unsigned char, which may alias the 64-bit values.
  DecodeBase64(text.Text(), reinterpret_cast<uint8_t*>(values.get()), kValueCapacity * sizeof(uint64_t), &length);
  m_values = std::move(values);
  m_valueCount = length / sizeof(uint64_t);
  return S_OK;
}

HRESULT CVarnexDemoPacketFile::BeginAcquisition(int64_t start) {
  SetValueBits(0);
  m_valueIndex = 0;
  return CVarnexDemoPacketNumber::BeginAcquisition(start);
}

HRESULT CVarnexDemoPacketFile::Calculate() {
  if (m_valueCount == 0) {
    SetValueBits(0);
    return S_OK;
  }
  if (m_valueIndex >= m_valueCount) m_valueIndex = 0;
  SetValueBits(m_values[m_valueIndex]);
  m_valueIndex = m_valueIndex + 1 < m_valueCount ? m_valueIndex + 1 : 0;
  return S_OK;
}

int64_t CVarnexDemoPacketFile::Process(int64_t now) { return ProcessFinal<CVarnexDemoPacketFile>(now); }
