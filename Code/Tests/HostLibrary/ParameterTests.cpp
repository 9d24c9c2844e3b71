// ReadParameter and WriteParameter: every conversion of a stored value to the preset VARIANT type
// (5 double, 18 unsigned 16-bit, 11 boolean, 8 string), and every refusal, which leaves the VARIANT
// as it was.
#include <cstring>
#include <limits>
#include <string>

#include "HostLibraryTestSupport.h"

namespace {

// The stored values, as the file holds them.
const char* const kParameters = R"({
  "half": 0.5, "thirty": 30, "zero": 0, "negative": -5, "max16": 65535, "over16": 65536,
  "huge": 18446744073709551615, "whole": 30.0, "exponent": 1e2, "yes": true, "no": false,
  "text": "Grüße 😀", "empty": "", "digits": "5"})";

// One row of the read table. The value field that matches vt is compared, and just when result is
// S_OK; the other value fields are fillers.
struct SReadCase {
  const char* name;
  VARTYPE vt;
  HRESULT result;
  double r8;
  USHORT ui2;
  VARIANT_BOOL boolean;
  const char* text;  // UTF-8
};

constexpr HRESULT kMismatch = QOR_E_TYPE_MISMATCH;

// The same stored value appears under several types, so a row tests the pair of value and type.
// "huge" is 2^64 - 1, which no double holds exactly; the literal in its VT_R8 row rounds to 2^64,
// and the read must round the same way.
const SReadCase kReadCases[] = {
    // VT_R8: every number.
    {"half", VT_R8, S_OK, 0.5, 0, 0, nullptr},
    {"thirty", VT_R8, S_OK, 30.0, 0, 0, nullptr},
    {"negative", VT_R8, S_OK, -5.0, 0, 0, nullptr},
    {"huge", VT_R8, S_OK, 18446744073709551615.0, 0, 0, nullptr},
    {"whole", VT_R8, S_OK, 30.0, 0, 0, nullptr},
    {"yes", VT_R8, kMismatch, 0, 0, 0, nullptr},
    {"digits", VT_R8, kMismatch, 0, 0, 0, nullptr},
    // VT_UI2: integers written without fraction or exponent, 0 to 65535.
    {"thirty", VT_UI2, S_OK, 0, 30, 0, nullptr},
    {"zero", VT_UI2, S_OK, 0, 0, 0, nullptr},
    {"max16", VT_UI2, S_OK, 0, 65535, 0, nullptr},
    {"over16", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"negative", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"huge", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"whole", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"exponent", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"half", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"yes", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    {"digits", VT_UI2, kMismatch, 0, 0, 0, nullptr},
    // VT_BOOL: booleans only, true as -1.
    {"yes", VT_BOOL, S_OK, 0, 0, VARIANT_TRUE, nullptr},
    {"no", VT_BOOL, S_OK, 0, 0, VARIANT_FALSE, nullptr},
    {"zero", VT_BOOL, kMismatch, 0, 0, 0, nullptr},
    {"digits", VT_BOOL, kMismatch, 0, 0, 0, nullptr},
    // VT_BSTR: strings only.
    {"text", VT_BSTR, S_OK, 0, 0, 0, u8"Grüße 😀"},
    {"empty", VT_BSTR, S_OK, 0, 0, 0, ""},
    {"thirty", VT_BSTR, kMismatch, 0, 0, 0, nullptr},
    {"yes", VT_BSTR, kMismatch, 0, 0, 0, nullptr},
    // Names are exact.
    {"missing", VT_R8, QOR_E_NOT_FOUND, 0, 0, 0, nullptr},
    {"missing", VT_UI2, QOR_E_NOT_FOUND, 0, 0, 0, nullptr},
    {"missing", VT_BOOL, QOR_E_NOT_FOUND, 0, 0, 0, nullptr},
    {"missing", VT_BSTR, QOR_E_NOT_FOUND, 0, 0, 0, nullptr},
    {"Half", VT_R8, QOR_E_NOT_FOUND, 0, 0, 0, nullptr},
    // Types the library does not convert to.
    {"thirty", VT_EMPTY, E_INVALIDARG, 0, 0, 0, nullptr},
    {"thirty", 3 /* VT_I4 */, E_INVALIDARG, 0, 0, 0, nullptr},
};

// A VARIANT whose every byte is a marker, with the type preset.
VARIANT Marked(VARTYPE vt) {
  // Filling the whole struct first gives the unused fields and the rest of the union known bytes,
  // so a later comparison can cover them too. The value itself is a marker until the caller sets
  // it.
  VARIANT v;
  std::memset(&v, 0xA5, sizeof v);
  v.vt = vt;
  return v;
}

// Compares the whole struct rather than the active value, so a refused call that changed the type
// or wrote just part of the union is caught as well.
bool SameBytes(const VARIANT& a, const VARIANT& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Gives each test a freshly loaded configuration, so a write in one test cannot change what
// another reads.
class ParameterTest : public HostLibraryTest {
 protected:
  void SetUp() override {
    HostLibraryTest::SetUp();
    // Builds system 16, module 33 and packet 48, one inside the other, with kParameters as the
    // parameters of the innermost node.
    Write("config.json", std::string(R"({"format": "RtQorConfiguration", "version": 1, "systems": [
      {"driver": ")") + kDriverA + R"(", "kind": 16, "type": 1, "id": 1, "children": [
        {"kind": 33, "type": 1, "id": 2, "children": [{"kind": 48, "type": 1, "id": 3, "parameters": )" +
                             kParameters + "}]}]}]}");
    MustLoad(m_configuration, "config.json", kDriverA);
    // Follows the first child three times: system, module, packet. The pointer leads into the tree
    // reached through m_configuration, and the tests do not free it.
    m_packet = static_cast<CQorNode*>(m_configuration.GetChildNode(0)->GetChildNode(0)->GetChildNode(0));
  }

  CTestConfiguration m_configuration;
  CQorNode* m_packet = nullptr;
};

TEST_F(ParameterTest, ReadConvertsToThePresetTypeOrRefusesAndLeavesTheVariantAlone) {
  ASSERT_NE(m_packet, nullptr);
  for (const SReadCase& c : kReadCases) {
    SCOPED_TRACE(::testing::Message() << c.name << " as type " << c.vt);
    VARIANT v = Marked(c.vt);
    // Taken after the type is preset, so the comparison after a refusal also shows that vt was
    // kept.
    const VARIANT before = v;
    EXPECT_EQ(m_packet->ReadParameter(Q(c.name).c_str(), &v), c.result);
    if (c.result != S_OK) {
      EXPECT_TRUE(SameBytes(v, before));
      // A refused row has no value to check. For VT_BSTR the pointer still consists of marker
      // bytes, so going on to U8 or FreeString would use an invalid address.
      continue;
    }
    EXPECT_EQ(v.vt, c.vt);
    switch (c.vt) {
      case VT_R8:
        // Exact comparison works here because 0.5, 30, -5 and 2^64 are all exact doubles.
        EXPECT_EQ(v.dblVal, c.r8);
        break;
      case VT_UI2:
        EXPECT_EQ(v.uiVal, c.ui2);
        break;
      case VT_BOOL:
        EXPECT_EQ(v.boolVal, c.boolean);
        break;
      case VT_BSTR:
        // Ends the test on a null pointer before the text is converted; "empty" too must give a
        // real, empty string.
        ASSERT_NE(v.bstrVal, nullptr);
        EXPECT_EQ(U8(v.bstrVal), c.text);
        // The string handed out by the read belongs to the caller, who has to release it.
        CStringTool::FreeString(v.bstrVal);
        break;
    }
  }
}

TEST_F(ParameterTest, NullArgumentsAreRefused) {
  VARIANT v = Marked(VT_R8);
  const VARIANT before = v;
  EXPECT_EQ(m_packet->ReadParameter(nullptr, &v), E_INVALIDARG);
  EXPECT_TRUE(SameBytes(v, before));
  EXPECT_EQ(m_packet->ReadParameter(QOR_TEXT("half"), nullptr), E_INVALIDARG);
  // The name is checked here with a valid VARIANT pointer, and the next call does the reverse, so
  // each null is refused on its own account.
  EXPECT_EQ(m_packet->WriteParameter(nullptr, &v), E_INVALIDARG);
  EXPECT_EQ(m_packet->WriteParameter(QOR_TEXT("half"), nullptr), E_INVALIDARG);
}

TEST_F(ParameterTest, EveryStringReadIsACopyOfItsOwn) {
  VARIANT first = Marked(VT_BSTR);
  VARIANT second = Marked(VT_BSTR);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("text"), &first), S_OK);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("text"), &second), S_OK);
  EXPECT_NE(first.bstrVal, second.bstrVal);
  // Changes one copy in place; if both reads shared storage, the second would show the X.
  first.bstrVal[0] = 'X';
  EXPECT_EQ(U8(second.bstrVal), u8"Grüße 😀");
  CStringTool::FreeString(first.bstrVal);
  CStringTool::FreeString(second.bstrVal);
}

// The steps build on each other: "count" does not exist in the file, is created as an integer and
// then replaced by a double, so their order matters.
TEST_F(ParameterTest, WriteStoresEachTypeAndReplacesAnEarlierValueOfAnyType) {
  VARIANT v = Marked(VT_R8);
  v.dblVal = 2.25;
  ASSERT_EQ(m_packet->WriteParameter(QOR_TEXT("text"), &v), S_OK);  // was a string
  VARIANT r8 = Marked(VT_R8);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("text"), &r8), S_OK);
  EXPECT_EQ(r8.dblVal, 2.25);
  VARIANT bstr = Marked(VT_BSTR);
  // The string is gone once the double is stored. The refused read leaves bstr with its marker
  // pointer, so there is nothing to free here.
  EXPECT_EQ(m_packet->ReadParameter(QOR_TEXT("text"), &bstr), kMismatch);

  // A written VT_UI2 stays an integer: readable as VT_UI2 and VT_R8. A whole VT_R8 stays a double,
  // which VT_UI2 does not take.
  v = Marked(VT_UI2);
  // 65535 is the largest VT_UI2 value, so a detour through a signed 16-bit type would come back as
  // -1.
  v.uiVal = 65535;
  ASSERT_EQ(m_packet->WriteParameter(QOR_TEXT("count"), &v), S_OK);
  VARIANT ui2 = Marked(VT_UI2);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("count"), &ui2), S_OK);
  EXPECT_EQ(ui2.uiVal, 65535);
  r8 = Marked(VT_R8);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("count"), &r8), S_OK);
  EXPECT_EQ(r8.dblVal, 65535.0);
  v = Marked(VT_R8);
  v.dblVal = 30.0;
  ASSERT_EQ(m_packet->WriteParameter(QOR_TEXT("count"), &v), S_OK);
  ui2 = Marked(VT_UI2);
  // 30.0 has no fraction, yet it is refused as "whole" is in the read table: the stored type
  // decides, not the value.
  EXPECT_EQ(m_packet->ReadParameter(QOR_TEXT("count"), &ui2), kMismatch);

  // Both values go to the same name, so the second pass also shows that false replaces true.
  for (const VARIANT_BOOL flag : {VARIANT_TRUE, VARIANT_FALSE}) {
    v = Marked(VT_BOOL);
    v.boolVal = flag;
    ASSERT_EQ(m_packet->WriteParameter(QOR_TEXT("flag"), &v), S_OK);
    VARIANT b = Marked(VT_BOOL);
    ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("flag"), &b), S_OK);
    EXPECT_EQ(b.boolVal, flag);
  }

  // Strings are copied; a null string is the empty text.
  QorText label = Q(u8"Ω label");
  v = Marked(VT_BSTR);
  // The VARIANT borrows the buffer of label, which stays the owner; this pointer must not go to
  // FreeString.
  v.bstrVal = &label[0];
  ASSERT_EQ(m_packet->WriteParameter(QOR_TEXT("label"), &v), S_OK);
  // Changes the source after the write. The read below must still give the old text, which proves
  // that the write kept no pointer to it.
  label[0] = 'X';
  bstr = Marked(VT_BSTR);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("label"), &bstr), S_OK);
  EXPECT_EQ(U8(bstr.bstrVal), u8"Ω label");
  CStringTool::FreeString(bstr.bstrVal);
  v.bstrVal = nullptr;
  ASSERT_EQ(m_packet->WriteParameter(QOR_TEXT("label"), &v), S_OK);
  bstr = Marked(VT_BSTR);
  ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("label"), &bstr), S_OK);
  // The null string was stored as a value: the read succeeds with an empty string, which is freed
  // like any other.
  EXPECT_EQ(U8(bstr.bstrVal), "");
  CStringTool::FreeString(bstr.bstrVal);
}

// Each row tries a write that must be refused, then reads "half" back and expects the 0.5 from the
// file. As all rows share one packet, damage done by one row would also show in the next.
TEST_F(ParameterTest, RefusedWriteKeepsTheEarlierValue) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const struct {
    const char* what;
    const WCHAR* name;
    VARTYPE vt;
    double r8;
    VARIANT_BOOL boolean;
  } refused[] = {{"not a number", QOR_TEXT("half"), VT_R8, nan, 0},
                 {"infinite", QOR_TEXT("half"), VT_R8, inf, 0},
                 {"minus infinite", QOR_TEXT("half"), VT_R8, -inf, 0},
                 {"boolean 1", QOR_TEXT("half"), VT_BOOL, 0, 1},
                 {"boolean 0x7FFF", QOR_TEXT("half"), VT_BOOL, 0, 0x7FFF},
                 {"type VT_EMPTY", QOR_TEXT("half"), VT_EMPTY, 0, 0},
                 {"type VT_I4", QOR_TEXT("half"), 3, 0, 0},
                 {"empty name", QOR_TEXT(""), VT_R8, 1.0, 0}};
  for (const auto& row : refused) {
    SCOPED_TRACE(row.what);
    VARIANT v = Marked(row.vt);
    if (row.vt == VT_R8) v.dblVal = row.r8;
    // Of the booleans, just -1 and 0 are valid, so 1 and 0x7FFF are refused although C++ would
    // take both as true. Rows of other types keep the marker bytes as their value.
    if (row.vt == VT_BOOL) v.boolVal = row.boolean;
    EXPECT_EQ(m_packet->WriteParameter(row.name, &v), E_INVALIDARG);
    VARIANT kept = Marked(VT_R8);
    ASSERT_EQ(m_packet->ReadParameter(QOR_TEXT("half"), &kept), S_OK);
    EXPECT_EQ(kept.dblVal, 0.5);
  }
  VARIANT empty = Marked(VT_R8);
  // Reading an empty name is an ordinary miss, not a bad argument as in a write. It also shows
  // that the refused write stored nothing under that name.
  EXPECT_EQ(m_packet->ReadParameter(QOR_TEXT(""), &empty), QOR_E_NOT_FOUND);
}

}  // namespace
