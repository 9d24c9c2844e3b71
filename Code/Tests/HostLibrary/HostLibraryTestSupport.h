// Node classes of the tests' own, with table-driven factories that log every call, and a fresh
// temporary folder per test for the configuration files.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RtQorApi/QorTestSeams.h"
#include "RtQorApi/RtQorApi.h"

using QorText = std::basic_string<WCHAR>;

// Two drivers that share a file.
extern const char* const kDriverA;
extern const char* const kDriverB;

// UTF-8 <-> the API's UTF-16 (tests use ASCII and a few non-ASCII names).
QorText Q(const std::string& utf8);
std::string U8(const WCHAR* text);
QorText PathText(const std::filesystem::path& path);
// The names of the files in folder, sorted.
std::vector<std::string> FilesIn(const std::filesystem::path& folder);

// What the library called on the test nodes, in order: "system 16/1", "module 33/1",
// "packet 48/2", "params <id> nodes=<count of nodes in the tree at that moment>".
std::vector<std::string>& CallLog();

// Factories: the configuration creates a system for type 1, a system a module for types 1 and 2, a
// module a CTestPacket for types 1 to 3 and a CPlainPacket for type 4; every other code gives null.
class CTestPacket : public CQorPacket {
 public:
  HRESULT LoadParameters(uint32_t reserved) override;
  double m_gain = -1.0;  // the "gain" parameter, read in LoadParameters
};

// A channel built on CPacket alone, without CQorPacket.
class CPlainPacket : public CPacket {};

class CTestModule : public CQorModule {
 public:
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;
  HRESULT LoadParameters(uint32_t reserved) override;
};

class CTestSystem : public CQorSystem {
 public:
  CQorNode* CreateChildNode(uint16_t nodeKind, uint16_t type) override;
  HRESULT LoadParameters(uint32_t reserved) override;
};

class CTestConfiguration : public CQorConfiguration {
 public:
  CQorNode* CreateSystem(uint16_t nodeKind, uint16_t type) override;
};

// Every node below node, node included.
uint32_t CountNodes(const CNode& node);
// One line per node below (and without) the configuration: every property the library keeps and the
// parameters named in kParameterNames, doubles as their bit patterns.
std::string Describe(const CNode& node);
extern const char* const kParameterNames[];

// A fresh folder per test; seams reset before and after; the call log emptied.
class HostLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path File(const std::string& name) const { return m_folder / name; }
  QorText FileText(const std::string& name) const { return PathText(File(name)); }
  void Write(const std::string& name, const std::string& bytes) const;
  std::string Read(const std::string& name) const;
  // Loads the file into configuration for driver; fails the test when the load fails.
  void MustLoad(CQorConfiguration& configuration, const std::string& name, const char* driver) const;

  std::filesystem::path m_folder;
};
