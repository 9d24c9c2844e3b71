// CPacket: a channel, the leaf of the measurement tree.
#pragma once

#include "RtQorApi/QorNode.h"

class QORAPI CPacket : public CQorNode {
 public:
  CPacket();
  ~CPacket() override;

  // Reads the channel's properties as well: sample rate, data format, direction, bus format, data
  // length.
  HRESULT ReadPropertyList(const CStoredNode& stored) override;
  uint16_t GetType() const override;  // ET_NODE_KIND_PACKET
  BOOL IsChannel() const override;
  const WCHAR* GetClassNameW() const override;

  // The format of the channel's values. noValue: noValueCount bytes (at most 8) that stand for a
  // missing value; the library keeps a copy, as it does of unit (null counts as empty).
  HRESULT SetDataFormat(ET_DATA_TYPE dataType, const void* noValue, uint16_t noValueCount,
                        ET_SENSOR_MODE sensorMode, double minimum, double maximum, const WCHAR* unit);
  ET_DATA_TYPE GetDataType() const;
  // Copies the no-value bytes into out (up to capacity) and returns how many the packet holds.
  uint16_t GetNoValue(void* out, uint16_t capacity) const;
  ET_SENSOR_MODE GetSensorMode() const;
  double GetMinimum() const;
  double GetMaximum() const;
  const WCHAR* GetUnit() const;

  // ET_DATA_DIRECTION bits; a new packet is an input.
  HRESULT SetDataDirection(uint16_t direction);
  uint16_t GetDataDirection() const;

  // Bytes per value: the stored length when one was set (record channels), else that of the data type.
  uint32_t GetDataLength() const;
  // 0 returns to the length of the data type.
  HRESULT SetDataLength(uint32_t length);

  // The bus format code that the configuration keeps with a bus channel; 0 when none.
  uint16_t GetBusFormat() const;
  HRESULT SetBusFormat(uint16_t busFormat);
};
