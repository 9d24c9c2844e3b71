/*
 * Moves double and 16-bit values between packet members and node parameters through a VARIANT, the
 * overload following the member's type.
 */
#include "Packets/PacketParameters.h"

namespace PacketParameters {

void Read(const CQorNode& node, const WCHAR* name, double& member) {
  VARIANT value{};
  // The type is set before the read to request a double, which makes dblVal the field to take on
  // success.
  value.vt = VT_R8;
  if (SUCCEEDED(node.ReadParameter(name, &value))) member = value.dblVal;
}

void Read(const CQorNode& node, const WCHAR* name, uint16_t& member) {
  VARIANT value{};
  value.vt = VT_UI2;
  if (SUCCEEDED(node.ReadParameter(name, &value))) member = value.uiVal;
}

HRESULT Write(CQorNode& node, const WCHAR* name, double& member, double value) {
  // The member keeps the new value even when the write below fails.
  member = value;
  VARIANT stored{};
  stored.vt = VT_R8;
  stored.dblVal = value;
  return node.WriteParameter(name, &stored);
}

HRESULT Write(CQorNode& node, const WCHAR* name, uint16_t& member, uint16_t value) {
  member = value;
  VARIANT stored{};
  stored.vt = VT_UI2;
  stored.uiVal = value;
  return node.WriteParameter(name, &stored);
}

}  // namespace PacketParameters
