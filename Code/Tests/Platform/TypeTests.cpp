// The types and codes shared with the host: the POSIX definitions must have the values and the
// layout that Windows gives them, since the host reads them as Windows defines them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "Platform/WinApi.h"

namespace {

TEST(PlatformTypes, ResultCodes) {
  const struct {
    const char* name;
    HRESULT value;
    uint32_t expected;
  } codes[] = {
      {"S_OK", S_OK, 0x00000000u},
      {"E_FAIL", E_FAIL, 0x80004005u},
      {"E_OUTOFMEMORY", E_OUTOFMEMORY, 0x8007000Eu},
      {"E_INVALIDARG", E_INVALIDARG, 0x80070057u},
  };
  static_assert(sizeof(HRESULT) == 4, "results are 32-bit");
  for (const auto& code : codes) {
    SCOPED_TRACE(code.name);
    EXPECT_EQ(code.expected, static_cast<uint32_t>(code.value));
    EXPECT_EQ(code.expected != 0, FAILED(code.value));  // failures are negative
    EXPECT_EQ(code.expected == 0, SUCCEEDED(code.value));
  }
}

TEST(PlatformTypes, FileConstants) {
  const struct {
    const char* name;
    uint64_t value;
    uint64_t expected;
  } constants[] = {
      {"GENERIC_READ", GENERIC_READ, 0x80000000u},
      {"FILE_SHARE_READ", FILE_SHARE_READ, 1},
      {"FILE_SHARE_WRITE", FILE_SHARE_WRITE, 2},
      {"OPEN_EXISTING", OPEN_EXISTING, 3},
      {"FILE_ATTRIBUTE_NORMAL", FILE_ATTRIBUTE_NORMAL, 0x80},
      {"FILE_BEGIN", FILE_BEGIN, 0},
      {"FILE_CURRENT", FILE_CURRENT, 1},
      {"FILE_END", FILE_END, 2},
      {"INVALID_SET_FILE_POINTER", INVALID_SET_FILE_POINTER, 0xFFFFFFFFu},
      {"INVALID_FILE_SIZE", INVALID_FILE_SIZE, 0xFFFFFFFFu},
  };
  for (const auto& constant : constants) {
    SCOPED_TRACE(constant.name);
    EXPECT_EQ(constant.expected, constant.value);
  }
  EXPECT_EQ(static_cast<intptr_t>(-1), reinterpret_cast<intptr_t>(INVALID_HANDLE_VALUE));
}

TEST(PlatformTypes, VariantSubset) {
  EXPECT_EQ(0, VT_EMPTY);
  EXPECT_EQ(5, VT_R8);
  EXPECT_EQ(8, VT_BSTR);
  EXPECT_EQ(11, VT_BOOL);
  EXPECT_EQ(18, VT_UI2);
  EXPECT_EQ(-1, VARIANT_TRUE);
  EXPECT_EQ(0, VARIANT_FALSE);

  static_assert(sizeof(VARTYPE) == 2, "the type tag is 16-bit");
  static_assert(sizeof(VARIANT_BOOL) == 2, "VARIANT_BOOL is 16-bit");
  static_assert(sizeof(WCHAR) == 2, "texts are UTF-16");
  // The value starts after the 16-bit type and three reserved words, on every target.
  VARIANT value{};
  const char* base = reinterpret_cast<const char*>(&value);
  EXPECT_EQ(0, reinterpret_cast<const char*>(&value.vt) - base);
  EXPECT_EQ(8, reinterpret_cast<const char*>(&value.dblVal) - base);
  EXPECT_EQ(8, reinterpret_cast<const char*>(&value.uiVal) - base);
  EXPECT_EQ(8, reinterpret_cast<const char*>(&value.boolVal) - base);
  EXPECT_EQ(8, reinterpret_cast<const char*>(&value.bstrVal) - base);
  // 16 bytes on 32-bit Windows; the POSIX subset holds no member larger than 8 bytes either.
  EXPECT_EQ(16u, sizeof(VARIANT));

  value.vt = VT_R8;
  value.dblVal = 2.5;
  EXPECT_EQ(2.5, value.dblVal);
  value.vt = VT_BOOL;
  value.boolVal = VARIANT_TRUE;
  EXPECT_EQ(-1, value.boolVal);
}

}  // namespace
