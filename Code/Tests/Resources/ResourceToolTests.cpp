// CResourceTool::LoadStringW reading the string table of another module (ResourceTestModule), as the
// plug-in's texts are read: through the module handle given to CResourceTool::m_hResource.
#include <gtest/gtest.h>

#include <string>

#include "RtQorApi/QorTestSeams.h"
#include "RtQorApi/ResourceTool.h"

#ifndef _WIN32
#  include <dlfcn.h>
#endif

namespace {

typedef HINSTANCE (*ModuleHandleFunction)();
typedef std::basic_string<WCHAR> Text;

// The test module, loaded for the whole program and unloaded at its end.
class TestModule {
 public:
  TestModule() {
#ifdef _WIN32
    m_library = ::LoadLibraryW(RESOURCE_TEST_MODULE);
    if (m_library != nullptr) {
      const FARPROC function = ::GetProcAddress(m_library, "ResourceTestModuleHandle");
      m_handleFunction = reinterpret_cast<ModuleHandleFunction>(reinterpret_cast<void (*)()>(function));
    }
#else
    m_library = ::dlopen(RESOURCE_TEST_MODULE, RTLD_NOW | RTLD_LOCAL);
    if (m_library != nullptr) {
      m_handleFunction = reinterpret_cast<ModuleHandleFunction>(::dlsym(m_library, "ResourceTestModuleHandle"));
    }
#endif
  }
  TestModule(const TestModule&) = delete;
  TestModule& operator=(const TestModule&) = delete;
  ~TestModule() {
#ifdef _WIN32
    if (m_library != nullptr) ::FreeLibrary(m_library);
#else
    if (m_library != nullptr) ::dlclose(m_library);
#endif
  }

  HINSTANCE Handle() const { return m_handleFunction != nullptr ? m_handleFunction() : nullptr; }
#ifdef _WIN32
  HMODULE Library() const { return m_library; }
#endif

 private:
#ifdef _WIN32
  HMODULE m_library = nullptr;
#else
  void* m_library = nullptr;
#endif
  ModuleHandleFunction m_handleFunction = nullptr;
};

class LoadString : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_module = new TestModule; }
  static void TearDownTestSuite() {
    delete s_module;
    s_module = nullptr;
  }
  void SetUp() override {
    QorTest::Reset();
    ASSERT_NE(nullptr, s_module->Handle()) << "cannot load " << RESOURCE_TEST_MODULE;
    CResourceTool::m_hResource = s_module->Handle();
  }
  void TearDown() override { CResourceTool::m_hResource = nullptr; }

  struct Result {
    int32_t count;
    Text text;
    bool terminated;  // a terminator within the capacity
    bool overran;     // something was written at or past buffer[capacity]
  };
  // Loads into a buffer of the given capacity inside a larger one filled with a marker.
  static Result Load(uint32_t id, int32_t capacity) {
    WCHAR buffer[300];
    for (WCHAR& c : buffer) c = QOR_TEXT('#');
    const int32_t count = CResourceTool::LoadStringW(id, buffer, capacity);
    bool overran = false;
    for (int32_t i = capacity; i < 300; ++i) overran = overran || buffer[i] != QOR_TEXT('#');
    int32_t length = 0;
    while (length < capacity && buffer[length] != 0) ++length;
    return {count, Text(buffer, static_cast<size_t>(length)), length < capacity, overran};
  }

  static TestModule* s_module;
};

TestModule* LoadString::s_module = nullptr;

#ifdef _WIN32
TEST_F(LoadString, ModuleHandleIsTheLoadedModule) { EXPECT_EQ(s_module->Library(), s_module->Handle()); }
#endif

TEST_F(LoadString, ReadsTheTextsOfTheModule) {
  const struct {
    uint32_t id;
    Text text;
  } cases[] = {
      {201, QOR_TEXT("Demo system")},
      {202, QOR_TEXT("Quoted \"word\" and a back\\slash; a semicolon")},
      {204, QOR_TEXT("Gr\u00f6\u00dfe \u20ac")},
      {210, QOR_TEXT("Tab\there\nnext line")},  // a #define'd id
      {301, QOR_TEXT("Second block")},          // 0x12D, in a second table
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(::testing::Message() << "id " << expected.id);
    const Result result = Load(expected.id, 256);
    EXPECT_EQ(static_cast<int32_t>(expected.text.size()), result.count);
    EXPECT_TRUE(result.text == expected.text);
    EXPECT_TRUE(result.terminated);
    EXPECT_FALSE(result.overran);
  }
}

TEST_F(LoadString, MissingOrEmptyTextGivesZeroAndAnEmptyText) {
  // 203 is an empty text in the table; the others are not there at all (70000 would alias 4464 if
  // cut to 16 bits, which is not there either, but neither may be looked up).
  for (uint32_t id : {203u, 205u, 0u, 65535u, 70000u}) {
    SCOPED_TRACE(::testing::Message() << "id " << id);
    const Result result = Load(id, 256);
    EXPECT_EQ(0, result.count);
    EXPECT_TRUE(result.text.empty());
    EXPECT_TRUE(result.terminated);
    EXPECT_FALSE(result.overran);
  }
}

TEST_F(LoadString, CutsToTheCapacityAndAlwaysTerminates) {
  const struct {
    int32_t capacity;
    Text text;
  } cases[] = {
      {12, QOR_TEXT("Demo system")},  // exactly fits with its terminator
      {11, QOR_TEXT("Demo syste")},
      {5, QOR_TEXT("Demo")},
      {2, QOR_TEXT("D")},
      {1, QOR_TEXT("")},
  };
  for (const auto& expected : cases) {
    SCOPED_TRACE(::testing::Message() << "capacity " << expected.capacity);
    const Result result = Load(201, expected.capacity);
    EXPECT_EQ(static_cast<int32_t>(expected.text.size()), result.count);
    EXPECT_TRUE(result.text == expected.text);
    EXPECT_TRUE(result.terminated);
    EXPECT_FALSE(result.overran);
  }
  // No room at all: nothing is written.
  const Result none = Load(201, 0);
  EXPECT_EQ(0, none.count);
  EXPECT_FALSE(none.overran);
}

TEST_F(LoadString, WithoutAModuleGivesZeroAndAnEmptyText) {
  CResourceTool::m_hResource = nullptr;
  const Result result = Load(201, 256);
  EXPECT_EQ(0, result.count);
  EXPECT_TRUE(result.text.empty());
  EXPECT_TRUE(result.terminated);
  EXPECT_FALSE(result.overran);
}

}  // namespace
