// Builds the default demo system into a configuration: one system with a periodic-signal module of
// nine generated channels and an output module of two outputs, every channel named, timed, formatted,
// set up and active.
#pragma once

#include "Driver/HostContract.h"
#include "Resources/ResourceIds.h"

class CDemoSystemBuilder {
 public:
  explicit CDemoSystemBuilder(CQorConfigurationBase& configuration) : m_configuration(configuration) {}

  // 0 when the whole system was added; E_OUTOFMEMORY as soon as the host library gives no node, with
  // everything added before left in place.
  HRESULT Build();

  // One channel of the default system (the table in the source file).
  struct Channel;

 private:

  HRESULT AddChannels(CQorNode& module, uint16_t moduleType);
  HRESULT AddChannel(CQorNode& module, const Channel& channel);
  // Names the node with the text of the string table.
  void NameWithText(CNode& node, uint32_t textId);
  // Names a channel with its kind's text followed by "-number".
  void NameChannel(CNode& node, uint32_t kindTextId, uint16_t number);
  const void* NoValueBytes(uint16_t count) const;

  CQorConfigurationBase& m_configuration;
  // The no-value values the channels declare; the host library copies them.
  uint8_t m_noValueByte = 0xFF;
  uint16_t m_noValueWord = 0xFFFF;
  double m_noValueDouble = 0.0;
  // Both reused for every node.
  WCHAR m_text[kTextBufferLength] = {};
  WCHAR m_name[kTextBufferLength] = {};
};
