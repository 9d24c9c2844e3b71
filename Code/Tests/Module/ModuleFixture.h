// The built module, loaded the way a host loads it, with its entry points looked up by name.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "Platform/DynamicModule.h"
#include "RtQorApi/QorTestSeams.h"
#include "RtQorApi/RtQorApi.h"
#include "VarnexDemo/EntryPointTable.h"


// Reads any configuration file with plain host classes, to see what the module stored.
class CReaderConfiguration : public CQorConfiguration {
  struct Packet : CQorPacket {};
  struct Module : CQorModule {
    CQorNode* CreateChildNode(uint16_t, uint16_t) override { return new Packet; }
  };
  struct System : CQorSystem {
    CQorNode* CreateChildNode(uint16_t, uint16_t) override { return new Module; }
  };

 public:
  CQorNode* CreateSystem(uint16_t, uint16_t) override { return new System; }
};

// Each test loads the module afresh, so its module-wide state starts as a host would find it.
class ModuleTest : public testing::Test {
 protected:
  void SetUp() override {
    QorTest::Reset();
    QorTest::RecordSleeps(true);
    ASSERT_TRUE(module.Load(VARNEX_MODULE_PATH)) << module.Error();
    ASSERT_EQ(entry.Find(module), "") << "entry points not exported";
  }
  void TearDown() override {
    if (CQorNode::IsLibraryStarted()) CQorNode::ExitLibrary();
    module.Unload();
    QorTest::Reset();
  }

  CDynamicModule module;
  SVarnexDemoEntryPoints entry;
};
