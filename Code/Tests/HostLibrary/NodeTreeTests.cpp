// The node tree in memory: creating nodes through the factories, defaults, the valid-and-active rule,
// the packet list of a system, packet properties, destruction, and CNodeArray.
#include <cmath>
#include <limits>
#include <set>
#include <vector>

#include "HostLibraryTestSupport.h"

namespace {

// What the factories made last, and how many nodes have been destroyed. A factory makes nothing for
// type code 0.
struct SFactoryRecord {
  // Counts every request, including those answered with null, so a test can tell a factory that
  // declined from one that was never asked.
  int calls = 0;
  uint16_t kind = 0;
  uint16_t type = 0;
  // Not owned, and overwritten by the next request; compare it before creating another node, and
  // do not use it after the tree is cleared.
  CQorNode* made = nullptr;
};

// Global because the nodes are made and destroyed inside the library, where the fixture cannot be
// reached.
SFactoryRecord g_record;
int g_destroyed = 0;

// The shared body of the three factories below: it notes the codes it was given and makes a T. The
// new node is returned unlinked; AddSystem or AddChildNode puts it into the tree, which then owns
// it.
template <class T>
CQorNode* Record(uint16_t kind, uint16_t type) {
  ++g_record.calls;
  g_record.kind = kind;
  g_record.type = type;
  // Type 0 stands for a code the factory does not know. The record then holds null too, not the
  // node made before.
  g_record.made = type == 0 ? nullptr : new T();
  return g_record.made;
}

// The destructor is the counter: it runs for a node deleted through a base pointer only because
// the base destructor is virtual.
class CTreePacket : public CQorPacket {
 public:
  ~CTreePacket() override { ++g_destroyed; }
};

// Makes a packet whatever kind it is asked for, so the codes a test passes are recorded but do not
// choose the class.
class CTreeModule : public CQorModule {
 public:
  ~CTreeModule() override { ++g_destroyed; }
  CQorNode* CreateChildNode(uint16_t kind, uint16_t type) override { return Record<CTreePacket>(kind, type); }
};

class CTreeSystem : public CQorSystem {
 public:
  ~CTreeSystem() override { ++g_destroyed; }
  CQorNode* CreateChildNode(uint16_t kind, uint16_t type) override { return Record<CTreeModule>(kind, type); }
};

// Has no counting destructor, so g_destroyed covers systems, modules and packets but not the
// configuration itself.
class CTreeConfiguration : public CQorConfiguration {
 public:
  CQorNode* CreateSystem(uint16_t kind, uint16_t type) override { return Record<CTreeSystem>(kind, type); }
};

class NodeTreeTest : public HostLibraryTest {
 protected:
  void SetUp() override {
    HostLibraryTest::SetUp();
    g_record = SFactoryRecord{};
    // The fixture's configuration is destroyed after the test body has ended, and its nodes still
    // add to the counter then. Without this reset they would be counted in the next test.
    g_destroyed = 0;
  }

  // Uses EXPECT because an ASSERT may only stand in a function that returns void. A null is
  // therefore reported and still returned to the caller.
  static CQorNode* Add(CQorNode& parent, uint16_t kind, uint16_t type = 1) {
    CQorNode* node = parent.AddChildNode(kind, type);
    EXPECT_NE(node, nullptr);
    return node;
  }
  // The cast holds only for modules of type CTreeModule, whose factory makes nothing but packets.
  static CPacket* AddPacket(CQorNode& module) { return static_cast<CPacket*>(Add(module, ET_NODE_KIND_PACKET)); }

  CTreeConfiguration m_configuration;
};

TEST_F(NodeTreeTest, AddSystemAndAddChildNodeReturnTheFactorysObjectLinkedAsLastChild) {
  CQorNode* first = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 7);
  ASSERT_NE(first, nullptr);
  // Checked before the second system is added, since the record keeps only the last node.
  EXPECT_EQ(first, g_record.made);
  EXPECT_EQ(g_record.kind, ET_NODE_KIND_SYSTEM);
  EXPECT_EQ(g_record.type, 7);
  CQorNode* second = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 8);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second, g_record.made);
  ASSERT_EQ(m_configuration.GetChildNodeCount(), 2);
  EXPECT_EQ(m_configuration.GetChildNode(0), first);
  EXPECT_EQ(m_configuration.GetChildNode(1), second);
  // An index equal to the count gives null, so callers may run one past the end without a crash.
  EXPECT_EQ(m_configuration.GetChildNode(2), nullptr);

  CQorNode* module = first->AddChildNode(ET_NODE_KIND_MODULE, 3);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module, g_record.made);
  CQorNode* packet = module->AddChildNode(ET_NODE_KIND_PACKET, 2);
  ASSERT_NE(packet, nullptr);
  EXPECT_EQ(packet, g_record.made);
  // The type codes 7, 8, 3 and 2 all differ, so a code stored on the wrong node, or mixed up with
  // the kind, would show.
  const struct {
    const CNode* node;
    const CNode* parent;
    uint16_t kind;
    uint16_t type;
    uint16_t nodeType;
  } linked[] = {{first, &m_configuration, ET_NODE_KIND_SYSTEM, 7, ET_NODE_KIND_SYSTEM},
                {second, &m_configuration, ET_NODE_KIND_SYSTEM, 8, ET_NODE_KIND_SYSTEM},
                {module, first, ET_NODE_KIND_MODULE, 3, ET_NODE_KIND_MODULE},
                {packet, module, ET_NODE_KIND_PACKET, 2, ET_NODE_KIND_PACKET}};
  for (const auto& row : linked) {
    EXPECT_EQ(row.node->GetParent(), row.parent);
    EXPECT_EQ(row.node->GetNodeKind(), row.kind);
    EXPECT_EQ(row.node->GetTypeCode(), row.type);
    EXPECT_EQ(row.node->GetType(), row.nodeType);
  }

  // A factory that makes nothing: null, and nothing linked.
  const int calls = g_record.calls;
  EXPECT_EQ(m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 0), nullptr);
  EXPECT_EQ(first->AddChildNode(ET_NODE_KIND_MODULE, 0), nullptr);
  EXPECT_EQ(module->AddChildNode(ET_NODE_KIND_PACKET, 0), nullptr);
  // All three requests reached the factories; the nulls came from them and not from an earlier
  // refusal.
  EXPECT_EQ(g_record.calls, calls + 3);
  EXPECT_EQ(m_configuration.GetChildNodeCount(), 2);
  EXPECT_EQ(first->GetChildNodeCount(), 1);
  EXPECT_EQ(module->GetChildNodeCount(), 1);
  // The bases make no children at all.
  CQorModule plain;
  // A plain CQorModule does not override CreateChildNode, so the base version answers.
  EXPECT_EQ(plain.AddChildNode(ET_NODE_KIND_PACKET, 1), nullptr);
}

TEST_F(NodeTreeTest, RefusedCreationReturnsNullWithoutAskingTheFactory) {
  CQorNode* system = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
  ASSERT_NE(system, nullptr);
  // Allows one more creation, counted from this call; the system made above does not use it up.
  QorTest::FailNodeCreationAfter(1);
  ASSERT_NE(system->AddChildNode(ET_NODE_KIND_MODULE, 1), nullptr);
  const int calls = g_record.calls;
  EXPECT_EQ(system->AddChildNode(ET_NODE_KIND_MODULE, 1), nullptr);
  // The limit is shared: a module used the last allowed creation, and now a system is refused as
  // well.
  EXPECT_EQ(m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1), nullptr);
  // The count was taken after the allowed creation, so an equal value means the two refusals came
  // before any factory was asked.
  EXPECT_EQ(g_record.calls, calls);
  EXPECT_EQ(system->GetChildNodeCount(), 1);
  // Lifts the limit in practice, and the next creation shows that a refusal leaves the system
  // usable.
  QorTest::FailNodeCreationAfter(UINT32_MAX);
  EXPECT_NE(system->AddChildNode(ET_NODE_KIND_MODULE, 1), nullptr);
}

TEST_F(NodeTreeTest, NewNodeIsActiveValidUnnamedAndIdentified) {
  CQorNode* system = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
  ASSERT_NE(system, nullptr);
  CQorNode* module = Add(*system, ET_NODE_KIND_MODULE);
  CPacket* packet = AddPacket(*module);
  for (const CNode* node : std::vector<const CNode*>{system, module, packet}) {
    EXPECT_TRUE(node->IsActive());
    EXPECT_TRUE(node->IsValid());
    EXPECT_TRUE(node->IsValidAndActive());
    ASSERT_NE(node->GetName(), nullptr);
    // An unnamed node returns an empty string, never null, so its name can be read without a
    // check.
    EXPECT_EQ(node->GetName()[0], 0);
    EXPECT_NE(node->GetId(), 0u);
  }
  // A set drops duplicates, so a size of 3 means that the three identifiers differ.
  EXPECT_EQ(std::set<uint32_t>({system->GetId(), module->GetId(), packet->GetId()}).size(), 3u);
  EXPECT_EQ(system->SetName(nullptr), E_INVALIDARG);
  EXPECT_EQ(system->GetName()[0], 0);

  // Outside a configuration there is nothing to be unique in: identifier 0.
  CTreeSystem loose;
  // The module below gets 0 as well, although it has a parent: what counts is whether a
  // configuration stands at the top.
  EXPECT_EQ(loose.GetId(), 0u);
  CQorNode* looseModule = Add(loose, ET_NODE_KIND_MODULE);
  EXPECT_EQ(looseModule->GetId(), 0u);
}

// Names the one node to switch off and how. With both flags false nothing is switched off, which
// gives the control row.
struct SSwitchedOff {
  const char* name;
  int node;  // 0 packet, 1 module, 2 system, 3 configuration
  bool inactive;
  bool invalid;
  BOOL packetTakesPart;
};

class ValidAndActiveTest : public NodeTreeTest, public ::testing::WithParamInterface<SSwitchedOff> {};

TEST_P(ValidAndActiveTest, PacketTakesPartOnlyWhenItItsModuleAndItsSystemDo) {
  const SSwitchedOff& c = GetParam();
  CQorNode* system = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
  ASSERT_NE(system, nullptr);
  CQorNode* module = Add(*system, ET_NODE_KIND_MODULE);
  CPacket* packet = AddPacket(*module);
  // The order must match the numbers in SSwitchedOff::node. The loop further down also relies on
  // it: higher indices are ancestors, and it stops before 3 because the configuration is not
  // judged.
  CNode* const chain[] = {packet, module, system, &m_configuration};
  CNode& off = *chain[c.node];
  if (c.inactive) off.SetActive(FALSE);
  if (c.invalid) off.SetValid(FALSE);
  EXPECT_EQ(packet->IsValidAndActive(), c.packetTakesPart);
  // What lies below a node does not count for it.
  for (int above = c.node + 1; above < 3; ++above) EXPECT_TRUE(chain[above]->IsValidAndActive()) << above;
  // Switched on again, the packet takes part.
  off.SetActive(TRUE);
  off.SetValid(TRUE);
  // The answer follows the present flags of the chain; nothing of the earlier state is kept.
  EXPECT_TRUE(packet->IsValidAndActive());
}

INSTANTIATE_TEST_SUITE_P(Cases, ValidAndActiveTest,
                         ::testing::Values(SSwitchedOff{"AllOn", 0, false, false, TRUE},
                                           SSwitchedOff{"PacketInactive", 0, true, false, FALSE},
                                           SSwitchedOff{"PacketInvalid", 0, false, true, FALSE},
                                           SSwitchedOff{"ModuleInactive", 1, true, false, FALSE},
                                           SSwitchedOff{"ModuleInvalid", 1, false, true, FALSE},
                                           SSwitchedOff{"SystemInactive", 2, true, false, FALSE},
                                           SSwitchedOff{"SystemInvalid", 2, false, true, FALSE},
                                           // The configuration is the root, not a part that takes part.
                                           SSwitchedOff{"ConfigurationInactive", 3, true, true, TRUE}),
                         [](const ::testing::TestParamInfo<SSwitchedOff>& info) { return std::string(info.param.name); });

// With no parent to ask, the packet's own two flags decide. Each is switched off alone, and active
// is restored before valid is cleared, so the last check depends on valid only.
TEST_F(NodeTreeTest, NodeOutsideATreeIsJudgedByItselfAlone) {
  CTreePacket packet;
  EXPECT_TRUE(packet.IsValidAndActive());
  packet.SetActive(FALSE);
  EXPECT_FALSE(packet.IsValidAndActive());
  packet.SetActive(TRUE);
  packet.SetValid(FALSE);
  EXPECT_FALSE(packet.IsValidAndActive());
}

TEST_F(NodeTreeTest, SystemListsItsPacketsModuleByModuleInOrder) {
  CQorNode* system = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
  CQorNode* other = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
  ASSERT_NE(system, nullptr);
  ASSERT_NE(other, nullptr);
  // AddSystem returns the general node type, while the packet list belongs to CSystem.
  auto& listing = static_cast<CSystem&>(*system);
  EXPECT_EQ(listing.GetPacketCount(), 0);
  EXPECT_EQ(listing.GetPacket(0), nullptr);

  CQorNode* m1 = Add(*system, ET_NODE_KIND_MODULE);
  Add(*system, ET_NODE_KIND_MODULE);  // a module without packets
  CQorNode* m3 = Add(*system, ET_NODE_KIND_MODULE);
  CPacket* p1 = AddPacket(*m1);
  CPacket* p2 = AddPacket(*m1);
  CPacket* p3 = AddPacket(*m3);
  AddPacket(*Add(*other, ET_NODE_KIND_MODULE));  // another system's
  // Reads count and entries afresh on each call, so the same lambda shows the list before and
  // after nodes are added.
  const auto packets = [&listing] {
    std::vector<CPacket*> out;
    for (uint16_t i = 0; i < listing.GetPacketCount(); ++i) out.push_back(listing.GetPacket(i));
    return out;
  };
  // The module without packets leaves no gap, and the other system's packet does not appear.
  EXPECT_EQ(packets(), (std::vector<CPacket*>{p1, p2, p3}));
  EXPECT_EQ(listing.GetPacket(3), nullptr);

  // Nodes added after the list was read take their places in it.
  CPacket* p4 = AddPacket(*m1);
  CPacket* p5 = AddPacket(*Add(*system, ET_NODE_KIND_MODULE));
  // The order is that of the tree, not of creation: p4 was made after p3 but comes before it,
  // because its module m1 precedes m3.
  EXPECT_EQ(packets(), (std::vector<CPacket*>{p1, p2, p4, p3, p5}));
  EXPECT_EQ(static_cast<CSystem&>(*other).GetPacketCount(), 1);
}

TEST_F(NodeTreeTest, LoadedSystemListsItsPacketsInFileOrder) {
  // The packet ids 30, 10, 20 are in neither rising nor falling order, so a list sorted by id
  // would fail the test.
  Write("config.json", std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [
    {"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": 1, "children": [
      {"kind": 33, "type": 1, "id": 2, "children": [{"kind": 48, "type": 1, "id": 30}, {"kind": 48, "type": 2, "id": 10}]},
      {"kind": 33, "type": 2, "id": 3, "children": [{"kind": 48, "type": 3, "id": 20}]}]}]})");
  CTestConfiguration configuration;
  MustLoad(configuration, "config.json", kDriverA);
  const auto& system = static_cast<const CSystem&>(*configuration.GetChildNode(0));
  std::vector<uint32_t> ids;
  for (uint16_t i = 0; i < system.GetPacketCount(); ++i) ids.push_back(system.GetPacket(i)->GetId());
  EXPECT_EQ(ids, (std::vector<uint32_t>{30, 10, 20}));
}

TEST_F(NodeTreeTest, PacketReadsItsParentDirectionLengthAndBusFormat) {
  CQorNode* system = m_configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
  ASSERT_NE(system, nullptr);
  CQorNode* module = Add(*system, ET_NODE_KIND_MODULE);
  CPacket* packet = AddPacket(*module);
  EXPECT_EQ(packet->GetParent(), module);
  EXPECT_EQ(packet->GetDataDirection(), ET_DATA_DIRECTION_INPUT);
  EXPECT_EQ(packet->GetBusFormat(), 0);
  EXPECT_EQ(packet->GetDataType(), ET_DATA_TYPE_DOUBLE);
  // No length has been stored yet, so the size of the default data type, a double, is reported.
  EXPECT_EQ(packet->GetDataLength(), 8u);

  ASSERT_EQ(packet->SetDataDirection(ET_DATA_DIRECTION_OUTPUT), S_OK);
  EXPECT_EQ(packet->GetDataDirection(), ET_DATA_DIRECTION_OUTPUT);
  // A value above 255, so storing it in a single byte would be noticed.
  ASSERT_EQ(packet->SetBusFormat(266), S_OK);
  EXPECT_EQ(packet->GetBusFormat(), 266);

  // A stored length of 0 means the size of the data type: 1, 2 or 8 bytes. Any other value is
  // returned as it is, even when it does not fit the type, as with 3 for a double.
  const struct {
    ET_DATA_TYPE type;
    uint32_t stored;
    uint32_t length;
  } lengths[] = {{ET_DATA_TYPE_UINT8, 0, 1},   {ET_DATA_TYPE_UINT16, 0, 2}, {ET_DATA_TYPE_DOUBLE, 0, 8},
                 {ET_DATA_TYPE_UINT8, 24, 24}, {ET_DATA_TYPE_DOUBLE, 3, 3}};
  for (const auto& row : lengths) {
    SCOPED_TRACE(::testing::Message() << "type " << row.type << ", stored " << row.stored);
    ASSERT_EQ(packet->SetDataFormat(row.type, nullptr, 0, ET_SENSOR_MODE_ANALOG, 0.0, 1.0, nullptr), S_OK);
    // Set in every row, also when it is 0, so that no row inherits the length of another.
    ASSERT_EQ(packet->SetDataLength(row.stored), S_OK);
    EXPECT_EQ(packet->GetDataLength(), row.length);
  }
}

TEST_F(NodeTreeTest, SetDataFormatKeepsCopiesAndARefusedCallChangesNothing) {
  CTreePacket packet;
  const unsigned char noValue[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F};
  QorText unit = QOR_TEXT("mV");
  // Only the first 2 of the 8 bytes are handed over. The third is 0xFF in the source, so the 0x00
  // expected below shows that no more than the count was taken.
  ASSERT_EQ(packet.SetDataFormat(ET_DATA_TYPE_UINT16, noValue, 2, ET_SENSOR_MODE_DIGITAL, -1.0, 1.0, unit.c_str()), S_OK);
  unit[0] = 'k';  // the packet keeps its own copy
  const auto expectKept = [&packet] {
    EXPECT_EQ(packet.GetDataType(), ET_DATA_TYPE_UINT16);
    unsigned char out[8] = {};
    EXPECT_EQ(packet.GetNoValue(out, sizeof out), 2);
    EXPECT_EQ(out[0], 0xFF);
    EXPECT_EQ(out[1], 0xFF);
    EXPECT_EQ(out[2], 0x00);
    EXPECT_EQ(packet.GetSensorMode(), ET_SENSOR_MODE_DIGITAL);
    EXPECT_EQ(packet.GetMinimum(), -1.0);
    EXPECT_EQ(packet.GetMaximum(), 1.0);
    EXPECT_EQ(QorText(packet.GetUnit()), QOR_TEXT("mV"));
  };
  expectKept();

  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Each row has one bad argument and is otherwise acceptable. The nine-byte row claims more than
  // the 8-byte array holds, so it must be refused on the count alone, before any byte is read.
  const struct {
    const char* what;
    ET_DATA_TYPE type;
    const void* noValue;
    uint16_t count;
    double minimum;
    double maximum;
  } refused[] = {{"unknown data type", static_cast<ET_DATA_TYPE>(4), noValue, 8, 0.0, 1.0},
                 {"nine no-value bytes", ET_DATA_TYPE_DOUBLE, noValue, 9, 0.0, 1.0},
                 {"no-value bytes missing", ET_DATA_TYPE_DOUBLE, nullptr, 8, 0.0, 1.0},
                 {"minimum not a number", ET_DATA_TYPE_DOUBLE, noValue, 8, nan, 1.0},
                 {"maximum infinite", ET_DATA_TYPE_DOUBLE, noValue, 8, 0.0, inf}};
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    // Mode and unit differ from the kept ones in every row, so a call that stored some values
    // before refusing would be caught by expectKept.
    EXPECT_EQ(packet.SetDataFormat(row.type, row.noValue, row.count, ET_SENSOR_MODE_ANALOG, row.minimum, row.maximum,
                                   QOR_TEXT("V")),
              E_INVALIDARG);
    expectKept();
  }
}

TEST_F(NodeTreeTest, ClearAndTheDestructorDestroyEveryNodeThroughTheVirtualDestructors) {
  {
    CTreeConfiguration configuration;
    for (int s = 0; s < 2; ++s) {
      CQorNode* system = configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
      ASSERT_NE(system, nullptr);
      for (int m = 0; m < 2; ++m) {
        CQorNode* module = Add(*system, ET_NODE_KIND_MODULE);
        for (int p = 0; p < 3; ++p) AddPacket(*module);
      }
    }
    configuration.Clear();
    // Each system counts itself and two modules with three packets each: 1 + 2 * 4 = 9, so two
    // systems make 18.
    EXPECT_EQ(g_destroyed, 2 * (1 + 2 * (1 + 3)));
    EXPECT_EQ(configuration.GetChildNodeCount(), 0);

    CQorNode* again = configuration.AddSystem(ET_NODE_KIND_SYSTEM, 1);
    ASSERT_NE(again, nullptr);
    AddPacket(*Add(*again, ET_NODE_KIND_MODULE));
    // Reset after the new nodes are in place, so that only the destructor at the end of this block
    // is counted.
    g_destroyed = 0;
  }
  // One system, one module and one packet; the configuration stays usable after Clear.
  EXPECT_EQ(g_destroyed, 3);
}

TEST_F(NodeTreeTest, NodeArrayListsNodesItDoesNotOwn) {
  // These nodes live on the stack, so an array that deleted its entries would destroy them a
  // second time.
  CTreePacket a;
  CTreePacket b;
  CTreePacket c;
  {
    CNodeArray array;
    EXPECT_EQ(array.GetSize(), 0);
    EXPECT_EQ(array.GetAt(0), nullptr);
    ASSERT_EQ(array.Add(&a), S_OK);
    ASSERT_EQ(array.Add(&b), S_OK);
    ASSERT_EQ(array.Add(&c), S_OK);
    EXPECT_EQ(array.GetSize(), 3);
    EXPECT_EQ(array.GetAt(1), &b);
    EXPECT_EQ(array.GetAt(3), nullptr);

    // Growing adds null entries, also where earlier entries were before a shrink.
    ASSERT_EQ(array.SetSize(1), S_OK);
    EXPECT_EQ(array.GetAt(1), nullptr);
    ASSERT_EQ(array.SetSize(4), S_OK);
    EXPECT_EQ(array.GetAt(0), &a);
    // Entries 1 and 2 held b and c before the shrink; they must not come back when the array grows
    // again.
    for (uint16_t i = 1; i < 4; ++i) EXPECT_EQ(array.GetAt(i), nullptr) << i;
    ASSERT_EQ(array.SetSize(0), S_OK);
    // Add appends after the current size, so in an emptied array the node lands at index 0.
    ASSERT_EQ(array.Add(&c), S_OK);
    EXPECT_EQ(array.GetAt(0), &c);

    CNodeArray copy(array);
    CNodeArray assigned;
    assigned = array;
    // Changes the original only after both copies were made. They keep size 1, so they do not
    // share its storage.
    ASSERT_EQ(array.Add(&a), S_OK);
    for (const CNodeArray* other : {&copy, &assigned}) {
      EXPECT_EQ(other->GetSize(), 1);
      EXPECT_EQ(other->GetAt(0), &c);
    }
  }
  // All three arrays are gone by now, and none of them destroyed a node.
  EXPECT_EQ(g_destroyed, 0);

  CNodeArray full;
  // Fills the array to the largest 16-bit count. The same node is added each time, so duplicates
  // are accepted.
  for (uint32_t i = 0; i < 65535; ++i) ASSERT_EQ(full.Add(&a), S_OK);
  // One more would not fit the 16-bit size and would wrap it to 0. The call is refused, and size
  // and last entry stay as they were.
  EXPECT_EQ(full.Add(&b), E_INVALIDARG);
  EXPECT_EQ(full.GetSize(), 65535);
  EXPECT_EQ(full.GetAt(65534), &a);
}

}  // namespace
