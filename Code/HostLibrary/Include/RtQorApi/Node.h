// CNode: the base of every node of a configuration tree (configuration, system, module, packet).
#pragma once

#include "RtQorApi/QorTypes.h"

class CNodeState;
class CStoredNode;

class QORAPI CNode {
 public:
  CNode();
  CNode(const CNode&) = delete;
  CNode& operator=(const CNode&) = delete;

  // Virtual slots, in this order. The library destroys every node through the destructor.
  virtual ~CNode();
  // Reads the node from its stored element: ReadPropertyList, then ReadChildNodeList.
  virtual HRESULT ReadXml(const CStoredNode& stored);
  // Reads the node's own properties (name, active flag, ...) from its stored element.
  virtual HRESULT ReadPropertyList(const CStoredNode& stored);
  // Creates and reads the stored children; this base has none.
  virtual HRESULT ReadChildNodeList(const CStoredNode& stored);
  // The node's kind (ET_NODE_KIND): ET_NODE_KIND_NODE here, the system, module and packet classes
  // give theirs.
  virtual uint16_t GetType() const;
  virtual BOOL IsQorNode() const;
  virtual BOOL IsChannel() const;
  virtual HRESULT Init();
  virtual HRESULT InitLinks();
  virtual HRESULT InitForAcquisition();
  virtual HRESULT ExitFromAcquisition();
  virtual uint16_t GetChildNodeCount() const;
  virtual CNode* GetChildNode(uint16_t index) const;
  // Drops what the node kept of its stored element while it was being read.
  virtual void ReleaseXml();

  // The identifier, unique within the configuration that holds the node; 0 until the node is linked
  // into a configuration.
  uint32_t GetId() const;
  // Non-zero when the node and every ancestor below the configuration are valid and active: a packet
  // takes part only when it, its module and its system are all valid and active. A node that is not
  // linked into a tree is judged by itself alone.
  BOOL IsValidAndActive() const;
  HRESULT SetName(const WCHAR* name);
  // Never null; empty until named.
  const WCHAR* GetName() const;
  // The name's length in UTF-16 units. A stored name may hold NUL characters ("\u0000" in the
  // file), where GetName's text seems to end.
  uint32_t GetNameLength() const;
  HRESULT SetActive(BOOL active);
  BOOL IsActive() const;
  // A new node is valid; the host marks a node invalid that it cannot use.
  HRESULT SetValid(BOOL valid);
  BOOL IsValid() const;
  // The node that holds this one; the configuration for a system, null before linking.
  CNode* GetParent() const;
  // The two codes the node was created with (given to its factory, kept in the file).
  uint16_t GetNodeKind() const;
  uint16_t GetTypeCode() const;

  // The library's own record of the node. Not for use outside the library.
  CNodeState& State() const { return *m_pState; }

 private:
  CNodeState* m_pState;
};
