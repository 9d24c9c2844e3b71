// The module's own resources, read back through Windows.
#include <string>
#include <vector>

#include "ModuleFixture.h"

namespace {

// GetModuleHandleW finds a module that is already loaded and does not load one, so this works
// between ModuleTest::SetUp and TearDown.
std::wstring ModuleFileName() {
  wchar_t path[MAX_PATH] = {};
  ::GetModuleFileNameW(::GetModuleHandleW(L"VarnexDemo.Acquisition.dll"), path, MAX_PATH);
  return path;
}

class ModuleResourceTest : public ModuleTest {
 protected:
  void SetUp() override {
    ModuleTest::SetUp();
    const std::wstring path = ModuleFileName();
    DWORD ignored = 0;
    const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
    ASSERT_GT(size, 0u);
    versionInfo.resize(size);
    ASSERT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, versionInfo.data()));
  }
  std::wstring Text(const wchar_t* name) {
    void* value = nullptr;
    UINT length = 0;
    // The key is a language and a code page in hexadecimal: 0407 is 1031, the language the string
    // table test asks for.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040704B0\\") + name;
    // A lacking entry becomes a visible text, so the comparison in the test fails readably.
    if (!::VerQueryValueW(versionInfo.data(), query.c_str(), &value, &length)) return L"(missing)";
    return std::wstring(static_cast<const wchar_t*>(value));
  }
  // VerQueryValueW returns pointers into this block, so it must outlive the values read from it;
  // Text copies its string out before returning.
  std::vector<unsigned char> versionInfo;
};

TEST_F(ModuleResourceTest, TheVersionResourceNamesTheModuleAndItsVersion) {
  void* value = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(versionInfo.data(), L"\\", &value, &length));
  const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
  // Each half packs two 16-bit numbers: 0x00010005 is 1 and 5, and 57512 is 0 and 57512, the same
  // four as in the text 01, 05, 00, 57512.
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010005u);
  EXPECT_EQ(fixed->dwFileVersionLS, 57512u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010005u);
  EXPECT_EQ(fixed->dwProductVersionLS, 57512u);
  EXPECT_EQ(Text(L"FileVersion"), L"01, 05, 00, 57512");
  EXPECT_EQ(Text(L"ProductVersion"), L"01, 05, 00, 57512");
  EXPECT_EQ(Text(L"FileDescription"), L"VarnexDemo");
  EXPECT_EQ(Text(L"InternalName"), L"VarnexDemo");
  EXPECT_EQ(Text(L"ProductName"), L"VarnexDemo");
  EXPECT_EQ(Text(L"OriginalFilename"), L"VarnexDemo.Acquisition");
}

TEST_F(ModuleResourceTest, TheStringTableIsStoredUnderLanguage1031) {
  HMODULE handle = ::GetModuleHandleW(L"VarnexDemo.Acquisition.dll");
  // Strings are stored in blocks of 16: ids 96 to 111 in block 7, 112 to 127 in block 8.
  for (WORD block : {7, 8}) {
    // Type 6 is RT_STRING. A block's number is id / 16 + 1, so string 103, loaded below, lies in
    // block 7.
    EXPECT_NE(::FindResourceExW(handle, MAKEINTRESOURCEW(6), MAKEINTRESOURCEW(block), 1031), nullptr) << block;
  }
  wchar_t text[256];
  EXPECT_GT(::LoadStringW(handle, 103, text, 256), 0);
  EXPECT_EQ(std::wstring(text), L"Searching for available demo systems");
}

}  // namespace
