// CQorNode: a node of the measurement tree that holds children, named parameters and a sample rate.
#pragma once

#include "RtQorApi/Node.h"

class QORAPI CQorNode : public CNode {
 public:
  CQorNode();
  ~CQorNode() override;

  HRESULT ReadXml(const CStoredNode& stored) override;
  HRESULT ReadPropertyList(const CStoredNode& stored) override;
  HRESULT ReadChildNodeList(const CStoredNode& stored) override;
  BOOL IsQorNode() const override;
  uint16_t GetChildNodeCount() const override;
  CNode* GetChildNode(uint16_t index) const override;
  void ReleaseXml() override;

  // Appended virtual slots, in this order.
  // The factory of this node's children: the library creates every child (loading a file, or
  // AddChildNode) through it. Null means "no such child": this base creates none.
  virtual CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type);
  // Called by the library once the node's stored parameters are readable (after a load). The argument
  // is reserved. This base does nothing and returns 0.
  virtual HRESULT LoadParameters(uint32_t reserved);
  virtual const WCHAR* GetClassNameW() const;
  virtual BOOL IsInQor() const;

  // Creates a child through CreateChildNode and links it as the last child. Returns exactly the object
  // that the factory made, or null when it made none.
  CQorNode* AddChildNode(uint16_t nodeKind, uint16_t type);

  // Named parameters. ReadParameter converts the stored value to the type preset in value->vt
  // (VT_R8, VT_UI2, VT_BOOL with true -1, VT_BSTR that the caller frees with CStringTool::FreeString)
  // and returns 0; a missing name (QOR_E_NOT_FOUND) or a value that does not fit the type
  // (QOR_E_TYPE_MISMATCH) gives a negative result and leaves *value alone.
  HRESULT ReadParameter(const WCHAR* name, VARIANT* value) const;
  // Stores a VT_R8 (finite), VT_UI2, VT_BOOL (-1 or 0) or VT_BSTR value under the name, replacing an
  // earlier one; anything else is refused with a negative result.
  HRESULT WriteParameter(const WCHAR* name, const VARIANT* value);

  // Samples per second; 0.0 until set.
  double GetSampleRate() const;
  // rate: finite and not negative; unit: ET_RATE_UNIT_PER_SECOND.
  HRESULT SetSampleRate(double rate, uint32_t unit);

  // Time stamps in ticks of a monotonic clock, GetTimeStampFrequency ticks per second (10,000,000).
  static QOR_TIMESTAMP GetTimeStamp();
  static double GetTimeStampFrequency();

  // Start and stop the library. InitLibrary while it runs gives QOR_E_ALREADY_STARTED, ExitLibrary
  // while it does not QOR_E_NOT_STARTED. hostName names the host for the trace; it may be null.
  static HRESULT InitLibrary(const WCHAR* hostName);
  static HRESULT ExitLibrary();
  static BOOL IsLibraryStarted();
};
